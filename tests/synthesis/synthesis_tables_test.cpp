#include "decoder/synthesis/synthesis_tables.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/synthesis/standard_window.hpp"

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
    prepare_synthesis_tables(32767);
    const float* expected_arrays[5] = {dct_stage1_cosines, dct_stage2_cosines, dct_stage3_cosines,
                                       dct_stage4_cosines, dct_stage5_cosines};
    for (int stage = 0; stage < 5; ++stage) {
        ASSERT_EQ(dct_stage_cosines[stage], expected_arrays[stage]) << "stage " << stage + 1;
        const int block = 32 >> stage;
        for (int k = 0; k < block / 2; ++k) {
            const double factor = 0.5 / std::cos(PI * (2 * k + 1) / (2 * block));
            EXPECT_FLOAT_EQ(dct_stage_cosines[stage][k], static_cast<float>(factor))
                << "stage " << stage + 1 << ", k = " << k;
        }
    }
    EXPECT_FLOAT_EQ(dct_stage1_cosines[0], 0.5006030f);
    EXPECT_FLOAT_EQ(dct_stage1_cosines[15], 10.190008f);
    EXPECT_EQ(dct_stage5_cosines[0], 0.70710677f);
}

// Row b of the window holds v(32a + b) = -scale * D[32a + b] twice, at
// positions a and a + 16.
TEST(SynthesisTables, WindowIsTheScaledStandardWindowTransposed) {
    for (int scale : {32767, 1, 100}) {
        prepare_synthesis_tables(scale);
        for (int b = 0; b <= 16; ++b) {
            for (int a = 0; a < 16; ++a) {
                const auto expected = static_cast<float>(-scale * standard_window_coefficient(32 * a + b));
                EXPECT_EQ(synth_window[32 * b + a], expected) << "scale " << scale << ", b = " << b << ", a = " << a;
                EXPECT_EQ(synth_window[32 * b + a + 16], expected)
                    << "scale " << scale << ", b = " << b << ", a = " << a;
            }
        }
    }
    prepare_synthesis_tables(32767);
}

TEST(SynthesisTables, WindowCheckEntries) {
    prepare_synthesis_tables(32767);
    struct Entry {
        int index;
        float value;
    };
    const Entry entries[] = {
        {0, 0.0f},          {16, 0.0f},          {8, -37517.855f},   {24, -37517.855f},  {1, 14.499561f},
        {15, -14.499561f},  {520, -32008.523f},  {512, 2.4999256f},  {528, 2.4999256f},
    };
    for (const Entry& entry : entries) {
        EXPECT_FLOAT_EQ(synth_window[entry.index], entry.value) << "entry " << entry.index;
    }
    float largest = 0.0f;
    for (float value : synth_window) largest = std::fmax(largest, std::fabs(value));
    EXPECT_EQ(largest, std::fabs(synth_window[8]));
}

// A second build, over tables spoilt in between, restores every entry bit
// for bit.
TEST(SynthesisTables, RebuildingGivesBitIdenticalTables) {
    const int counts[5] = {16, 8, 4, 2, 1};
    prepare_synthesis_tables(32767);
    float window[544];
    float cosines[5][16];
    std::memcpy(window, synth_window, sizeof window);
    for (int stage = 0; stage < 5; ++stage) {
        std::memcpy(cosines[stage], dct_stage_cosines[stage], counts[stage] * sizeof(float));
    }

    std::memset(synth_window, 0xff, sizeof synth_window);
    for (int stage = 0; stage < 5; ++stage) std::memset(dct_stage_cosines[stage], 0xff, counts[stage] * sizeof(float));
    prepare_synthesis_tables(32767);

    EXPECT_EQ(std::memcmp(window, synth_window, sizeof window), 0);
    for (int stage = 0; stage < 5; ++stage) {
        EXPECT_EQ(std::memcmp(cosines[stage], dct_stage_cosines[stage], counts[stage] * sizeof(float)), 0)
            << "stage " << stage + 1;
    }
}

}  // namespace
