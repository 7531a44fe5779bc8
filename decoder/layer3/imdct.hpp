// Hybrid synthesis: IMDCT of each subband, windowing and overlap-add.
#pragma once

#include "decoder/layer3/side_info.hpp"

// Turns one granule of channel `ch` into 18 time slots of 32 subband samples.
void hybrid_transform(int ch, DecoderContext& ctx, float* lines, float (*out)[32], const GranuleInfo& granule);

// One long-block subband; the kernel may use `in18` as scratch. `out_column`
// has stride 32.
void imdct_36(float* in18, const float* window, const float* prev18, float* next18, float* out_column);

// One short-block subband (three 12-point transforms); `in18` is not changed.
void imdct_12(const float* in18, const float* window, const float* prev18, float* next18, float* out_column);

// The kernels' constants, in layer3_tables.cpp.

// Windows of block types 0..3 (row 2: the short window, entries 0..11), each
// divided by the factor 2 cos((2k + 19) pi / 72) (short: 2 cos((2k + 7) pi / 24))
// that the kernels leave on their outputs.
extern const float imdct_windows[4][36];
// The same rows with odd entries negated: the frequency inversion of odd
// subbands.
extern const float imdct_windows_odd[4][36];

extern const float imdct_cos9[9];          // cos(i pi / 18)
extern const float imdct_twiddle36[9];     // 0.5 / cos((2i + 1) pi / 36)
extern const float imdct_twiddle12[3];     // 0.5 / cos((2i + 1) pi / 12)
extern const float imdct_cos_pi_6;         // cos(pi / 6)
extern const float imdct_cos_pi_3;         // cos(pi / 3)
