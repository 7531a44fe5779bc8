/*
 * Finds an APE tag by the footer at its end and takes its UTF-8 text items into an MP3Tags. Both
 * entry points locate the footer through ape_footer_at; ape_tag_bytes only measures the tag, while
 * read_ape_tag checks the stated size, steps back by it to the first item and hands the range to
 * read_items. From there each text item goes through take_item into the common fields and the list
 * of texts. Positions in the buffer are turned into file offsets for the diagnostics.
 */
#include "decoder/tags/ape_items.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "decoder/stream/trailing_tags.hpp"
#include "decoder/tags/tag_text.hpp"

namespace {

// Item flags bits 1 and 2: 0 for UTF-8 text (1 binary, 2 a link).
constexpr uint32_t ITEM_KIND = 0x6;
constexpr size_t ITEM_FIXED_BYTES = 8;   // value size, flags

uint32_t little_endian_word(const unsigned char* bytes) {
    // Each byte is widened before its shift, since a top byte of 128 or more would not fit a
    // signed int after << 24. Bytes 10 01 00 00 (hex) give 0x110 = 272.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

bool same_key(const std::string& key, const char* name) {
    if (key.size() != std::strlen(name)) return false;
    for (size_t i = 0; i < key.size(); ++i) {
        const char a = key[i] >= 'A' && key[i] <= 'Z' ? char(key[i] + 32) : key[i];
        const char b = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] + 32) : name[i];
        if (a != b) return false;
    }
    return true;
}

// The APE keys of the common fields, compared without regard to case.
struct ApeField {
    const char* key;
    int field;
};
constexpr ApeField APE_FIELDS[] = {
    {"Title", MP3_TAG_TITLE},   {"Artist", MP3_TAG_ARTIST},     {"Album", MP3_TAG_ALBUM},
    {"Album Artist", MP3_TAG_ALBUM_ARTIST}, {"AlbumArtist", MP3_TAG_ALBUM_ARTIST},
    {"Track", MP3_TAG_TRACK},   {"Disc", MP3_TAG_DISC},         {"Year", MP3_TAG_DATE},
    {"Genre", MP3_TAG_GENRE},   {"Comment", MP3_TAG_COMMENT},   {"Composer", MP3_TAG_COMPOSER},
};

// Keys are 2 to 255 characters of printable ASCII.
bool valid_key(const std::string& key) {
    return key.size() >= 2 && key.size() <= 255 &&
           std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

void take_item(const std::string& key, const unsigned char* value, size_t size, long long offset, MP3Tags& tags,
               TagNotes& notes) {
    const std::vector<std::string> values = text_values(value, size, TextEncoding::utf8);
    for (const ApeField& common : APE_FIELDS) {
        // The first item to fill a field keeps it, so with both "Album Artist" and "AlbumArtist"
        // present the earlier in the tag wins.
        if (same_key(key, common.key) && !values.empty() && tags.fields[common.field].empty()) {
            tags.fields[common.field] = values.front();
        }
    }
    // All values are listed here, including the one copied to a common field; a second value of an
    // item is kept only here.
    for (const std::string& one : values) add_text(tags, notes, offset, TagText{key, "", one});
}

// Reads the items in bytes [from, until); stops at the first that does not fit.
void read_items(const unsigned char* bytes, size_t from, size_t until, uint32_t count, long long offset_of_from,
                MP3Tags& tags, TagNotes& notes) {
    size_t at = from;
    for (uint32_t item = 0; item < count && at < until; ++item) {
        const long long item_offset = offset_of_from + (long long)(at - from);
        // The extra byte is the zero that ends the key.
        if (until - at < ITEM_FIXED_BYTES + 1) break;
        const uint32_t size = little_endian_word(bytes + at);
        const uint32_t flags = little_endian_word(bytes + at + 4);
        const size_t key_at = at + ITEM_FIXED_BYTES;
        size_t key_end = key_at;
        while (key_end < until && bytes[key_end] != 0) ++key_end;
        // The test for a missing key end comes first, because the subtraction would wrap below
        // zero without it. With until = 100 and key_end = 89, a value of up to 10 bytes fits.
        if (key_end == until || size > until - key_end - 1) {
            note(notes, MP3_DIAG_TAG_DAMAGED, item_offset, "APE tag item %u reaches past its tag: the items from it on are left out\n",
                 item + 1);
            return;
        }
        const std::string key(reinterpret_cast<const char*>(bytes + key_at), key_end - key_at);
        // A bad key costs only this item: its size has been checked, so the next item can still be
        // found.
        if (!valid_key(key)) {
            note(notes, MP3_DIAG_TAG_FRAME_SKIPPED, item_offset, "APE tag item %u has a key of other bytes than ASCII: left out\n",
                 item + 1);
        } else if ((flags & ITEM_KIND) == 0) {
            take_item(key, bytes + key_end + 1, size, item_offset, tags, notes);
        }
        at = key_end + 1 + size;
    }
}

// The APE footer that ends at bytes + end; null where none does.
const unsigned char* ape_footer_at(const unsigned char* bytes, size_t end) {
    if (end < size_t(APE_FOOTER_BYTES)) return nullptr;
    const unsigned char* footer = bytes + end - APE_FOOTER_BYTES;
    // A tag's header carries the same signature, so the flag tells the two apart.
    if (std::memcmp(footer, "APETAGEX", 8) != 0 || (little_endian_word(footer + 20) & APE_IS_HEADER) != 0) return nullptr;
    return footer;
}

}  // namespace

size_t ape_tag_bytes(const unsigned char* bytes, size_t end) {
    const unsigned char* footer = ape_footer_at(bytes, end);
    if (footer == nullptr) return 0;
    const bool has_header = (little_endian_word(footer + 20) & APE_HAS_HEADER) != 0;
    return size_t(little_endian_word(footer + 12)) + (has_header ? size_t(APE_FOOTER_BYTES) : 0);
}

size_t read_ape_tag(const unsigned char* bytes, size_t end, long long end_offset, MP3Tags& tags, TagNotes& notes) {
    const unsigned char* footer = ape_footer_at(bytes, end);
    if (footer == nullptr) return 0;
    const uint32_t size = little_endian_word(footer + 12);     // items and footer
    const uint32_t count = little_endian_word(footer + 16);
    const bool has_header = (little_endian_word(footer + 20) & APE_HAS_HEADER) != 0;
    const long long footer_offset = end_offset - APE_FOOTER_BYTES;
    // The lower bound keeps the first item from lying behind the footer's start; the upper ones
    // keep end - size and the file offset from going below zero.
    if (size < uint32_t(APE_FOOTER_BYTES) || size > end || (long long)size > end_offset) {
        note(notes, MP3_DIAG_TAG_DAMAGED, footer_offset,
             "APE tag of %u bytes reaches in front of the bytes read (or the file): left out\n", size);
        return 0;
    }
    tags.kinds |= MP3_TAGS_APE;
    const size_t items_at = end - size;
    read_items(bytes, items_at, end - APE_FOOTER_BYTES, count, end_offset - (long long)size, tags, notes);
    // The stated size leaves out the header, which is added only if the buffer has room for it in
    // front of the items.
    const size_t header = has_header && items_at >= size_t(APE_FOOTER_BYTES) ? size_t(APE_FOOTER_BYTES) : 0;
    return size + header;
}
