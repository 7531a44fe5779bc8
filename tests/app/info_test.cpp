// mp3towav --info: one block per input on standard output, with the first
// frame's format, the bitrate or its average, the exact length and the
// Info and LAME tags; nothing decoded into a file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/app/converter_run.hpp"
#include "tests/support/tagged_fixtures.hpp"

namespace {

// "M:SS.mmm" for streams under a minute.
std::string short_time(long long samples, int rate) {
    char text[32];
    std::snprintf(text, sizeof text, "0:%06.3f", double(samples) / rate);
    return text;
}

std::string length_line(long long samples, int rate, long long frames, bool gapless) {
    return "  length: " + std::to_string(samples) + " samples (" + short_time(samples, rate) + "), " +
           std::to_string(frames) + " frames" + (gapless ? ", gapless" : "") + "\n";
}

struct InfoCase : NamedCase {
    std::vector<std::string> args;   // "in.mp3" is the stream the case writes; "-" reads it from standard input
    bool tagged;                     // the stream opens with an Info frame (tagged_fixture_mp3), else it is
                                     // the Layer II fixture below
};

const char* const UNTAGGED = "layer2_48000_mono_48.mp2";
constexpr int UNTAGGED_FRAMES = 14;

const InfoCase INFO_CASES[] = {
    {"Tagged", {"--info", "in.mp3"}, true},
    {"TaggedGapless", {"--info", "--gapless", "in.mp3"}, true},
    {"TaggedFromStandardInput", {"--info", "-"}, true},
    {"Untagged", {"--info", "in.mp3"}, false},
    {"UntaggedGapless", {"--gapless", "--info", "in.mp3"}, false},
    {"TaggedGaplessFromStandardInput", {"--info", "--gapless", "-"}, true},
};

// The block the case's stream should give, from what the test put into it.
std::string expected_block(const InfoCase& c, const std::string& name) {
    const bool gapless = std::find(c.args.begin(), c.args.end(), "--gapless") != c.args.end();
    if (!c.tagged) {
        const long long samples = 1152LL * UNTAGGED_FRAMES;
        return name + ": MPEG-1 Layer II, 48000 Hz, single channel, 48 kbit/s\n" +
               length_line(samples, 48000, UNTAGGED_FRAMES, gapless) + "  Info tag: none\n  LAME tag: none\n";
    }
    const long long audio_frames = fixture_record(TAGGED_AUDIO).frame_count;
    const long long frames = audio_frames + 1;
    const long long samples = gapless ? 1152 * audio_frames - TAGGED_DELAY - TAGGED_PADDING : 1152 * frames;
    return name + ": MPEG-1 Layer III, 44100 Hz, joint stereo, 128 kbit/s\n" +
           length_line(samples, 44100, frames, gapless) + "  Info tag: " + std::to_string(audio_frames) +
           " frames, " + std::to_string(tagged_fixture_mp3().size()) + " bytes\n" +
           "  LAME tag: encoder delay " + std::to_string(TAGGED_DELAY) + ", padding " +
           std::to_string(TAGGED_PADDING) + "\n";
}

struct InfoOutput : ScratchTest, ::testing::WithParamInterface<InfoCase> {};

TEST_P(InfoOutput, DescribesTheStreamAndWritesNoFile) {
    const InfoCase& c = GetParam();
    write_file(dir / "in.mp3", c.tagged ? tagged_fixture_mp3() : fixture_mp3(UNTAGGED));
    const bool from_stdin = c.args.back() == "-";
    const RunResult r = run_converter(dir, {c.args, from_stdin ? dir / "in.mp3" : fs::path(), false});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected_block(c, from_stdin ? "standard input" : "in.mp3"));
    EXPECT_EQ(directory_entries(dir), std::vector<std::string>{"in.mp3"});
}

INSTANTIATE_TEST_SUITE_P(Converter, InfoOutput, ::testing::ValuesIn(INFO_CASES), CaseName());

struct ConverterInfo : ScratchTest {};

// Frames of 128 and of 320 kbit/s: the average over the stream's bytes and
// playing time stands for the bitrate.
TEST_F(ConverterInfo, VariableBitrateShowsTheAverage) {
    Bytes mp3 = fixture_mp3("mpeg1_44100_stereo_128.mp3");
    const Bytes faster = fixture_mp3("mpeg1_44100_stereo_320.mp3");
    mp3.insert(mp3.end(), faster.begin(), faster.end());
    write_file(dir / "vbr.mp3", mp3);
    const long long frames = fixture_record("mpeg1_44100_stereo_128.mp3").frame_count +
                             fixture_record("mpeg1_44100_stereo_320.mp3").frame_count;
    const double seconds = double(frames * 1152) / 44100;
    char average[64];
    std::snprintf(average, sizeof average, "variable bitrate, average %.1f kbit/s\n", 8.0 * double(mp3.size()) / seconds / 1000);
    const RunResult r = run({"--info", "vbr.mp3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "vbr.mp3: MPEG-1 Layer III, 44100 Hz, joint stereo, " + std::string(average));
    EXPECT_NE(r.out.find(length_line(frames * 1152, 44100, frames, false)), std::string::npos) << r.out;
}

// Blocks come in the order of the arguments; an input that cannot be read
// or holds no frame is named on standard error and makes the exit status 1.
TEST_F(ConverterInfo, SeveralInputsInArgumentOrder) {
    write_file(dir / "b.mp2", fixture_mp3(UNTAGGED));
    write_file(dir / "a.mp3", tagged_fixture_mp3());
    write_file(dir / "text.txt", Bytes{'h', 'e', 'l', 'l', 'o'});
    const RunResult r = run({"--info", "b.mp2", "missing.mp3", "a.mp3", "text.txt"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, expected_block(INFO_CASES[3], "b.mp2") + expected_block(INFO_CASES[0], "a.mp3"));
    EXPECT_EQ(r.err, "mp3towav: missing.mp3: cannot open: " + std::string(std::strerror(ENOENT)) +
                         "\nmp3towav: text.txt: no MPEG audio frames found\n");
    EXPECT_EQ(directory_entries(dir), (std::vector<std::string>{"a.mp3", "b.mp2", "text.txt"}));
}

}  // namespace
