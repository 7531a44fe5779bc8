// Test helper: builds frame headers and small Layer III streams whose frames
// carry side information with every part2_3_length 0 (silent frames).
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/stream/frame_header.hpp"
#include "tests/support/bit_writer.hpp"

enum class MpegVersion { MPEG1, MPEG2, MPEG25 };

struct HeaderFields {
    MpegVersion version = MpegVersion::MPEG1;
    int layer = 3;
    int crc_present = 0;
    int bitrate_index = 9;       // 128 kbit/s in MPEG-1
    int sampling_frequency = 0;  // 2-bit code
    int padding_bit = 0;
    int mode = 1;                // joint stereo
    int mode_extension = 2;
    int emphasis = 0;
};

// MPEG-1 44.1 kHz single channel, 128 kbit/s: 417-byte frames, 413-byte bodies.
inline HeaderFields mono_44100_128() {
    HeaderFields f;
    f.mode = 3;
    f.mode_extension = 0;
    return f;
}

inline uint32_t header_word(const HeaderFields& f) {
    BitWriter w;
    w.put(0x7FF, 11);
    w.put(f.version == MpegVersion::MPEG25 ? 0 : 1, 1);
    w.put(f.version == MpegVersion::MPEG1 ? 1 : 0, 1);
    w.put(uint32_t(4 - f.layer), 2);
    w.put(f.crc_present ? 0 : 1, 1);
    w.put(uint32_t(f.bitrate_index), 4);
    w.put(uint32_t(f.sampling_frequency), 2);
    w.put(uint32_t(f.padding_bit), 1);
    w.put(0, 1);
    w.put(uint32_t(f.mode), 2);
    w.put(uint32_t(f.mode_extension), 2);
    w.put(0, 2);
    w.put(uint32_t(f.emphasis), 2);
    return (uint32_t(w.bytes[0]) << 24) | (uint32_t(w.bytes[1]) << 16) | (uint32_t(w.bytes[2]) << 8) | w.bytes[3];
}

// `word` as the decoder parses it, by a context that reports nothing.
inline FrameHeader parsed_header(uint32_t word) {
    const DecoderState quiet{};
    FrameHeader header{};
    parse_frame_header(quiet, header, word);
    return header;
}

inline FrameHeader parsed_header(const HeaderFields& f) { return parsed_header(header_word(f)); }

// The body size of frames with the header fields `f`.
inline int body_size_of(const HeaderFields& f) { return parsed_header(f).body_size; }

inline void append_word(std::vector<unsigned char>& out, uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(word >> shift));
}

inline int side_info_bytes_of(const HeaderFields& f) {
    const bool mono = f.mode == 3;
    if (f.version == MpegVersion::MPEG1) return mono ? 17 : 32;
    return mono ? 9 : 17;
}

// One frame: header, optional CRC word, side information announcing
// `main_data_begin` and `part2_3_length` bits in the first granule of
// channel 0 (every other field 0), then filler bytes up to `body_size`.
inline std::vector<unsigned char> silent_frame(const HeaderFields& f, int body_size, int main_data_begin = 0,
                                               unsigned char filler = 0, int part2_3_length = 0) {
    std::vector<unsigned char> frame;
    append_word(frame, header_word(f));
    if (f.crc_present) {
        frame.push_back(0);
        frame.push_back(0);
    }
    BitWriter side;
    const bool mono = f.mode == 3;
    if (f.version == MpegVersion::MPEG1) {
        side.put(uint32_t(main_data_begin), 9);
        side.put(0, mono ? 5 + 4 : 3 + 8);  // private_bits, scfsi
    } else {
        side.put(uint32_t(main_data_begin), 8);
        side.put(0, mono ? 1 : 2);  // private_bits
    }
    side.put(uint32_t(part2_3_length), 12);
    side.put(0, 8 * side_info_bytes_of(f) - side.bit_count);
    frame.insert(frame.end(), side.bytes.begin(), side.bytes.end());
    while (int(frame.size()) < 4 + body_size) frame.push_back(filler);
    return frame;
}
