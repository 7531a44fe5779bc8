// The header walk: the frames decodeMP3 would take, counted without
// decoding them, on every fixture and on a stream that changes from one
// channel to two; the totals are those of decoding.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/captured_diagnostics.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/fixtures.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// A version string other than "mpeg1" and "mpeg2" falls through to 25, so a misspelt version in
// the manifest gets 25 too and shows up as a failed comparison.
int mpeg_version_of(const FixtureRecord& f) {
    if (f.version == "mpeg1") return 1;
    if (f.version == "mpeg2") return 2;
    return 25;
}

// EXPECT keeps going after a mismatch, so one run shows every total that differs. Failures are
// reported at these lines, so callers set a SCOPED_TRACE that tells which stream was compared.
void expect_same_totals(const MP3Totals& a, const MP3Totals& b) {
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(a.max_channels, b.max_channels);
    EXPECT_EQ(a.sample_rate, b.sample_rate);
    EXPECT_EQ(a.mpeg_version, b.mpeg_version);
}

// Walked whole and in random pieces, every fixture gives the manifest's
// frames and their samples, and the totals of decoding it.
TEST(HeaderWalk, CountsEveryFixtureAsDecodingDoes) {
    const std::vector<FixtureRecord> fixtures = read_fixture_manifest();
    // With an empty manifest the loop below would run zero times and the test would pass without
    // checking anything.
    ASSERT_FALSE(fixtures.empty()) << "no fixture manifest";
    for (const FixtureRecord& f : fixtures) {
        SCOPED_TRACE(f.file);
        const Bytes stream = read_file_bytes(fixture_path(f.file));
        const WalkRun whole = walk_stream(stream, [] { return size_t(1) << 30; });
        // The seed comes from the stream's size, so a fixture is cut at the same places in every
        // run and a failure can be repeated.
        std::mt19937 random(uint32_t(stream.size()));
        // The pieces are 1 to 3000 bytes long; the added 1 rules out an empty piece.
        const WalkRun pieces = walk_stream(stream, [&random] { return size_t(1 + random() % 3000); });
        const DecodeRun decoded = decode_whole(stream);

        EXPECT_EQ(whole.failures, 0);
        EXPECT_EQ(whole.totals.frames, f.frame_count);
        EXPECT_EQ(whole.totals.samples, (long long)f.frame_count * samples_per_frame(f));
        EXPECT_EQ(whole.totals.max_channels, f.channels);
        EXPECT_EQ(whole.totals.sample_rate, f.sample_rate);
        EXPECT_EQ(whole.totals.mpeg_version, mpeg_version_of(f));
        EXPECT_EQ(whole.have_tag, 0);
        expect_same_totals(pieces.totals, whole.totals);
        expect_same_totals(decoded.totals, whole.totals);
        EXPECT_EQ((long long)decoded.frame_bytes.size(), whole.totals.frames);
        // Samples are counted per channel: 10 stereo frames of 1152 samples give a total of 11520
        // and 11520 * 2 * 2 = 46080 bytes of PCM.
        EXPECT_EQ((long long)decoded.pcm.size(), whole.totals.samples * 2 * f.channels);
    }
}

struct ChannelChangeCase {
    const char* first;
    const char* second;
};

// Frames of one channel, then of two (or the reverse), at one sampling
// frequency: the walk follows the change and finds the larger count.
TEST(HeaderWalk, FollowsAChangeOfChannelCount) {
    // The middle pair goes from two channels to one, so the walk must keep the larger count; the
    // others must raise it from one to two. Both files of a pair share a sampling frequency, as
    // the rate is compared with the first file's alone.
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
        // Each half walked by itself gives the expected sums, which the joined stream reaches only
        // if no frame is lost at the seam.
        const WalkRun first_walk = walk_stream(read_file_bytes(fixture_path(c.first)), [] { return size_t(4096); });
        const WalkRun second_walk = walk_stream(second, [] { return size_t(4096); });

        const WalkRun walk = walk_stream(stream, [] { return size_t(4096); });
        EXPECT_EQ(walk.totals.frames, first_walk.totals.frames + second_walk.totals.frames);
        EXPECT_EQ(walk.totals.samples, first_walk.totals.samples + second_walk.totals.samples);
        EXPECT_EQ(walk.totals.max_channels, 2);
        EXPECT_EQ(walk.totals.sample_rate, first_walk.totals.sample_rate);
        const DecodeRun decoded = decode_stream(stream, [] { return size_t(4096); });
        expect_same_totals(decoded.totals, walk.totals);
        EXPECT_EQ((long long)decoded.frame_bytes.size(), walk.totals.frames);
    }
}

TEST(HeaderWalk, RefusesAContextThatDecodes) {
    const Bytes stream = read_file_bytes(fixture_path("mpeg1_44100_stereo_128.mp3"));
    ASSERT_FALSE(stream.empty());
    PreparedContext ctx;
    CapturedDiagnostics diagnostics(*ctx.get());
    Bytes output(OUTPUT_SPACE_MIN);
    int done = 0;
    // At 128 kbit/s and 44.1 kHz a frame takes about 418 bytes, so 1000 bytes hold two frames and
    // the header after them. This call queues the block; the next one takes a frame, which makes
    // the context a decoding one.
    decodeMP3(ctx.get(), stream.data(), 1000, output.data(), OUTPUT_SPACE_MIN, &done);
    ASSERT_EQ(decodeMP3(ctx.get(), nullptr, 0, output.data(), OUTPUT_SPACE_MIN, &done), DECODE_OK);
    EXPECT_EQ(walkMP3(ctx.get(), stream.data() + 1000, int(stream.size()) - 1000), DECODE_FAILED);
    EXPECT_TRUE(diagnostics.contains("walkMP3 refused: the context is decoding\n"));
    MP3Totals totals{};
    measureMP3(ctx.get(), &totals);
    // The one frame decoded above is still the total: the refused walk neither added to the count
    // nor cleared it.
    EXPECT_EQ(totals.frames, 1);
}

}  // namespace
