/*
 * Checks the butterfly factors and the in-place alias reduction of 576 frequency lines against a
 * double-precision reference. The fixture fills lines and keeps an untouched copy in original;
 * reduce_aliases changes lines, while reduce_reference computes the expected result from original.
 * Because the reduction overwrites its input, lines must be refilled before each new case.
 */
#include "decoder/layer3/alias_reduction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// ISO/IEC 11172-3 Table B.9 coefficients, written out again as the reference.
constexpr double REFERENCE_C[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

class AliasReductionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sine gives both signs and the i % 7 factor uneven sizes, so a swapped line or a
        // wrong sign changes the result.
        for (int i = 0; i < 576; ++i) lines[i] = float(std::sin(0.37 * i + 0.2) * (1.0 + i % 7));
        std::copy(lines, lines + 576, original);
    }

    // The butterflies of ISO/IEC 11172-3 over `boundaries` subband
    // boundaries, in double precision from the coefficients.
    void reduce_reference(int boundaries, double* reference) const {
        for (int i = 0; i < 576; ++i) reference[i] = original[i];
        for (int b = 0; b < boundaries; ++b) {
            for (int i = 0; i < 8; ++i) {
                const double cs = 1.0 / std::sqrt(1.0 + REFERENCE_C[i] * REFERENCE_C[i]);
                const double ca = REFERENCE_C[i] * cs;
                const double u = original[18 * b + 17 - i];
                const double d = original[18 * b + 18 + i];
                reference[18 * b + 17 - i] = u * cs - d * ca;
                reference[18 * b + 18 + i] = d * cs + u * ca;
            }
        }
    }

    float lines[576];
    float original[576];
};

TEST_F(AliasReductionTest, ButterflyFactorsFromTheCoefficients) {
    EXPECT_NEAR(alias_cs[0], 0.857493, 1e-6);
    EXPECT_NEAR(alias_ca[0], -0.514496, 1e-6);
    for (int i = 0; i < 8; ++i) {
        const double norm = std::sqrt(1.0 + REFERENCE_C[i] * REFERENCE_C[i]);
        // Equality holds only if the factor is worked out in double precision and rounded once to
        // float. For -0.6 the norm is sqrt(1.36), giving 0.857493 and -0.514496.
        EXPECT_EQ(alias_cs[i], float(1.0 / norm)) << i;
        EXPECT_EQ(alias_ca[i], float(REFERENCE_C[i] / norm)) << i;
        EXPECT_LT(alias_ca[i], 0.0f) << i;
        EXPECT_NEAR(double(alias_cs[i]) * alias_cs[i] + double(alias_ca[i]) * alias_ca[i], 1.0, 1e-6) << i;
    }
}

TEST_F(AliasReductionTest, UnitBelowTheBoundaryIsSpreadOverBoth) {
    for (float& v : lines) v = 0.0f;
    lines[17] = 1.0f;
    GranuleInfo granule{};
    granule.subbands_used = 2;
    reduce_aliases(lines, granule);
    EXPECT_NEAR(lines[17], 0.857493, 1e-6);
    EXPECT_NEAR(lines[18], -0.514496, 1e-6);
}

// Long blocks treat subbands_used - 1 boundaries, and the mixed flag counts only with block_type
// 2. There a mixed block treats one boundary even if a single subband is used, and a pure short
// block none.
TEST_F(AliasReductionTest, BoundariesTreatedByBlockKind) {
    const struct {
        const char* name;
        int block_type;
        int mixed_block_flag;
        int subbands_used;
        int boundaries;
    } cases[] = {
        {"short block: unchanged", 2, 0, 32, 0},
        {"mixed short block, all subbands used: only subbands 0 and 1", 2, 1, 32, 1},
        {"mixed short block, one subband used", 2, 1, 1, 1},
        {"long block, one subband used: unchanged", 0, 0, 1, 0},
        {"long block, all subbands used", 0, 0, 32, 31},
        {"start block, nine subbands used", 1, 0, 9, 8},
        {"start block with mixed flag counts as long", 1, 1, 5, 4},
        {"stop block with mixed flag counts as long", 3, 1, 20, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        GranuleInfo granule{};
        granule.block_type = c.block_type;
        granule.mixed_block_flag = c.mixed_block_flag;
        granule.subbands_used = c.subbands_used;
        reduce_aliases(lines, granule);

        double reference[576];
        reduce_reference(c.boundaries, reference);
        for (int i = 0; i < 576; ++i) {
            // Lines outside the treated boundaries are not even rounded.
            const bool treated = i >= 10 && i < 18 * c.boundaries + 8 && i % 18 != 8 && i % 18 != 9;
            if (treated) {
                EXPECT_NEAR(lines[i], reference[i], 1e-6 * (1.0 + std::fabs(reference[i]))) << "line " << i;
            } else {
                EXPECT_EQ(lines[i], original[i]) << "line " << i;
            }
        }
    }
}

}  // namespace
