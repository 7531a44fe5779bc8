// The public calls around the frames a context takes: gapless mode, the
// totals and the stream's Info tag.
#include "decoder/diagnostics.hpp"
#include "decoder/mp3decoder.hpp"

int trimMP3(DecoderContext* ctx) {
    if (ctx->totals.frames > 0) {
        report(*ctx, "trimMP3 refused: the stream's first frame is taken\n");
        return 0;
    }
    ctx->gapless = 1;
    return 1;
}

void measureMP3(const DecoderContext* ctx, MP3Totals* totals) { *totals = ctx->totals; }

int inspectMP3(const DecoderContext* ctx, MP3InfoTag* tag) {
    if (!ctx->have_info_tag) return 0;
    *tag = ctx->info_tag;
    return 1;
}
