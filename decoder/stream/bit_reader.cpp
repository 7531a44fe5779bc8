#include "decoder/stream/bit_reader.hpp"

#include <cstring>

#include "decoder/diagnostics.hpp"

int rewind_reservoir(DecoderState& ctx, int backstep) {
    const bool beyond_reservoir = backstep > ctx.reservoir_bytes;
    if (beyond_reservoir) report(ctx, MP3_DIAG_RESERVOIR_MISSING, "Can't step back %ld!\n", long(backstep));
    if (ctx.prev_body_size < 0 && backstep > 0) return -1;
    ctx.rewound_bytes = beyond_reservoir ? ctx.reservoir_bytes : backstep;
    ctx.wordpointer -= backstep;
    if (backstep != 0) {
        // The previous frame's buffer ends its part of the main-data stream at
        // its frame start + prev_body_size; copying its last bytes in front of
        // this frame's main data makes the whole main data contiguous.
        const unsigned char* previous_start = ctx.frame_space[1 - ctx.frame_space_index] + FRAME_BACK_ROOM;
        std::memcpy(ctx.wordpointer, previous_start + ctx.prev_body_size - backstep, size_t(backstep));
    }
    ctx.bit_offset = 0;
    return beyond_reservoir ? -1 : 0;
}
