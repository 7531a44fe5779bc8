#include "decoder/layer3/imdct.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr double PI = 3.14159265358979323846;

// ISO/IEC 11172-3 IMDCT windows; block type 2 is the 12-point short window.
double iso_window(int block_type, int i) {
    switch (block_type) {
        case 1:
            if (i < 18) return std::sin(PI / 36 * (i + 0.5));
            if (i < 24) return 1.0;
            if (i < 30) return std::sin(PI / 12 * (i - 18 + 0.5));
            return 0.0;
        case 2:
            return std::sin(PI / 12 * (i + 0.5));
        case 3:
            if (i < 6) return 0.0;
            if (i < 12) return std::sin(PI / 12 * (i - 6 + 0.5));
            if (i < 18) return 1.0;
            return std::sin(PI / 36 * (i + 0.5));
        default:
            return std::sin(PI / 36 * (i + 0.5));
    }
}

// x[i] = sum_k X[k] cos(pi / 2n (2i + 1 + n/2) (2k + 1)), k < n/2, i < n,
// with X[k] = in[first + stride k].
void naive_imdct(int n, const float* in, int first, int stride, double* x) {
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int k = 0; k < n / 2; ++k) {
            sum += in[first + stride * k] * std::cos(PI / (2 * n) * (2 * i + 1 + n / 2) * (2 * k + 1));
        }
        x[i] = sum;
    }
}

// The windowed 36 values of one subband before overlap-add, with the
// frequency inversion of odd subbands (every odd sample negated).
void reference_subband(const float* lines18, int block_type, bool odd_subband, double* z) {
    if (block_type == 2) {
        std::fill(z, z + 36, 0.0);
        for (int w = 0; w < 3; ++w) {
            double x[12];
            naive_imdct(12, lines18, w, 3, x);
            for (int i = 0; i < 12; ++i) z[6 + 6 * w + i] += x[i] * iso_window(2, i);
        }
    } else {
        double x[36];
        naive_imdct(36, lines18, 0, 1, x);
        for (int i = 0; i < 36; ++i) z[i] = x[i] * iso_window(block_type, i);
    }
    if (odd_subband) {
        for (int i = 1; i < 36; i += 2) z[i] = -z[i];
    }
}

// Single-precision rounding of values built from inputs of this magnitude.
double tolerance(const float* lines18, const float* prev18) {
    double scale = 0.0;
    for (int k = 0; k < 18; ++k) scale += std::fabs(lines18[k]) + std::fabs(prev18[k]);
    return 4e-7 * (1.0 + scale);
}

void fill_random(std::mt19937& rng, float* values, int count) {
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int i = 0; i < count; ++i) values[i] = dist(rng);
}

// Runs one kernel on a subband placed in column 5 of an 18 x 32 output and
// compares with the reference; the other columns must stay untouched.
void check_kernel(const float* lines18, int block_type, bool odd) {
    std::mt19937 rng(7);
    float prev[18];
    fill_random(rng, prev, 18);
    float next[18];
    float out[18][32];
    for (auto& row : out) std::fill(row, row + 32, 99.0f);
    const float* window = odd ? imdct_windows_odd[block_type] : imdct_windows[block_type];
    float in[18];
    std::copy(lines18, lines18 + 18, in);
    if (block_type == 2) {
        imdct_12(in, window, prev, next, &out[0][5]);
        for (int k = 0; k < 18; ++k) EXPECT_EQ(in[k], lines18[k]) << "input " << k << " changed";
    } else {
        imdct_36(in, window, prev, next, &out[0][5]);
    }

    double z[36];
    reference_subband(lines18, block_type, odd, z);
    const double tol = tolerance(lines18, prev);
    for (int t = 0; t < 18; ++t) {
        EXPECT_NEAR(out[t][5], z[t] + prev[t], tol) << "time slot " << t;
        EXPECT_NEAR(next[t], z[18 + t], tol) << "next " << t;
        for (int s = 0; s < 32; ++s) {
            if (s != 5) {
                EXPECT_EQ(out[t][s], 99.0f) << "time slot " << t << ", column " << s;
            }
        }
    }
    if (block_type == 2) {
        // Short windows start at position 6 and end at 29.
        for (int t = 0; t < 6; ++t) {
            EXPECT_EQ(out[t][5], prev[t]) << "time slot " << t;
            EXPECT_EQ(next[12 + t], 0.0f) << "next " << 12 + t;
        }
    }
}

TEST(ImdctTest, KernelsMatchTheDirectFormulaForEveryBlockTypeAndParity) {
    for (int block_type = 0; block_type < 4; ++block_type) {
        for (int odd = 0; odd < 2; ++odd) {
            SCOPED_TRACE(::testing::Message() << "block_type " << block_type << ", odd subband " << odd);
            // Each basis vector alone, then a random mix of all of them.
            for (int k = 0; k < 18; ++k) {
                SCOPED_TRACE(::testing::Message() << "unit line " << k);
                float lines18[18] = {};
                lines18[k] = 1.0f;
                check_kernel(lines18, block_type, odd != 0);
            }
            std::mt19937 rng(block_type * 2 + odd);
            float lines18[18];
            fill_random(rng, lines18, 18);
            check_kernel(lines18, block_type, odd != 0);
        }
    }
}

// The kernels' constants against their formulas, each computed here in
// double precision and rounded once.
TEST(ImdctTest, ConstantsFollowTheirFormulas) {
    for (int i = 0; i < 9; ++i) {
        EXPECT_FLOAT_EQ(imdct_cos9[i], float(std::cos(i * PI / 18))) << "i = " << i;
        EXPECT_FLOAT_EQ(imdct_twiddle36[i], float(0.5 / std::cos((2 * i + 1) * PI / 36))) << "i = " << i;
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(imdct_twiddle12[i], float(0.5 / std::cos((2 * i + 1) * PI / 12))) << "i = " << i;
    EXPECT_FLOAT_EQ(imdct_cos_pi_6, float(std::cos(PI / 6)));
    EXPECT_FLOAT_EQ(imdct_cos_pi_3, float(std::cos(PI / 3)));
}

// Each window divided by the factor its kernel leaves on the outputs; the
// odd-subband rows alternate in sign; entries past the short window are 0.
TEST(ImdctTest, WindowsAreTheStandardWindowsOverTheKernelFactor) {
    for (int block_type = 0; block_type < 4; ++block_type) {
        const bool short_window = block_type == 2;
        for (int k = 0; k < 36; ++k) {
            SCOPED_TRACE(::testing::Message() << "block_type " << block_type << ", k = " << k);
            const double factor =
                short_window ? 2.0 * std::cos((2 * k + 7) * PI / 24) : 2.0 * std::cos((2 * k + 19) * PI / 72);
            const bool covered = !short_window || k < 12;
            const float expected = covered ? float(iso_window(block_type, k) / factor) : 0.0f;
            EXPECT_FLOAT_EQ(imdct_windows[block_type][k], expected);
            const float window = imdct_windows[block_type][k];
            EXPECT_EQ(imdct_windows_odd[block_type][k], k % 2 == 1 ? -window : window);
        }
    }
}

class HybridTransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = std::make_unique<DecoderContext>();
        *ctx = {};
    }

    std::unique_ptr<DecoderContext> ctx;
    float lines[576] = {};
    float out[18][32] = {};
};

TEST_F(HybridTransformTest, FirstGranuleOfUnitLineGivesTheWindowedFirstHalf) {
    lines[0] = 1.0f;
    GranuleInfo granule{};
    granule.subbands_used = 1;
    hybrid_transform(0, *ctx, lines, out, granule);

    const double slots[4] = {0.029469, 0.079459, 0.116293, 0.138850};
    for (int t = 0; t < 4; ++t) EXPECT_NEAR(out[t][0], slots[t], 1e-6) << "time slot " << t;
    EXPECT_EQ(ctx->overlap_half[0], 1);
    const float* next = ctx->overlap[1][0];
    EXPECT_NEAR(next[0], -0.736576, 1e-6);
    EXPECT_NEAR(next[1], -0.786566, 1e-6);
    EXPECT_NEAR(next[17], -0.032160, 1e-6);
}

TEST_F(HybridTransformTest, OddSubbandNegatesOddTimeSlots) {
    lines[0] = 1.0f;
    lines[18] = 1.0f;
    GranuleInfo granule{};
    granule.subbands_used = 2;
    hybrid_transform(0, *ctx, lines, out, granule);
    const float* next = ctx->overlap[1][0];
    for (int t = 0; t < 18; ++t) {
        const float sign = t % 2 ? -1.0f : 1.0f;
        EXPECT_EQ(out[t][1], sign * out[t][0]) << "time slot " << t;
        EXPECT_EQ(next[18 + t], sign * next[t]) << "next " << t;
    }
}

TEST_F(HybridTransformTest, GranuleMatchesTheReferencePerSubband) {
    const struct {
        int block_type;
        int mixed_block_flag;
        int subbands_used;
        int channel;
    } cases[] = {
        {0, 0, 32, 0}, {0, 0, 1, 1}, {1, 0, 7, 0},  {3, 0, 32, 1}, {2, 0, 32, 0}, {2, 0, 5, 1},
        {2, 1, 1, 0},  {2, 1, 2, 1}, {2, 1, 20, 0}, {1, 1, 9, 1},  {3, 1, 4, 0},  {0, 1, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "block_type " << c.block_type << ", mixed " << c.mixed_block_flag
                                          << ", subbands_used " << c.subbands_used << ", channel " << c.channel);
        SetUp();
        std::mt19937 rng(c.subbands_used * 8 + c.block_type);
        fill_random(rng, lines, 576);
        // Channel 1 starts on half 1, so that both halves serve as previous values.
        const int h = c.channel;
        ctx->overlap_half[c.channel] = h;
        fill_random(rng, ctx->overlap[h][c.channel], 576);
        fill_random(rng, ctx->overlap[1 - h][c.channel], 576);
        fill_random(rng, &ctx->overlap[0][1 - c.channel][0], 576);
        float prev[576];
        std::copy(ctx->overlap[h][c.channel], ctx->overlap[h][c.channel] + 576, prev);
        float other_channel[576];
        std::copy(ctx->overlap[0][1 - c.channel], ctx->overlap[0][1 - c.channel] + 576, other_channel);

        GranuleInfo granule{};
        granule.block_type = c.block_type;
        granule.mixed_block_flag = c.mixed_block_flag;
        granule.subbands_used = c.subbands_used;
        hybrid_transform(c.channel, *ctx, lines, out, granule);

        EXPECT_EQ(ctx->overlap_half[c.channel], 1 - h);
        EXPECT_EQ(ctx->overlap_half[1 - c.channel], 0);
        for (int i = 0; i < 576; ++i) EXPECT_EQ(ctx->overlap[h][c.channel][i], prev[i]) << "previous " << i;
        for (int i = 0; i < 576; ++i) EXPECT_EQ(ctx->overlap[0][1 - c.channel][i], other_channel[i]) << i;

        // Subbands go in pairs; a mixed block always transforms its two long ones.
        const int transformed = std::max(c.mixed_block_flag ? 2 : 0, (c.subbands_used + 1) / 2 * 2);
        const float* next = ctx->overlap[1 - h][c.channel];
        for (int s = 0; s < 32; ++s) {
            SCOPED_TRACE(::testing::Message() << "subband " << s);
            if (s >= transformed) {
                for (int t = 0; t < 18; ++t) {
                    EXPECT_EQ(out[t][s], prev[18 * s + t]) << "time slot " << t;
                    EXPECT_EQ(next[18 * s + t], 0.0f) << "next " << t;
                }
                continue;
            }
            const int kind = c.mixed_block_flag && s < 2 ? 0 : c.block_type;
            double z[36];
            reference_subband(lines + 18 * s, kind, s % 2 == 1, z);
            const double tol = tolerance(lines + 18 * s, prev + 18 * s);
            for (int t = 0; t < 18; ++t) {
                EXPECT_NEAR(out[t][s], z[t] + prev[18 * s + t], tol) << "time slot " << t;
                EXPECT_NEAR(next[18 * s + t], z[18 + t], tol) << "next " << t;
            }
        }
    }
}

TEST_F(HybridTransformTest, NextGranuleAddsWhatThisOneLeft) {
    // Granule 1: a unit line in subband 0; subbands 2..31 pass through
    // leftovers of an earlier granule and clear them.
    lines[0] = 1.0f;
    for (int i = 36; i < 576; ++i) ctx->overlap[0][0][i] = 0.5f;
    GranuleInfo granule{};
    granule.subbands_used = 1;
    hybrid_transform(0, *ctx, lines, out, granule);
    float first_next[36];
    std::copy(ctx->overlap[1][0], ctx->overlap[1][0] + 36, first_next);
    for (int t = 0; t < 18; ++t) EXPECT_EQ(out[t][31], 0.5f) << "time slot " << t;

    // Granule 2: silence; subbands 0 and 1 output exactly the stored halves,
    // the cleared subbands output zeros.
    std::fill(lines, lines + 576, 0.0f);
    hybrid_transform(0, *ctx, lines, out, granule);
    EXPECT_EQ(ctx->overlap_half[0], 0);
    for (int t = 0; t < 18; ++t) {
        EXPECT_EQ(out[t][0], first_next[t]) << "time slot " << t;
        EXPECT_EQ(out[t][1], first_next[18 + t]) << "time slot " << t;
        for (int s = 2; s < 32; ++s) EXPECT_EQ(out[t][s], 0.0f) << "time slot " << t << ", subband " << s;
    }
}

}  // namespace
