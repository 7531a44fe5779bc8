// Layout behind the side information: "Xing" (variable bit rate) or "Info"
// (constant bit rate), 4 flag bytes, then the fields the flags announce:
// frame count (bit 0, 4 bytes), byte count (bit 1, 4 bytes), seek table
// (bit 2, 100 bytes), quality (bit 3, 4 bytes). A LAME tag may follow: a
// 9-byte encoder name, then at its byte 21 the encoder delay and padding as
// two 12-bit fields, and in its last two bytes the checksum of every frame
// byte in front of them.
#include "decoder/stream/info_tag.hpp"

#include <cstring>

#include "decoder/diagnostics.hpp"
#include "decoder/stream/frame_header.hpp"

namespace {

constexpr uint32_t HAS_FRAME_COUNT = 1;
constexpr uint32_t HAS_BYTE_COUNT = 2;
constexpr uint32_t HAS_SEEK_TABLE = 4;
constexpr uint32_t HAS_QUALITY = 8;

constexpr int LAME_TAG_BYTES = 36;
constexpr int LAME_DELAY_AT = 21;
constexpr int LAME_CRC_AT = 34;

uint32_t big_endian(const unsigned char* bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

bool is_tag_name(const unsigned char* bytes) {
    return std::memcmp(bytes, "Xing", 4) == 0 || std::memcmp(bytes, "Info", 4) == 0;
}

// A frame of audio has side information with granules of some length; the
// tag's frame has none at all.
bool all_zero(const unsigned char* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

// Encoders of the LAME layout start its 9-byte name with printable
// characters ("LAME3.100"); behind a tag without it lie zero bytes.
bool starts_encoder_name(const unsigned char* bytes) {
    for (int i = 0; i < 4; ++i) {
        if (bytes[i] < 0x20 || bytes[i] > 0x7E) return false;
    }
    return true;
}

// The tag's name follows the side information, which an Info frame leaves zero.
int tag_name_at(const FrameHeader& header) { return 4 + side_info_size(header); }

// Offset behind the Xing fields that `flags` announce.
int end_of_fields(int fields_at, uint32_t flags) {
    return fields_at + ((flags & HAS_FRAME_COUNT) ? 4 : 0) + ((flags & HAS_BYTE_COUNT) ? 4 : 0) +
           ((flags & HAS_SEEK_TABLE) ? SEEK_TABLE_ENTRIES : 0) + ((flags & HAS_QUALITY) ? 4 : 0);
}

// The LAME tag at `at`: false (reported) when its checksum is wrong or its
// delay and padding do not fit in the frames the tag counts.
bool read_lame_tag(const DecoderState& ctx, const unsigned char* frame, int at, const FrameHeader& header,
                   MP3InfoTag& tag) {
    const uint16_t stored = uint16_t(big_endian(frame + at + LAME_CRC_AT, 2));
    const uint16_t computed = lame_tag_crc(frame, at + LAME_CRC_AT);
    if (stored != computed) {
        report(ctx, MP3_DIAG_INFO_TAG_CHECKSUM, "Info tag ignored: LAME tag checksum %04X, computed %04X\n", stored,
               computed);
        return false;
    }
    const uint32_t gap = big_endian(frame + at + LAME_DELAY_AT, 3);
    const int delay = int(gap >> 12);
    const int padding = int(gap & 0xFFF);
    // Delay and padding are checked against the length, and the end of the
    // audio is only known from it: without a frame count they stay unknown.
    if (!tag.has_frame_count) return true;
    const long long samples = tag.frame_count * frame_sample_count(header);
    if (delay + padding >= samples) {
        report(ctx, MP3_DIAG_INFO_TAG_DELAY_PADDING,
               "Info tag ignored: encoder delay %d and padding %d exceed the stream's %lld samples\n", delay, padding,
               samples);
        return false;
    }
    tag.has_delay_and_padding = 1;
    tag.encoder_delay = delay;
    tag.encoder_padding = padding;
    return true;
}

}  // namespace

uint16_t lame_tag_crc(const unsigned char* bytes, int count) {
    constexpr uint16_t REVERSED_POLYNOMIAL = 0xA001;  // 0x8005, bits reversed
    uint16_t crc = 0;
    for (int i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = crc & 1;
            crc >>= 1;
            if (carry) crc ^= REVERSED_POLYNOMIAL;
        }
    }
    return crc;
}

int read_info_tag(const DecoderState& ctx, const unsigned char* frame, int size, MP3InfoTag& tag) {
    FrameHeader header{};
    header.channel_select = -1;
    if (size < 4 || parse_frame_header(ctx, header, big_endian(frame, 4)) != 1) return 0;
    const int crc_bytes = header.crc_present ? 2 : 0;
    const int tag_at = tag_name_at(header);
    if (size < tag_at + 8 || !is_tag_name(frame + tag_at)) return 0;
    if (!all_zero(frame + 4 + crc_bytes, tag_at - 4 - crc_bytes)) {
        report(ctx, MP3_DIAG_INFO_TAG_AUDIO, "Info tag ignored: its frame carries audio\n");
        return 0;
    }
    const uint32_t flags = big_endian(frame + tag_at + 4, 4);
    int at = tag_at + 8;
    const int fields_end = end_of_fields(at, flags);
    const bool has_lame_tag = size >= fields_end + 4 && starts_encoder_name(frame + fields_end);
    if (size < fields_end || (has_lame_tag && size < fields_end + LAME_TAG_BYTES)) {
        report(ctx, MP3_DIAG_INFO_TAG_CUT_SHORT, "Info tag ignored: cut short by the end of its frame\n");
        return 0;
    }
    MP3InfoTag read{};
    if (flags & HAS_FRAME_COUNT) {
        read.has_frame_count = 1;
        read.frame_count = big_endian(frame + at, 4);
        at += 4;
        if (read.frame_count == 0) {
            report(ctx, MP3_DIAG_INFO_TAG_NO_FRAMES, "Info tag ignored: it counts 0 frames\n");
            return 0;
        }
    }
    if (flags & HAS_BYTE_COUNT) {
        read.has_byte_count = 1;
        read.byte_count = big_endian(frame + at, 4);
    }
    if (has_lame_tag && !read_lame_tag(ctx, frame, fields_end, header, read)) return 0;
    tag = read;
    return 1;
}

int info_tag_seek_table_at(const FrameHeader& header, const unsigned char* frame, int size) {
    const int tag_at = tag_name_at(header);
    if (size < tag_at + 8 || !is_tag_name(frame + tag_at)) return 0;
    const uint32_t flags = big_endian(frame + tag_at + 4, 4);
    if (!(flags & HAS_SEEK_TABLE)) return 0;
    const int table_at = end_of_fields(tag_at + 8, flags & (HAS_FRAME_COUNT | HAS_BYTE_COUNT));
    return size >= table_at + SEEK_TABLE_ENTRIES ? table_at : 0;
}
