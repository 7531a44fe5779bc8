#include "decoder/synthesis/synthesis_dct.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>


namespace {

constexpr double PI = 3.141592653589793;
constexpr float UNTOUCHED = -12345.0f;

// y[k] = sum over n of x[n] cos((2n + 1) k pi / 64), in double precision.
std::vector<double> direct_dct(const std::vector<float>& x) {
    std::vector<double> y(32, 0.0);
    for (int k = 0; k < 32; ++k) {
        for (int n = 0; n < 32; ++n) y[k] += x[n] * std::cos((2 * n + 1) * k * PI / 64.0);
    }
    return y;
}

struct DctOutput {
    std::vector<float> first = std::vector<float>(272, UNTOUCHED);
    std::vector<float> second = std::vector<float>(272, UNTOUCHED);
};

DctOutput run_dct(const std::vector<float>& x) {
    DctOutput out;
    synthesis_dct(out.first.data(), out.second.data(), x.data());
    return out;
}

// Expects first[m] = y[16 - m] and second[m] = y[16 + m] within `tolerance`.
void expect_written_values(const DctOutput& out, const std::vector<double>& y, double tolerance) {
    for (int m = 0; m <= 16; ++m) EXPECT_NEAR(out.first[m], y[16 - m], tolerance) << "first_out[" << m << "]";
    for (int m = 0; m < 16; ++m) {
        EXPECT_NEAR(out.second[m], y[16 + m], tolerance) << "second_out[" << m << "]";
    }
}

TEST(SynthesisDct, KnownInputs) {
    struct Case {
        const char* name;
        std::vector<float> x;
    };
    std::vector<float> impulse(32, 0.0f);
    impulse[0] = 1.0f;
    const Case cases[] = {
        {"zero", std::vector<float>(32, 0.0f)},
        {"constant", std::vector<float>(32, 1.0f)},
        {"impulse", impulse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_written_values(run_dct(c.x), direct_dct(c.x), 1e-5);
    }

    const DctOutput zero = run_dct(cases[0].x);
    for (int m = 0; m <= 16; ++m) EXPECT_EQ(zero.first[m], 0.0f);
    for (int m = 0; m < 16; ++m) EXPECT_EQ(zero.second[m], 0.0f);
    EXPECT_FLOAT_EQ(run_dct(cases[1].x).first[16], 32.0f);
    const DctOutput spike = run_dct(impulse);
    EXPECT_FLOAT_EQ(spike.first[0], 0.70710677f);
    EXPECT_FLOAT_EQ(spike.second[0], 0.70710677f);
    EXPECT_FLOAT_EQ(spike.second[15], 0.049067674f);
}

TEST(SynthesisDct, WritesOnlySeventeenAndSixteenValues) {
    std::vector<float> x(32);
    for (int n = 0; n < 32; ++n) x[n] = static_cast<float>(n % 7) - 3.0f;
    const DctOutput out = run_dct(x);
    for (int i = 0; i < 272; ++i) {
        if (i >= 17) {
            EXPECT_EQ(out.first[i], UNTOUCHED) << "first_out[" << i << "]";
        }
        if (i >= 16) {
            EXPECT_EQ(out.second[i], UNTOUCHED) << "second_out[" << i << "]";
        }
    }
}

// Single-precision butterflies and post-additions stay within a few units
// in the last place of the largest possible output, sum |x[n]|.
TEST(SynthesisDct, MatchesDirectFormulaForRandomInputs) {
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::uniform_int_distribution<int> magnitude(-8, 14);
    for (int trial = 0; trial < 2000; ++trial) {
        const float scale = std::ldexp(1.0f, magnitude(rng));
        std::vector<float> x(32);
        double bound = 0.0;
        for (float& v : x) {
            v = scale * value(rng);
            bound += std::fabs(v);
        }
        SCOPED_TRACE(trial);
        expect_written_values(run_dct(x), direct_dct(x), 1e-6 * bound);
    }
}

}  // namespace
