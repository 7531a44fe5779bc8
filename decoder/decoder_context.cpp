#include <cstring>

#include "decoder/input_queue.hpp"
#include "decoder/mp3decoder.hpp"

int prepareMP3(DecoderContext* ctx) {
    std::memset(static_cast<void*>(ctx), 0, sizeof(DecoderContext));
    ctx->prev_body_size = -1;
    ctx->frame_header.channel_select = -1;
    ctx->wordpointer = ctx->frame_space[0] + FRAME_BACK_ROOM;
    ctx->bit_offset = 0;
    ctx->frame_space_index = 0;
    ctx->synth_offset = 1;
    ctx->resync_pending = 1;
    return 1;
}

void releaseMP3(DecoderContext* ctx) { queue_free_all(*ctx); }
