#include "decoder/frame_sync.hpp"

#include "decoder/frame_header.hpp"
#include "decoder/input_queue.hpp"

namespace {

// The channel count may change from frame to frame (ISO/IEC 11172-3 makes
// every header self-contained), so it does not separate streams.
bool same_stream_as(const FrameHeader& current, uint32_t word) {
    const StreamIdentity id = stream_identity(word);
    return id.low_sample_rate == current.low_sample_rate && id.version_2_5 == current.version_2_5 &&
           id.sample_rate_index == current.sample_rate_index;
}

}  // namespace

int find_frame_start(const DecoderContext& ctx, int same_stream) {
    if (ctx.queue_head == nullptr || ctx.queued_bytes <= 0) return -1;
    const InputChunk* chunk = ctx.queue_head;
    int pos = chunk->read_pos;
    uint32_t word = 0;
    for (int j = 0; j < ctx.queued_bytes; ++j) {
        while (pos >= chunk->byte_count) {
            chunk = chunk->next_chunk;
            if (chunk == nullptr) return -1;
            pos = chunk->read_pos;
        }
        word = (word << 8) | chunk->bytes[pos++];
        if (j < 3 || !header_plausible(word, ctx.frame_header.layer)) continue;
        if (!same_stream || same_stream_as(ctx.frame_header, word)) return j - 3;
    }
    return -1;
}
