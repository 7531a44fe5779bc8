// Test helper: damage done to a stream at places that depend only on its
// length (cuts, zeroed runs, junk, splices, bit flips), and headers that
// carry the reserved emphasis, for the tests of seeks and ranges into
// damaged streams; the named stream such tests take as their parameter.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/fixtures.hpp"
#include "tests/support/tagged_fixtures.hpp"
#include "tools/frame_walk.hpp"

using StreamBytes = std::vector<unsigned char>;

// Bytes of a damage that depend on nothing but their place: a fixed
// pseudo-random sequence.
inline StreamBytes noise(size_t count, uint32_t seed) {
    StreamBytes bytes(count);
    for (unsigned char& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<unsigned char>(seed >> 24);
    }
    return bytes;
}

inline long place(const StreamBytes& stream, double fraction) { return long(double(stream.size()) * fraction); }

inline void cut(StreamBytes& s, double at, long count) { s.erase(s.begin() + place(s, at), s.begin() + place(s, at) + count); }

inline void insert(StreamBytes& s, double at, const StreamBytes& bytes) {
    s.insert(s.begin() + place(s, at), bytes.begin(), bytes.end());
}

// A damaged stream as a test parameter, named after its source and damage.
struct NamedStream {
    std::string name;
    StreamBytes bytes;
};

inline void PrintTo(const NamedStream& stream, std::ostream* os) { *os << stream.name; }

// The stream's name with every character a test name cannot hold as '_'.
inline std::string named_stream_test_name(const ::testing::TestParamInfo<NamedStream>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

struct Damage {
    const char* name;
    void (*apply)(StreamBytes& stream);
};

inline const Damage DAMAGES[] = {
    {"Cut333", [](StreamBytes& s) { cut(s, 0.4, 333); }},
    {"Cut1000", [](StreamBytes& s) { cut(s, 0.55, 1000); }},
    {"Zeroed400", [](StreamBytes& s) { std::fill_n(s.begin() + place(s, 0.45), 400, 0); }},
    {"Junk300", [](StreamBytes& s) { insert(s, 0.5, noise(300, 7)); }},
    {"JunkOf9", [](StreamBytes& s) { insert(s, 0.35, noise(9, 3)); }},
    {"Splice700", [](StreamBytes& s) { insert(s, 0.6, StreamBytes(s.begin() + place(s, 0.1), s.begin() + place(s, 0.1) + 700)); }},
    {"Flips",
     [](StreamBytes& s) {
         const StreamBytes at = noise(40, 11);
         for (size_t i = 0; i + 1 < at.size(); i += 2) s[size_t(place(s, at[i] / 256.0))] ^= uint8_t(1u << (at[i + 1] % 8));
     }},
};

// Frames of `file` whose headers carry the reserved emphasis ('10'), which
// plays no part in decoding: every third frame from the second on.
inline StreamBytes with_reserved_emphasis(const std::string& file) {
    const FixtureRecord record = fixture_record(file);
    StreamBytes stream = read_file_bytes(fixture_path(file));
    const FrameWalk walk = walk_frames(stream, record.layer, record.bitrate_kbps, record.sample_rate);
    for (size_t frame = 1; frame < walk.offsets.size(); frame += 3) {
        unsigned char& last_byte = stream[walk.offsets[frame] + 3];
        last_byte = static_cast<unsigned char>((last_byte & 0xFC) | 0x02);
    }
    return stream;
}
