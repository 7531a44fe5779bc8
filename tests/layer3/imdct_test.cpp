#include "decoder/layer3/imdct.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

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

// One granule through hybrid_transform with the previous halves `prev`,
// everything in subband order: out[s][t] and next[s][t].
struct HybridRun {
    float out[32][18];
    float next[32][18];

    HybridRun(const float* lines, const float (*prev)[18], const GranuleInfo& granule) {
        std::vector<float> overlap(576);
        std::vector<float> samples(576, 99.0f);
        for (int s = 0; s < 32; ++s) {
            for (int t = 0; t < 18; ++t) overlap[subband_sample_index(s, t)] = prev[s][t];
        }
        hybrid_transform(lines, granule, overlap.data(), samples.data());
        for (int s = 0; s < 32; ++s) {
            for (int t = 0; t < 18; ++t) {
                out[s][t] = samples[subband_sample_index(s, t)];
                next[s][t] = overlap[subband_sample_index(s, t)];
            }
        }
    }
};

// Compares subband s of a run with the reference of its lines and kind.
void expect_subband(const HybridRun& run, const float* lines18, const float* prev18, int kind, int s) {
    double z[36];
    reference_subband(lines18, kind, s % 2 == 1, z);
    const double tol = tolerance(lines18, prev18);
    for (int t = 0; t < 18; ++t) {
        EXPECT_NEAR(run.out[s][t], z[t] + prev18[t], tol) << "subband " << s << ", time slot " << t;
        EXPECT_NEAR(run.next[s][t], z[18 + t], tol) << "subband " << s << ", next " << t;
    }
    if (kind == 2) {
        // Short windows start at position 6 and end at 29.
        for (int t = 0; t < 6; ++t) {
            EXPECT_EQ(run.out[s][t], prev18[t]) << "subband " << s << ", time slot " << t;
            EXPECT_EQ(run.next[s][12 + t], 0.0f) << "subband " << s << ", next " << 12 + t;
        }
    }
}

// Every block type in an even and an odd subband of each lane position:
// each basis vector alone, then a random mix of all of them.
TEST(ImdctTest, KernelsMatchTheDirectFormulaForEveryBlockTypeAndParity) {
    std::mt19937 rng(7);
    float prev[32][18];
    fill_random(rng, &prev[0][0], 576);
    for (int block_type = 0; block_type < 4; ++block_type) {
        GranuleInfo granule{};
        granule.block_type = block_type;
        granule.subbands_used = 8;
        for (int k = 0; k <= 18; ++k) {
            SCOPED_TRACE(::testing::Message() << "block_type " << block_type << ", unit line " << k);
            float lines[576] = {};
            for (int s = 0; s < 8; ++s) {
                if (k < 18) {
                    lines[18 * s + k] = 1.0f;
                } else {
                    fill_random(rng, lines + 18 * s, 18);
                }
            }
            const HybridRun run(lines, prev, granule);
            for (int s = 0; s < 8; ++s) expect_subband(run, lines + 18 * s, prev[s], block_type, s);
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
// lane rows repeat it for eight subbands, the odd ones alternating in sign;
// entries past the short window are 0.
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
            const float window = covered ? imdct_windows[block_type][k] : 0.0f;
            for (int lane = 0; lane < 8; ++lane) {
                const bool negated = lane % 2 == 1 && k % 2 == 1;
                EXPECT_EQ(imdct_lane_windows[block_type][8 * k + lane], negated ? -window : window) << "lane " << lane;
            }
        }
    }
}

TEST(HybridTransform, FirstGranuleOfUnitLineGivesTheWindowedFirstHalf) {
    float lines[576] = {};
    lines[0] = 1.0f;
    const float prev[32][18] = {};
    GranuleInfo granule{};
    granule.subbands_used = 1;
    const HybridRun run(lines, prev, granule);

    const double slots[4] = {0.029469, 0.079459, 0.116293, 0.138850};
    for (int t = 0; t < 4; ++t) EXPECT_NEAR(run.out[0][t], slots[t], 1e-6) << "time slot " << t;
    EXPECT_NEAR(run.next[0][0], -0.736576, 1e-6);
    EXPECT_NEAR(run.next[0][1], -0.786566, 1e-6);
    EXPECT_NEAR(run.next[0][17], -0.032160, 1e-6);
}

TEST(HybridTransform, OddSubbandNegatesOddTimeSlots) {
    float lines[576] = {};
    for (int s = 0; s < 6; ++s) lines[18 * s] = 1.0f;
    const float prev[32][18] = {};
    GranuleInfo granule{};
    granule.subbands_used = 6;
    const HybridRun run(lines, prev, granule);
    for (int s = 1; s < 6; ++s) {
        for (int t = 0; t < 18; ++t) {
            const float sign = s % 2 && t % 2 ? -1.0f : 1.0f;
            EXPECT_EQ(run.out[s][t], sign * run.out[0][t]) << "subband " << s << ", time slot " << t;
            EXPECT_EQ(run.next[s][t], sign * run.next[0][t]) << "subband " << s << ", next " << t;
        }
    }
}

TEST(HybridTransform, GranuleMatchesTheReferencePerSubband) {
    const struct {
        int block_type;
        int mixed_block_flag;
        int subbands_used;
    } cases[] = {
        {0, 0, 32}, {0, 0, 1}, {1, 0, 7},  {3, 0, 32}, {2, 0, 32}, {2, 0, 5},
        {2, 1, 1},  {2, 1, 2}, {2, 1, 20}, {1, 1, 9},  {3, 1, 4},  {0, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "block_type " << c.block_type << ", mixed " << c.mixed_block_flag
                                          << ", subbands_used " << c.subbands_used);
        std::mt19937 rng(c.subbands_used * 8 + c.block_type);
        float lines[576];
        fill_random(rng, lines, 576);
        float prev[32][18];
        fill_random(rng, &prev[0][0], 576);

        GranuleInfo granule{};
        granule.block_type = c.block_type;
        granule.mixed_block_flag = c.mixed_block_flag;
        granule.subbands_used = c.subbands_used;
        const HybridRun run(lines, prev, granule);

        // Subbands go in steps of eight from the first one.
        const int transformed = (c.subbands_used + 7) / 8 * 8;
        for (int s = 0; s < 32; ++s) {
            if (s >= transformed) {
                for (int t = 0; t < 18; ++t) {
                    EXPECT_EQ(run.out[s][t], prev[s][t]) << "subband " << s << ", time slot " << t;
                    EXPECT_EQ(run.next[s][t], 0.0f) << "subband " << s << ", next " << t;
                }
                continue;
            }
            const int kind = c.mixed_block_flag && s < 2 ? 0 : c.block_type;
            expect_subband(run, lines + 18 * s, prev[s], kind, s);
        }
    }
}

TEST(HybridTransform, NextGranuleAddsWhatThisOneLeft) {
    // Granule 1: a unit line in subband 0; subbands 8..31 pass through
    // leftovers of an earlier granule and clear them.
    float lines[576] = {};
    lines[0] = 1.0f;
    std::vector<float> overlap(576, 0.0f);
    for (int s = 8; s < 32; ++s) {
        for (int t = 0; t < 18; ++t) overlap[subband_sample_index(s, t)] = 0.5f;
    }
    std::vector<float> samples(576);
    GranuleInfo granule{};
    granule.subbands_used = 1;
    hybrid_transform(lines, granule, overlap.data(), samples.data());
    const std::vector<float> first_next = overlap;
    for (int t = 0; t < 18; ++t) EXPECT_EQ(samples[subband_sample_index(31, t)], 0.5f) << "time slot " << t;

    // Granule 2: silence; subbands 0..7 output exactly the stored halves, the
    // cleared subbands output zeros.
    std::fill(lines, lines + 576, 0.0f);
    hybrid_transform(lines, granule, overlap.data(), samples.data());
    for (int t = 0; t < 18; ++t) {
        for (int s = 0; s < 8; ++s) {
            const int i = subband_sample_index(s, t);
            EXPECT_EQ(samples[i], first_next[i]) << "subband " << s << ", time slot " << t;
        }
        for (int s = 8; s < 32; ++s) {
            EXPECT_EQ(samples[subband_sample_index(s, t)], 0.0f) << "time slot " << t << ", subband " << s;
        }
    }
    EXPECT_NE(first_next[subband_sample_index(0, 0)], 0.0f);
}

}  // namespace
