// Hybrid synthesis: IMDCT of each subband, windowing and overlap-add.
#pragma once

#include "decoder/layer3/side_info.hpp"

// Turns one granule of spectral lines (subband s owns lines 18 s .. 18 s + 17)
// into 18 time slots of the 32 subbands in `subband_samples`, adding the
// second halves that the previous granule left in `overlap` and leaving this
// granule's there; both arrays by subband_sample_index. The subbands from
// granule.subbands_used rounded up to a multiple of eight on output what
// `overlap` held for them and clear it; the lines of the subbands between
// the two must be 0 (the spectrum decoding clears all 576 lines first).
void hybrid_transform(const float* lines, const GranuleInfo& granule, float* overlap, float* subband_samples);

// The kernels' constants, in layer3_tables.cpp.

// Windows of block types 0..3 (row 2: the short window, entries 0..11), each
// divided by the factor 2 cos((2k + 19) pi / 72) (short: 2 cos((2k + 7) pi / 24))
// that the kernels leave on their outputs.
extern const float imdct_windows[4][36];
// The kernels run up to eight subbands side by side: entry k of row t for
// the lanes of subbands 8g .. 8g + 7 at [t][8k .. 8k + 7], the odd subbands'
// entries negated at odd k (the frequency inversion of odd subbands).
extern const float imdct_lane_windows[4][288];

extern const float imdct_cos9[9];          // cos(i pi / 18)
extern const float imdct_twiddle36[9];     // 0.5 / cos((2i + 1) pi / 36)
extern const float imdct_twiddle12[3];     // 0.5 / cos((2i + 1) pi / 12)
extern const float imdct_cos_pi_6;         // cos(pi / 6)
extern const float imdct_cos_pi_3;         // cos(pi / 3)
