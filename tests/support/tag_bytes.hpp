// Test helper: the bytes of the metadata tags found around MP3 streams:
// ID3v2 in front of the first frame or between frames, and the tags that
// commonly follow the last frame (ID3v1, APEv2, Lyrics3).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline void append(std::vector<unsigned char>& out, const std::vector<unsigned char>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

inline void append_text(std::vector<unsigned char>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

inline std::vector<unsigned char> synchsafe(uint32_t value) {
    return {static_cast<unsigned char>(value >> 21 & 0x7F), static_cast<unsigned char>(value >> 14 & 0x7F),
            static_cast<unsigned char>(value >> 7 & 0x7F), static_cast<unsigned char>(value & 0x7F)};
}

inline std::vector<unsigned char> big_endian(uint32_t value) {
    return {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
            static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

inline std::vector<unsigned char> little_endian(uint32_t value) {
    return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
}

// An ID3v2 tag with one attached-picture frame; version 3 gives frame sizes
// as plain numbers, version 4 as synchsafe ones and may add a footer. The
// tag header declares `declared_extra` bytes more than the frame holds.
inline std::vector<unsigned char> id3v2_tag(int version, bool footer, const std::vector<unsigned char>& picture,
                                            uint32_t declared_extra = 0) {
    std::vector<unsigned char> frame = {'A', 'P', 'I', 'C'};
    const std::vector<unsigned char> picture_header = {0, 'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 0};
    const uint32_t frame_size = uint32_t(picture_header.size() + picture.size());
    append(frame, version == 4 ? synchsafe(frame_size) : big_endian(frame_size));
    append(frame, {0, 0});
    append(frame, picture_header);
    append(frame, picture);
    const unsigned char flags = footer ? 0x10 : 0x00;
    std::vector<unsigned char> tag = {'I', 'D', '3', static_cast<unsigned char>(version), 0, flags};
    append(tag, synchsafe(uint32_t(frame.size()) + declared_extra));
    append(tag, frame);
    if (footer) {
        append(tag, {'3', 'D', 'I', static_cast<unsigned char>(version), 0, flags});
        append(tag, synchsafe(uint32_t(frame.size())));
    }
    return tag;
}

// `text` cut or padded with zero bytes to `width`, as ID3v1 fields are.
inline std::string id3v1_field(const std::string& text, size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, '\0');
    return field;
}

// An ID3v1.1 tag: 128 bytes from "TAG", the last ones the track number
// behind a zero byte and the genre 255, "none", which most taggers write.
inline std::vector<unsigned char> id3v1_tag() {
    std::vector<unsigned char> tag;
    append_text(tag, "TAG" + id3v1_field("Edges of a stream", 30) + id3v1_field("The Test Ensemble", 30) +
                    id3v1_field("Fixtures", 30) + "2024" + id3v1_field("encoded for the decoder's tests", 28));
    append(tag, {0, 7, 0xFF});
    return tag;
}

constexpr uint32_t APE_VERSION_2 = 2000;
constexpr uint32_t APE_HAS_HEADER = 1u << 31;
constexpr uint32_t APE_IS_HEADER = 1u << 29;
constexpr size_t APE_HEADER_BYTES = 32;

// The 32-byte header or footer of an APEv2 tag; `tag_size` counts the items
// and the footer.
inline std::vector<unsigned char> ape_header_or_footer(uint32_t tag_size, uint32_t item_count, uint32_t flags) {
    std::vector<unsigned char> bytes;
    append_text(bytes, "APETAGEX");
    append(bytes, little_endian(APE_VERSION_2));
    append(bytes, little_endian(tag_size));
    append(bytes, little_endian(item_count));
    append(bytes, little_endian(flags));
    bytes.resize(APE_HEADER_BYTES, 0);
    return bytes;
}

// A UTF-8 text item: value size, flags 0, key, a zero byte, value.
inline std::vector<unsigned char> ape_text_item(const std::string& key, const std::string& value) {
    std::vector<unsigned char> item = little_endian(uint32_t(value.size()));
    append(item, little_endian(0));
    append_text(item, key);
    item.push_back(0);
    append_text(item, value);
    return item;
}

// An APEv2 tag with header and footer, as players write it at a file's end.
inline std::vector<unsigned char> apev2_tag() {
    std::vector<unsigned char> items = ape_text_item("Title", "Edges of a stream");
    append(items, ape_text_item("Artist", "The Test Ensemble"));
    append(items, ape_text_item("Comment", "Tags behind the last frame"));
    const uint32_t item_count = 3;
    const uint32_t tag_size = uint32_t(items.size() + APE_HEADER_BYTES);
    std::vector<unsigned char> tag = ape_header_or_footer(tag_size, item_count, APE_HAS_HEADER | APE_IS_HEADER);
    append(tag, items);
    append(tag, ape_header_or_footer(tag_size, item_count, APE_HAS_HEADER));
    return tag;
}

constexpr char LYRICS[] = "[00:01]Every frame is heard\r\n[00:03]and nothing else\r\n";

// `value` as a decimal number of `digits` digits, with leading zeros.
inline std::string decimal(size_t value, size_t digits) {
    std::string text = std::to_string(value);
    return std::string(digits > text.size() ? digits - text.size() : 0, '0') + text;
}

// Lyrics3 version 2 and the ID3v1 tag it always comes with: fields of a
// three-letter name, a 5-digit size and the text, then the 6-digit size of
// everything from LYRICSBEGIN on and "LYRICS200".
inline std::vector<unsigned char> lyrics3v2_and_id3v1() {
    const std::string fields = "LYRICSBEGIN" + std::string("IND") + decimal(2, 5) + "10" + "LYR" +
                               decimal(std::string(LYRICS).size(), 5) + LYRICS;
    std::vector<unsigned char> tag;
    append_text(tag, fields + decimal(fields.size(), 6) + "LYRICS200");
    append(tag, id3v1_tag());
    return tag;
}

// Lyrics3 version 1: the lyrics between LYRICSBEGIN and LYRICSEND, then ID3v1.
inline std::vector<unsigned char> lyrics3v1_and_id3v1() {
    std::vector<unsigned char> tag;
    append_text(tag, "LYRICSBEGIN" + std::string(LYRICS) + "LYRICSEND");
    append(tag, id3v1_tag());
    return tag;
}
