// The public calls around the frames a context takes: gapless mode, the
// header walk, their totals and the stream's Info tag.
#include "decoder/context_state.hpp"
#include "decoder/diagnostics.hpp"
#include "decoder/decoder_state.hpp"

int trimMP3(DecoderContext* context) {
    DecoderState* ctx = prepared_state(context);
    if (ctx == nullptr) return 0;
    if (ctx->totals.frames > 0) {
        report(*ctx, MP3_DIAG_TRIM_REFUSED, "trimMP3 refused: the stream's first frame is taken\n");
        return 0;
    }
    ctx->gapless = 1;
    return 1;
}

int walkMP3(DecoderContext* context, const unsigned char* input, int input_size) {
    DecoderState* ctx = prepared_state(context);
    if (ctx == nullptr) return MP3_DECODE_FAILED;
    if (ctx->totals.frames > 0 && !ctx->walk_only) {
        report(*ctx, MP3_DIAG_WALK_REFUSED, "walkMP3 refused: the context is decoding\n");
        return MP3_DECODE_FAILED;
    }
    ctx->walk_only = 1;
    // Walking writes no PCM; decodeMP3 only insists on the room for it.
    unsigned char no_output[MP3_OUTPUT_SPACE_MAX];
    int done = 0;
    // The call that queues the block may stop at the stream's first header,
    // so the draining calls always follow it, as a decoding host's do.
    if (decodeMP3(context, input, input_size, no_output, MP3_OUTPUT_SPACE_MAX, &done) == MP3_DECODE_FAILED) return MP3_DECODE_FAILED;
    int result;
    do {
        result = decodeMP3(context, nullptr, 0, no_output, MP3_OUTPUT_SPACE_MAX, &done);
    } while (result == MP3_DECODE_OK);
    return result;
}

void measureMP3(const DecoderContext* context, MP3Totals* totals) {
    const DecoderState* ctx = prepared_state(context);
    if (ctx != nullptr && totals != nullptr) *totals = ctx->totals;
}

int inspectMP3(const DecoderContext* context, MP3InfoTag* tag) {
    const DecoderState* ctx = prepared_state(context);
    if (ctx == nullptr || tag == nullptr || !ctx->have_info_tag) return 0;
    *tag = ctx->info_tag;
    return 1;
}
