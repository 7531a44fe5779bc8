// The 32-point DCT of the synthesis filter, for the 18 time slots of a
// granule (or the 12 of a Layer I frame), written into the synthesis history.
#pragma once

#include "decoder/decoder_state.hpp"

// y[k] of time slot t = sum over subbands n of x[n] cos((2n + 1) k pi / 64),
// x[n] = subband_samples[subband_sample_index(n, t)]; y[k] goes to
// history[k][SYNTH_PAST_SLOTS + t], k = 0..31, t = 0..17. Nothing else of
// `history` is touched.
void synthesis_dct(const float* subband_samples, float (*history)[SYNTH_LINE]);

// The same for time slots t = 0..11 only (a Layer I frame): history entries
// of later slots are not touched.
void synthesis_dct_12_slots(const float* subband_samples, float (*history)[SYNTH_LINE]);
