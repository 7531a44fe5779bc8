// The text items of an APE tag (versions 1 and 2): each a value size, flags,
// a key and the value, UTF-8 in version 2 (ASCII in version 1, a subset).
#pragma once

#include <cstddef>

#include "decoder/tags/tag_set.hpp"

// Reads the items of the APE tag whose footer ends at `bytes + end`, where
// `held` bytes in front of that end are in memory, and `end_offset` is
// that end's offset in the file. Returns the tag's bytes, its header
// included, for the tags in front of it; 0 when no APE footer ends there.
// Items beyond the held bytes, or a size that reaches in front of them,
// are reported and left out.
size_t read_ape_tag(const unsigned char* bytes, size_t end, long long end_offset, MP3Tags& tags, TagNotes& notes);

// The bytes of the APE tag whose footer ends at `bytes + end`, its header
// included, as the footer states them (also beyond `end`); 0 when no APE
// footer ends there.
size_t ape_tag_bytes(const unsigned char* bytes, size_t end);
