// The loudness of a reader's output (loudnessMP3) on a stream of known
// loudness: a 1 kHz sine of peak 0.1 (-20 dBFS) in both channels.
//
// ITU-R BS.1770: L = -0.691 + 10 log10(sum over channels of G z), with G = 1
// for left and right and z the mean square of the K-weighted channel. The
// K-weighting raises 1 kHz by 0.691 dB (so that a full-scale sine in one
// channel reads -3.01 LKFS), and a sine of peak A has the mean square A^2 / 2:
// L = 10 log10(2 x 0.1^2 / 2) = -20.0 LUFS for two channels, -23.01 for one.
// A steady tone's loudness range is 0 LU, its true peak its peak, -20 dBTP.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "decoder/reader/loudness_meter.hpp"
#include "tests/reader/reader_hosts.hpp"

namespace {

constexpr const char* TONE = "tone_1000hz_-20dbfs.mp2";
constexpr double TONE_LUFS = -20.0;

struct ReaderLoudness : ScratchTest {
    Bytes stream;
    void SetUp() override {
        ScratchTest::SetUp();
        if (!loudness_available()) GTEST_SKIP() << "this build has no loudness meter (libebur128)";
        stream = fixture_mp3(TONE);
        write_file(dir / "tone.mp2", stream);
    }
    MP3Loudness measured(const MP3ReaderOptions& options) {
        const auto hosted = open_hosted(Host::file, stream, dir / "tone.mp2", &options);
        EXPECT_EQ(hosted->opened, 0);
        MP3Loudness loudness{};
        EXPECT_EQ(loudnessMP3(hosted->reader, &loudness), 0);
        return loudness;
    }
};

struct LayoutCase {
    const char* name;
    int sample_format;
    int channels;
    double expected_lufs;
};

const LayoutCase LAYOUT_CASES[] = {
    {"16-bit stereo", MP3_SAMPLES_S16, 0, TONE_LUFS},
    {"24-bit stereo", MP3_SAMPLES_S24, 0, TONE_LUFS},
    {"32-bit stereo", MP3_SAMPLES_S32, 0, TONE_LUFS},
    {"float stereo", MP3_SAMPLES_FLOAT, 0, TONE_LUFS},
    {"16-bit mono", MP3_SAMPLES_S16, 1, TONE_LUFS - 10.0 * std::log10(2.0)},
};

TEST_F(ReaderLoudness, TheToneMeasuresWhatTheDefinitionGives) {
    for (const LayoutCase& c : LAYOUT_CASES) {
        SCOPED_TRACE(c.name);
        MP3ReaderOptions options{};
        options.sample_format = c.sample_format;
        options.channels = c.channels;
        const MP3Loudness loudness = measured(options);
        EXPECT_NEAR(loudness.integrated_lufs, c.expected_lufs, 0.1);
        EXPECT_NEAR(loudness.true_peak_dbtp, -20.0, 0.1);
        EXPECT_GE(loudness.range_lu, 0.0);
        EXPECT_LT(loudness.range_lu, 0.5);
        EXPECT_GT(loudness.samples, 9 * 48000);
    }
}

TEST_F(ReaderLoudness, AGainMovesEveryFigureByItself) {
    const MP3Loudness plain = measured(MP3ReaderOptions{});
    for (const double gain : {-12.5, 6.0, 15.0}) {
        MP3ReaderOptions options{};
        options.gain_db = gain;
        const MP3Loudness gained = measured(options);
        EXPECT_NEAR(gained.integrated_lufs, plain.integrated_lufs + gain, 0.02) << gain;
        EXPECT_NEAR(gained.true_peak_dbtp, plain.true_peak_dbtp + gain, 0.02) << gain;
        EXPECT_EQ(gained.samples, plain.samples);
    }
}

TEST_F(ReaderLoudness, MeasuresFromThePositionToTheEndAndStaysThere) {
    MP3ReaderOptions options{};
    const auto hosted = open_hosted(Host::file, stream, dir / "tone.mp2", &options);
    ASSERT_EQ(hosted->opened, 0);
    MP3Info info{};
    ASSERT_EQ(infoMP3(hosted->reader, &info), 0);
    const long long from = info.samples / 2;
    ASSERT_EQ(seekSampleMP3(hosted->reader, from), 0);
    MP3Loudness half{};
    ASSERT_EQ(loudnessMP3(hosted->reader, &half), 0);
    EXPECT_EQ(half.samples, info.samples - from);
    EXPECT_NEAR(half.integrated_lufs, TONE_LUFS, 0.1);
    EXPECT_EQ(tellMP3(hosted->reader), info.samples);
    // Nothing is left: no block, no peak.
    MP3Loudness rest{};
    ASSERT_EQ(loudnessMP3(hosted->reader, &rest), 0);
    EXPECT_EQ(rest.samples, 0);
    EXPECT_EQ(rest.integrated_lufs, -HUGE_VAL);
    EXPECT_EQ(rest.true_peak_dbtp, -HUGE_VAL);
    EXPECT_EQ(rest.range_lu, 0.0);
}

TEST(ReaderLoudnessErrors, NullArgumentsAndABuildWithoutTheMeter) {
    MP3Loudness loudness{};
    EXPECT_EQ(loudnessMP3(nullptr, &loudness), MP3_E_ARGUMENT);
    const Bytes stream = fixture_mp3("mpeg1_44100_stereo_128.mp3");
    MP3Reader* reader = nullptr;
    ASSERT_EQ(openMemoryMP3(&reader, stream.data(), stream.size(), nullptr), 0);
    EXPECT_EQ(loudnessMP3(reader, nullptr), MP3_E_ARGUMENT);
    EXPECT_EQ(loudnessMP3(reader, &loudness), loudness_available() ? 0 : MP3_E_NO_LOUDNESS);
    closeMP3(reader);
    EXPECT_STRNE(errorTextMP3(MP3_E_NO_LOUDNESS), errorTextMP3(12345));
}

}  // namespace
