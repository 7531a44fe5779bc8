// Dithered 16-bit output (ditherMP3).
#pragma once

#include "decoder/decoder_state.hpp"

// Starts the dither's noise sequence from its seed and clears the noise
// shaping's memory.
void start_dither(DecoderState& ctx);

// Writes the window sums of a run of `slots` time slots (as write_samples)
// as 16-bit samples with triangular dither, and with MP3_DITHER_SHAPED
// first-order noise shaping; returns the number of clipped samples.
int write_dithered_pcm(DecoderState& ctx, const float* left, const float* right, int slots, unsigned char* pcm);
