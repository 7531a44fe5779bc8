// The resampler stage alone: a pure tone keeps its frequency and level, and
// nothing else appears in the spectrum above the stated stopband.
#include "decoder/reader/resampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "decoder/mp3decoder.h"

namespace {

constexpr double PI = 3.14159265358979323846;

struct ToneCase {
    const char* name;
    int in_rate;
    int out_rate;
    double tone_hz;
    int quality;
    double stopband_db;   // the residual beside the tone stays below this, relative to it
};

std::vector<float> tone(int rate, double hz, double amplitude, int frames, int channels) {
    std::vector<float> samples(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[size_t(i * channels + c)] = float(amplitude * std::sin(2 * PI * hz * i / rate));
    return samples;
}

// Least squares fit of a sine at `hz` over `count` samples of channel 0 from
// `first`: its amplitude and the power of what is left, relative to it, in dB.
void fit_tone(const std::vector<float>& y, int channels, int rate, double hz, int first, int count,
              double& amplitude, double& residual_db) {
    double a = 0, b = 0;
    for (int i = first; i < first + count; ++i) {
        a += y[size_t(i * channels)] * std::cos(2 * PI * hz * i / rate);
        b += y[size_t(i * channels)] * std::sin(2 * PI * hz * i / rate);
    }
    a *= 2.0 / count;
    b *= 2.0 / count;
    amplitude = std::hypot(a, b);
    double residual = 0;
    for (int i = first; i < first + count; ++i) {
        const double fitted = a * std::cos(2 * PI * hz * i / rate) + b * std::sin(2 * PI * hz * i / rate);
        residual += std::pow(y[size_t(i * channels)] - fitted, 2);
    }
    residual_db = 10 * std::log10(residual / count / (amplitude * amplitude / 2));
}

class ResamplerTone : public ::testing::TestWithParam<ToneCase> {};

// Three seconds in pieces of a Layer III frame, then the tail; one second
// in the middle, a whole number of the tone's periods, is judged.
TEST_P(ResamplerTone, KeepsFrequencyAndLevel) {
    if (!resampling_available()) GTEST_SKIP() << "this build has no resampler";
    const ToneCase& c = GetParam();
    const int channels = 2;
    const std::vector<float> in = tone(c.in_rate, c.tone_hz, 0.5, 3 * c.in_rate, channels);
    Resampler* resampler = create_resampler(c.in_rate, c.out_rate, channels, c.quality);
    ASSERT_NE(resampler, nullptr);
    std::vector<float> out;
    for (size_t at = 0; at < in.size(); at += 1152 * channels) {
        const long long frames = (long long)std::min<size_t>(1152 * channels, in.size() - at) / channels;
        ASSERT_TRUE(resample(resampler, in.data() + at, frames, out));
    }
    ASSERT_TRUE(resample(resampler, nullptr, c.out_rate, out));
    free_resampler(resampler);
    const long long expected = (long long)std::llround(3.0 * c.out_rate);
    EXPECT_NEAR((double)out.size() / channels, double(expected), 2.0) << "the tail is lost or doubled";
    double amplitude = 0, residual_db = 0;
    fit_tone(out, channels, c.out_rate, c.tone_hz, c.out_rate, c.out_rate, amplitude, residual_db);
    EXPECT_NEAR(20 * std::log10(amplitude / 0.5), 0.0, 0.1);
    EXPECT_LT(residual_db, c.stopband_db);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerTone,
                         ::testing::Values(ToneCase{"From44100To16000", 44100, 16000, 7000, MP3_RESAMPLE_HIGH, -100},
                                           ToneCase{"From48000To44100", 48000, 44100, 1000, MP3_RESAMPLE_HIGH, -100},
                                           ToneCase{"From22050To48000", 22050, 48000, 3000, MP3_RESAMPLE_HIGH, -100},
                                           ToneCase{"VeryHigh", 44100, 16000, 7000, MP3_RESAMPLE_VERY_HIGH, -100},
                                           ToneCase{"Medium", 44100, 16000, 1000, MP3_RESAMPLE_MEDIUM, -85}),
                         [](const ::testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });

}  // namespace
