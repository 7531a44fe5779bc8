#include "decoder/layer3/intensity_stereo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "decoder/layer3/scale_band_layouts.hpp"
#include "decoder/layer3/scale_factors.hpp"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int UNTOUCHED = -1;

struct Factors {
    double left;
    double right;
};

// The factors of ISO/IEC 11172-3 (tan(p pi / 12)) and ISO/IEC 13818-3
// (powers of 2^(-(row + 1) / 4)), straight from their definitions.
Factors reference_factors(int low_sample_rate, int row, int position, bool ms) {
    const double scale = ms ? std::sqrt(2.0) : 1.0;
    if (!low_sample_rate) {
        const double t = std::tan(position * PI / 12.0);
        return {scale * t / (1.0 + t), scale / (1.0 + t)};
    }
    const double base = std::pow(2.0, -(row + 1) / 4.0);
    if (position % 2 == 1) return {scale * std::pow(base, (position + 1) / 2), scale};
    return {scale, scale * std::pow(base, position / 2)};
}

class IntensityStereoTest : public ::testing::Test {
protected:
    void SetUp() override {
        granule = GranuleInfo{};
        for (int i = 0; i < 576; ++i) {
            lines[0][i] = 1.0f + float(i) / 64.0f;
            lines[1][i] = -0.5f - float(i) / 128.0f;
            lines[2][i] = 12345.0f;  // must survive: nothing may be written past the right channel
        }
        std::copy(&lines[0][0], &lines[0][0] + 3 * 576, &original[0][0]);
        std::fill(std::begin(scalefacs), std::end(scalefacs), ILLEGAL_IS_POS);
        expected_position.assign(576, UNTOUCHED);
        set_mpeg1_limits();
    }

    // MPEG-1 marks a band as not intensity-coded by position 7.
    void set_mpeg1_limits() { std::fill(std::begin(limits), std::end(limits), ILLEGAL_IS_POS); }

    // MPEG-2/2.5 mark it by the largest value of the band's slen. The right
    // channel with scalefac_compress 358 or 359 (index 179: slen 4, 5, 5, 0)
    // has 4-bit positions in its first group (`first_group` entries: 7 long,
    // 12 short or 6 mixed) and 5-bit ones after it.
    void set_lsf_limits_179(int first_group) {
        for (int e = 0; e < 39; ++e) limits[e] = e < first_group ? 15 : 31;
    }

    void run(int ms_on, int sample_rate_index, int low_sample_rate) {
        apply_intensity_stereo(lines, ms_on, sample_rate_index, scalefacs, granule, low_sample_rate);
    }

    // The band's lines are expected rebuilt with `position` (UNTOUCHED: left as they are).
    void expect_long_band(int sample_rate_index, int band, int position) {
        const ScaleBandLayout& layout = scale_band_layouts[sample_rate_index];
        for (int i = layout.long_bounds()[band]; i < layout.long_bounds()[band + 1]; ++i) expected_position[i] = position;
    }

    void expect_short_band(int sample_rate_index, int band, int window, int position) {
        const ScaleBandLayout& layout = scale_band_layouts[sample_rate_index];
        for (int m = 0; m < layout.short_widths()[band]; ++m) {
            expected_position[layout.short_bounds()[band] + window + 3 * m] = position;
        }
    }

    // The position of list entry `entry`, or UNTOUCHED when it is the entry's limit.
    int coded_position(int entry) const { return scalefacs[entry] == limits[entry] ? UNTOUCHED : scalefacs[entry]; }

    void expect_line(int i, const Factors& factors) const {
        const double v = original[0][i];
        EXPECT_NEAR(lines[0][i], v * factors.left, 1e-6 * std::fabs(v * factors.left) + 1e-7) << "line " << i;
        EXPECT_NEAR(lines[1][i], v * factors.right, 1e-6 * std::fabs(v * factors.right) + 1e-7) << "line " << i;
    }

    void expect_untouched(int i) const {
        EXPECT_EQ(lines[0][i], original[0][i]) << "line " << i;
        EXPECT_EQ(lines[1][i], original[1][i]) << "line " << i;
    }

    // Every line against expected_position, with the factors of the frame's kind.
    void expect_lines(int low_sample_rate, int row, bool ms) const {
        for (int i = 0; i < 576; ++i) {
            const int p = expected_position[i];
            if (p == UNTOUCHED) {
                expect_untouched(i);
            } else {
                expect_line(i, reference_factors(low_sample_rate, row, p, ms));
            }
            EXPECT_EQ(lines[2][i], 12345.0f) << "line " << i << " past the right channel";
        }
    }

    float lines[3][576];
    float original[3][576];
    int scalefacs[39];
    int limits[39];
    GranuleInfo granule;
    std::vector<int> expected_position;
};

// Bands from 7 up are rebuilt; with scalefac_compress 358 / 359 their MPEG-2
// positions are 5-bit values.
constexpr int FIRST_CODED_BAND = 7;

TEST_F(IntensityStereoTest, FactorsOfSinglePositions) {
    const double r2 = std::sqrt(0.5);
    const struct {
        const char* name;
        int low_sample_rate;
        int scalefac_compress;
        int ms_on;
        int position;
        bool untouched;
        Factors factors;
    } cases[] = {
        {"MPEG-1 position 0: all to the right", 0, 0, 0, 0, false, {0.0, 1.0}},
        {"MPEG-1 position 3: halves", 0, 0, 0, 3, false, {0.5, 0.5}},
        {"MPEG-1 position 6: all to the left", 0, 0, 0, 6, false, {1.0, 0.0}},
        {"MPEG-1 position 1", 0, 0, 0, 1, false, {0.2113249, 0.7886751}},
        {"MPEG-1 position 7: not intensity-coded", 0, 0, 0, 7, true, {}},
        {"MPEG-1 mid/side position 3", 0, 0, 1, 3, false, {r2, r2}},
        {"MPEG-1 mid/side position 0", 0, 0, 1, 0, false, {0.0, std::sqrt(2.0)}},
        // 19 fits no 4-bit scale factor; it must stay inside the 16 positions.
        {"MPEG-1 list value 19 is read as 3", 0, 0, 0, 19, false, {0.5, 0.5}},
        {"MPEG-2 position 0 copies", 1, 358, 0, 0, false, {1.0, 1.0}},
        {"MPEG-2 mid/side position 0", 1, 358, 1, 0, false, {std::sqrt(2.0), std::sqrt(2.0)}},
        {"MPEG-2 row 1 position 1", 1, 359, 0, 1, false, {r2, 1.0}},
        {"MPEG-2 row 1 position 2", 1, 359, 0, 2, false, {1.0, r2}},
        {"MPEG-2 row 0 position 1", 1, 358, 0, 1, false, {0.8408964, 1.0}},
        {"MPEG-2 row 0 position 4", 1, 358, 0, 4, false, {1.0, r2}},
        {"MPEG-2 position 7 of a 5-bit band is a position", 1, 358, 0, 7, false, {0.5, 1.0}},
        {"MPEG-2 position 31 of a 5-bit band: not intensity-coded", 1, 359, 0, 31, true, {}},
        {"MPEG-2 position 0 of a 0-bit band: not intensity-coded", 1, 0, 0, 0, true, {}},
        {"MPEG-2 row 0 position 16", 1, 358, 0, 16, false, {1.0, 0.25}},
        {"MPEG-2 row 1 position 29", 1, 359, 0, 29, false, {0.0055243, 1.0}},
        {"MPEG-2 row 1 position 17", 1, 359, 0, 17, false, {0.0441942, 1.0}},
        {"MPEG-2 row 0 mid/side position 30", 1, 358, 1, 30, false, {std::sqrt(2.0), 0.1051121}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::fill_n(scalefacs, 22, c.position);
        granule.scalefac_compress = c.scalefac_compress;
        granule.long_bands_used = FIRST_CODED_BAND;
        const int sample_rate_index = c.low_sample_rate ? 3 : 0;
        run(c.ms_on, sample_rate_index, c.low_sample_rate);
        const int first_line = scale_band_layouts[sample_rate_index].long_bounds()[FIRST_CODED_BAND];
        for (int i = 0; i < 576; ++i) {
            if (c.untouched || i < first_line) {
                expect_untouched(i);
            } else {
                const double v = original[0][i];
                EXPECT_NEAR(lines[0][i], v * c.factors.left, 2e-6 * std::fabs(v)) << "line " << i;
                EXPECT_NEAR(lines[1][i], v * c.factors.right, 2e-6 * std::fabs(v)) << "line " << i;
            }
        }
    }
}

TEST_F(IntensityStereoTest, EveryPositionFollowsItsDefinition) {
    const struct {
        int low_sample_rate;
        int positions;
        int scalefac_compress;
        int limit;
    } kinds[] = {{0, 16, 0, 7}, {1, 32, 358, 31}};
    for (const auto& kind : kinds) {
        for (int row = 0; row < 2; ++row) {
            for (int ms = 0; ms < 2; ++ms) {
                for (int p = 0; p < kind.positions; ++p) {
                    SCOPED_TRACE(::testing::Message() << "lsf " << kind.low_sample_rate << " row " << row << " ms "
                                                      << ms << " position " << p);
                    SetUp();
                    std::fill_n(scalefacs, 22, p);
                    granule.scalefac_compress = kind.scalefac_compress + row;
                    granule.long_bands_used = FIRST_CODED_BAND;
                    const int sample_rate_index = kind.low_sample_rate ? 5 : 1;
                    run(ms, sample_rate_index, kind.low_sample_rate);
                    for (int b = FIRST_CODED_BAND; b < 22; ++b) {
                        expect_long_band(sample_rate_index, b, p == kind.limit ? UNTOUCHED : p);
                    }
                    expect_lines(kind.low_sample_rate, row, ms != 0);
                }
            }
        }
    }
}

// Positions of a list that differ from entry to entry and include the
// limits 7 (MPEG-1) and 15 (4-bit MPEG-2 entries), so that reading a
// neighbouring entry or rebuilding a band that is not intensity-coded shows.
void fill_position_pattern(int* scalefacs, int low_sample_rate) {
    for (int e = 0; e < 39; ++e) scalefacs[e] = (5 * e + 1) % (low_sample_rate ? 16 : 8);
}

TEST_F(IntensityStereoTest, LongBlockTreatsBandsFromTheFirstUnusedOne) {
    const int KEEP = -1;
    const struct {
        int sample_rate_index;
        int low_sample_rate;
        int long_bands_used;
        int band20_position;
    } cases[] = {
        {0, 0, 0, KEEP}, {0, 0, 0, 7},    {2, 0, 21, KEEP}, {1, 0, 22, KEEP}, {5, 1, 15, KEEP},
        {5, 1, 15, 31},  {8, 1, 22, KEEP}, {3, 1, 21, KEEP}, {3, 1, 21, 31},  {7, 1, 0, KEEP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sample rate " << c.sample_rate_index << ", long_bands_used "
                                          << c.long_bands_used << ", band 20 position " << c.band20_position);
        SetUp();
        fill_position_pattern(scalefacs, c.low_sample_rate);
        if (c.band20_position != KEEP) scalefacs[20] = c.band20_position;
        scalefacs[21] = 3;  // the reader writes 0 there; band 21 has no position of its own
        granule.block_type = c.sample_rate_index % 2 ? 1 : 3;
        granule.long_bands_used = c.long_bands_used;
        if (c.low_sample_rate) {
            granule.scalefac_compress = 358;
            set_lsf_limits_179(7);
        }
        run(0, c.sample_rate_index, c.low_sample_rate);
        for (int b = c.long_bands_used; b < 21; ++b) expect_long_band(c.sample_rate_index, b, coded_position(b));
        // Band 21 is rebuilt as band 20 when that is in the intensity-coded
        // part; above a band 20 with right-channel data, MPEG-2 rebuilds it
        // with position 0 and MPEG-1 still with band 20's position.
        if (c.long_bands_used <= 21) {
            const bool lsf_above_data = c.low_sample_rate && c.long_bands_used == 21;
            expect_long_band(c.sample_rate_index, 21, lsf_above_data ? 0 : coded_position(20));
        }
        expect_lines(c.low_sample_rate, 0, false);
    }
}

TEST_F(IntensityStereoTest, ShortBlockTreatsEachWindowFromItsFirstUnusedBand) {
    const struct {
        int sample_rate_index;
        int low_sample_rate;
        int short_bands_used[3];
    } cases[] = {
        {1, 0, {13, 5, 0}},
        {4, 1, {12, 2, 11}},
        {0, 0, {0, 0, 0}},
        {2, 1, {13, 0, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sample rate " << c.sample_rate_index);
        SetUp();
        fill_position_pattern(scalefacs, c.low_sample_rate);
        scalefacs[33] = 3;  // band 11 of window 0 must be coded, to see band 12 rebuilt from it
        for (int e = 36; e < 39; ++e) scalefacs[e] = 0;
        granule.block_type = 2;
        std::copy_n(c.short_bands_used, 3, granule.short_bands_used);
        granule.long_bands_used = 0;  // no effect without mixed_block_flag
        if (c.low_sample_rate) {
            granule.scalefac_compress = 358;
            set_lsf_limits_179(12);
        }
        run(1, c.sample_rate_index, c.low_sample_rate);
        for (int w = 0; w < 3; ++w) {
            const int used = c.short_bands_used[w];
            for (int b = used; b < 12; ++b) expect_short_band(c.sample_rate_index, b, w, coded_position(3 * b + w));
            // Band 12 is rebuilt even when the window holds right-channel
            // data in it: as band 11, or with position 0 in MPEG-2 when
            // band 11 holds data.
            const bool lsf_above_data = c.low_sample_rate && used >= 12;
            expect_short_band(c.sample_rate_index, 12, w, lsf_above_data ? 0 : coded_position(33 + w));
        }
        expect_lines(c.low_sample_rate, 0, true);
    }
}

TEST_F(IntensityStereoTest, MixedBlockReadsPositionsWhereTheReaderPutThem) {
    const struct {
        const char* name;
        int sample_rate_index;
        int low_sample_rate;
        int long_bands_used;
        int short_bands_used[3];
    } cases[] = {
        {"MPEG-1, long part from band 2", 0, 0, 2, {3, 3, 3}},
        {"MPEG-1, long part fully used", 2, 0, 8, {3, 3, 3}},
        {"MPEG-1, data above short band 3 in one window", 0, 0, 0, {3, 4, 3}},
        {"MPEG-1, window 1 full", 1, 0, 0, {3, 13, 3}},
        {"MPEG-2, long part from band 1", 3, 1, 1, {3, 3, 3}},
        {"MPEG-2.5 8 kHz, window 2 full", 8, 1, 6, {3, 3, 13}},
        {"MPEG-2.5, data above short band 3", 6, 1, 0, {5, 3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fill_position_pattern(scalefacs, c.low_sample_rate);
        granule.block_type = 2;
        granule.mixed_block_flag = 1;
        granule.long_bands_used = c.long_bands_used;
        std::copy_n(c.short_bands_used, 3, granule.short_bands_used);
        if (c.low_sample_rate) {
            granule.scalefac_compress = 358;
            set_lsf_limits_179(6);
        }
        run(0, c.sample_rate_index, c.low_sample_rate);

        // The list holds the long part's bands first (8 in MPEG-1, 6 in
        // MPEG-2/2.5), then short bands 3..11 window by window.
        const int long_bands = c.low_sample_rate ? 6 : 8;
        const bool long_part_coded = *std::max_element(c.short_bands_used, c.short_bands_used + 3) <= 3;
        for (int b = c.long_bands_used; b < long_bands && long_part_coded; ++b) {
            expect_long_band(c.sample_rate_index, b, coded_position(b));
        }
        for (int w = 0; w < 3; ++w) {
            const int used = c.short_bands_used[w];
            for (int b = used; b < 12; ++b) {
                expect_short_band(c.sample_rate_index, b, w, coded_position(long_bands + 3 * (b - 3) + w));
            }
            const bool lsf_above_data = c.low_sample_rate && used >= 12;
            expect_short_band(c.sample_rate_index, 12, w, lsf_above_data ? 0 : coded_position(long_bands + 24 + w));
        }
        expect_lines(c.low_sample_rate, 0, false);
    }
}

}  // namespace
