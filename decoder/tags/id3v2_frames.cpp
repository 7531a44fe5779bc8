#include "decoder/tags/id3v2_frames.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/stream/id3v2_tag.hpp"
#include "decoder/tags/id3v1_tag.hpp"
#include "decoder/tags/tag_text.hpp"

namespace {

// Tag header flags: unsynchronisation (every version), an extended header
// (2.3, 2.4; in 2.2 the same bit marks a compressed tag, which no one
// defined), a footer (2.4).
constexpr unsigned char TAG_UNSYNCHRONISED = 0x80;
constexpr unsigned char TAG_EXTENDED_HEADER = 0x40;
constexpr unsigned char TAG_FOOTER = 0x10;
constexpr size_t FOOTER_BYTES = 10;

// Frame format flags, the second flag byte: version 2.3 ...
constexpr unsigned char V3_COMPRESSED = 0x80, V3_ENCRYPTED = 0x40, V3_GROUPED = 0x20;
// ... and version 2.4.
constexpr unsigned char V4_GROUPED = 0x40, V4_COMPRESSED = 0x08, V4_ENCRYPTED = 0x04, V4_UNSYNCHRONISED = 0x02,
                        V4_DATA_LENGTH = 0x01;

// Bytes of a stretch of the tag, with the way back to the file: where
// unsynchronisation is undone, each 0x00 dropped behind a 0xFF shifts the
// bytes behind it one place towards the front.
struct Span {
    const unsigned char* data = nullptr;
    size_t size = 0;
    long long offset = 0;             // of data[0] in the file
    std::vector<size_t> dropped;      // positions in data of the bytes in front of which one was dropped, ascending
    std::vector<unsigned char> copy;  // the bytes, where unsynchronisation was undone
    bool unsynchronised = false;

    long long file_offset(size_t at) const {
        const size_t shifted = size_t(std::upper_bound(dropped.begin(), dropped.end(), at) - dropped.begin());
        return offset + (long long)(at + shifted);
    }
};

Span plain_span(const unsigned char* data, size_t size, long long offset) {
    Span span;
    span.data = data;
    span.size = size;
    span.offset = offset;
    return span;
}

// The `size` bytes of `whole` from `from` on, with their way back to the file.
Span sub_span(const Span& whole, size_t from, size_t size) {
    Span part = plain_span(whole.data + from, size, whole.file_offset(from));
    part.unsynchronised = whole.unsynchronised;
    const auto first = std::upper_bound(whole.dropped.begin(), whole.dropped.end(), from);
    const auto last = std::upper_bound(first, whole.dropped.end(), from + size);
    for (auto position = first; position != last; ++position) part.dropped.push_back(*position - from);
    return part;
}

Span resynchronised(const unsigned char* data, size_t size, long long offset) {
    Span span;
    span.offset = offset;
    span.unsynchronised = true;
    span.copy.reserve(size);
    for (size_t at = 0; at < size; ++at) {
        span.copy.push_back(data[at]);
        if (data[at] == 0xFF && at + 1 < size && data[at + 1] == 0x00) {
            span.dropped.push_back(span.copy.size());
            ++at;
        }
    }
    span.data = span.copy.data();
    span.size = span.copy.size();
    return span;
}

uint32_t big_endian(const unsigned char* bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

// Version 2.4 sizes are synchsafe; some writers put plain numbers there,
// which a byte with its top bit set betrays.
uint32_t frame_size_v4(const unsigned char* bytes) {
    if ((bytes[0] | bytes[1] | bytes[2] | bytes[3]) & 0x80) return big_endian(bytes, 4);
    return uint32_t(bytes[0]) << 21 | uint32_t(bytes[1]) << 14 | uint32_t(bytes[2]) << 7 | bytes[3];
}

bool valid_identifier(const unsigned char* bytes, int length) {
    for (int i = 0; i < length; ++i) {
        if (!std::isupper(bytes[i]) && !std::isdigit(bytes[i])) return false;
    }
    return true;
}

// The identifiers of the common fields, in versions 2.3/2.4 and 2.2.
struct FrameField {
    const char* id;
    int field;
};
constexpr FrameField FRAME_FIELDS[] = {
    {"TIT2", MP3_TAG_TITLE}, {"TT2", MP3_TAG_TITLE},    {"TPE1", MP3_TAG_ARTIST},      {"TP1", MP3_TAG_ARTIST},
    {"TALB", MP3_TAG_ALBUM}, {"TAL", MP3_TAG_ALBUM},    {"TPE2", MP3_TAG_ALBUM_ARTIST}, {"TP2", MP3_TAG_ALBUM_ARTIST},
    {"TRCK", MP3_TAG_TRACK}, {"TRK", MP3_TAG_TRACK},    {"TPOS", MP3_TAG_DISC},        {"TPA", MP3_TAG_DISC},
    {"TDRC", MP3_TAG_DATE},  {"TYER", MP3_TAG_DATE},    {"TYE", MP3_TAG_DATE},         {"TCON", MP3_TAG_GENRE},
    {"TCO", MP3_TAG_GENRE},  {"TCOM", MP3_TAG_COMPOSER}, {"TCM", MP3_TAG_COMPOSER},
};

bool all_digits(const std::string& text) {
    return !text.empty() && text.size() <= 3 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A content type names its genre, or gives an ID3v1 genre number as "13"
// or "(13)", in front of a refinement that, when present, names it better.
std::string genre_text(const std::string& value) {
    if (all_digits(value)) return genre_name(std::stoi(value));
    const size_t close = value.find(')');
    if (value.size() > 2 && value[0] == '(' && close != std::string::npos) {
        const std::string number = value.substr(1, close - 1);
        const std::string rest = value.substr(close + 1);
        if (!rest.empty()) return rest;
        if (all_digits(number)) return genre_name(std::stoi(number));
        if (number == "RX") return "Remix";
        if (number == "CR") return "Cover";
    }
    return value;
}

void set_field(MP3Tags& tags, const std::string& id, const std::string& value) {
    for (const FrameField& common : FRAME_FIELDS) {
        if (id != common.id || value.empty() || !tags.fields[common.field].empty()) continue;
        tags.fields[common.field] = common.field == MP3_TAG_GENRE ? genre_text(value) : value;
    }
}

// A comment is the tag's comment field when it has no description; failing
// such one, the first whose description is not one of iTunes' (iTunNORM,
// iTunSMPB ...), which hold figures, not words.
void set_comment(MP3Tags& tags, const std::string& description, const std::string& value, bool& plain_comment) {
    if (value.empty() || plain_comment) return;
    if (description.empty()) {
        tags.fields[MP3_TAG_COMMENT] = value;
        plain_comment = true;
    } else if (tags.fields[MP3_TAG_COMMENT].empty() && description.compare(0, 4, "iTun") != 0) {
        tags.fields[MP3_TAG_COMMENT] = value;
    }
}

// How one tag's frames are read.
struct FrameReading {
    int version;
    MP3Tags& tags;
    TagNotes& notes;
    bool plain_comment = false;
};

void read_text_frame(FrameReading& reading, const std::string& id, const Span& body, long long at) {
    const TextEncoding encoding = TextEncoding(body.data[0]);
    const bool user = id == "TXXX" || id == "TXX";
    size_t from = 1;
    std::string description;
    if (user) {
        const StringEnd end = string_end(body.data, 1, body.size, encoding);
        description = to_utf8(body.data + 1, end.end - 1, encoding);
        from = end.next;
    }
    const std::vector<std::string> values = text_values(body.data + from, body.size - from, encoding);
    for (const std::string& value : values) {
        if (!user) set_field(reading.tags, id, value);
        add_text(reading.tags, reading.notes, at, TagText{id, description, value});
    }
}

void read_comment_frame(FrameReading& reading, const std::string& id, const Span& body, long long at) {
    constexpr size_t LANGUAGE_BYTES = 3;
    if (body.size < 1 + LANGUAGE_BYTES) return;
    const TextEncoding encoding = TextEncoding(body.data[0]);
    const StringEnd end = string_end(body.data, 1 + LANGUAGE_BYTES, body.size, encoding);
    std::string description = to_utf8(body.data + 1 + LANGUAGE_BYTES, end.end - 1 - LANGUAGE_BYTES, encoding);
    const StringEnd text_end = string_end(body.data, end.next, body.size, encoding);
    std::string value = to_utf8(body.data + end.next, text_end.end - end.next, encoding);
    set_comment(reading.tags, description, value, reading.plain_comment);
    add_text(reading.tags, reading.notes, at, TagText{id, std::move(description), std::move(value)});
}

std::string lower_case(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Version 2.2 names a picture's format by three letters, not a MIME type.
std::string mime_of_format(const std::string& format) {
    const std::string lower = lower_case(format);
    if (lower == "jpg") return "image/jpeg";
    if (lower == "png") return "image/png";
    return "image/" + lower;
}

// `declared` is the frame body's size as its header states it: the body's
// bytes may end before it (held in part), as long as the description is held.
void read_picture_frame(FrameReading& reading, const Span& body, size_t declared, long long at) {
    const TextEncoding encoding = TextEncoding(body.data[0]);
    TagPicture picture;
    size_t from = 1;
    if (reading.version == 2) {
        if (body.size < 5) return;
        picture.mime_type = mime_of_format(to_utf8(body.data + 1, 3, TextEncoding::latin1));
        from = 4;
    } else {
        const StringEnd mime = string_end(body.data, 1, body.size, TextEncoding::latin1);
        if (mime.next >= body.size) return;
        picture.mime_type = to_utf8(body.data + 1, mime.end - 1, TextEncoding::latin1);
        from = mime.next;
    }
    picture.type = body.data[from];
    const StringEnd description = string_end(body.data, from + 1, body.size, encoding);
    if (description.next == body.size && description.end == body.size && body.size < declared) return;
    picture.description = to_utf8(body.data + from + 1, description.end - from - 1, encoding);
    picture.data_offset = body.file_offset(description.next);
    picture.data_bytes = body.file_offset(body.size) - picture.data_offset + (long long)(declared - body.size);
    picture.unsynchronised = body.unsynchronised;
    add_picture(reading.tags, reading.notes, at, std::move(picture));
}

bool is_picture(const std::string& id) { return id == "APIC" || id == "PIC"; }

void read_frame_body(FrameReading& reading, const std::string& id, const Span& body, size_t declared, long long at) {
    if (body.size == 0) return;
    const bool text = id[0] == 'T';
    const bool comment = id == "COMM" || id == "COM";
    if (!text && !comment && !is_picture(id)) return;
    if (!known_encoding(body.data[0])) {
        note(reading.notes, MP3_DIAG_TAG_FRAME_SKIPPED, at, "ID3v2 frame %s of unknown text encoding %d: left out\n",
             id.c_str(), body.data[0]);
        return;
    }
    if (is_picture(id)) return read_picture_frame(reading, body, declared, at);
    if (body.size < declared) return;   // only pictures are described from a part
    if (text) return read_text_frame(reading, id, body, at);
    read_comment_frame(reading, id, body, at);
}

// The bytes a version 2.3 or 2.4 frame's flags put in front of its content,
// or -1 for a frame that cannot be read (compressed or encrypted).
int flag_bytes(int version, unsigned char format_flags) {
    if (version == 3) {
        if (format_flags & (V3_COMPRESSED | V3_ENCRYPTED)) return -1;
        return format_flags & V3_GROUPED ? 1 : 0;
    }
    if (format_flags & (V4_COMPRESSED | V4_ENCRYPTED)) return -1;
    return (format_flags & V4_GROUPED ? 1 : 0) + (format_flags & V4_DATA_LENGTH ? 4 : 0);
}

// Reads the frames of `frames` (the tag's bytes behind its headers); `held`
// of its `declared` bytes are in memory.
void read_frames(FrameReading& reading, const Span& frames, size_t declared, bool frames_unsynchronised) {
    const int id_bytes = reading.version == 2 ? 3 : 4;
    const size_t header_bytes = reading.version == 2 ? 6 : 10;
    size_t at = 0;
    while (at + header_bytes <= frames.size && frames.data[at] != 0) {
        const unsigned char* header = frames.data + at;
        const long long frame_offset = frames.file_offset(at);
        const std::string id(reinterpret_cast<const char*>(header), size_t(id_bytes));
        if (!valid_identifier(header, id_bytes)) {
            note(reading.notes, MP3_DIAG_TAG_DAMAGED, frame_offset,
                 "ID3v2 frame identifier of bytes %02X %02X %02X: the frames from it on are left out\n", header[0],
                 header[1], header[2]);
            return;
        }
        const uint32_t size = reading.version == 2 ? big_endian(header + 3, 3)
                              : reading.version == 3 ? big_endian(header + 4, 4)
                                                     : frame_size_v4(header + 4);
        const size_t body_at = at + header_bytes;
        if (size > declared - body_at) {
            note(reading.notes, MP3_DIAG_TAG_FRAME_SKIPPED, frame_offset,
                 "ID3v2 frame %s of %u bytes reaches past its tag: the frames from it on are left out\n", id.c_str(),
                 size);
            return;
        }
        const unsigned char format_flags = reading.version == 2 ? 0 : header[9];
        const int extra = reading.version == 2 ? 0 : flag_bytes(reading.version, format_flags);
        const size_t held = std::min<size_t>(size, frames.size - body_at);
        if (extra < 0) {
            note(reading.notes, MP3_DIAG_TAG_FRAME_SKIPPED, frame_offset,
                 "ID3v2 frame %s is compressed or encrypted: left out\n", id.c_str());
        } else if (size_t(extra) <= held) {
            Span body = sub_span(frames, body_at + size_t(extra), held - size_t(extra));
            const bool unsynchronised = reading.version == 4 && (frames_unsynchronised || (format_flags & V4_UNSYNCHRONISED));
            if (unsynchronised && held == size) body = resynchronised(body.data, body.size, body.offset);
            if (!unsynchronised || held == size) {
                // A complete body is all there is, however much resynchronising shortened it.
                read_frame_body(reading, id, body, held == size ? body.size : size - size_t(extra), frame_offset);
            }
        }
        if (held < size) {
            if (!is_picture(id)) {
                note(reading.notes, MP3_DIAG_TAG_DAMAGED, frame_offset,
                     "ID3v2 frame %s lies beyond the bytes read: the frames from it on are left out\n", id.c_str());
            }
            return;
        }
        at = body_at + size;
    }
}

// Bytes of the extended header at `frames` (version 2.3: a size that leaves
// itself out; 2.4: a synchsafe one that counts itself), or 0 when it does
// not fit.
size_t extended_header_bytes(int version, const Span& frames) {
    if (frames.size < 4) return 0;
    const uint64_t size = version == 3 ? uint64_t(big_endian(frames.data, 4)) + 4 : frame_size_v4(frames.data);
    return size >= 6 && size <= frames.size ? size_t(size) : 0;
}

}  // namespace

void read_id3v2_tag(const unsigned char* bytes, size_t held, size_t tag_bytes, long long offset, MP3Tags& tags,
                    TagNotes& notes) {
    const int version = bytes[3];
    const unsigned char flags = bytes[5];
    if (version < 2 || version > 4 || (version == 2 && (flags & TAG_EXTENDED_HEADER))) {
        note(notes, MP3_DIAG_TAG_DAMAGED, offset, "ID3v2.%d tag%s: left out\n", version,
             version == 2 ? " compressed" : " of an unknown version");
        return;
    }
    tags.kinds |= MP3_TAGS_ID3V2;
    tags.id3v2_offset = offset;
    tags.id3v2_bytes = (long long)tag_bytes;
    const size_t footer = version == 4 && (flags & TAG_FOOTER) ? FOOTER_BYTES : 0;
    const size_t declared = tag_bytes - ID3V2_HEADER_BYTES - footer;
    const size_t in_memory = std::min(declared, held - ID3V2_HEADER_BYTES);
    const unsigned char* start = bytes + ID3V2_HEADER_BYTES;
    const long long start_offset = offset + ID3V2_HEADER_BYTES;
    // In versions 2.2 and 2.3 the whole tag is unsynchronised; in 2.4 each frame.
    const bool whole = (flags & TAG_UNSYNCHRONISED) && version < 4;
    const Span tag = whole ? resynchronised(start, in_memory, start_offset) : plain_span(start, in_memory, start_offset);
    size_t skipped = 0;
    if (version >= 3 && (flags & TAG_EXTENDED_HEADER)) {
        skipped = extended_header_bytes(version, tag);
        if (skipped == 0) {
            note(notes, MP3_DIAG_TAG_DAMAGED, offset, "ID3v2 extended header does not fit its tag: the tag is left out\n");
            return;
        }
    }
    const Span frames = sub_span(tag, skipped, tag.size - skipped);
    const size_t frames_declared = (whole ? tag.size : declared) - skipped;
    FrameReading reading{version, tags, notes};
    read_frames(reading, frames, frames_declared, version == 4 && (flags & TAG_UNSYNCHRONISED));
}
