#include "decoder/layer3/intensity_stereo.hpp"

#include <algorithm>

#include "decoder/layer3/scale_band_layouts.hpp"
#include "decoder/layer3/scale_factors.hpp"

namespace {

// Long bands that precede short band 3 in a mixed block.
constexpr int MPEG1_MIXED_LONG_BANDS = 8;
constexpr int LSF_MIXED_LONG_BANDS = 6;

struct IntensityFactors {
    const float* left;
    const float* right;
    unsigned position_mask;
    // MPEG-2/2.5: per scale-factor list entry, the position that marks the
    // band as not intensity-coded; null for MPEG-1, where that is always 7.
    const int* limits;
};

// No position equals it: the band is always rebuilt.
constexpr int NO_ILLEGAL_POSITION = -1;

int illegal_position(const IntensityFactors& factors, int entry) {
    return factors.limits != nullptr ? factors.limits[entry] : ILLEGAL_IS_POS;
}

IntensityFactors choose_factors(int ms_on, const GranuleInfo& right_granule, int low_sample_rate, const int* limits) {
    if (low_sample_rate) {
        const int row = right_granule.scalefac_compress & 1;
        if (ms_on) return {lsf_is_left_ms[row], lsf_is_right_ms[row], LSF_IS_POSITIONS - 1, limits};
        return {lsf_is_left[row], lsf_is_right[row], LSF_IS_POSITIONS - 1, limits};
    }
    if (ms_on) return {is_ratio_left_ms, is_ratio_right_ms, MPEG1_IS_POSITIONS - 1, nullptr};
    return {is_ratio_left, is_ratio_right, MPEG1_IS_POSITIONS - 1, nullptr};
}

// Splits `count` lines of the left channel, `step` apart from `first`, into
// both channels by the factors of `position`; the right channel's values
// there are replaced.
void rebuild_band(float* left, float* right, int first, int count, int step, int position, int illegal,
                  const IntensityFactors& factors) {
    if (position == illegal) return;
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

// The last band (long band 21, short band 12) has no scale factor and so no
// position of its own: it is rebuilt as the band below it, at list entry
// `below_entry`. When the band below is not intensity-coded itself, MPEG-2/2.5
// rebuild the last band with position 0, as the ISO/IEC 13818-3 reference
// decoder does; MPEG-1 still takes the band below's value.
void rebuild_last_band(float* left, float* right, int first, int count, int step, bool below_is_coded,
                       int below_entry, const int* scalefacs, const IntensityFactors& factors) {
    if (below_is_coded || factors.limits == nullptr) {
        rebuild_band(left, right, first, count, step, scalefacs[below_entry],
                     illegal_position(factors, below_entry), factors);
    } else {
        rebuild_band(left, right, first, count, step, 0, NO_ILLEGAL_POSITION, factors);
    }
}

void apply_to_long_block(float* left, float* right, const ScaleBandLayout& layout, const int* scalefacs,
                         const GranuleInfo& granule, const IntensityFactors& factors) {
    const int first = granule.long_bands_used;
    for (int b = first; b < 21; ++b) {
        rebuild_band(left, right, layout.long_bounds()[b], layout.long_widths()[b], 1, scalefacs[b],
                     illegal_position(factors, b), factors);
    }
    // When the right channel holds data in band 21 there is no band left to
    // rebuild.
    if (first <= 21) {
        rebuild_last_band(left, right, layout.long_bounds()[21], layout.long_widths()[21], 1, first <= 20, 20,
                          scalefacs, factors);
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
        const int first = std::max(used, first_short_band);
        for (int b = first; b < 12; ++b) {
            const int entry = 3 * b + w + entry_offset;
            rebuild_band(left, right, layout.short_bounds()[b] + w, layout.short_widths()[b], 3, scalefacs[entry],
                         illegal_position(factors, entry), factors);
        }
        // Band 12 is rebuilt even when the right channel holds data in it.
        rebuild_last_band(left, right, layout.short_bounds()[12] + w, layout.short_widths()[12], 3, first <= 11,
                          3 * 11 + w + entry_offset, scalefacs, factors);
    }
    if (!rebuild_long_part) return;
    for (int b = granule.long_bands_used; b < mixed_long_bands; ++b) {
        rebuild_band(left, right, layout.long_bounds()[b], layout.long_widths()[b], 1, scalefacs[b],
                     illegal_position(factors, b), factors);
    }
}

}  // namespace

void apply_intensity_stereo(float (*lines)[576], int ms_on, int sample_rate_index, const int* right_scalefacs,
                            const GranuleInfo& right_granule, int low_sample_rate) {
    int limits[SCALEFAC_LIST_SIZE];
    if (low_sample_rate) lsf_intensity_limits(right_granule, limits);
    const IntensityFactors factors = choose_factors(ms_on, right_granule, low_sample_rate, limits);
    const ScaleBandLayout& layout = scale_band_layouts[sample_rate_index];
    if (right_granule.block_type == 2) {
        apply_to_short_block(lines[0], lines[1], layout, right_scalefacs, right_granule, low_sample_rate, factors);
    } else {
        apply_to_long_block(lines[0], lines[1], layout, right_scalefacs, right_granule, factors);
    }
}
