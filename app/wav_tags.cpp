/*
 * Reads the tags at both ends of an input file and turns them into RIFF chunks for a WAV header or
 * into text and JSON for display. read_input_tags hands the bytes to the library and returns the
 * parsed set, which the other public functions only borrow. The chunk writer goes back to the file
 * for the raw ID3v2 bytes, so it needs the descriptor the set was read from. Chunks, lines and
 * JSON all come out empty when says_something finds nothing in the set.
 */
#include "app/wav_tags.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "app/json_text.hpp"
#include "app/platform.hpp"

namespace {

// What is read of a file for its tags: its first bytes (again, as far as
// an ID3v2 tag reaches, when it is longer) and its last ones.
constexpr long long HEAD_BYTES = 4096;
constexpr long long TAIL_BYTES = 64 * 1024;
// Bounds the memory taken for a tag twice: in the second read of the head and in the copied "id3 "
// chunk.
constexpr long long ID3_CHUNK_MAX = 16 * 1024 * 1024;

// `count` bytes from `offset` on, fewer where the file ends; empty on an error.
std::vector<unsigned char> read_at(int fd, long long offset, long long count) {
    std::vector<unsigned char> bytes(size_t(std::max(0LL, count)));
    size_t filled = 0;
    while (filled < bytes.size()) {
        // A read may deliver less than asked, so each pass continues behind what is already
        // filled. An interrupted call is repeated, and the end of the file ends the loop. Callers
        // learn from the size of the result how much arrived.
        const long long got = read_file_at(fd, bytes.data() + filled, bytes.size() - filled, offset + (long long)filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += size_t(got);
    }
    bytes.resize(filled);
    return bytes;
}

// The library hands out a raw pointer. Wrapping it at once makes the InputTags its owner, which
// releases it through freeTagsMP3.
InputTags tags_from(const std::vector<unsigned char>& head, const std::vector<unsigned char>& tail, long long size) {
    MP3Tags* tags = nullptr;
    readTagsMP3(head.data(), head.size(), tail.data(), tail.size(), size, nullptr, nullptr, &tags);
    return InputTags(tags);
}

// Pairs an INFO chunk name with the library's field number. The name must have four characters, as
// put_chunk copies exactly that many.
struct InfoText {
    const char* id;
    int field;
};
constexpr InfoText INFO_TEXTS[] = {
    {"INAM", MP3_TAG_TITLE}, {"IART", MP3_TAG_ARTIST}, {"IPRD", MP3_TAG_ALBUM},   {"ICRD", MP3_TAG_DATE},
    {"ITRK", MP3_TAG_TRACK}, {"IGNR", MP3_TAG_GENRE},  {"ICMT", MP3_TAG_COMMENT},
};

// RIFF stores numbers low byte first. Shifting gives that order on any host: 300 is written as 2C
// 01 00 00.
void put_word(std::vector<unsigned char>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A chunk: its name, its size, its bytes and the pad byte of an odd size.
void put_chunk(std::vector<unsigned char>& out, const char* name, const std::vector<unsigned char>& body) {
    out.insert(out.end(), name, name + 4);
    // The size leaves out the pad byte: the text "Abba" with its terminator is declared as 5 bytes
    // though 6 follow. Padding keeps the next chunk on an even offset, where RIFF readers look for
    // it.
    put_word(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 == 1) out.push_back(0);
}

// INFO texts are null-terminated; the size counts the terminator.
void put_text(std::vector<unsigned char>& list, const char* id, const std::string& text) {
    std::vector<unsigned char> body(text.begin(), text.end());
    body.push_back(0);
    put_chunk(list, id, body);
}

std::vector<unsigned char> info_list(const MP3Tags* tags) {
    // The list type comes before the texts and counts towards the size of the LIST chunk that
    // wav_tag_chunks puts around this body.
    std::vector<unsigned char> list = {'I', 'N', 'F', 'O'};
    for (const InfoText& text : INFO_TEXTS) {
        const std::string value = tagFieldMP3(tags, text.field);
        if (!value.empty()) put_text(list, text.id, value);
    }
    put_text(list, "ISFT", "mp3towav " MP3TOWAV_VERSION);
    return list;
}

// The numbers are the picture types of ID3v2; those without a case of their own share the general
// word.
const char* picture_type_name(int type) {
    switch (type) {
        case 3: return "front cover";
        case 4: return "back cover";
        case 0: return "other";
        default: return "picture";
    }
}

std::string kinds_text(int kinds) {
    std::string text;
    if (kinds & MP3_TAGS_ID3V2) text += ", ID3v2";
    if (kinds & MP3_TAGS_APE) text += ", APE";
    if (kinds & MP3_TAGS_ID3V1) text += ", ID3v1";
    // Each kind brings a leading ", " and the first one is cut off here, so ID3v2 with ID3v1 gives
    // "ID3v2, ID3v1". At least one of the three bits must be set, since substr throws when it
    // starts beyond the end of the text.
    return text.substr(2);
}

struct FieldName {
    int field;
    const char* name;
};
// The order here is the order of the printed lines. Each name also serves as a JSON key once its
// spaces are replaced.
constexpr FieldName FIELD_NAMES[] = {
    {MP3_TAG_TITLE, "title"},  {MP3_TAG_ARTIST, "artist"},   {MP3_TAG_ALBUM, "album"},
    {MP3_TAG_ALBUM_ARTIST, "album artist"}, {MP3_TAG_TRACK, "track"}, {MP3_TAG_DISC, "disc"},
    {MP3_TAG_DATE, "date"},    {MP3_TAG_GENRE, "genre"},     {MP3_TAG_COMMENT, "comment"},
    {MP3_TAG_COMPOSER, "composer"},
};

// A tag of nothing but padding (taggers leave such ones) gives nothing to
// carry, as a file without tags (an empty set, or none) does.
bool says_something(const MP3Tags* tags) {
    if (tags == nullptr) return false;
    if (tagTextCountMP3(tags) > 0 || pictureCountMP3(tags) > 0) return true;
    for (int field = 0; field < MP3_TAG_FIELDS; ++field) {
        if (*tagFieldMP3(tags, field) != '\0') return true;
    }
    return false;
}

}  // namespace

InputTags read_input_tags(int input_fd) {
    FileStatus status;
    if (!descriptor_status(input_fd, status) || status.type != FileType::regular) return nullptr;
    const long long size = (long long)status.size;
    // A file of 100000 bytes has its tail read from 34464 on. One shorter than TAIL_BYTES is read
    // from 0, so head and tail then overlap.
    const std::vector<unsigned char> tail = read_at(input_fd, std::max(0LL, size - TAIL_BYTES), TAIL_BYTES);
    std::vector<unsigned char> head = read_at(input_fd, 0, HEAD_BYTES);
    InputTags tags = tags_from(head, tail, size);
    long long offset = 0, bytes = 0;
    // How long an ID3v2 tag is shows only after a first parse. If it is longer than the head, as
    // one of 200000 bytes is, a larger head is read and everything parsed again, the new set
    // replacing and freeing the first. Taking the minimum with the file size keeps a tag that
    // declares too much from claiming memory for bytes that do not exist.
    if (id3v2PlaceMP3(tags.get(), &offset, &bytes) && bytes > (long long)head.size()) {
        head = read_at(input_fd, 0, std::min({bytes, size, ID3_CHUNK_MAX}));
        tags = tags_from(head, tail, size);
    }
    return tags;
}

std::vector<unsigned char> wav_tag_chunks(int input_fd, const MP3Tags* tags) {
    std::vector<unsigned char> chunks;
    if (!says_something(tags)) return chunks;
    // put_chunk pads both chunks to an even length, so the result can stand in front of the data
    // chunk without further alignment.
    put_chunk(chunks, "LIST", info_list(tags));
    long long offset = 0, bytes = 0;
    if (id3v2PlaceMP3(tags, &offset, &bytes) && bytes <= ID3_CHUNK_MAX) {
        const std::vector<unsigned char> id3v2 = read_at(input_fd, offset, bytes);
        // A short read means the tag could not be had in full. It is then left out, because a
        // chunk with part of a tag would contradict the length in the tag's own header; the LIST
        // chunk remains.
        if ((long long)id3v2.size() == bytes) put_chunk(chunks, "id3 ", id3v2);
    }
    return chunks;
}

// The figures are passed on only when the library reports them, so a caller can tell a missing
// comment from one whose figures are zero.
std::optional<MP3Gapless> itunes_gapless_of(const MP3Tags* tags) {
    MP3Gapless gapless{};
    if (!itunesGaplessMP3(tags, &gapless)) return std::nullopt;
    return gapless;
}

std::string tag_info_lines(const MP3Tags* tags) {
    if (!says_something(tags)) return "";
    std::string lines = "  tags: " + kinds_text(tagKindsMP3(tags)) + "\n";
    for (const FieldName& field : FIELD_NAMES) {
        const std::string value = tagFieldMP3(tags, field.field);
        // Fields without text get no line, so the block has no empty entries.
        if (!value.empty()) lines += std::string("  ") + field.name + ": " + value + "\n";
    }
    for (int i = 0; i < pictureCountMP3(tags); ++i) {
        MP3Picture picture{};
        pictureMP3(tags, i, &picture);
        lines += std::string("  picture: ") + picture_type_name(picture.type) + ", " + picture.mime_type + ", " +
                 std::to_string(picture.data_bytes) + " bytes\n";
    }
    if (const std::optional<MP3Gapless> gapless = itunes_gapless_of(tags)) {
        lines += "  iTunes gapless: delay " + std::to_string(gapless->delay) + ", padding " +
                 std::to_string(gapless->padding) + ", length " + std::to_string(gapless->length) + "\n";
    }
    return lines;
}

std::string tag_info_json(const MP3Tags* tags) {
    if (!says_something(tags)) return "";
    JsonObject object;
    add_field(object, "kinds", kinds_text(tagKindsMP3(tags)));
    for (const FieldName& field : FIELD_NAMES) {
        const std::string value = tagFieldMP3(tags, field.field);
        std::string key = field.name;
        // "album artist" becomes the key album_artist.
        std::replace(key.begin(), key.end(), ' ', '_');
        if (!value.empty()) add_field(object, key, value);
    }
    std::string pictures;
    for (int i = 0; i < pictureCountMP3(tags); ++i) {
        MP3Picture picture{};
        pictureMP3(tags, i, &picture);
        JsonObject one;
        add_field(one, "type", (long long)picture.type);
        add_field(one, "mime_type", picture.mime_type);
        add_field(one, "description", picture.description);
        add_field(one, "bytes", (long long)picture.data_bytes);
        // The array is joined by hand, with a comma before every object but the first. Without
        // pictures it comes out as [], so the key is present either way, unlike the text fields
        // above.
        pictures += (pictures.empty() ? "" : ",") + json_text(one);
    }
    add_json(object, "pictures", "[" + pictures + "]");
    if (const std::optional<MP3Gapless> gapless = itunes_gapless_of(tags)) {
        JsonObject figures;
        add_field(figures, "delay", (long long)gapless->delay);
        add_field(figures, "padding", (long long)gapless->padding);
        add_field(figures, "length", (long long)gapless->length);
        add_json(object, "itunes_gapless", json_text(figures));
    } else {
        // An explicit null keeps this key in the object when there are no figures.
        add_null(object, "itunes_gapless");
    }
    return json_text(object);
}
