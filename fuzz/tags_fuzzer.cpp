// libFuzzer target: reads the tags of the input as a file, from head and
// tail buffers of the sizes its first two bytes choose (each a copy of
// exactly that size, so that AddressSanitizer sees a read past either),
// and through a reader over the whole input; aborts when a text is not
// valid UTF-8 or a picture is said to lie outside the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "decoder/mp3decoder.h"

namespace {

// Written to standard output: the fuzzing script closes standard error.
[[noreturn]] void fail(const char* what) {
    std::printf("tags_fuzzer: %s\n", what);
    std::fflush(stdout);
    std::abort();
}

bool valid_utf8(const char* text) {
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

void check_tags(const MP3Tags* tags, long long file_size) {
    for (int field = 0; field < MP3_TAG_FIELDS; ++field) {
        if (!valid_utf8(tagFieldMP3(tags, field))) fail("a field is not valid UTF-8");
    }
    for (int i = 0; i < tagTextCountMP3(tags); ++i) {
        MP3TagText text{};
        if (tagTextMP3(tags, i, &text) != 1) fail("a text record within the count is refused");
        if (!valid_utf8(text.id) || !valid_utf8(text.description) || !valid_utf8(text.value)) {
            fail("a text record is not valid UTF-8");
        }
    }
    for (int i = 0; i < pictureCountMP3(tags); ++i) {
        MP3Picture picture{};
        if (pictureMP3(tags, i, &picture) != 1) fail("a picture within the count is refused");
        if (picture.data_offset < 0 || picture.data_bytes < 0 || picture.data_offset + picture.data_bytes > file_size) {
            fail("a picture lies outside the file");
        }
        if (!valid_utf8(picture.mime_type) || !valid_utf8(picture.description)) fail("a picture's text is not UTF-8");
    }
}

std::unique_ptr<unsigned char[]> copy_of(const uint8_t* bytes, size_t size) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size == 0 ? 1 : size]);
    if (size > 0) std::memcpy(copy.get(), bytes, size);
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t head_choice = data[0];
    const uint8_t tail_choice = data[1];
    data += 2;
    size -= 2;
    // 255: all of it; otherwise a part, so that tags cut by the buffers' ends are read too.
    const size_t head_size = head_choice == 255 ? size : size * head_choice / 255;
    const size_t tail_size = tail_choice == 255 ? size : size * tail_choice / 255;
    const auto head = copy_of(data, head_size);
    const auto tail = copy_of(data + size - tail_size, tail_size);
    MP3Tags* tags = nullptr;
    if (readTagsMP3(head.get(), head_size, tail.get(), tail_size, (long long)size, nullptr, nullptr, &tags) != 0) {
        fail("readTagsMP3 failed on a valid call");
    }
    check_tags(tags, (long long)size);
    freeTagsMP3(tags);
    MP3Reader* reader = nullptr;
    if (openMemoryMP3(&reader, data, size, nullptr) == 0) {
        const MP3Tags* held = nullptr;
        if (tagsMP3(reader, &held) != 0 || held == nullptr) fail("an open reader has no tag set");
        check_tags(held, (long long)size);
        short pcm[2 * 1152];
        while (readMP3(reader, pcm, 1152) > 0) {
        }
    }
    closeMP3(reader);
    return 0;
}
