// PCM output of the synthesis filter's window sums, in the context's sample
// format.
#pragma once


#include "decoder/decoder_state.hpp"

// Bytes of one sample of an MP3_SAMPLES_ format.
int sample_bytes(int sample_format);

// Writes the window sums of a run of `slots` time slots, 18 of a granule or
// 12 of a Layer I frame (left[slots j + t] is sample j of time slot t, in
// 16-bit units), in ctx's sample format and in time order, interleaved with
// `right` when it is not null: slots x 32 frames of one or two samples at
// `pcm`. Returns the number of samples clipped to the format's range.
int write_samples(DecoderState& ctx, const float* left, const float* right, int slots, unsigned char* pcm);

// 16-bit output without dither: rounds the sums half away from zero and
// writes them little-endian. A sum above 32767 or below -32768 (or not a
// number) becomes the nearest limit (-32768 for a NaN) and is counted;
// returns the count.
int write_pcm(const float* left, const float* right, unsigned char* pcm);

// The same for the 12 time slots of a Layer I frame: left[12 j + t] is
// sample j of time slot t; 12 x 32 frames at `pcm`.
int write_pcm_12_slots(const float* left, const float* right, unsigned char* pcm);
