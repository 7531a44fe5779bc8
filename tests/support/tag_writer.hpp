// Test helper: ID3v2 tags of any version (2.2, 2.3, 2.4) built frame by
// frame, in every text encoding, unsynchronised, with an extended header or
// a footer, for the tests of the tag reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/tag_bytes.hpp"

// A text in one of the ID3v2 encodings: 0 ISO-8859-1, 1 UTF-16 with a byte
// order mark (little-endian here, as most writers put it), 2 UTF-16BE, 3 UTF-8.
// `utf8` holds the text; ISO-8859-1 takes code points below 256, UTF-16
// every one (surrogate pairs beyond U+FFFF).
inline std::vector<unsigned char> encoded_text(const std::u32string& text, int encoding, bool terminated) {
    std::vector<unsigned char> out;
    auto unit = [&](uint32_t u) {
        if (encoding == 1) {
            out.push_back(static_cast<unsigned char>(u));
            out.push_back(static_cast<unsigned char>(u >> 8));
        } else {
            out.push_back(static_cast<unsigned char>(u >> 8));
            out.push_back(static_cast<unsigned char>(u));
        }
    };
    if (encoding == 1) append(out, {0xFF, 0xFE});
    for (const char32_t c : text) {
        if (encoding == 0) {
            out.push_back(static_cast<unsigned char>(c));
        } else if (encoding == 3) {
            if (c < 0x80) {
                out.push_back(static_cast<unsigned char>(c));
            } else if (c < 0x800) {
                append(out, {static_cast<unsigned char>(0xC0 | c >> 6), static_cast<unsigned char>(0x80 | (c & 0x3F))});
            } else if (c < 0x10000) {
                append(out, {static_cast<unsigned char>(0xE0 | c >> 12), static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F)),
                             static_cast<unsigned char>(0x80 | (c & 0x3F))});
            } else {
                append(out, {static_cast<unsigned char>(0xF0 | c >> 18), static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F)),
                             static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F)), static_cast<unsigned char>(0x80 | (c & 0x3F))});
            }
        } else if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(uint32_t(c));
        }
    }
    if (terminated) {
        out.push_back(0);
        if (encoding == 1 || encoding == 2) out.push_back(0);
    }
    return out;
}

struct Id3v2Frame {
    std::string id;
    std::vector<unsigned char> body;
    unsigned char format_flags = 0;   // the second flag byte (versions 2.3, 2.4)
};

// A text frame: the encoding byte and the values, separated by terminators.
inline Id3v2Frame text_frame(const std::string& id, const std::vector<std::u32string>& values, int encoding) {
    Id3v2Frame frame{id, {static_cast<unsigned char>(encoding)}};
    for (size_t i = 0; i < values.size(); ++i) append(frame.body, encoded_text(values[i], encoding, i + 1 < values.size()));
    return frame;
}

// A user text frame (TXXX, TXX) of a description and a value.
inline Id3v2Frame user_text_frame(const std::string& id, const std::u32string& description, const std::u32string& value,
                                  int encoding) {
    Id3v2Frame frame{id, {static_cast<unsigned char>(encoding)}};
    append(frame.body, encoded_text(description, encoding, true));
    append(frame.body, encoded_text(value, encoding, false));
    return frame;
}

// A comment (COMM, COM): encoding, language, description, text.
inline Id3v2Frame comment_frame(const std::string& id, const std::u32string& description, const std::u32string& text,
                                int encoding) {
    Id3v2Frame frame{id, {static_cast<unsigned char>(encoding), 'e', 'n', 'g'}};
    append(frame.body, encoded_text(description, encoding, true));
    append(frame.body, encoded_text(text, encoding, false));
    return frame;
}

// An attached picture: APIC with a MIME type, or version 2.2's PIC with a
// three-letter format.
inline Id3v2Frame picture_frame(int version, const std::string& mime_or_format, int type,
                                const std::u32string& description, const std::vector<unsigned char>& data,
                                int encoding = 0) {
    Id3v2Frame frame{version == 2 ? "PIC" : "APIC", {static_cast<unsigned char>(encoding)}};
    append_text(frame.body, mime_or_format);
    if (version != 2) frame.body.push_back(0);
    frame.body.push_back(static_cast<unsigned char>(type));
    append(frame.body, encoded_text(description, encoding, true));
    append(frame.body, data);
    return frame;
}

// Every 0xFF followed by a byte of 111xxxxx or a 0x00 (or ending the
// bytes) gets a 0x00 behind it.
inline std::vector<unsigned char> unsynchronise(const std::vector<unsigned char>& bytes) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == 0xFF && (i + 1 == bytes.size() || bytes[i + 1] >= 0xE0 || bytes[i + 1] == 0)) out.push_back(0);
    }
    return out;
}

struct Id3v2Layout {
    int version = 3;
    bool unsynchronised = false;    // 2.2, 2.3: the whole tag; 2.4: each frame, flagged in the tag and the frames
    bool extended_header = false;   // 2.3, 2.4
    bool footer = false;            // 2.4
    size_t padding = 0;             // zero bytes behind the frames
};

inline std::vector<unsigned char> frame_bytes(const Id3v2Layout& layout, const Id3v2Frame& frame) {
    std::vector<unsigned char> body = frame.body;
    unsigned char flags = frame.format_flags;
    if (layout.version == 4 && layout.unsynchronised) {
        body = unsynchronise(body);
        flags |= 0x02;
    }
    std::vector<unsigned char> out(frame.id.begin(), frame.id.end());
    const uint32_t size = uint32_t(body.size());
    if (layout.version == 2) {
        append(out, {static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 8),
                     static_cast<unsigned char>(size)});
    } else {
        append(out, layout.version == 4 ? synchsafe(size) : big_endian(size));
        append(out, {0, flags});
    }
    append(out, body);
    return out;
}

inline std::vector<unsigned char> build_id3v2(const Id3v2Layout& layout, const std::vector<Id3v2Frame>& frames) {
    std::vector<unsigned char> content;
    if (layout.extended_header) {
        // 2.3: a size of 6 that leaves itself out, flags, padding size; 2.4: a size of 6 that counts itself.
        if (layout.version == 3) append(content, {0, 0, 0, 6, 0, 0, 0, 0, 0, 0});
        else append(content, {0, 0, 0, 6, 1, 0});
    }
    for (const Id3v2Frame& frame : frames) append(content, frame_bytes(layout, frame));
    content.resize(content.size() + layout.padding, 0);
    if (layout.unsynchronised && layout.version < 4) content = unsynchronise(content);
    unsigned char flags = 0;
    if (layout.unsynchronised) flags |= 0x80;
    if (layout.extended_header) flags |= 0x40;
    if (layout.footer) flags |= 0x10;
    std::vector<unsigned char> tag = {'I', 'D', '3', static_cast<unsigned char>(layout.version), 0, flags};
    append(tag, synchsafe(uint32_t(content.size())));
    append(tag, content);
    if (layout.footer) {
        append(tag, {'3', 'D', 'I', static_cast<unsigned char>(layout.version), 0, flags});
        append(tag, synchsafe(uint32_t(content.size())));
    }
    return tag;
}

// An APEv2 tag with a header and footer from (key, value) text items.
inline std::vector<unsigned char> build_apev2(const std::vector<std::pair<std::string, std::string>>& items) {
    std::vector<unsigned char> bytes;
    for (const auto& [key, value] : items) append(bytes, ape_text_item(key, value));
    const uint32_t tag_size = uint32_t(bytes.size() + APE_HEADER_BYTES);
    std::vector<unsigned char> tag = ape_header_or_footer(tag_size, uint32_t(items.size()), APE_HAS_HEADER | APE_IS_HEADER);
    append(tag, bytes);
    append(tag, ape_header_or_footer(tag_size, uint32_t(items.size()), APE_HAS_HEADER));
    return tag;
}

// An ID3v1.1 tag of the fields given (track 0: ID3v1.0, a 30-byte comment).
inline std::vector<unsigned char> build_id3v1(const std::string& title, const std::string& artist,
                                              const std::string& album, const std::string& year,
                                              const std::string& comment, int track, int genre) {
    std::vector<unsigned char> tag;
    append_text(tag, "TAG" + id3v1_field(title, 30) + id3v1_field(artist, 30) + id3v1_field(album, 30) +
                         id3v1_field(year, 4));
    if (track > 0) {
        append_text(tag, id3v1_field(comment, 28));
        append(tag, {0, static_cast<unsigned char>(track)});
    } else {
        append_text(tag, id3v1_field(comment, 30));
    }
    tag.push_back(static_cast<unsigned char>(genre));
    return tag;
}

// The iTunes gapless comment of the figures given, as iTunes writes it.
inline std::u32string itunes_smpb(long long delay, long long padding, long long length) {
    char text[128];
    std::snprintf(text, sizeof text, " 00000000 %08llX %08llX %016llX 00000000 00000000 00000000 00000000", delay,
                  padding, length);
    return std::u32string(text, text + std::strlen(text));
}
