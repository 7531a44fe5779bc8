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

// The synthesis window with the signs of the V vector folded in, by output
// sample j and term k (see synthesis_filter.cpp): +-32768 D[32k + j], D of
// ISO/IEC 11172-3 Table 3-B.3; 0 for the terms of even k of j = 16.
extern const float synth_window[32][16];
