// ID3v1 and ID3v1.1: the 128 bytes at a file's end, fixed fields of
// ISO-8859-1 text and a genre number.
#pragma once

#include <string>

#include "decoder/tags/tag_set.hpp"

// True when the ID3V1_BYTES (128) bytes at `bytes` are an ID3v1 tag ("TAG" in front).
bool is_id3v1_tag(const unsigned char* bytes);

// Reads the tag's fields into `tags`' common fields (ID3v1.1's track number too).
void read_id3v1_tag(const unsigned char* bytes, MP3Tags& tags);

// The name of genre `number` of the ID3v1 list (with its extensions up to
// 191); "" for a number beyond it (255: none).
std::string genre_name(int number);
