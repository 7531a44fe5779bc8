#include "decoder/crc_policy.hpp"

#include "decoder/diagnostics.hpp"
#include "decoder/layer12/frame_decoder.hpp"
#include "decoder/stream/crc_check.hpp"
#include "decoder/stream/frame_header.hpp"
#include "decoder/stream/frame_sync.hpp"
#include "decoder/stream/input_queue.hpp"

namespace {

// The most bytes behind a header that a frame's CRC word and protected
// fields take: Layer II's (Layer III side information is at most 32 bytes).
constexpr int PROTECTED_BYTES_MAX = 2 + LAYER12_PROTECTED_BYTES_MAX;

// Whether the frame of `header` (header word `word`), whose body starts
// with the `size` bytes at `body`, passes its check. Protected fields that
// do not fit in those bytes fail: the body is too short to hold them. A
// Layer II frame's codes are read into `codes`.
bool frame_passes(const FrameHeader& header, uint32_t word, const unsigned char* body, int size, Layer2Codes& codes) {
    if (size < 2) return false;
    const int bits = header.layer == 3 ? (size >= side_info_size(header) ? 8 * (side_info_size(header) - 2) : -1)
                                       : layer12_protected_bits(header, body + 2, size - 2, codes);
    return bits >= 0 && crc_word_matches(word, body, bits);
}

int protected_bytes(int body_size) { return body_size < PROTECTED_BYTES_MAX ? body_size : PROTECTED_BYTES_MAX; }

// The current frame's verdict: a Layer III frame's side information lies in
// its frame buffer, a Layer I or II frame's body is still queued (a Layer
// II frame's codes are kept for its decoding). CRC_UNJUDGED while the
// protected fields are not queued yet.
int current_frame_verdict(DecoderState& ctx) {
    const FrameHeader& header = ctx.frame_header;
    if (header.layer == 3) {
        const unsigned char* side_info = ctx.frame_space[ctx.frame_space_index] + FRAME_BACK_ROOM;
        return frame_passes(header, ctx.header_word, side_info, ctx.side_info_bytes, ctx.layer2_codes) ? CRC_PASSED
                                                                                                      : CRC_FAILED;
    }
    int size = protected_bytes(ctx.frame_body_size);
    if (ctx.queued_bytes < size) {
        if (!ctx.input_finished) return CRC_UNJUDGED;
        size = ctx.queued_bytes;
    }
    if (size < 2) return CRC_FAILED;   // the input ends before the CRC word
    unsigned char body[PROTECTED_BYTES_MAX];
    queue_peek(ctx, 0, size, body);
    return frame_passes(header, ctx.header_word, body, size, ctx.layer2_codes) ? CRC_PASSED : CRC_FAILED;
}

// Where the frame behind the current one begins, from the read position
// (a Layer III frame's side information has left the queue); -1 while a
// Layer III free-format frame's length is not known: it is learned only
// once its main data is taken.
int next_frame_offset(const DecoderState& ctx) {
    int body = ctx.frame_body_size;
    if (ctx.is_free_format && ctx.frame_header.layer == 3) {
        if (!ctx.prev_was_free_format) return -1;
        body = ctx.free_body_size + padding_bytes(ctx.frame_header);
    }
    return body - ctx.side_info_bytes;
}

// What the look-ahead finds behind a failing frame.
constexpr int AHEAD_PASSES = 0;       // a protected frame of the stream passes
constexpr int AHEAD_FAILS = 1;        // every frame looked at fails
constexpr int AHEAD_ENDS = 2;         // no protected frame of the stream follows where it looks
constexpr int AHEAD_UNDECIDED = 3;    // the bytes are not queued yet

// The body size of the frame of `header` behind the current one; 0 when
// unknown (a free-format frame inside a stream of fixed bitrates).
int body_size_behind(const DecoderState& ctx, const FrameHeader& header) {
    if (header.body_size > 0) return header.body_size;
    return ctx.is_free_format ? ctx.free_body_size + padding_bytes(header) : 0;
}

// Judges up to `frames` frames behind the current one, one after another
// from where the last call stopped.
int look_ahead(DecoderState& ctx, int frames) {
    CrcLookAhead& ahead = ctx.crc_look_ahead;
    if (ahead.offset < 0) return AHEAD_ENDS;
    for (; ahead.failed < frames; ++ahead.failed) {
        // A drained context holds no more bytes than this: frames beyond
        // them are out of reach, and the frames seen must tell.
        if (ahead.offset + 4 + PROTECTED_BYTES_MAX > MP3_QUEUE_DRAINED_MAX) return AHEAD_FAILS;
        if (ctx.queued_bytes < ahead.offset + 4) return ctx.input_finished ? AHEAD_ENDS : AHEAD_UNDECIDED;
        const uint32_t word = queue_peek_word(ctx, ahead.offset);
        if (!header_continues_stream(ctx.frame_header, word)) return AHEAD_ENDS;
        FrameHeader header = ctx.frame_header;
        parse_frame_header(ctx, header, word);
        const int body_size = body_size_behind(ctx, header);
        if (!header.crc_present || body_size == 0) return AHEAD_ENDS;
        const int size = protected_bytes(body_size);
        if (ctx.queued_bytes < ahead.offset + 4 + size) return ctx.input_finished ? AHEAD_ENDS : AHEAD_UNDECIDED;
        unsigned char body[PROTECTED_BYTES_MAX];
        queue_peek(ctx, ahead.offset + 4, size, body);
        Layer2Codes codes;
        if (frame_passes(header, word, body, size, codes)) return AHEAD_PASSES;
        ahead.offset += 4 + body_size;
    }
    return AHEAD_FAILS;
}

// A frame that fails: decoded as it stands when the frames behind it fail
// too, as far as the trust in the stream's words asks to look.
bool judge_failing_frame(DecoderState& ctx) {
    const int frames = ctx.crc_trust == CRC_TRUSTED ? CRC_FAILURES_BEFORE_DISTRUST - 1 : 1;
    const int seen = look_ahead(ctx, frames);
    if (seen == AHEAD_UNDECIDED) return false;
    ctx.crc_verdict = CRC_FAILED;
    const bool distrusted = ctx.crc_trust == CRC_DISTRUSTED;
    ctx.crc_overruled = seen == AHEAD_FAILS || (seen == AHEAD_ENDS && distrusted) ? 1 : 0;
    if (ctx.crc_overruled && !distrusted) {
        ctx.crc_trust = CRC_DISTRUSTED;
        report(ctx, MP3_DIAG_CRC_OFF,
               "%d protected frames in a row fail their CRC: the stream's CRC words are taken to be wrong, and "
               "frames that fail are decoded as they stand\n",
               1 + ctx.crc_look_ahead.failed);
    }
    return true;
}

}  // namespace

bool judge_frame_crc(DecoderState& ctx) {
    const FrameHeader& header = ctx.frame_header;
    if (!header.crc_present || ctx.crc_ignored || (ctx.walk_only && header.layer != 3)) {
        if (!header.crc_present) ctx.crc_trust = CRC_UNTRIED;
        ctx.crc_verdict = CRC_NOT_CHECKED;
        return true;
    }
    CrcLookAhead& ahead = ctx.crc_look_ahead;
    if (!ahead.started) {
        const int verdict = current_frame_verdict(ctx);
        if (verdict == CRC_UNJUDGED) return false;
        if (verdict == CRC_PASSED) {
            ctx.crc_verdict = CRC_PASSED;
            ctx.crc_trust = CRC_TRUSTED;
            return true;
        }
        ahead = CrcLookAhead{1, next_frame_offset(ctx), 0};
    }
    return judge_failing_frame(ctx);
}
