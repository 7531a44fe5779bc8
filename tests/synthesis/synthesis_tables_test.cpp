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
        const bool negative = k <= 85 || (k >= 144 && k <= 200);
        EXPECT_EQ(synth_window_base[k] < 0.0, negative) << "k = " << k;
        // Every coefficient is a multiple of 1/65536 rounded to nine decimals.
        const double steps = synth_window_base[k] * 65536.0;
        EXPECT_LE(std::fabs(steps - std::round(steps)) / 65536.0, 0.5e-9 + 1e-12) << "k = " << k;
        EXPECT_LE(std::fabs(synth_window_base[k]), synth_window_base[256]) << "k = " << k;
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

// Taps p and p + 16 of row b hold v(32p + b) = -32768 D[32p + b], p < 16.
TEST(SynthesisTables, WindowIsTheScaledStandardWindowByTap) {
    for (int b = 0; b <= 16; ++b) {
        for (int a = 0; a < 16; ++a) {
            const auto expected = static_cast<float>(-32768.0 * standard_window_coefficient(32 * a + b));
            EXPECT_EQ(synth_window_by_tap[a][b], expected) << "b = " << b << ", a = " << a;
            EXPECT_EQ(synth_window_by_tap[a + 16][b], expected) << "b = " << b << ", a = " << a;
        }
    }
}

TEST(SynthesisTables, WindowCheckEntries) {
    // d: D[32 (tap mod 16) + row] as ISO/IEC 11172-3 Table 3-B.3 prints it.
    struct Entry {
        int tap;
        int row;
        double d;
    };
    const Entry entries[] = {
        {0, 0, 0.0},           {16, 0, 0.0},          {8, 0, 1.144989014},   {24, 0, 1.144989014},
        {1, 0, -0.000442505},  {15, 0, 0.000442505},  {8, 16, 0.976852417},  {0, 16, -0.000076294},
        {16, 16, -0.000076294},
    };
    for (const Entry& entry : entries) {
        EXPECT_FLOAT_EQ(synth_window_by_tap[entry.tap][entry.row], static_cast<float>(-32768.0 * entry.d))
            << "tap " << entry.tap << ", row " << entry.row;
    }
    float largest = 0.0f;
    for (const auto& tap : synth_window_by_tap) {
        for (float value : tap) largest = std::fmax(largest, std::fabs(value));
    }
    EXPECT_EQ(largest, std::fabs(synth_window_by_tap[8][0]));
}

}  // namespace
