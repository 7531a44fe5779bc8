// The Xing/Info tag in the first frame of a stream, and the LAME tag behind it.
#pragma once

#include <cstdint>

#include "decoder/decoder_state.hpp"

// Frame bytes from the header on that hold the longest tag: MPEG-1 two-channel
// side information behind a CRC word, every optional Xing field, and the
// 36-byte LAME tag.
constexpr int INFO_TAG_MAX_BYTES = 4 + 2 + 32 + 8 + 4 + 4 + 100 + 4 + 36;

// Reads the tag of a frame from its `size` first bytes (header included).
// Returns 1 and fills `tag` for a valid tag. Returns 0 for a frame without one
// (no "Xing"/"Info" behind the side information) and, with a diagnostic line
// through ctx, for a tag that cannot be trusted: in a frame that carries
// audio, cut short, counting 0 frames, with a LAME tag whose checksum is wrong
// or whose delay and padding do not fit in the stream.
int read_info_tag(const DecoderState& ctx, const unsigned char* frame, int size, MP3InfoTag& tag);

// Where the seek table of a tag that read_info_tag accepts lies in `frame`
// (`size` bytes, `header` its parsed header): the offset of its 100 entries,
// entry i the byte position at i % of the playing time in 256ths of the
// stream's bytes; 0 when the tag has none.
constexpr int SEEK_TABLE_ENTRIES = 100;
int info_tag_seek_table_at(const FrameHeader& header, const unsigned char* frame, int size);

// The LAME tag's checksum: CRC-16 with the polynomial x^16 + x^15 + x^2 + 1,
// bits taken least significant first, starting from 0.
uint16_t lame_tag_crc(const unsigned char* bytes, int count);
