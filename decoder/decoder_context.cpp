#include <cstring>

#include "decoder/input_queue.hpp"
#include "decoder/layer3/layer3_tables.hpp"
#include "decoder/mp3decoder.hpp"
#include "decoder/synthesis/synthesis_tables.hpp"

namespace {

// The standard's output samples lie in [-1, 1); 16-bit PCM represents them in
// units of 2^-15, as the ISO reference decoder does. A scale of 32767 would
// make full-scale signals differ from the reference by two units.
constexpr int OUTPUT_SCALE = 32768;
constexpr int SUBBAND_LIMIT = 32;

}  // namespace

int prepareMP3(DecoderContext* ctx) {
    std::memset(static_cast<void*>(ctx), 0, sizeof(DecoderContext));
    ctx->prev_body_size = -1;
    ctx->frame_header.channel_select = -1;
    ctx->wordpointer = ctx->frame_space[0] + FRAME_BACK_ROOM;
    ctx->bit_offset = 0;
    ctx->frame_space_index = 0;
    ctx->synth_offset = 1;
    ctx->resync_pending = 1;
    prepare_synthesis_tables(OUTPUT_SCALE);
    prepare_layer3_tables(SUBBAND_LIMIT);
    return 1;
}

void releaseMP3(DecoderContext* ctx) { queue_free_all(*ctx); }
