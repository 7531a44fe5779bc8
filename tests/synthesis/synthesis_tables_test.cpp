/*
 * Checks the synthesis stage's constant tables in two layers. The base curve is first compared
 * with literal coefficients and tested for sign, step size and smoothness. The decoder's window is
 * then compared with values that standard_window_coefficient derives from that same curve, so that
 * comparison is only as good as the base-curve tests. A last set of literal entries checks the
 * window without going through the curve, and the DCT factors are recomputed from a cosine
 * formula.
 */
#include "decoder/synthesis/synthesis_tables.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/synthesis/standard_window.hpp"
#include "tools/standard_coefficients.hpp"

namespace {

constexpr double PI = 3.141592653589793;

TEST(SynthesisTables, BaseCurveHoldsTheStandardCoefficients) {
    struct Row {
        int k;
        double value;
    };
    // Signs here are the base curve's, not D's: k = 64 lies in an odd block of 64, so D[64] is
    // +0.003250122.
    const Row rows[] = {
        {0, 0.0},           {1, -0.000015259}, {7, -0.000030518},  {64, -0.003250122},
        {85, -0.000442505}, {86, 0.000030518}, {128, 0.031082153}, {143, 0.002822876},
        {144, -0.000686646}, {200, -0.001068115}, {201, 0.015228271}, {255, 1.144287109},
        {256, 1.144989014},
    };
    for (const Row& row : rows) EXPECT_EQ(synth_window_base[row.k], row.value) << "k = " << row.k;
}

TEST(SynthesisTables, BaseCurveIsSmoothWithTheExpectedSignRuns) {
    for (int k = 1; k <= 256; ++k) {
        // k = 0 is left out of the loop because its value is zero and has no sign.
        const bool negative = k <= 85 || (k >= 144 && k <= 200);
        EXPECT_EQ(synth_window_base[k] < 0.0, negative) << "k = " << k;
        // Every coefficient is a multiple of 1/65536 rounded to nine decimals.
        const double steps = synth_window_base[k] * 65536.0;
        // Rounding to nine decimals moves a value by at most 0.5e-9; the extra 1e-12 absorbs
        // double arithmetic. For k = 1, 0.000015259 is about 2.1e-10 from 1/65536.
        EXPECT_LE(std::fabs(steps - std::round(steps)) / 65536.0, 0.5e-9 + 1e-12) << "k = " << k;
        EXPECT_LE(std::fabs(synth_window_base[k]), synth_window_base[256]) << "k = " << k;
        // The second difference needs k + 1, and the curve ends at 256.
        if (k < 256) {
            const double curvature = synth_window_base[k + 1] - 2.0 * synth_window_base[k] + synth_window_base[k - 1];
            EXPECT_LT(std::fabs(curvature), 0.002) << "k = " << k;
        }
    }
}

TEST(SynthesisTables, DctFactorsFollowLeesFormula) {
    const float* const stages[5] = {dct_stage1_cosines, dct_stage2_cosines, dct_stage3_cosines, dct_stage4_cosines,
                                    dct_stage5_cosines};
    for (int stage = 0; stage < 5; ++stage) {
        // Blocks halve from 32 to 2, so the stages have 16, 8, 4, 2 and 1 factors.
        const int block = 32 >> stage;
        for (int k = 0; k < block / 2; ++k) {
            const double factor = 0.5 / std::cos(PI * (2 * k + 1) / (2 * block));
            EXPECT_FLOAT_EQ(stages[stage][k], static_cast<float>(factor)) << "stage " << stage + 1 << ", k = " << k;
        }
    }
    EXPECT_FLOAT_EQ(dct_stage1_cosines[0], 0.5006030f);
    EXPECT_FLOAT_EQ(dct_stage1_cosines[15], 10.190008f);
    EXPECT_EQ(dct_stage5_cosines[0], 0.70710677f);
}

// Term k of output sample j: 32768 D[32k + j], negated unless k is even and
// j < 16 (the sign of the V vector against the DCT values); the terms of even
// k of sample 16 multiply V[16] = 0 and are 0.
TEST(SynthesisTables, WindowIsTheScaledStandardWindowWithTheSignsOfV) {
    for (int j = 0; j < 32; ++j) {
        for (int k = 0; k < 16; ++k) {
            const bool even = k % 2 == 0;
            const double sign = even && j < 16 ? 1.0 : -1.0;
            // Sample 16 needs its own case because D[32k + 16] is not itself zero. For j = 17, k =
            // 0 the result is -1 * 32768 * -0.000091553, about 3.0.
            const double expected = even && j == 16 ? 0.0 : sign * 32768.0 * standard_window_coefficient(32 * k + j);
            EXPECT_EQ(synth_window[j][k], static_cast<float>(expected)) << "j = " << j << ", k = " << k;
        }
    }
}

TEST(SynthesisTables, WindowCheckEntries) {
    // d: D[32 k + j] as ISO/IEC 11172-3 Table 3-B.3 prints it.
    struct Entry {
        int j;
        int k;
        double d;
        double sign;
    };
    // The entry j = 16, k = 8 has d = 0 for the cancelled term, so its sign has no effect.
    const Entry entries[] = {
        {0, 0, 0.0, 1.0},           {0, 8, 1.144989014, 1.0},   {0, 1, -0.000442505, -1.0},
        {0, 15, 0.000442505, -1.0}, {16, 8, 0.0, 1.0},          {16, 15, 0.000076294, -1.0},
        {17, 0, -0.000091553, -1.0}, {15, 0, -0.000076294, 1.0}, {31, 15, 0.000015259, -1.0},
    };
    for (const Entry& entry : entries) {
        EXPECT_FLOAT_EQ(synth_window[entry.j][entry.k], static_cast<float>(entry.sign * 32768.0 * entry.d))
            << "j " << entry.j << ", k " << entry.k;
    }
    float largest = 0.0f;
    for (const auto& row : synth_window) {
        for (float value : row) largest = std::fmax(largest, std::fabs(value));
    }
    // The peak is the window's centre, D[256], scaled to about 37519.
    EXPECT_EQ(largest, std::fabs(synth_window[0][8]));
}

}  // namespace
