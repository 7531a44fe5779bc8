// Test helper: fixtures whose frames carry CRC words, and damage to them.
// Layer I and II fixtures are written protected; the shine Layer III
// fixtures are not, so layer3_with_crc_words makes a protected copy.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "decoder/stream/crc_check.hpp"
#include "tests/support/fixtures.hpp"
#include "tools/frame_walk.hpp"

using Bytes = std::vector<unsigned char>;

// Where each frame of the fixture starts.
inline std::vector<size_t> fixture_frame_offsets(const FixtureRecord& record, const Bytes& stream) {
    return walk_frames(stream, record.layer, record.bitrate_kbps, record.sample_rate).offsets;
}

inline uint32_t header_word_at(const Bytes& stream, size_t offset) {
    return uint32_t(stream[offset]) << 24 | uint32_t(stream[offset + 1]) << 16 | uint32_t(stream[offset + 2]) << 8 |
           stream[offset + 3];
}

inline int layer3_side_info_bytes(const FixtureRecord& record) {
    if (record.version == "mpeg1") return record.channels == 1 ? 17 : 32;
    return record.channels == 1 ? 9 : 17;
}

// A protected copy of a shine fixture (constant bitrate; main_data_begin 0
// in every frame, as shine writes). Each frame moves up to
// `bitrate_index`, which must stand for `bitrate_kbps` and give frames at
// least 2 bytes longer: the CRC word goes behind the header, the main data
// follows it unchanged and zero ancillary bytes fill the rest. `record`
// becomes the copy's.
inline Bytes layer3_with_crc_words(FixtureRecord& record, const Bytes& stream, int bitrate_index, int bitrate_kbps) {
    Bytes copy;
    const int side_info_bytes = layer3_side_info_bytes(record);
    const std::vector<size_t> offsets = fixture_frame_offsets(record, stream);
    for (size_t i = 0; i < offsets.size(); ++i) {
        const size_t end = i + 1 < offsets.size() ? offsets[i + 1] : stream.size();
        const uint32_t word = (header_word_at(stream, offsets[i]) & ~(0xFu << 12) & ~(1u << 16)) |
                              uint32_t(bitrate_index) << 12;
        const size_t start = copy.size();
        for (int shift = 24; shift >= 0; shift -= 8) copy.push_back(static_cast<unsigned char>(word >> shift));
        const unsigned crc = frame_crc(word, stream.data() + offsets[i] + 4, 8 * side_info_bytes);
        copy.push_back(static_cast<unsigned char>(crc >> 8));
        copy.push_back(static_cast<unsigned char>(crc));
        copy.insert(copy.end(), stream.begin() + long(offsets[i] + 4), stream.begin() + long(end));
        const int padding_bit = (word >> 9) & 1;
        copy.resize(start + size_t(frame_bytes(3, bitrate_kbps, record.sample_rate, padding_bit)), 0);
    }
    record.bitrate_kbps = bitrate_kbps;
    record.crc = 1;
    return copy;
}

// Flips one bit the CRC covers in the frame at `offset`, behind the header
// and the CRC word: in Layer I and II the highest set bit of the first
// (4-bit) allocation field, so that the frame asks for fewer bits than it
// holds and a decoder that ignores the CRC decodes it, wrongly, without
// noticing (the low bit when the field is 0); in Layer III the bit worth 4
// of global_gain of the first granule of channel 0, which halves or doubles
// the granule's level.
inline Bytes with_protected_bit_flipped(const FixtureRecord& record, Bytes stream, size_t offset) {
    const size_t fields = offset + 6;
    if (record.layer != 3) {
        unsigned char bit = 0x80;
        while (bit > 0x10 && (stream[fields] & bit) == 0) bit >>= 1;
        stream[fields] ^= bit;
        return stream;
    }
    // main_data_begin, private_bits and scfsi, then part2_3_length (12) and big_values (9)
    const bool mono = record.channels == 1;
    const int before_granule = record.version == "mpeg1" ? 9 + (mono ? 5 + 4 : 3 + 8) : 8 + (mono ? 1 : 2);
    const int bit = before_granule + 12 + 9 + 5;
    stream[fields + size_t(bit / 8)] ^= static_cast<unsigned char>(0x80u >> (bit % 8));
    return stream;
}

// Inverts the CRC word of the frame at `offset`; its fields stay intact.
inline Bytes with_crc_word_inverted(Bytes stream, size_t offset) {
    stream[offset + 4] ^= 0xFF;
    stream[offset + 5] ^= 0xFF;
    return stream;
}

// A protected fixture: Layer I and II fixtures as they are written, a
// Layer III one as a copy with CRC words at `bitrate_index` (`bitrate_kbps`,
// see layer3_with_crc_words).
struct ProtectedCase {
    const char* name;
    const char* fixture;
    int bitrate_index;   // Layer III: the protected copy's bitrate
    int bitrate_kbps;
};

// A protected fixture of every layer, version and mode the fixtures hold with CRC words.
inline const ProtectedCase PROTECTED_CASES[] = {
    {"layer1_mpeg1_mono", "layer1_48000_mono_224_crc.mp1", 0, 0},
    {"layer1_mpeg1_dual", "layer1_32000_dual_384_crc.mp1", 0, 0},
    {"layer1_mpeg1_joint_bound4", "layer1_48000_joint4_384_crc.mp1", 0, 0},
    {"layer1_lsf_joint_bound16", "layer1_24000_joint16_256_crc.mp1", 0, 0},
    {"layer2_mpeg1_mono_table_b2c", "layer2_48000_mono_32_crc.mp2", 0, 0},
    {"layer2_mpeg1_mono_table_b2d", "layer2_32000_mono_48_crc.mp2", 0, 0},
    {"layer2_mpeg1_stereo_table_b2b", "layer2_44100_stereo_256_crc.mp2", 0, 0},
    {"layer2_mpeg1_joint_table_b2a", "layer2_48000_joint_128_crc.mp2", 0, 0},
    {"layer2_lsf_joint", "layer2_24000_joint_64_crc.mp2", 0, 0},
    {"layer2_free_format", "layer2_48000_stereo_free192_crc.mp2", 0, 0},
    {"layer3_mpeg1_stereo", "mpeg1_44100_stereo_128.mp3", 10, 160},
    {"layer3_mpeg2_mono", "mpeg2_22050_mono_32.mp3", 5, 40},
    {"layer3_mpeg25_stereo", "mpeg2.5_11025_stereo_32.mp3", 5, 40},
};

inline void PrintTo(const ProtectedCase& c, std::ostream* os) { *os << c.fixture; }

struct ProtectedStream {
    FixtureRecord record;
    Bytes bytes;
    std::vector<size_t> frames;   // offsets
};

// The fixture of `c`, as many times end to end as make `at_least` frames.
inline ProtectedStream load_protected(const ProtectedCase& c, size_t at_least = 1) {
    ProtectedStream s;
    for (const FixtureRecord& record : read_fixture_manifest()) {
        if (record.file == c.fixture) s.record = record;
    }
    Bytes once = read_file_bytes(fixture_path(c.fixture));
    if (s.record.layer == 3) once = layer3_with_crc_words(s.record, once, c.bitrate_index, c.bitrate_kbps);
    const size_t frames = std::max<size_t>(1, fixture_frame_offsets(s.record, once).size());
    for (size_t copy = 0; copy < std::max<size_t>(1, (at_least + frames - 1) / frames); ++copy) {
        s.bytes.insert(s.bytes.end(), once.begin(), once.end());
    }
    s.frames = fixture_frame_offsets(s.record, s.bytes);
    return s;
}

// Frames from which the words of a stream are made wrong, to its end: the
// first (an encoder that writes wrong words) or the 11th (a join behind a
// stream whose words are right, an editor that rewrote headers).
constexpr size_t WRONG_WORDS_FROM[] = {0, 10};

// Frames of a stream long enough for its words to go wrong well before its
// end.
constexpr size_t LONG_PROTECTED_FRAMES = 40;

// The stream with the CRC words of its frames from `first` on inverted: an
// encoder that writes wrong words, or one joined behind another.
inline Bytes with_crc_words_inverted_from(const ProtectedStream& s, size_t first) {
    Bytes bytes = s.bytes;
    for (size_t i = first; i < s.frames.size(); ++i) bytes = with_crc_word_inverted(std::move(bytes), s.frames[i]);
    return bytes;
}

// The stream with a protected bit flipped in `count` frames from `first` on.
inline Bytes with_protected_bits_flipped(const ProtectedStream& s, size_t first, size_t count) {
    Bytes bytes = s.bytes;
    for (size_t i = first; i < first + count; ++i) bytes = with_protected_bit_flipped(s.record, std::move(bytes), s.frames[i]);
    return bytes;
}
