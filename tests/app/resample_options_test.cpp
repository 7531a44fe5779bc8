// The converter's --rate, --channels and --mono: one core or four give the
// same bytes, a --start/--length slice is the whole's slice, and --dither
// does not go with --rate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/reader/resampler.hpp"
#include "tests/app/converter_run.hpp"
#include "tests/support/fixtures.hpp"

namespace {

struct ResampleOptions : ScratchTest {
    void SetUp() override {
        ScratchTest::SetUp();
        if (!resampling_available()) GTEST_SKIP() << "this build has no resampler";
        // Long enough (about 100 s) that four cores would cut it into ranges.
        Bytes stream;
        const Bytes part = fixture_mp3("mpeg1_44100_stereo_128.mp3");
        for (int i = 0; i < 100; ++i) stream.insert(stream.end(), part.begin(), part.end());
        write_file(dir / "long.mp3", stream);
    }
};

TEST_F(ResampleOptions, FourCoresWriteWhatOneWrites) {
    const RunResult one = run({"-q", "-j", "1", "--rate", "16000", "--mono", "long.mp3", "one.wav"});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    const RunResult four = run({"-q", "-j", "4", "--rate", "16000", "--mono", "long.mp3", "four.wav"});
    ASSERT_EQ(four.exit_code, 0) << four.err;
    const auto wav = parse_wav(read_file(dir / "one.wav"));
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sample_rate, 16000u);
    EXPECT_EQ(wav->channels, 1u);
    EXPECT_GT(wav->data.size(), size_t(2 * 16000 * 60));
    EXPECT_TRUE(read_file(dir / "one.wav") == read_file(dir / "four.wav"));
}

TEST_F(ResampleOptions, ASliceIsTheSliceOfTheWhole) {
    const RunResult whole = run({"-q", "--rate", "48000", "--channels", "2", "long.mp3", "whole.wav"});
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    const RunResult slice = run({"-q", "--rate", "48000", "--start", "30", "--length", "2.5", "long.mp3", "slice.wav"});
    ASSERT_EQ(slice.exit_code, 0) << slice.err;
    const auto all = parse_wav(read_file(dir / "whole.wav"));
    const auto part = parse_wav(read_file(dir / "slice.wav"));
    ASSERT_TRUE(all && part);
    const size_t frame = 4;
    ASSERT_EQ(part->data.size(), size_t(2.5 * 48000) * frame);
    const Bytes expected(all->data.begin() + 30 * 48000 * frame, all->data.begin() + (30 * 48000 + 120000) * frame);
    EXPECT_TRUE(part->data == expected);
}

TEST_F(ResampleOptions, DitherDoesNotGoWithARate) {
    const RunResult r = run({"--dither", "--rate", "16000", "long.mp3", "out.wav"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--dither does not go with --rate"), std::string::npos) << r.err;
}

// A count of channels the user forced is no change of the stream's: no
// note from standard input (which cannot be walked), and its bytes are the
// file's.
TEST_F(ScratchTest, ForcedMonoFromStandardInputIsNotNotedAndGivesTheFilesBytes) {
    write_file(dir / "stereo.mp3", fixture_mp3("mpeg1_44100_stereo_128.mp3"));
    const RunResult file = run({"--mono", "stereo.mp3", "file.wav"});
    ASSERT_EQ(file.exit_code, 0) << file.err;
    const RunResult piped = run_converter(dir, {{"--mono", "-", "piped.wav"}, dir / "stereo.mp3", false});
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.err.find("note"), std::string::npos) << piped.err;
    const auto wav = parse_wav(read_file(dir / "piped.wav"));
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->channels, 1u);
    EXPECT_TRUE(read_file(dir / "piped.wav") == read_file(dir / "file.wav"));
}

}  // namespace
