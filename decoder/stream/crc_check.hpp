// The CRC-16 that protects a frame's header and its most sensitive fields
// (ISO/IEC 11172-3 crc_check), and what the decoder does when it fails.
#pragma once

#include "decoder/decoder_state.hpp"

// Protected frames of a stream whose CRC words have proved right that must
// fail one after another before the words are taken to be wrong from there
// on: fewer are a burst of damage, whose frames are concealed.
constexpr int CRC_FAILURES_BEFORE_DISTRUST = 8;

// What a stream's CRC words have shown so far (ctx.crc_trust).
constexpr int CRC_UNTRIED = 0;      // no frame of the current run of protected frames has passed yet
constexpr int CRC_TRUSTED = 1;      // one has passed, and no run of failures long enough to distrust them followed
constexpr int CRC_DISTRUSTED = 2;   // the words are taken to be wrong: failing frames are decoded as they stand

// The current frame's check (ctx.crc_verdict).
constexpr int CRC_UNJUDGED = 0;
constexpr int CRC_NOT_CHECKED = 1;   // unprotected, checking off, or not needed (a walk of Layer I or II)
constexpr int CRC_PASSED = 2;
constexpr int CRC_FAILED = 3;

// The CRC register after `bit_count` more bits of `bytes`, first transmitted
// (most significant) bit first: generator x^16 + x^15 + x^2 + 1.
unsigned crc16_update(unsigned crc, const unsigned char* bytes, int bit_count);

// The CRC of a frame: the header's last two bytes (bitrate_index through
// emphasis), then `bit_count` bits of `fields`.
unsigned frame_crc(uint32_t header_word, const unsigned char* fields, int bit_count);

// Whether the frame of `header_word` whose body starts with the CRC word at
// `body` matches it over the `bit_count` bits of protected fields behind it.
bool crc_word_matches(uint32_t header_word, const unsigned char* body, int bit_count);

// Whether the current frame's fields may be decoded. `body` points at the
// frame's CRC word (the two bytes behind the header), the protected fields
// follow it and span `bit_count` bits. True for an unprotected frame, while
// checking is off, when the word matches, and when the frame loop's CRC
// policy chose to decode the failing frame as it stands (ctx.crc_overruled);
// a mismatch otherwise is reported and the frame is to be concealed. The
// policy's verdict (ctx.crc_verdict) is taken when it has judged the frame.
bool crc_accepts_frame(DecoderState& ctx, const unsigned char* body, int bit_count);

// A new stream (another layer, version or sampling frequency) has its CRC
// words judged afresh.
void restart_crc_checking(DecoderState& ctx);
