// The CRC policy: whether a frame that fails its CRC check is concealed or
// decoded as it stands, from what the stream's CRC words have shown so far
// and from the protected frames behind it.
//
// A stream's words are trusted once one of its protected frames passes.
// Until then a frame that fails is concealed when the next protected frame
// passes (the stream's words are right, this frame is damaged) and decoded
// as it stands when the next fails too (the encoder writes wrong words);
// the words are then distrusted. Once trusted, a frame that fails is
// concealed unless it and the CRC_FAILURES_BEFORE_DISTRUST - 1 frames behind
// it all fail: then the words went wrong (two encoders joined, an editor
// that rewrote headers) and are distrusted, from that frame on. Where no
// protected frame of the stream follows (the end of the input, another
// stream, an unprotected frame, bytes that start no frame), the safe answer
// is taken: conceal, unless the words are distrusted already. An
// unprotected frame ends the run of protected frames whose words were
// judged; a new stream starts untried too.
#pragma once

#include "decoder/decoder_state.hpp"

// Judges the current frame's CRC check once its header and, in Layer III,
// its side-information bytes are taken, before anything of it is decoded:
// sets ctx.crc_verdict and ctx.crc_overruled (crc_accepts_frame then tells
// whether its fields are decoded) and brings ctx.crc_trust up to date.
// A walk judges only Layer III frames: nothing it counts depends on the
// verdict of a Layer I or II frame, while a Layer III frame's verdict
// decides how far its own main data reaches, behind which a free-format
// frame's length is learned. False
// while the queued bytes do not tell yet; the look-ahead never waits for
// more than MP3_QUEUE_DRAINED_MAX queued bytes.
bool judge_frame_crc(DecoderState& ctx);
