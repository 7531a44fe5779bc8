// ID3v2 tags in front of the audio: recognised by their 10-byte header and
// skipped by their declared size, never searched for frame headers.
#pragma once

#include "decoder/decoder_state.hpp"

constexpr int ID3V2_HEADER_BYTES = 10;
constexpr int TAG_UNDECIDED = -1;   // the queued bytes begin like a tag header

// Size of the ID3v2 tag that begins at unread byte `offset`, header and
// footer included; 0 when no tag begins there, TAG_UNDECIDED when the
// queued bytes match the start of a tag header but do not yet hold all of
// it (and more input may come).
int id3v2_tag_size(const DecoderState& ctx, int offset = 0);

// The same from the `available` first bytes of `bytes` (any count; only the
// header's are read): TAG_UNDECIDED when they match the start of a tag
// header but do not hold all of it and `more_may_come`.
int id3v2_tag_size(const unsigned char* bytes, int available, bool more_may_come);
