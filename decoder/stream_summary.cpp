// The public calls around the frames a context takes: gapless mode, the
// header walk, their totals and the stream's Info tag.
#include "decoder/context_state.hpp"
#include "decoder/diagnostics.hpp"
#include "decoder/mp3decoder.hpp"

int trimMP3(DecoderContext* ctx) {
    if (!context_prepared(ctx)) return 0;
    if (ctx->totals.frames > 0) {
        report(*ctx, MP3_DIAG_TRIM_REFUSED, "trimMP3 refused: the stream's first frame is taken\n");
        return 0;
    }
    ctx->gapless = 1;
    return 1;
}

int walkMP3(DecoderContext* ctx, const unsigned char* input, int input_size) {
    if (!context_prepared(ctx)) return DECODE_FAILED;
    if (ctx->totals.frames > 0 && !ctx->walk_only) {
        report(*ctx, MP3_DIAG_WALK_REFUSED, "walkMP3 refused: the context is decoding\n");
        return DECODE_FAILED;
    }
    ctx->walk_only = 1;
    // Walking writes no PCM; decodeMP3 only insists on the room for it.
    unsigned char no_output[OUTPUT_SPACE_MIN];
    int done = 0;
    // The call that queues the block may stop at the stream's first header,
    // so the draining calls always follow it, as a decoding host's do.
    if (decodeMP3(ctx, input, input_size, no_output, OUTPUT_SPACE_MIN, &done) == DECODE_FAILED) return DECODE_FAILED;
    int result;
    do {
        result = decodeMP3(ctx, nullptr, 0, no_output, OUTPUT_SPACE_MIN, &done);
    } while (result == DECODE_OK);
    return result;
}

void measureMP3(const DecoderContext* ctx, MP3Totals* totals) {
    if (context_prepared(ctx) && totals != nullptr) *totals = ctx->totals;
}

int inspectMP3(const DecoderContext* ctx, MP3InfoTag* tag) {
    if (!context_prepared(ctx) || tag == nullptr || !ctx->have_info_tag) return 0;
    *tag = ctx->info_tag;
    return 1;
}
