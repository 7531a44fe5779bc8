// The tags read from a file, as the public calls hand them out, and the
// diagnostics of reading them.
#pragma once

#include <string>
#include <vector>

#include "decoder/mp3decoder.h"
#include "decoder/printf_format.hpp"

// One tag's contents, or the merge of several.
struct TagText {
    std::string id;
    std::string description;
    std::string value;
};

struct TagPicture {
    int type = 0;
    std::string mime_type;
    std::string description;
    long long data_offset = 0;
    long long data_bytes = 0;
    bool unsynchronised = false;
};

struct MP3Tags {
    int kinds = 0;                       // MP3_TAGS_ bits
    std::string fields[MP3_TAG_FIELDS];
    std::vector<TagText> texts;
    std::vector<TagPicture> pictures;
    long long id3v2_offset = 0;
    long long id3v2_bytes = 0;           // 0: no ID3v2 tag
    bool texts_capped = false;           // TAG_TEXTS_MAX reached (and reported)
    bool pictures_capped = false;
    bool has_gapless = false;            // an iTunSMPB comment was read
    MP3Gapless gapless{};
};

// A hostile tag may declare millions of tiny frames: beyond these counts
// further records are dropped (with a diagnostic), so that the set stays
// small whatever the tag holds.
constexpr size_t TAG_TEXTS_MAX = 4096;
constexpr size_t TAG_PICTURES_MAX = 256;

// Where a tag's diagnostics go: frame 0, the byte offset of the tag or the
// frame concerned.
struct TagNotes {
    MP3DiagnosticSink sink = nullptr;
    void* sink_data = nullptr;
    long long count = 0;
};

void note(TagNotes& notes, int code, long long byte_offset, const char* format, ...)
    __attribute__((format(MP3_PRINTF_FORMAT, 4, 5)));

// Appends a record unless the set holds the most it keeps (then notes it once).
void add_text(MP3Tags& tags, TagNotes& notes, long long byte_offset, TagText text);
void add_picture(MP3Tags& tags, TagNotes& notes, long long byte_offset, TagPicture picture);
