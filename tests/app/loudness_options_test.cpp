// The converter's --gain, --normalize and --info --loudness. A normalised
// WAV is measured again by libebur128 (the library's meter) from its PCM:
// the target within 0.1 LU, the true peak at or below -1 dBTP, the limit
// told in a note; four cores write what one writes; refused combinations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder/reader/loudness_meter.hpp"
#include "tests/app/converter_run.hpp"

namespace {

constexpr const char* TONE = "tone_1000hz_-20dbfs.mp2";

std::vector<int16_t> samples_of(const Wav& wav) {
    std::vector<int16_t> samples(wav.data.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(uint16_t(wav.data[2 * i] | wav.data[2 * i + 1] << 8));
    return samples;
}

// The 16-bit WAV's loudness, as the library's meter measures its samples.
MP3Loudness measured_wav(const fs::path& file) {
    MP3Loudness figures{};
    const auto wav = parse_wav(read_file(file));
    EXPECT_TRUE(wav && wav->bits_per_sample == 16);
    if (!wav) return figures;
    std::vector<double> values;
    for (const int16_t sample : samples_of(*wav)) values.push_back(sample / 32768.0);
    LoudnessMeter* meter = create_loudness_meter(int(wav->sample_rate), wav->channels);
    EXPECT_NE(meter, nullptr);
    if (meter == nullptr) return figures;
    EXPECT_TRUE(measure_frames(meter, values.data(), values.size() / wav->channels));
    EXPECT_TRUE(loudness_figures(meter, figures));
    free_loudness_meter(meter);
    return figures;
}

struct LoudnessOptions : ScratchTest {
    void SetUp() override {
        ScratchTest::SetUp();
        write_file(dir / "tone.mp2", fixture_mp3(TONE));
        write_file(dir / "music.mp3", sample_mp3());
    }
};

#define SKIP_WITHOUT_THE_METER() \
    if (!loudness_available()) GTEST_SKIP() << "this build has no loudness meter (libebur128)"

struct NormalizeCase {
    const char* input;
    const char* target;
    double expected_lufs;   // the target, or what the true-peak limit leaves of it
    bool limited;
};

// The tone's true peak is -20 dBTP: a target above -1 LUFS would take it past
// -1 dBTP. The sample's true peak is near -2 dBTP at -16.7 LUFS.
const NormalizeCase NORMALIZE_CASES[] = {
    {"tone.mp2", "-23", -23.0, false},  {"tone.mp2", "-16", -16.0, false}, {"music.mp3", "-23", -23.0, false},
    {"tone.mp2", "-0.5", -1.0, true},   {"music.mp3", "-9", -15.6, true},
};

TEST_F(LoudnessOptions, NormalizedOutputMeasuresTheTargetWithinATenthOfALu) {
    SKIP_WITHOUT_THE_METER();
    for (const NormalizeCase& c : NORMALIZE_CASES) {
        SCOPED_TRACE(std::string(c.input) + " to " + c.target);
        const RunResult r = run({"--normalize", c.target, "-f", c.input, "out.wav"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const MP3Loudness again = measured_wav(dir / "out.wav");
        EXPECT_NEAR(again.integrated_lufs, c.expected_lufs, 0.1);
        EXPECT_LE(again.true_peak_dbtp, -1.0 + 0.05);
        EXPECT_EQ(r.err.find("the gain is lowered") != std::string::npos, c.limited) << r.err;
        if (c.limited) {
            EXPECT_NE(r.err.find("stays at -1 dBTP"), std::string::npos) << r.err;
        }
    }
}

TEST_F(LoudnessOptions, QuietLeavesTheLimitsNoteOut) {
    SKIP_WITHOUT_THE_METER();
    const RunResult r = run({"-q", "--normalize", "0", "tone.mp2", "out.wav"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("note"), std::string::npos) << r.err;
}

TEST_F(LoudnessOptions, SixDecibelsDoubleTheAmplitudeWithinRounding) {
    ASSERT_EQ(run({"music.mp3", "plain.wav"}).exit_code, 0);
    const RunResult r = run({"--gain", "6", "music.mp3", "gained.wav"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto plain = parse_wav(read_file(dir / "plain.wav"));
    const auto gained = parse_wav(read_file(dir / "gained.wav"));
    ASSERT_TRUE(plain && gained);
    const std::vector<int16_t> before = samples_of(*plain);
    const std::vector<int16_t> after = samples_of(*gained);
    ASSERT_EQ(before.size(), after.size());
    // Each output sample is rounded once from the float, and so is the
    // plain one: 10^(6/20) x half a unit plus half a unit apart at most;
    // the sample's peaks near -2 dBFS clip, to the limit of their sign.
    const double factor = std::pow(10.0, 6.0 / 20.0);
    const double rounding = 0.5 * factor + 0.5;
    double largest_error = 0;
    long long clipped = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        const double wanted = factor * before[i];
        if (std::fabs(wanted) + rounding < 32767) {
            largest_error = std::fmax(largest_error, std::fabs(after[i] - wanted));
        } else if (std::fabs(wanted) - rounding > 32768) {
            ++clipped;
            EXPECT_EQ(after[i], wanted > 0 ? 32767 : -32768) << i;
        }
    }
    EXPECT_LE(largest_error, rounding);
    EXPECT_GT(largest_error, 0.25);
    EXPECT_GT(clipped, 0);
}

TEST_F(LoudnessOptions, FourCoresWriteWhatOneWrites) {
    // About 100 s, so that four cores cut it into ranges.
    Bytes stream;
    const Bytes part = fixture_mp3("mpeg1_44100_stereo_128.mp3");
    for (int i = 0; i < 100; ++i) stream.insert(stream.end(), part.begin(), part.end());
    write_file(dir / "long.mp3", stream);
    for (const std::vector<std::string>& gain : {std::vector<std::string>{"--gain", "-7.25"},
                                                 std::vector<std::string>{"--normalize", "-18"}}) {
        SCOPED_TRACE(gain[0]);
        if (gain[0] == "--normalize" && !loudness_available()) continue;
        std::vector<std::string> one = {"-q", "-f", "-j", "1", gain[0], gain[1], "long.mp3", "one.wav"};
        std::vector<std::string> four = {"-q", "-f", "-j", "4", gain[0], gain[1], "long.mp3", "four.wav"};
        ASSERT_EQ(run(one).exit_code, 0);
        ASSERT_EQ(run(four).exit_code, 0);
        ASSERT_TRUE(parse_wav(read_file(dir / "one.wav")));
        EXPECT_TRUE(read_file(dir / "one.wav") == read_file(dir / "four.wav"));
        ASSERT_EQ(run({"-q", "-f", "long.mp3", "plain.wav"}).exit_code, 0);
        EXPECT_FALSE(read_file(dir / "one.wav") == read_file(dir / "plain.wav"));
    }
}

TEST_F(LoudnessOptions, InfoPrintsTheThreeFigures) {
    SKIP_WITHOUT_THE_METER();
    const RunResult text = run({"--info", "--loudness", "tone.mp2"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_NE(text.out.find("  loudness: -20.0 LUFS integrated, range 0.0 LU, true peak -20.0 dBTP"), std::string::npos)
        << text.out;
    EXPECT_EQ(run({"--info", "tone.mp2"}).out.find("loudness"), std::string::npos);
    // The figures of what the conversion with the options writes: one
    // channel weighs 3 dB less.
    const RunResult json = run({"--info", "--json", "--loudness", "--mono", "tone.mp2"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const std::string key = "\"loudness\":{\"integrated_lufs\":";
    const size_t at = json.out.find(key);
    ASSERT_NE(at, std::string::npos) << json.out;
    EXPECT_NEAR(std::strtod(json.out.c_str() + at + key.size(), nullptr), -23.01, 0.1);
    EXPECT_NE(json.out.find("\"range_lu\":"), std::string::npos);
    EXPECT_NE(json.out.find("\"true_peak_dbtp\":-19.9"), std::string::npos) << json.out;
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

const RefusedCase REFUSED_CASES[] = {
    {"GainTooHigh", {"--gain", "60.5", "tone.mp2", "out.wav"}, "--gain"},
    {"GainTooLow", {"--gain", "-61", "tone.mp2", "out.wav"}, "--gain"},
    {"TargetAboveZero", {"--normalize", "1", "tone.mp2", "out.wav"}, "--normalize"},
    {"TargetBelowTheGate", {"--normalize", "-71", "tone.mp2", "out.wav"}, "--normalize"},
    {"GainAndNormalize", {"--gain", "3", "--normalize", "-23", "tone.mp2", "out.wav"}, "--gain does not go with --normalize"},
    {"DitherAndGain", {"--dither", "--gain", "3", "tone.mp2", "out.wav"}, "--dither does not go with --gain"},
    {"LoudnessWithoutInfo", {"--loudness", "tone.mp2", "out.wav"}, "--loudness goes with --info"},
    {"NormalizeWithInfo", {"--info", "--normalize", "-23", "tone.mp2"}, "--normalize goes with a conversion"},
    {"NormalizeFromStandardInput", {"--normalize", "-23", "-", "out.wav"}, "standard input ('-') cannot be"},
    {"LoudnessFromStandardInput", {"--info", "--loudness", "-"}, "standard input ('-') cannot be"},
};

TEST_F(LoudnessOptions, CombinationsThatCannotWorkAreUsageErrors) {
    for (const RefusedCase& c : REFUSED_CASES) {
        SCOPED_TRACE(c.name);
        const RunResult r = run_converter(dir, {c.args, dir / "tone.mp2", false});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
}

}  // namespace
