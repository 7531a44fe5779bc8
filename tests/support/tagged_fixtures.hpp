// Test helper: shine fixtures behind a crafted Info frame with a LAME tag,
// the streams gapless decoding is tested on.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decoder/stream/frame_header.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/info_frame_builder.hpp"

inline FixtureRecord fixture_record(const std::string& file) {
    for (const FixtureRecord& record : read_fixture_manifest()) {
        if (record.file == file) return record;
    }
    ADD_FAILURE() << file << " is not in the fixture manifest";
    return FixtureRecord{};
}

// The Info frame's header matches the fixture's version, sampling frequency
// and channels; 128 kbit/s leaves room for the whole tag at every frequency.
inline HeaderFields info_header_for(const FixtureRecord& f) {
    HeaderFields h;
    h.version = f.version == "mpeg1" ? MpegVersion::MPEG1 : f.version == "mpeg2" ? MpegVersion::MPEG2 : MpegVersion::MPEG25;
    const int* rate = std::find(sample_rate_hz, sample_rate_hz + 9, f.sample_rate);
    h.sampling_frequency = int(rate - sample_rate_hz) % 3;
    h.mode = f.channels == 1 ? 3 : 1;
    h.mode_extension = 0;
    h.bitrate_index = f.version == "mpeg1" ? 9 : 12;
    return h;
}

inline InfoTagFields lame_tag(const FixtureRecord& f, int delay, int padding) {
    InfoTagFields t;
    t.frame_count = uint32_t(f.frame_count);
    t.delay = delay;
    t.padding = padding;
    return t;
}

inline std::vector<unsigned char> tagged_stream(const FixtureRecord& f, const InfoTagFields& tag) {
    const HeaderFields header = info_header_for(f);
    std::vector<unsigned char> stream = info_frame(header, body_size_of(header), tag).bytes;
    const std::vector<unsigned char> audio = read_file_bytes(fixture_path(f.file));
    stream.insert(stream.end(), audio.begin(), audio.end());
    return stream;
}
