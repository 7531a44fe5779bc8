// The header walk: the frames decodeMP3 would take, counted without
// decoding them, on a stream that changes from one channel to two; the
// totals are those of decoding. Every fixture is walked in
// fixture_decoding_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/captured_diagnostics.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/fixtures.hpp"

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
