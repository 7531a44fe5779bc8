// The checks of the tags fuzz target, shared with the test that replays its
// kept inputs: the tags of an input read as a file, from head and tail
// buffers of the sizes its first two bytes choose (each a copy of exactly
// that size, so that AddressSanitizer sees a read past either), and through
// a reader over the whole input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "decoder/mp3decoder.h"

inline bool valid_utf8(const char* text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    while (*bytes != 0) {
        const unsigned char lead = *bytes++;
        const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || (extra == 1 && lead < 0xC2)) return false;
        for (int i = 0; i < extra; ++i, ++bytes) {
            if ((*bytes & 0xC0) != 0x80) return false;
        }
    }
    return true;
}

// What is wrong with a set read from a file of `file_size` bytes; null when nothing is.
inline const char* tags_violation(const MP3Tags* tags, long long file_size) {
    for (int field = 0; field < MP3_TAG_FIELDS; ++field) {
        if (!valid_utf8(tagFieldMP3(tags, field))) return "a field is not valid UTF-8";
    }
    for (int i = 0; i < tagTextCountMP3(tags); ++i) {
        MP3TagText text{};
        if (tagTextMP3(tags, i, &text) != 1) return "a text record within the count is refused";
        if (!valid_utf8(text.id) || !valid_utf8(text.description) || !valid_utf8(text.value)) {
            return "a text record is not valid UTF-8";
        }
    }
    for (int i = 0; i < pictureCountMP3(tags); ++i) {
        MP3Picture picture{};
        if (pictureMP3(tags, i, &picture) != 1) return "a picture within the count is refused";
        if (picture.data_offset < 0 || picture.data_bytes < 0 || picture.data_offset + picture.data_bytes > file_size) {
            return "a picture lies outside the file";
        }
        if (!valid_utf8(picture.mime_type) || !valid_utf8(picture.description)) return "a picture's text is not UTF-8";
    }
    return nullptr;
}

inline std::unique_ptr<unsigned char[]> exact_copy(const uint8_t* bytes, size_t size) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size == 0 ? 1 : size]);
    if (size > 0) std::memcpy(copy.get(), bytes, size);
    return copy;
}

// Reads the tags of one fuzz input (two size bytes, then the file) both
// ways, and the reader's samples to the end; the first violation, or null.
inline const char* tag_input_violation(const uint8_t* data, size_t size) {
    if (size < 2) return nullptr;
    const uint8_t head_choice = data[0];
    const uint8_t tail_choice = data[1];
    data += 2;
    size -= 2;
    // 255: all of it; otherwise a part, so that tags cut by the buffers' ends are read too.
    const size_t head_size = head_choice == 255 ? size : size * head_choice / 255;
    const size_t tail_size = tail_choice == 255 ? size : size * tail_choice / 255;
    const auto head = exact_copy(data, head_size);
    const auto tail = exact_copy(data + size - tail_size, tail_size);
    MP3Tags* tags = nullptr;
    if (readTagsMP3(head.get(), head_size, tail.get(), tail_size, (long long)size, nullptr, nullptr, &tags) != 0) {
        return "readTagsMP3 failed on a valid call";
    }
    const char* violation = tags_violation(tags, (long long)size);
    freeTagsMP3(tags);
    if (violation != nullptr) return violation;
    MP3Reader* reader = nullptr;
    if (openMemoryMP3(&reader, data, size, nullptr) == 0) {
        const MP3Tags* held = nullptr;
        violation = tagsMP3(reader, &held) != 0 || held == nullptr ? "an open reader has no tag set"
                                                                   : tags_violation(held, (long long)size);
        short pcm[2 * 1152];
        while (violation == nullptr && readMP3(reader, pcm, 1152) > 0) {
        }
    }
    closeMP3(reader);
    return violation;
}
