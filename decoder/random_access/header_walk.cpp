// The header walk: the frames of a stream taken as decodeMP3 takes them,
// without decoding, for their totals and a seek index.
#include "decoder/context_state.hpp"
#include "decoder/decoder_state.hpp"
#include "decoder/diagnostics.hpp"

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
