// Constants of the polyphase synthesis: DCT factors and the synthesis window.
#pragma once

extern float dct_stage1_cosines[16];
extern float dct_stage2_cosines[8];
extern float dct_stage3_cosines[4];
extern float dct_stage4_cosines[2];
extern float dct_stage5_cosines[1];
extern float* const dct_stage_cosines[5];

// ISO/IEC 11172-3 Table 3-B.3, D[k] for k = 0..256, times (-1)^floor(k/64).
extern const double synth_window_base[257];

// 17 rows of 32: row b holds v(32a + b) at positions a and a + 16, a = 0..15.
extern float synth_window[544];

// The same rows transposed: synth_window_by_tap[p][b] = synth_window[32b + p].
extern float synth_window_by_tap[32][17];

void prepare_synthesis_tables(int output_scale);
