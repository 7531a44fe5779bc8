// The 32-point DCT of the synthesis filter, written into the history rings.
#pragma once

// first_out[m] = y[16 - m] (m = 0..16), second_out[m] = y[16 + m] (m = 0..15).
void synthesis_dct(float* first_out, float* second_out, const float* slot_values);
