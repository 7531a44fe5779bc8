// The length an input read once tells before its end: the Info tag's, also
// behind ID3v2 tags longer than a block of input, or the bitrate's with the
// size, for the reader's gapless mode; unknown without either; exact once
// the end is read.
#include <gtest/gtest.h>

#include <string>

#include "tests/reader/reader_hosts.hpp"

namespace {

struct LengthCase : NamedCase {
    Bytes (*stream)();
    bool gapless;
    bool size_known;
    bool estimated;   // the first bytes tell the length exactly; false: they tell nothing
};

Bytes tagged() { return tagged_fixture_mp3(); }

Bytes constant_bitrate() { return fixture_mp3("mpeg1_48000_stereo_128.mp3"); }

const LengthCase LENGTH_CASES[] = {
    {{"InfoTagGapless"}, tagged, true, false, true},
    {{"InfoTagEveryFrame"}, tagged, false, false, true},
    {{"InfoTagBehindAShortID3v2Tag"}, [] { return behind_id3v2_tags(tagged_fixture_mp3(), {300}); }, true, true, true},
    {{"InfoTagBehindAnID3v2TagOfSeveralBlocks"},
     [] { return behind_id3v2_tags(tagged_fixture_mp3(), {40000}); },
     true, true, true},
    {{"InfoTagBehindTwoID3v2Tags"},
     [] { return behind_id3v2_tags(tagged_fixture_mp3(), {5000, 17000}); },
     false, false, true},
    {{"BitrateAndSize"}, constant_bitrate, true, true, true},
    {{"BitrateWithoutSize"}, constant_bitrate, true, false, false},
};

struct ReadOnceLength : ScratchTest, ::testing::WithParamInterface<LengthCase> {};

TEST_P(ReadOnceLength, IsEstimatedUntilTheEnd) {
    const LengthCase& c = GetParam();
    const Bytes stream = c.stream();
    MP3ReaderOptions options{};
    options.gapless = c.gapless ? MP3_GAPLESS_ON : MP3_GAPLESS_OFF;
    const auto exact = open_hosted(Host::memory, stream, dir / "in.mp3", &options);
    MP3Info walked{};
    ASSERT_EQ(infoMP3(exact->reader, &walked), 0);
    CallbackInput input;
    input.bytes = &stream;
    MP3Reader* reader = nullptr;
    ASSERT_EQ(openCallbacksMP3(&reader, read_input, nullptr, &input, c.size_known ? (long long)stream.size() : -1,
                               &options),
              0);
    MP3Info before{};
    ASSERT_EQ(infoMP3(reader, &before), 0);
    EXPECT_EQ(before.samples_exact, 0);
    EXPECT_EQ(before.samples, c.estimated ? walked.samples : -1);
    EXPECT_EQ(before.stream_bytes, c.size_known ? (long long)stream.size() : -1);
    EXPECT_EQ(before.sample_rate, walked.sample_rate);
    EXPECT_EQ(before.encoder_delay, walked.encoder_delay);
    EXPECT_EQ(before.encoder_padding, walked.encoder_padding);
    const Bytes pcm = read_to_end(reader, 4);
    MP3Info after{};
    ASSERT_EQ(infoMP3(reader, &after), 0);
    EXPECT_EQ(after.samples_exact, 1);
    EXPECT_EQ(after.samples, walked.samples);
    EXPECT_EQ(after.samples, (long long)pcm.size() / 4);
    EXPECT_EQ(after.stream_bytes, (long long)stream.size());
    EXPECT_EQ(after.bitrate_kbps, walked.bitrate_kbps);
    closeMP3(reader);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReadOnceLength, ::testing::ValuesIn(LENGTH_CASES), CaseName());

}  // namespace
