// The frames of an ID3v2 tag (versions 2.2, 2.3 and 2.4): its text frames,
// comments and attached pictures, read from the bytes the tag declares.
// Where its size lies and where it ends is the stream stage's matter
// (id3v2_tag_size); this stage reads what lies inside.
#pragma once

#include <cstddef>

#include "decoder/tags/tag_set.hpp"

// Reads the tag at `bytes`, of `tag_bytes` bytes as its header declares
// (header and footer included), of which `held` are in memory; the tag
// begins at file offset `offset`. A frame that reaches past the tag or the
// held bytes ends the reading (a picture whose description is held is
// still described), a compressed or encrypted frame or one of an unknown
// text encoding is left out: each with a diagnostic.
void read_id3v2_tag(const unsigned char* bytes, size_t held, size_t tag_bytes, long long offset, MP3Tags& tags,
                    TagNotes& notes);
