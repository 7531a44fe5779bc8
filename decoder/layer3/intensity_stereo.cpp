#include "decoder/layer3/intensity_stereo.hpp"

#include <algorithm>
#include <cmath>

#include "decoder/layer3/scale_band_layouts.hpp"

float is_ratio_left[MPEG1_IS_POSITIONS];
float is_ratio_right[MPEG1_IS_POSITIONS];
float is_ratio_left_ms[MPEG1_IS_POSITIONS];
float is_ratio_right_ms[MPEG1_IS_POSITIONS];

float lsf_is_left[2][LSF_IS_POSITIONS];
float lsf_is_right[2][LSF_IS_POSITIONS];
float lsf_is_left_ms[2][LSF_IS_POSITIONS];
float lsf_is_right_ms[2][LSF_IS_POSITIONS];

namespace {

constexpr double PI = 3.14159265358979323846;

// Long bands that precede short band 3 in a mixed block.
constexpr int MPEG1_MIXED_LONG_BANDS = 8;
constexpr int LSF_MIXED_LONG_BANDS = 6;

struct IntensityFactors {
    const float* left;
    const float* right;
    unsigned position_mask;
};

IntensityFactors choose_factors(int ms_on, const GranuleInfo& right_granule, int low_sample_rate) {
    if (low_sample_rate) {
        const int row = right_granule.scalefac_compress & 1;
        if (ms_on) return {lsf_is_left_ms[row], lsf_is_right_ms[row], LSF_IS_POSITIONS - 1};
        return {lsf_is_left[row], lsf_is_right[row], LSF_IS_POSITIONS - 1};
    }
    if (ms_on) return {is_ratio_left_ms, is_ratio_right_ms, MPEG1_IS_POSITIONS - 1};
    return {is_ratio_left, is_ratio_right, MPEG1_IS_POSITIONS - 1};
}

// Splits `count` lines of the left channel, `step` apart from `first`, into
// both channels by the factors of `position`; the right channel's values
// there are replaced.
void rebuild_band(float* left, float* right, int first, int count, int step, int position,
                  const IntensityFactors& factors) {
    if (position == ILLEGAL_IS_POS) return;
    // Positions are 4-bit (MPEG-1) or at most 5-bit (MPEG-2/2.5) scale
    // factors, so the mask never changes a position read from a stream; it
    // only guarantees that no list content can index past the tables.
    const unsigned p = unsigned(position) & factors.position_mask;
    const float left_factor = factors.left[p];
    const float right_factor = factors.right[p];
    for (int m = 0, i = first; m < count; ++m, i += step) {
        const float v = left[i];
        left[i] = v * left_factor;
        right[i] = v * right_factor;
    }
}

void apply_to_long_block(float* left, float* right, const ScaleBandLayout& layout, const int* scalefacs,
                         const GranuleInfo& granule, const IntensityFactors& factors) {
    // When the right channel holds data in band 21 there is no band left to
    // rebuild.
    for (int b = granule.long_bands_used; b < 22; ++b) {
        // Band 21 carries no position of its own and takes band 20's.
        const int position = scalefacs[std::min(b, 20)];
        rebuild_band(left, right, layout.long_bounds()[b], layout.long_widths()[b], 1, position, factors);
    }
}

void apply_to_short_block(float* left, float* right, const ScaleBandLayout& layout, const int* scalefacs,
                          const GranuleInfo& granule, int low_sample_rate, const IntensityFactors& factors) {
    const int mixed_long_bands = low_sample_rate ? LSF_MIXED_LONG_BANDS : MPEG1_MIXED_LONG_BANDS;
    // The scale-factor list holds short band b of window w at entry 3b + w;
    // in a mixed block the long part's entries come first, followed directly by
    // short band 3, whose bands 0..2 are long bands instead.
    const int first_short_band = granule.mixed_block_flag ? 3 : 0;
    const int entry_offset = granule.mixed_block_flag ? mixed_long_bands - 3 * first_short_band : 0;

    // The long part is intensity-coded only when no window of the right
    // channel holds data above short band 2.
    bool rebuild_long_part = granule.mixed_block_flag != 0;
    for (int w = 0; w < 3; ++w) {
        const int used = granule.short_bands_used[w];
        if (used > 3) rebuild_long_part = false;
        // Band 12 carries no position of its own: it takes band 11's and is
        // rebuilt even when the right channel holds data in it.
        for (int b = std::min(std::max(used, first_short_band), 12); b <= 12; ++b) {
            const int position = scalefacs[3 * std::min(b, 11) + w + entry_offset];
            rebuild_band(left, right, layout.short_bounds()[b] + w, layout.short_widths()[b], 3, position, factors);
        }
    }
    if (!rebuild_long_part) return;
    for (int b = granule.long_bands_used; b < mixed_long_bands; ++b) {
        rebuild_band(left, right, layout.long_bounds()[b], layout.long_widths()[b], 1, scalefacs[b], factors);
    }
}

}  // namespace

void apply_intensity_stereo(float (*lines)[576], int ms_on, int sample_rate_index, const int* right_scalefacs,
                            const GranuleInfo& right_granule, int low_sample_rate) {
    const IntensityFactors factors = choose_factors(ms_on, right_granule, low_sample_rate);
    const ScaleBandLayout& layout = scale_band_layouts[sample_rate_index];
    if (right_granule.block_type == 2) {
        apply_to_short_block(lines[0], lines[1], layout, right_scalefacs, right_granule, low_sample_rate, factors);
    } else {
        apply_to_long_block(lines[0], lines[1], layout, right_scalefacs, right_granule, factors);
    }
}

// MPEG-1, t = tan(i pi / 12):
//   is_ratio_left[i] = t / (1 + t), is_ratio_right[i] = 1 / (1 + t)
// MPEG-2/2.5, base = 2^(-(j + 1) / 4):
//   odd i:  lsf_is_left[j][i] = base^((i + 1) / 2), lsf_is_right[j][i] = 1
//   even i: lsf_is_left[j][i] = 1,                  lsf_is_right[j][i] = base^(i / 2)
// The _ms variants are multiplied by sqrt(2): intensity-coded bands are not
// mid/side coded, so they must undo the 1/sqrt(2) in the mid/side gain.
void build_intensity_stereo_tables() {
    const double sqrt2 = std::sqrt(2.0);
    for (int i = 0; i < MPEG1_IS_POSITIONS; ++i) {
        const double t = std::tan(i * PI / 12.0);
        const double left = t / (1.0 + t);
        const double right = 1.0 / (1.0 + t);
        is_ratio_left[i] = float(left);
        is_ratio_right[i] = float(right);
        is_ratio_left_ms[i] = float(sqrt2 * left);
        is_ratio_right_ms[i] = float(sqrt2 * right);
    }
    for (int j = 0; j < 2; ++j) {
        const double base = std::pow(2.0, -(j + 1) / 4.0);
        for (int i = 0; i < LSF_IS_POSITIONS; ++i) {
            const bool odd = (i & 1) != 0;
            const double left = odd ? std::pow(base, (i + 1) / 2) : 1.0;
            const double right = odd ? 1.0 : std::pow(base, i / 2);
            lsf_is_left[j][i] = float(left);
            lsf_is_right[j][i] = float(right);
            lsf_is_left_ms[j][i] = float(sqrt2 * left);
            lsf_is_right_ms[j][i] = float(sqrt2 * right);
        }
    }
}
