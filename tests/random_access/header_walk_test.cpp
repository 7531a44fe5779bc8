// The header walk: the frames decodeMP3 would take, counted without
// decoding them, on a stream that changes from one channel to two and on
// streams with frames that yield nothing; the totals are those of
// decoding. Every fixture is walked in fixture_decoding_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/captured_diagnostics.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/joined_streams.hpp"
#include "tools/frame_walk.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

struct ChannelChangeCase {
    const char* first;
    const char* second;
};

// Frames of one channel, then of two (or the reverse), at one sampling
// frequency: the walk follows the change and finds the larger count.
TEST(HeaderWalk, FollowsAChangeOfChannelCount) {
    const ChannelChangeCase cases[] = {
        {"mpeg1_44100_mono_128.mp3", "mpeg1_44100_stereo_128.mp3"},
        {"mpeg2_22050_stereo_64.mp3", "mpeg2_22050_mono_32.mp3"},
        {"mpeg2.5_8000_mono_8.mp3", "mpeg2.5_8000_stereo_32.mp3"},
    };
    for (const ChannelChangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " + " + c.second);
        Bytes stream = read_file_bytes(fixture_path(c.first));
        const Bytes second = read_file_bytes(fixture_path(c.second));
        stream.insert(stream.end(), second.begin(), second.end());
        const WalkRun first_walk = walk_stream(read_file_bytes(fixture_path(c.first)), [] { return size_t(4096); });
        const WalkRun second_walk = walk_stream(second, [] { return size_t(4096); });

        const WalkRun walk = walk_stream(stream, [] { return size_t(4096); });
        EXPECT_EQ(walk.totals.frames, first_walk.totals.frames + second_walk.totals.frames);
        EXPECT_EQ(walk.totals.samples, first_walk.totals.samples + second_walk.totals.samples);
        EXPECT_EQ(walk.totals.max_channels, 2);
        EXPECT_EQ(walk.totals.sample_rate, first_walk.totals.sample_rate);
        const DecodeRun decoded = decode_stream(stream, [] { return size_t(4096); });
        EXPECT_EQ(decoded.totals, walk.totals);
        EXPECT_EQ((long long)decoded.frame_bytes.size(), walk.totals.frames);
    }
}

void quiet(DecoderContext* ctx) { redirectMP3(ctx, nullptr, nullptr); }

// Layer I frames whose last one the Layer II stream behind it cuts short.
Bytes layer1_cut_by_layer2() {
    const Bytes layer1 = read_file_bytes(fixture_path("layer1_48000_joint16_416.mp1"));
    const Bytes layer2 = read_file_bytes(fixture_path("layer2_48000_stereo_192.mp2"));
    const size_t cut = size_t(2 * frame_bytes(1, 416, 48000, 0) + 100);
    Bytes stream(layer1.begin(), layer1.begin() + long(cut));
    stream.insert(stream.end(), layer2.begin(), layer2.end());
    return stream;
}

struct YieldCase {
    const char* name;
    Bytes stream;
    std::vector<size_t> silent_frames;   // the frames, from 0, that yield nothing
};

std::vector<YieldCase> yield_cases() {
    std::vector<YieldCase> cases = {
        {"first frame's main data wholly in front of the stream", reservoir_cut_copies(0), {0}},
        {"first frame's main data in front of the 100 bytes ahead of it", reservoir_cut_copies(100, 2), {0}},
        {"first frame's main data within the 511 bytes ahead of it", reservoir_cut_copies(511), {}},
        {"a last frame cut short by the next stream", layer1_cut_by_layer2(), {2}},
    };
    const std::string sine = std::string(MP3_CONFORMANCE_DIR) + "/l3-sin1k0db.bit";
    if (std::filesystem::exists(sine)) cases.push_back({"l3-sin1k0db", read_file_bytes(sine), {0}});
    return cases;
}

// What a frame yields is told by its header, its side information and the
// bytes around it, so the walk counts exactly the samples decoding outputs,
// also where a frame yields nothing: the stream's first frame whose main
// data begins in front of the bytes ahead of it, and a frame cut short by
// the next stream.
TEST(HeaderWalk, CountsWhatDecodingOutputs) {
    for (const YieldCase& c : yield_cases()) {
        SCOPED_TRACE(c.name);
        const DecodeRun decoded = decode_stream(c.stream, [] { return size_t(1000); }, quiet);
        const WalkRun walk = walk_stream(c.stream, [] { return size_t(777); }, quiet);
        ASSERT_FALSE(decoded.frame_bytes.empty());
        for (size_t i = 0; i < decoded.frame_bytes.size(); ++i) {
            const bool silent = std::find(c.silent_frames.begin(), c.silent_frames.end(), i) != c.silent_frames.end();
            EXPECT_EQ(decoded.frame_bytes[i] == 0, silent) << "frame " << i;
        }
        EXPECT_EQ(walk.totals, decoded.totals);
        const long long frame_pcm_bytes = 2LL * decoded.format.channels;
        EXPECT_EQ(walk.totals.samples * frame_pcm_bytes, (long long)decoded.pcm.size());
    }
}

TEST(HeaderWalk, RefusesAContextThatDecodes) {
    const Bytes stream = read_file_bytes(fixture_path("mpeg1_44100_stereo_128.mp3"));
    ASSERT_FALSE(stream.empty());
    PreparedContext ctx;
    CapturedDiagnostics diagnostics(ctx.state());
    Bytes output(MP3_OUTPUT_SPACE_MIN);
    int done = 0;
    decodeMP3(ctx.get(), stream.data(), 1000, output.data(), MP3_OUTPUT_SPACE_MIN, &done);
    ASSERT_EQ(decodeMP3(ctx.get(), nullptr, 0, output.data(), MP3_OUTPUT_SPACE_MIN, &done), MP3_DECODE_OK);
    EXPECT_EQ(walkMP3(ctx.get(), stream.data() + 1000, int(stream.size()) - 1000), MP3_DECODE_FAILED);
    EXPECT_TRUE(diagnostics.contains("walkMP3 refused: the context is decoding\n"));
    MP3Totals totals{};
    measureMP3(ctx.get(), &totals);
    EXPECT_EQ(totals.frames, 1);
}

}  // namespace
