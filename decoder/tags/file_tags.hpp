// The tags of a file from its first and last bytes: where each kind lies,
// and their merge into one set.
#pragma once

#include <cstddef>

#include "decoder/tags/tag_set.hpp"

// The bytes the tags are read from: the file's first `head_size` bytes
// and its last `tail_size` (the same bytes may be both), and its size.
struct TagSource {
    const unsigned char* head = nullptr;
    size_t head_size = 0;
    long long head_offset = 0;   // of head[0] in the file; a RIFF file's id3 chunk lies behind byte 0
    const unsigned char* tail = nullptr;
    size_t tail_size = 0;
    long long file_size = 0;
};

// The bytes at the file's end that its trailing tags take (ID3v1, Lyrics3
// version 2, APE, in the order read_file_tags looks for them), as the last
// `size` bytes of the file, at `tail`, tell: an APE tag's as its footer
// states it, also where that reaches in front of them; more than `size`
// where a Lyrics3 tag reaches in front of them (its APE tag is not found).
size_t trailing_tags_bytes(const unsigned char* tail, size_t size);

// Reads and merges the tags (ID3v2 over APE over ID3v1) into `tags`. May
// throw std::bad_alloc.
void read_file_tags(const TagSource& source, MP3Tags& tags, TagNotes& notes);
