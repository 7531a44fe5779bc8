// Constants of the polyphase synthesis: DCT factors and the synthesis window,
// written into synthesis_tables.cpp by tools/generate_tables.cpp.
#pragma once

// Stage s of the DCT works on blocks of N = 64 >> s values:
// dct_stage<s>_cosines[k] = 1 / (2 cos((2k + 1) pi / 2N)), k < N / 2.
extern const float dct_stage1_cosines[16];
extern const float dct_stage2_cosines[8];
extern const float dct_stage3_cosines[4];
extern const float dct_stage4_cosines[2];
extern const float dct_stage5_cosines[1];

// The window v(i) = -32768 D[i] (ISO/IEC 11172-3 Table 3-B.3) in the order the
// window sums read it: synth_window_by_tap[p][b] = v(32a + b) for p = a and
// p = a + 16, a = 0..15, b = 0..16. The sums never need the coefficients with
// i mod 32 > 16.
extern const float synth_window_by_tap[32][17];
