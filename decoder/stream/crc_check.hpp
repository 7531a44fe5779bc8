// The CRC-16 that protects a frame's header and its most sensitive fields
// (ISO/IEC 11172-3 crc_check), and what the decoder does when it fails.
#pragma once

#include "decoder/decoder_state.hpp"

// Frames of a stream that fail their check, one after another with none
// passing, before checking is switched off for that stream: an encoder that
// writes wrong CRC words must not make its whole stream silent.
constexpr int CRC_FAILURES_BEFORE_OFF = 8;

// The CRC register after `bit_count` more bits of `bytes`, first transmitted
// (most significant) bit first: generator x^16 + x^15 + x^2 + 1.
unsigned crc16_update(unsigned crc, const unsigned char* bytes, int bit_count);

// The CRC of a frame: the header's last two bytes (bitrate_index through
// emphasis), then `bit_count` bits of `fields`.
unsigned frame_crc(uint32_t header_word, const unsigned char* fields, int bit_count);

// Whether the current frame's fields may be decoded. `body` points at the
// frame's CRC word (the two bytes behind the header), the protected fields
// follow it and span `bit_count` bits. True for an unprotected frame, while
// checking is off, and when the word matches; a mismatch is reported and
// counted towards switching checking off for the stream.
bool crc_accepts_frame(DecoderState& ctx, const unsigned char* body, int bit_count);

// A new stream (another layer, version or sampling frequency) is checked
// afresh, unless the host switched checking off.
void restart_crc_checking(DecoderState& ctx);
