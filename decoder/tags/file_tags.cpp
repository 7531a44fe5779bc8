#include "decoder/tags/file_tags.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/stream/id3v2_tag.hpp"
#include "decoder/stream/trailing_tags.hpp"
#include "decoder/tags/ape_items.hpp"
#include "decoder/tags/id3v1_tag.hpp"
#include "decoder/tags/id3v2_frames.hpp"

namespace {

// Lyrics3 version 2 ends in a 6-digit size of its fields and "LYRICS200";
// between an APE tag and the ID3v1 tag it must be passed over.
constexpr size_t LYRICS_TRAILER_BYTES = 6 + 9;

// Bytes of the Lyrics3 version 2 tag that ends at tail[end], or 0.
size_t lyrics3_bytes(const unsigned char* tail, size_t end) {
    if (end < LYRICS_TRAILER_BYTES || std::memcmp(tail + end - 9, "LYRICS200", 9) != 0) return 0;
    size_t size = 0;
    for (size_t i = end - LYRICS_TRAILER_BYTES; i < end - 9; ++i) {
        if (tail[i] < '0' || tail[i] > '9') return 0;
        size = size * 10 + size_t(tail[i] - '0');
    }
    return size + LYRICS_TRAILER_BYTES <= end ? size + LYRICS_TRAILER_BYTES : 0;
}

// The tags behind the audio, from the end: ID3v1, Lyrics3, APE. None is
// looked for in front of `floor` (the end of the ID3v2 tag).
void read_trailing_tags(const TagSource& source, long long floor, MP3Tags& ape, MP3Tags& id3v1, TagNotes& notes) {
    const long long tail_offset = source.file_size - (long long)source.tail_size;
    size_t end = source.tail_size;
    auto allowed = [&](size_t bytes) { return tail_offset + (long long)(end - bytes) >= floor; };
    if (end >= size_t(ID3V1_BYTES) && allowed(ID3V1_BYTES) && is_id3v1_tag(source.tail + end - ID3V1_BYTES)) {
        read_id3v1_tag(source.tail + end - ID3V1_BYTES, id3v1);
        end -= ID3V1_BYTES;
    }
    const size_t lyrics = lyrics3_bytes(source.tail, end);
    if (lyrics > 0 && allowed(lyrics)) end -= lyrics;
    if (end >= size_t(APE_FOOTER_BYTES) && allowed(APE_FOOTER_BYTES)) {
        read_ape_tag(source.tail, end, tail_offset + (long long)end, ape, notes);
    }
}

}  // namespace

size_t trailing_tags_bytes(const unsigned char* tail, size_t size) {
    size_t end = size;
    if (end >= size_t(ID3V1_BYTES) && is_id3v1_tag(tail + end - ID3V1_BYTES)) end -= ID3V1_BYTES;
    if (end >= LYRICS_TRAILER_BYTES && std::memcmp(tail + end - 9, "LYRICS200", 9) == 0) {
        const size_t lyrics = lyrics3_bytes(tail, end);
        if (lyrics == 0) return size + 1;   // its size reaches in front of the bytes, or is damaged
        end -= lyrics;
    }
    return size - end + ape_tag_bytes(tail, end);
}

namespace {

bool is_itunes_comment(const TagText& text) {
    return (text.id == "COMM" || text.id == "COM" || text.id == "TXXX" || text.id == "TXX") &&
           text.description == "iTunSMPB";
}

// Hexadecimal words separated by spaces; false when a word is not one or
// does not fit 48 bits (no real length does).
bool hex_words(const std::string& text, long long* words, int wanted) {
    size_t at = 0;
    for (int word = 0; word < wanted; ++word) {
        while (at < text.size() && text[at] == ' ') ++at;
        long long value = 0;
        int digits = 0;
        for (; at < text.size() && text[at] != ' '; ++at, ++digits) {
            const char c = text[at];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0 || value >= (1LL << 44)) return false;
            value = value << 4 | digit;
        }
        if (digits == 0) return false;
        words[word] = value;
    }
    return true;
}

// iTunSMPB: " 00000000 DDDDDDDD PPPPPPPP LLLLLLLLLLLLLLLL ...", a word
// iTunes leaves 0, the delay, the padding and the length, in hexadecimal.
void read_itunes_gapless(MP3Tags& tags) {
    for (const TagText& text : tags.texts) {
        long long words[4];
        if (!is_itunes_comment(text) || !hex_words(text.value, words, 4)) continue;
        tags.has_gapless = true;
        tags.gapless = MP3Gapless{words[1], words[2], words[3]};
        return;
    }
}

// The ID3v2 tag's fields first; what it leaves empty from the others in turn.
void merge(MP3Tags& into, MP3Tags& from) {
    into.kinds |= from.kinds;
    for (int field = 0; field < MP3_TAG_FIELDS; ++field) {
        if (into.fields[field].empty()) into.fields[field] = std::move(from.fields[field]);
    }
    for (TagText& text : from.texts) into.texts.push_back(std::move(text));
}

// A tag that claims more bytes than the file holds may place a picture's
// data beyond its end: such a picture is left out.
void keep_pictures_in_file(MP3Tags& tags, long long file_size, TagNotes& notes) {
    std::vector<TagPicture> kept;
    for (TagPicture& picture : tags.pictures) {
        if (picture.data_offset + picture.data_bytes <= file_size) {
            kept.push_back(std::move(picture));
        } else {
            note(notes, MP3_DIAG_TAG_FRAME_SKIPPED, picture.data_offset,
                 "a picture's %lld bytes reach past the file's end: left out\n", picture.data_bytes);
        }
    }
    tags.pictures = std::move(kept);
}

}  // namespace

void note(TagNotes& notes, int code, long long byte_offset, const char* format, ...) {
    ++notes.count;
    if (notes.sink == nullptr) return;
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    const MP3Diagnostic diagnostic{code, 0, byte_offset, line};
    notes.sink(notes.sink_data, &diagnostic);
}

// Appends a record unless `records` holds `most` already; the first one
// dropped is reported.
template <typename Record>
void add_capped(std::vector<Record>& records, size_t most, bool& capped, TagNotes& notes, long long byte_offset,
                const char* what, Record record) {
    if (records.size() < most) {
        records.push_back(std::move(record));
        return;
    }
    if (!capped) note(notes, MP3_DIAG_TAG_FRAME_SKIPPED, byte_offset, "more than %zu %s: the rest are left out\n", most, what);
    capped = true;
}

void add_text(MP3Tags& tags, TagNotes& notes, long long byte_offset, TagText text) {
    add_capped(tags.texts, TAG_TEXTS_MAX, tags.texts_capped, notes, byte_offset, "text frames", std::move(text));
}

void add_picture(MP3Tags& tags, TagNotes& notes, long long byte_offset, TagPicture picture) {
    add_capped(tags.pictures, TAG_PICTURES_MAX, tags.pictures_capped, notes, byte_offset, "pictures", std::move(picture));
}

void read_file_tags(const TagSource& source, MP3Tags& tags, TagNotes& notes) {
    long long floor = 0;
    const int id3v2 = id3v2_tag_size(source.head, int(std::min<size_t>(source.head_size, 1 << 30)), false);
    if (id3v2 > 0) {
        const long long beyond = source.head_offset + id3v2 - source.file_size;
        if (beyond > 0) {
            note(notes, MP3_DIAG_TAG_DAMAGED, source.head_offset,
                 "ID3v2 tag of %d bytes reaches %lld bytes past the file's end: read as far as it lies in it\n", id3v2,
                 beyond);
        }
        read_id3v2_tag(source.head, std::min<size_t>(source.head_size, size_t(id3v2)), size_t(id3v2),
                       source.head_offset, tags, notes);
        floor = source.head_offset + id3v2;
        keep_pictures_in_file(tags, source.file_size, notes);
    }
    MP3Tags ape;
    MP3Tags id3v1;
    if (source.tail != nullptr) read_trailing_tags(source, floor, ape, id3v1, notes);
    merge(tags, ape);
    merge(tags, id3v1);
    read_itunes_gapless(tags);
}
