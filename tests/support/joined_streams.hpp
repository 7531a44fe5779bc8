// Test helper: streams joined from the frames of fixtures, for what a seek
// or a range must carry over from the frames in front of it: runs of
// free-format frames followed by frames of fixed bitrate or by another
// stream, and cuts out of a stream whose first frame's reservoir lies in
// front of the cut.
#pragma once

#include <string>
#include <vector>

#include "tests/support/deep_reservoir.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/tagged_fixtures.hpp"
#include "tools/frame_walk.hpp"

// The first `frames` frames of fixture `file`.
inline std::vector<unsigned char> fixture_frames(const std::string& file, size_t frames) {
    const FixtureRecord record = fixture_record(file);
    const std::vector<unsigned char> stream = read_file_bytes(fixture_path(file));
    const FrameWalk walk = walk_frames(stream, record.layer, record.bitrate_kbps, record.sample_rate);
    const size_t end = frames < walk.offsets.size() ? walk.offsets[frames] : walk.end;
    return std::vector<unsigned char>(stream.begin(), stream.begin() + long(end));
}

// The frames of the fixtures one behind the other, `frames` of each.
struct FixturePart {
    const char* file;
    size_t frames;
};

inline std::vector<unsigned char> joined_frames(const std::vector<FixturePart>& parts, int copies = 1) {
    std::vector<unsigned char> stream;
    for (int copy = 0; copy < copies; ++copy) {
        for (const FixturePart& part : parts) {
            const std::vector<unsigned char> bytes = fixture_frames(part.file, part.frames);
            stream.insert(stream.end(), bytes.begin(), bytes.end());
        }
    }
    return stream;
}

// Two free-format Layer II frames, then two of fixed bitrate of the same
// format: the last free-format frame has no free-format header behind it to
// tell its length, and a start inside the last frame takes frames from it.
inline std::vector<unsigned char> free_format_run_then_fixed(int copies = 1) {
    return joined_frames({{"layer2_48000_stereo_free192_crc.mp2", 2}, {"layer2_48000_stereo_192.mp2", 2}}, copies);
}

// The same in Layer III, followed by another stream (32 kHz).
inline std::vector<unsigned char> free_format_run_then_other_stream(int copies = 1) {
    return joined_frames({{"free_48000_stereo.mp3", 4}, {"mpeg1_32000_stereo_128.mp3", 5}}, copies);
}

// The deep-reservoir stream made from mpeg1_32000_mono_32.mp3, cut in front
// of its sixth frame, whose main data begins in front of the cut, behind
// `leading` zero bytes, as many times as `copies` one behind the other:
// from the second copy on, the reservoir of a copy's first frame reaches
// into the copy in front of it.
inline std::vector<unsigned char> reservoir_cut_copies(size_t leading, int copies = 1) {
    const std::vector<unsigned char> deep = deep_reservoir_stream(read_file_bytes(fixture_path("mpeg1_32000_mono_32.mp3")));
    const std::vector<unsigned char> cut = cut_inside_reservoir(deep, 5, leading);
    std::vector<unsigned char> stream;
    for (int copy = 0; copy < copies; ++copy) stream.insert(stream.end(), cut.begin(), cut.end());
    return stream;
}
