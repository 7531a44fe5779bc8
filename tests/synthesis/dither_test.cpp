#include "decoder/synthesis/dither.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "decoder/synthesis/pcm_output.hpp"

namespace {

constexpr int RUN_SAMPLES = 18 * 32;

std::unique_ptr<DecoderState> dithering_context(int kind, unsigned seed) {
    auto ctx = std::make_unique<DecoderState>();
    *ctx = {};
    ctx->sample_format = MP3_SAMPLES_S16;
    ctx->dither = DitherChoice{kind, seed};
    start_dither(*ctx);
    return ctx;
}

int sample_at(const std::vector<unsigned char>& pcm, size_t index) {
    return int16_t(uint16_t(pcm[2 * index] | pcm[2 * index + 1] << 8));
}

// A granule's sums in the output stage's order (sample j of slot t at
// 18 j + t) from values given in time order.
std::vector<float> sums_of(const std::vector<float>& in_time_order) {
    std::vector<float> sums(RUN_SAMPLES);
    for (int t = 0; t < 18; ++t) {
        for (int j = 0; j < 32; ++j) sums[size_t(18 * j + t)] = in_time_order[size_t(32 * t + j)];
    }
    return sums;
}

// Stereo output of `granules` granules of the values `signal(n, channel)`,
// n counting samples per channel in time order; returns the samples, and the
// wanted values beside them.
struct DitheredRun {
    std::vector<int> samples[2];
    std::vector<double> wanted[2];
    int clips = 0;
};

template <typename Signal>
DitheredRun run_dither(DecoderState& ctx, int granules, Signal signal) {
    DitheredRun run;
    std::vector<unsigned char> pcm(size_t(RUN_SAMPLES * 4));
    for (int g = 0; g < granules; ++g) {
        std::vector<float> values[2] = {std::vector<float>(RUN_SAMPLES), std::vector<float>(RUN_SAMPLES)};
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < RUN_SAMPLES; ++i) values[c][size_t(i)] = signal(g * RUN_SAMPLES + i, c);
        }
        const std::vector<float> left = sums_of(values[0]), right = sums_of(values[1]);
        run.clips += write_samples(ctx, left.data(), right.data(), 18, pcm.data());
        for (int i = 0; i < RUN_SAMPLES; ++i) {
            for (int c = 0; c < 2; ++c) {
                run.samples[c].push_back(sample_at(pcm, size_t(2 * i + c)));
                run.wanted[c].push_back(values[c][size_t(i)]);
            }
        }
    }
    return run;
}

float slow_sine(int n, int channel) { return float(300.0 * std::sin(0.001 * n + channel) + 0.37 * channel); }

TEST(Dither, TheSameSeedGivesTheSameNoiseAndAnotherSeedOther) {
    for (int kind : {MP3_DITHER_TPDF, MP3_DITHER_SHAPED}) {
        auto a = dithering_context(kind, 7);
        auto b = dithering_context(kind, 7);
        auto c = dithering_context(kind, 8);
        const DitheredRun first = run_dither(*a, 4, slow_sine);
        EXPECT_EQ(first.samples[0], run_dither(*b, 4, slow_sine).samples[0]) << "kind " << kind;
        EXPECT_NE(first.samples[0], run_dither(*c, 4, slow_sine).samples[0]) << "kind " << kind;
    }
}

// Triangular dither of +-1 unit: every sample within one unit of plain
// rounding, an error without bias and of power 1/12 + 1/6 = 1/4 (the
// rounding's and the noise's), and noise even where the signal is silent.
TEST(Dither, TriangularNoiseIsUnbiasedWithTheTheoreticalPower) {
    auto ctx = dithering_context(MP3_DITHER_TPDF, 1);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> level(-2000.0f, 2000.0f);
    std::vector<float> signal(RUN_SAMPLES * 40);
    for (float& value : signal) value = level(rng);
    const DitheredRun run = run_dither(*ctx, 40, [&](int n, int c) { return c == 0 ? signal[size_t(n)] : 0.0f; });
    double bias = 0.0, power = 0.0;
    bool silent_channel_has_noise = false;
    const size_t count = run.samples[0].size();
    for (size_t i = 0; i < count; ++i) {
        const double error = run.samples[0][i] - run.wanted[0][i];
        ASSERT_LE(std::fabs(run.samples[0][i] - std::round(run.wanted[0][i])), 1.0) << "sample " << i;
        bias += error;
        power += error * error;
        silent_channel_has_noise |= run.samples[1][i] != 0;
        ASSERT_LE(std::abs(run.samples[1][i]), 1);
    }
    EXPECT_NEAR(bias / double(count), 0.0, 0.01);
    EXPECT_NEAR(power / double(count), 0.25, 0.01);
    EXPECT_TRUE(silent_channel_has_noise);
    EXPECT_EQ(run.clips, 0);
}

// First-order noise shaping: the output's error is the first difference of
// the fed-back error, so its running sum (the error's content at the lowest
// frequencies) stays within the last error, at most 1.5 units, while
// unshaped dither's running sum wanders like a random walk.
TEST(Dither, ShapingKeepsTheErrorsRunningSumBounded) {
    auto shaped = dithering_context(MP3_DITHER_SHAPED, 3);
    auto plain = dithering_context(MP3_DITHER_TPDF, 3);
    const DitheredRun shaped_run = run_dither(*shaped, 30, slow_sine);
    const DitheredRun plain_run = run_dither(*plain, 30, slow_sine);
    double widest_plain = 0.0;
    for (int c = 0; c < 2; ++c) {
        double shaped_sum = 0.0, plain_sum = 0.0;
        for (size_t i = 0; i < shaped_run.samples[c].size(); ++i) {
            shaped_sum += shaped_run.samples[c][i] - shaped_run.wanted[c][i];
            plain_sum += plain_run.samples[c][i] - plain_run.wanted[c][i];
            ASSERT_LE(std::fabs(shaped_sum), 1.5 + 1e-3) << "channel " << c << ", sample " << i;
            widest_plain = std::fmax(widest_plain, std::fabs(plain_sum));
        }
    }
    EXPECT_GT(widest_plain, 10.0);
}

// Samples beyond the 16-bit range are clipped and counted, and the shaping
// does not carry a clipped sample's error on.
TEST(Dither, ClipsAndCountsBeyondTheRange) {
    for (int kind : {MP3_DITHER_TPDF, MP3_DITHER_SHAPED}) {
        auto ctx = dithering_context(kind, 9);
        const DitheredRun run = run_dither(*ctx, 2, [](int n, int c) {
            return n < RUN_SAMPLES ? (c == 0 ? 40000.0f : -40000.0f) : 100.0f;
        });
        EXPECT_EQ(run.clips, 2 * RUN_SAMPLES) << "kind " << kind;
        for (int i = 0; i < RUN_SAMPLES; ++i) {
            ASSERT_EQ(run.samples[0][size_t(i)], 32767);
            ASSERT_EQ(run.samples[1][size_t(i)], -32768);
        }
        for (size_t i = RUN_SAMPLES; i < run.samples[0].size(); ++i) {
            ASSERT_LE(std::abs(run.samples[0][i] - 100), 2) << "kind " << kind << ", sample " << i;
        }
    }
}

}  // namespace
