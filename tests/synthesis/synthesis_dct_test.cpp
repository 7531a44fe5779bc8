#include "decoder/synthesis/synthesis_dct.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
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

// A granule of 18 time slots of 32 subband samples, and the history the DCT
// writes into.
struct DctRun {
    std::vector<std::vector<float>> slots = std::vector<std::vector<float>>(18, std::vector<float>(32, 0.0f));
    std::unique_ptr<float[][SYNTH_LINE]> history{new float[32][SYNTH_LINE]};

    // The DCT of all 18 slots, or of the first 12 (a Layer I frame).
    void run(int slot_count = 18) {
        for (int m = 0; m < 32; ++m) {
            for (int t = 0; t < SYNTH_LINE; ++t) history[m][t] = UNTOUCHED;
        }
        float samples[576];
        for (int t = 0; t < 18; ++t) {
            for (int n = 0; n < 32; ++n) samples[subband_sample_index(n, t)] = slots[t][n];
        }
        if (slot_count == 12) {
            synthesis_dct_12_slots(samples, history.get());
        } else {
            synthesis_dct(samples, history.get());
        }
    }

    float y(int t, int k) const { return history[k][SYNTH_PAST_SLOTS + t]; }
};

// Every slot of the granule against the direct formula, within `tolerance`
// times the slot's largest possible output, sum |x[n]|.
void expect_direct_formula(const DctRun& run, double tolerance) {
    for (int t = 0; t < 18; ++t) {
        const std::vector<double> y = direct_dct(run.slots[t]);
        double bound = 0.0;
        for (float x : run.slots[t]) bound += std::fabs(x);
        for (int k = 0; k < 32; ++k) {
            EXPECT_NEAR(run.y(t, k), y[k], tolerance * bound) << "slot " << t << ", y[" << k << "]";
        }
    }
}

TEST(SynthesisDct, KnownInputsInEverySlot) {
    DctRun run;
    for (int t = 0; t < 18; ++t) {
        if (t % 3 == 1) std::fill(run.slots[t].begin(), run.slots[t].end(), 1.0f);  // constant
        if (t % 3 == 2) run.slots[t][0] = 1.0f;                                     // impulse
    }
    run.run();
    expect_direct_formula(run, 1e-6);
    for (int t = 0; t < 18; t += 3) {
        for (int k = 0; k < 32; ++k) EXPECT_EQ(run.y(t, k), 0.0f) << "slot " << t << ", y[" << k << "]";
    }
    EXPECT_FLOAT_EQ(run.y(1, 0), 32.0f);
    EXPECT_FLOAT_EQ(run.y(2, 16), 0.70710677f);
    EXPECT_FLOAT_EQ(run.y(17, 31), 0.049067674f);
}

TEST(SynthesisDct, WritesOnlyTheGranulesSlots) {
    DctRun run;
    for (int t = 0; t < 18; ++t) {
        for (int n = 0; n < 32; ++n) run.slots[t][n] = static_cast<float>((n + t) % 7) - 3.0f;
    }
    run.run();
    for (int m = 0; m < 32; ++m) {
        for (int t = 0; t < SYNTH_PAST_SLOTS; ++t) EXPECT_EQ(run.history[m][t], UNTOUCHED) << m << ", " << t;
        for (int t = SYNTH_PAST_SLOTS; t < SYNTH_LINE; ++t) EXPECT_NE(run.history[m][t], UNTOUCHED) << m << ", " << t;
    }
}

// A Layer I run: slots 0..11 exactly as the granule's DCT gives them,
// nothing else of the history touched.
TEST(SynthesisDct, TwelveSlotRunComputesTheSameSlotsOnly) {
    std::mt19937 rng(11172);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    DctRun granule;
    for (auto& slot : granule.slots) {
        for (float& x : slot) x = value(rng);
    }
    DctRun layer1;
    layer1.slots = granule.slots;
    granule.run();
    layer1.run(12);
    for (int m = 0; m < 32; ++m) {
        for (int t = 0; t < SYNTH_LINE; ++t) {
            const bool written = t >= SYNTH_PAST_SLOTS && t < SYNTH_PAST_SLOTS + 12;
            EXPECT_EQ(layer1.history[m][t], written ? granule.history[m][t] : UNTOUCHED) << m << ", " << t;
        }
    }
}

// Single-precision butterflies and post-additions stay within a few units
// in the last place of the largest possible output; every slot of a granule
// has its own magnitude.
TEST(SynthesisDct, MatchesDirectFormulaForRandomInputs) {
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::uniform_int_distribution<int> magnitude(-8, 14);
    for (int trial = 0; trial < 120; ++trial) {
        DctRun run;
        for (auto& slot : run.slots) {
            const float scale = std::ldexp(1.0f, magnitude(rng));
            for (float& x : slot) x = scale * value(rng);
        }
        run.run();
        SCOPED_TRACE(trial);
        expect_direct_formula(run, 1e-6);
    }
}

}  // namespace
