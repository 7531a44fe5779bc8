// Test helper: a frame without audio that carries a Xing/Info tag and,
// optionally, a LAME tag with the encoder's delay and padding.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "decoder/stream/frame_header.hpp"
#include "decoder/stream/info_tag.hpp"
#include "tests/support/stream_builder.hpp"

constexpr uint32_t XING_FRAMES = 1;
constexpr uint32_t XING_BYTES = 2;
constexpr uint32_t XING_SEEK_TABLE = 4;
constexpr uint32_t XING_QUALITY = 8;
constexpr uint32_t XING_ALL_FIELDS = XING_FRAMES | XING_BYTES | XING_SEEK_TABLE | XING_QUALITY;

struct InfoTagFields {
    const char* name = "Info";
    uint32_t flags = XING_ALL_FIELDS;
    uint32_t frame_count = 0;
    uint32_t byte_count = 0;
    bool lame_tag = true;
    int delay = 576;
    int padding = 1000;
    int checksum_error = 0;   // added to the correct LAME tag checksum
    int part2_3_length = 0;   // of the first granule: other than 0, the frame carries audio
};

struct InfoFrame {
    std::vector<unsigned char> bytes;
    int tag_end;               // bytes from the header to the end of the last tag field
};

// A frame of `body_size` with the header fields `f`, all-zero side
// information and the tag right behind it.
inline InfoFrame info_frame(const HeaderFields& f, int body_size, const InfoTagFields& t) {
    InfoFrame frame{silent_frame(f, body_size, 0, 0, t.part2_3_length), 0};
    int at = 4 + (f.crc_present ? 2 : 0) + side_info_bytes_of(f);
    auto put = [&frame, &at](uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) frame.bytes[size_t(at++)] = static_cast<unsigned char>(value >> (8 * i));
    };
    std::memcpy(&frame.bytes[size_t(at)], t.name, 4);
    at += 4;
    put(t.flags, 4);
    if (t.flags & XING_FRAMES) put(t.frame_count, 4);
    if (t.flags & XING_BYTES) put(t.byte_count, 4);
    if (t.flags & XING_SEEK_TABLE) {
        for (int i = 0; i < 100; ++i) put(uint32_t(i * 256 / 100), 1);
    }
    if (t.flags & XING_QUALITY) put(57, 4);
    if (t.lame_tag) {
        const int lame_at = at;
        std::memcpy(&frame.bytes[size_t(at)], "LAME3.100", 9);
        at = lame_at + 21;
        put(uint32_t(t.delay) << 12 | uint32_t(t.padding), 3);
        at = lame_at + 34;
        put(uint16_t(lame_tag_crc(frame.bytes.data(), at) + t.checksum_error), 2);
    }
    frame.tag_end = at;
    return frame;
}
