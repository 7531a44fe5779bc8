// The public calls around the frames a context takes: gapless mode, the
// totals of the frames and the stream's Info tag.
#include "decoder/context_state.hpp"
#include "decoder/decoder_state.hpp"
#include "decoder/diagnostics.hpp"

// Gapless mode can only be chosen before the first frame is counted in totals.frames; a later call
// is reported and changes nothing.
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

int trimByMP3(DecoderContext* context, const MP3Gapless* gapless) {
    DecoderState* ctx = prepared_state(context);
    // Negative values are refused without a report, unlike a call that comes too late.
    if (ctx == nullptr || gapless == nullptr || gapless->delay < 0 || gapless->padding < 0 || gapless->length < 0) {
        return 0;
    }
    if (ctx->totals.frames > 0) {
        report(*ctx, MP3_DIAG_TRIM_REFUSED, "trimByMP3 refused: the stream's first frame is taken\n");
        return 0;
    }
    ctx->has_outside_trim = 1;
    // Copied by value, so the caller's struct need not outlive the call; a repeated call before
    // the first frame replaces the earlier values.
    ctx->outside_trim = *gapless;
    return 1;
}

void measureMP3(const DecoderContext* context, MP3Totals* totals) {
    const DecoderState* ctx = prepared_state(context);
    // Without a context `totals` keeps its old contents, and the caller gets no sign of it.
    if (ctx != nullptr && totals != nullptr) *totals = ctx->totals;
}

int inspectMP3(const DecoderContext* context, MP3InfoTag* tag) {
    const DecoderState* ctx = prepared_state(context);
    // On 0 `tag` is left unwritten.
    if (ctx == nullptr || tag == nullptr || !ctx->have_info_tag) return 0;
    *tag = ctx->info_tag;
    return 1;
}
