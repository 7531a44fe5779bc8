#include <cstring>

#include "decoder/diagnostics.hpp"
#include "decoder/frame_header.hpp"
#include "decoder/input_queue.hpp"
#include "decoder/mp3decoder.hpp"

int prepareMP3(DecoderContext* ctx) {
    std::memset(static_cast<void*>(ctx), 0, sizeof(DecoderContext));
    ctx->prev_body_size = -1;
    ctx->frame_header.channel_select = -1;
    ctx->wordpointer = ctx->frame_space[0] + FRAME_BACK_ROOM;
    ctx->bit_offset = 0;
    ctx->frame_space_index = 0;
    ctx->resync_pending = 1;
    ctx->diagnostic_sink = report_to_stderr;
    return 1;
}

void releaseMP3(DecoderContext* ctx) { queue_free_all(*ctx); }

int describeMP3(const DecoderContext* ctx, MP3Format* format) {
    if (!ctx->have_decoded_frame) return 0;
    const FrameHeader& header = ctx->decoded_header;
    format->channels = header.channels == 1 || header.channel_select >= 0 ? 1 : 2;
    format->sample_rate = sample_rate_hz[header.sample_rate_index];
    format->bitrate = bitrate_kbps(header);
    format->mpeg_version = header.version_2_5 ? 25 : header.low_sample_rate ? 2 : 1;
    format->channel_mode = header.mode;
    return 1;
}

void redirectMP3(DecoderContext* ctx, MP3DiagnosticSink sink, void* sink_data) {
    ctx->diagnostic_sink = sink;
    ctx->sink_data = sink_data;
}
