// Layer I and Layer II frame decoding: from a frame's body to PCM through
// the polyphase synthesis that Layer III uses too.
#pragma once

#include "decoder/decoder_state.hpp"

// Result of decode_layer12_frame for a frame that must be concealed instead.
constexpr int LAYER12_FRAME_REJECTED = -1;

// Decodes the current Layer I or II frame (ctx.frame_header: layer 1 or 2,
// mode, mode_extension, bitrate_index, sample_rate_index, low_sample_rate,
// crc_present, channel_select; ctx.header_word for the CRC) from its body:
// the `body_bytes` bytes behind the 4-byte header, starting with the CRC
// word when crc_present. Nothing outside the body is read. Writes 384 (Layer
// I) or 1152 (Layer II) samples per channel, output_channel_count channels
// interleaved, 16-bit little-endian, at pcm + *pcm_offset, and advances
// *pcm_offset. Returns the number of clipped samples, or
// LAYER12_FRAME_REJECTED, with nothing written and the synthesis untouched,
// when the frame fails its CRC (MP3_DIAG_CRC_MISMATCH, see crc_check.hpp)
// or its fields are damaged (MP3_DIAG_FRAME_DATA_DAMAGED): they need more
// bits than the body holds, or a Layer I allocation field holds 15.
int decode_layer12_frame(DecoderState& ctx, const unsigned char* body, int body_bytes, unsigned char* pcm,
                         int* pcm_offset);

// The most bytes a Layer I or II frame's protected fields take behind its
// CRC word: Layer II stereo with table B.2b, 2 x 94 allocation bits and
// 2 x 30 x 2 scfsi bits.
constexpr int LAYER12_PROTECTED_BYTES_MAX = 39;

// Bits of a Layer I or II frame's fields that its CRC covers behind the CRC
// word (the bit allocation, and in Layer II the scfsi), read from the `size`
// bytes at `fields` for the frame of `header`; -1 when they need more.
// A Layer II frame's codes go to `codes` (codes.bits 0 when they need more),
// for decode_layer12_frame to take from ctx.layer2_codes.
int layer12_protected_bits(const FrameHeader& header, const unsigned char* fields, int size, Layer2Codes& codes);

// A concealed Layer I or II frame: its length of output from zero subband
// samples through the synthesis, so that the previous frame's filter tail
// fades out and the synthesis history stays consistent. Writes at
// pcm + *pcm_offset and advances *pcm_offset.
void conceal_layer12_frame(DecoderState& ctx, unsigned char* pcm, int* pcm_offset);
