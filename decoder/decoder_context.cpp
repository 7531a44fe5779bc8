/*
 * Sets up, finishes and releases a decoder context, and reports the format of its last decoded
 * frame. prepareMP3 has to come first: the other functions test the prepared mark and refuse a
 * context without it. Releasing clears the mark, so a second release does nothing.
 */
#include <cstring>

#include "decoder/context_state.hpp"
#include "decoder/diagnostics.hpp"
#include "decoder/frame_header.hpp"
#include "decoder/input_queue.hpp"
#include "decoder/mp3decoder.hpp"

int prepareMP3(DecoderContext* ctx) {
    if (ctx == nullptr) return 0;
    // This overwrites the input queue's state without freeing it, so a context already in use has
    // to go through releaseMP3 first.
    std::memset(static_cast<void*>(ctx), 0, sizeof(DecoderContext));
    // Minus one says that no frame has been completed yet; zero would read as a completed frame
    // that held no bytes.
    ctx->prev_body_size = -1;
    ctx->frame_header.channel_select = -1;
    ctx->wordpointer = ctx->frame_space[0] + FRAME_BACK_ROOM;
    ctx->bit_offset = 0;
    ctx->frame_space_index = 0;
    ctx->at_frame_boundary = 1;
    ctx->diagnostic_sink = report_to_stderr;
    ctx->prepared_mark = CONTEXT_PREPARED_MARK;
    return 1;
}

int finishMP3(DecoderContext* ctx) {
    if (!context_prepared(ctx)) return DECODE_FAILED;
    ctx->input_finished = 1;
    return DECODE_OK;
}

void releaseMP3(DecoderContext* ctx) {
    if (!context_prepared(ctx)) return;
    queue_free_all(*ctx);
    ctx->prepared_mark = 0;
}

int describeMP3(const DecoderContext* ctx, MP3Format* format) {
    if (!context_prepared(ctx) || format == nullptr || !ctx->have_decoded_frame) return 0;
    const FrameHeader& header = ctx->decoded_header;
    format->channels = output_channel_count(header);
    format->sample_rate = sample_rate_hz[header.sample_rate_index];
    format->bitrate = bitrate_kbps(header);
    format->mpeg_version = mpeg_version_number(header);
    format->channel_mode = header.mode;
    format->layer = header.layer;
    return 1;
}

void redirectMP3(DecoderContext* ctx, MP3DiagnosticSink sink, void* sink_data) {
    if (!context_prepared(ctx)) return;
    ctx->diagnostic_sink = sink;
    ctx->sink_data = sink_data;
}
