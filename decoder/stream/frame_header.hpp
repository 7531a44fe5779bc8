// The 4-byte frame header: plausibility test, parse and frame length.
#pragma once

#include <cstdint>

#include "decoder/decoder_state.hpp"

// Sampling frequencies in Hz by sample_rate_index: MPEG-1, MPEG-2, MPEG-2.5.
extern const int sample_rate_hz[9];

// The 11 set bits a frame header starts with, at the top of its word.
constexpr uint32_t SYNC_BITS = 0xFFE00000u;

// Whether `word` starts with the sync bits, whatever follows them.
inline bool has_sync_bits(uint32_t word) { return (word & SYNC_BITS) == SYNC_BITS; }

// 1 when `word` can start a frame the decoder accepts: Layer I, II or III
// of MPEG-1 or MPEG-2, Layer III of MPEG-2.5; required_layer <= 0 accepts
// any layer.
int header_plausible(uint32_t word, int required_layer);

// The bitrate of a parsed header in kbit/s; 0 for free format.
int bitrate_kbps(const FrameHeader& header);

// Bytes of the slot that the padding bit adds: 4 in Layer I, 1 in Layers II and III.
int padding_slot_bytes(const FrameHeader& header);
// Bytes the header's padding bit adds to its frame.
int padding_bytes(const FrameHeader& header);

// Result of parse_frame_header for a word with the reserved sampling
// frequency: the header is unusable and the call that met it is refused.
constexpr int HEADER_RESERVED_FREQUENCY = -1;

// Fills `header` from `word`; returns 1, or HEADER_RESERVED_FREQUENCY.
// Problems are reported through ctx.
int parse_frame_header(const DecoderState& ctx, FrameHeader& header, uint32_t word);

// The shortest free-format body taken as a frame: that of a frame at the
// lowest bitrate of the table for the header's version and sampling
// frequency. Shorter distances between free-format headers are chance.
int free_format_min_body(const FrameHeader& header);

// The body a header of `header`'s layer, version and sampling frequency
// states with `bitrate_index` (1..14) and `padding_bit`.
int body_size_with(const FrameHeader& header, int bitrate_index, int padding_bit);

// The longest frame a bitrate of the tables gives, header included:
// Layer II at 384 kbit/s and 32 kHz, padded.
constexpr int LARGEST_FRAME_BYTES = 1729;

// The longest body a bitrate of the table gives at the header's version and
// sampling frequency, padding included.
int largest_body_size(const FrameHeader& header);

// Bytes of Layer III side information behind the header, the CRC word included.
int side_info_size(const FrameHeader& header);

// Channels of the frame's PCM output: 1 or 2.
int output_channel_count(const FrameHeader& header);

// 1 (MPEG-1), 2 (MPEG-2) or 25 (MPEG-2.5).
int mpeg_version_number(const FrameHeader& header);

// The fields of `word` that decide whether it belongs to the same stream.
struct StreamIdentity {
    int layer;
    int channels;
    int low_sample_rate;
    int version_2_5;
    int sample_rate_index;
};
StreamIdentity stream_identity(uint32_t word);
StreamIdentity stream_identity(const FrameHeader& header);
// The same format: layer, version and sampling frequency, any channel count.
bool same_format(const StreamIdentity& a, const StreamIdentity& b);
// The same format and channel count.
bool same_identity(const StreamIdentity& a, const StreamIdentity& b);
// 0 .. STREAM_NUMBERS - 1, one for each identity.
int stream_number(const StreamIdentity& identity);
