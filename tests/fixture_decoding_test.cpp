// Decodes every fixture (Layer III from shine, Layer II from twolame, Layer I
// from our own encoder): one MP3_DECODE_OK per frame, the same output however
// the input is cut into pieces, and the same samples as an independent
// decoder (madplay); and walks it, to the same totals.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/decode_driver.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/pcm_compare.hpp"
#include "tests/support/reference_decoder.hpp"

namespace {

// Each parameterised test takes one manifest record, loads the file it names and checks a run over
// those bytes against the record, against further runs cut differently, or against madplay. A
// callable passed to decode_stream or walk_stream supplies the piece sizes. The fixture class
// holds no state, so each test reads its file afresh and needs no other test to run first. Both
// instantiations at the end send their records through the same test bodies.
class FixtureDecoding : public ::testing::TestWithParam<FixtureRecord> {};

TEST_P(FixtureDecoding, OneFramePerDecodeOkAndTheSameOutputInPieces) {
    const FixtureRecord& f = GetParam();
    const std::vector<unsigned char> stream = read_file_bytes(fixture_path(f.file));
    ASSERT_FALSE(stream.empty()) << f.file;
    const DecodeRun whole = decode_whole(stream);
    ASSERT_EQ(int(whole.frame_bytes.size()), f.frame_count);
    // Output is 16-bit, two bytes per sample for each channel: a stereo frame of 1152 samples
    // gives 2 * 2 * 1152 = 4608 bytes.
    const int frame_bytes = 2 * f.channels * samples_per_frame(f);
    for (int bytes : whole.frame_bytes) ASSERT_EQ(bytes, frame_bytes);

    // Single bytes put a cut at every position, so also inside each header and each frame body.
    const DecodeRun bytewise = decode_stream(stream, [] { return size_t(1); });
    // Seeding with the stream's size repeats the same cuts on every run, so a failure can be
    // reproduced. Pieces are 1 to 2000 bytes, never empty.
    std::mt19937 random(uint32_t(stream.size()));
    const DecodeRun blocks = decode_stream(stream, [&random] { return size_t(1 + random() % 2000); });
    EXPECT_EQ(bytewise.frame_bytes, whole.frame_bytes);
    EXPECT_TRUE(bytewise.pcm == whole.pcm);
    EXPECT_EQ(blocks.frame_bytes, whole.frame_bytes);
    EXPECT_TRUE(blocks.pcm == whole.pcm);
}

int header_mode(const FixtureRecord& f) {
    if (f.mode == "mono") return MP3_SINGLE_CHANNEL;
    if (f.mode == "dual") return MP3_DUAL_CHANNEL;
    // Any mode text not named here counts as plain stereo.
    return f.mode == "joint" ? MP3_JOINT_STEREO : MP3_STEREO;
}

TEST_P(FixtureDecoding, ReportsTheStreamsFormat) {
    const FixtureRecord& f = GetParam();
    const MP3Format format = decode_whole(read_file_bytes(fixture_path(f.file))).format;
    EXPECT_EQ(format.channels, f.channels);
    EXPECT_EQ(format.sample_rate, f.sample_rate);
    // A free-format header states no bitrate, so 0 is expected even where the manifest records
    // one.
    EXPECT_EQ(format.bitrate, f.free_format ? 0 : f.bitrate_kbps);
    EXPECT_EQ(format.mpeg_version, mpeg_version_number(f));
    EXPECT_EQ(format.channel_mode, header_mode(f));
    EXPECT_EQ(format.layer, f.layer);
}

// What the madplay comparison requires of every stream.
constexpr double MIN_PSNR_DB = 100.0;
// The two limits work together: a constant error of 2 would pass this one, but is only about 84 dB
// below a peak of 32768 and fails the other.
constexpr int MAX_DIFF = 2;

void expect_like(const std::string& name, const std::vector<unsigned char>& stream,
                 const std::vector<int16_t>& theirs) {
    const std::vector<int16_t> ours = samples_of(decode_whole(stream).pcm);
    // Stops before the comparison, which takes one length for both sides. ASSERT leaves only this
    // function, not the calling test.
    ASSERT_EQ(ours.size(), theirs.size()) << name;
    const PcmComparison c = compare_pcm(ours, theirs, ours.size());
    std::printf("%-34s samples %zu, max diff %d, PSNR %.2f dB against madplay\n", name.c_str(), ours.size(),
                c.max_diff, c.psnr_db);
    EXPECT_LE(c.max_diff, MAX_DIFF) << name;
    EXPECT_GE(c.psnr_db, MIN_PSNR_DB) << name;
}

TEST_P(FixtureDecoding, MatchesMadplay) {
    if (!madplay_available()) GTEST_SKIP() << "madplay is not installed";
    const FixtureRecord& f = GetParam();
    const std::vector<unsigned char> stream = read_file_bytes(fixture_path(f.file));
    std::vector<int16_t> theirs;
    ASSERT_TRUE(decode_fixture_with_madplay(f, stream, theirs)) << f.file;
    expect_like(f.file, stream, theirs);
}

// Walked whole and in random pieces, the fixture gives the manifest's frames
// and their samples, and the totals of decoding it.
TEST_P(FixtureDecoding, HeaderWalkCountsTheFramesDecodingTakes) {
    const FixtureRecord& f = GetParam();
    const std::vector<unsigned char> stream = read_file_bytes(fixture_path(f.file));
    // 2^30 bytes is more than a fixture holds, so the stream goes in as one piece.
    const WalkRun whole = walk_stream(stream, [] { return size_t(1) << 30; });
    std::mt19937 random(uint32_t(stream.size()));
    const WalkRun pieces = walk_stream(stream, [&random] { return size_t(1 + random() % 3000); });
    const DecodeRun decoded = decode_whole(stream);

    EXPECT_EQ(whole.failures, 0);
    EXPECT_EQ(whole.totals.frames, f.frame_count);
    // Samples are counted per channel; the cast widens before multiplying, so a long stream cannot
    // overflow int.
    EXPECT_EQ(whole.totals.samples, (long long)f.frame_count * samples_per_frame(f));
    EXPECT_EQ(whole.totals.max_channels, f.channels);
    EXPECT_EQ(whole.totals.sample_rate, f.sample_rate);
    EXPECT_EQ(whole.totals.mpeg_version, mpeg_version_number(f));
    EXPECT_EQ(whole.totals.layer, f.layer);
    EXPECT_EQ(whole.have_tag, 0);
    // The whole walk was checked against the manifest above, so equality with it covers the other
    // two totals as well.
    EXPECT_EQ(pieces.totals, whole.totals);
    EXPECT_EQ(decoded.totals, whole.totals);
    EXPECT_EQ((long long)decoded.frame_bytes.size(), whole.totals.frames);
    EXPECT_EQ((long long)decoded.pcm.size(), whole.totals.samples * 2 * f.channels);
}

// This file has no manifest record, so only its samples are checked.
TEST(SampleDecoding, MatchesMadplay) {
    if (!madplay_available()) GTEST_SKIP() << "madplay is not installed";
    const std::vector<unsigned char> stream = read_file_bytes(MP3_SOURCE_DIR "/sounds/music.mp3");
    std::vector<int16_t> theirs;
    ASSERT_TRUE(decode_with_madplay(stream, theirs));
    expect_like("sounds/music.mp3", stream, theirs);
}

std::string test_name(const ::testing::TestParamInfo<FixtureRecord>& info) { return fixture_test_name(info.param); }

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureDecoding, ::testing::ValuesIn(layer3_fixtures()), test_name);
// Both lines instantiate the same suite, so the prefixes must differ to keep the test names
// unique.
INSTANTIATE_TEST_SUITE_P(Layer12Fixtures, FixtureDecoding, ::testing::ValuesIn(layer12_fixtures()), test_name);

}  // namespace
