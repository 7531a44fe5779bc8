// The public calls over a set of tags: reading them from a file's bytes,
// and what hosts ask of the set.
#include <new>

#include "decoder/mp3decoder.h"
#include "decoder/tags/file_tags.hpp"
#include "decoder/tags/tag_set.hpp"

namespace {

// A null pointer passes only with size 0, so a caller without a tail can give null and 0.
bool bytes_valid(const unsigned char* bytes, size_t size) { return bytes != nullptr || size == 0; }

}  // namespace

int readTagsMP3(const unsigned char* head, size_t head_size, const unsigned char* tail, size_t tail_size,
                long long file_size, MP3DiagnosticSink sink, void* sink_data, MP3Tags** tags) {
    // Cleared before the checks, so that after a failure the caller holds null, which freeTagsMP3
    // accepts.
    if (tags != nullptr) *tags = nullptr;
    // Head and tail are each held against the file size, not their sum, because they may overlap:
    // both may be 1000 bytes of a 1000-byte file. The test for a negative size must precede the
    // casts, which would turn it into a huge number.
    if (tags == nullptr || !bytes_valid(head, head_size) || !bytes_valid(tail, tail_size) || file_size < 0 ||
        (unsigned long long)file_size < head_size || (unsigned long long)file_size < tail_size) {
        return MP3_E_ARGUMENT;
    }
    TagSource source;
    source.head = head;
    source.head_size = head_size;
    source.tail = tail_size > 0 ? tail : nullptr;
    source.tail_size = tail_size;
    source.file_size = file_size;
    TagNotes notes{sink, sink_data, 0};
    MP3Tags* read = new (std::nothrow) MP3Tags;
    if (read == nullptr) return MP3_E_MEMORY;
    try {
        // Running out of memory here leaves a half-filled set: it is deleted and reported as a
        // code, and `*tags` stays null.
        read_file_tags(source, *read, notes);
    } catch (const std::bad_alloc&) {
        delete read;
        return MP3_E_MEMORY;
    }
    *tags = read;
    return 0;
}

void freeTagsMP3(MP3Tags* tags) { delete tags; }

int tagKindsMP3(const MP3Tags* tags) { return tags == nullptr ? 0 : tags->kinds; }

// The pointer stays the set's own and ends with freeTagsMP3. An absent field and an unknown number
// both give "".
const char* tagFieldMP3(const MP3Tags* tags, int field) {
    if (tags == nullptr || field < 0 || field >= MP3_TAG_FIELDS) return "";
    return tags->fields[field].c_str();
}

int tagTextCountMP3(const MP3Tags* tags) { return tags == nullptr ? 0 : int(tags->texts.size()); }

int tagTextMP3(const MP3Tags* tags, int index, MP3TagText* text) {
    if (tags == nullptr || text == nullptr || index < 0 || index >= int(tags->texts.size())) return 0;
    const TagText& held = tags->texts[size_t(index)];
    *text = MP3TagText{held.id.c_str(), held.description.c_str(), held.value.c_str()};
    return 1;
}

int pictureCountMP3(const MP3Tags* tags) { return tags == nullptr ? 0 : int(tags->pictures.size()); }

// The picture's bytes are not in the set, only their place in the file. The length counts them as
// they lie there, so for an unsynchronised picture the inserted zero bytes are still included.
int pictureMP3(const MP3Tags* tags, int index, MP3Picture* picture) {
    if (tags == nullptr || picture == nullptr || index < 0 || index >= int(tags->pictures.size())) return 0;
    const TagPicture& held = tags->pictures[size_t(index)];
    *picture = MP3Picture{held.type,        held.mime_type.c_str(), held.description.c_str(),
                          held.data_offset, held.data_bytes,        held.unsynchronised ? 1 : 0};
    return 1;
}

int id3v2PlaceMP3(const MP3Tags* tags, long long* offset, long long* bytes) {
    // The size tells whether there is a tag; the offset cannot, as 0 is a valid place for one.
    if (tags == nullptr || offset == nullptr || bytes == nullptr || tags->id3v2_bytes == 0) return 0;
    *offset = tags->id3v2_offset;
    *bytes = tags->id3v2_bytes;
    return 1;
}

int itunesGaplessMP3(const MP3Tags* tags, MP3Gapless* gapless) {
    if (tags == nullptr || gapless == nullptr || !tags->has_gapless) return 0;
    *gapless = tags->gapless;
    return 1;
}
