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

// Reads and merges the tags (ID3v2 over APE over ID3v1) into `tags`. May
// throw std::bad_alloc.
void read_file_tags(const TagSource& source, MP3Tags& tags, TagNotes& notes);
