// 16-bit PCM output of the synthesis filter's window sums.
#pragma once

// Rounds the window sums of a granule (left[18 j + t] is sample j of time
// slot t, in 16-bit units) half away from zero to 16-bit samples and writes
// them in time order, little-endian, interleaved with `right` when it is not
// null: 18 x 32 frames of one or two samples at `pcm`. A sum above 32767 or
// below -32768 (or not a number) becomes the nearest limit (-32768 for a
// NaN) and is counted; returns the count.
int write_pcm(const float* left, const float* right, unsigned char* pcm);

// The same for the 12 time slots of a Layer I frame: left[12 j + t] is
// sample j of time slot t; 12 x 32 frames at `pcm`.
int write_pcm_12_slots(const float* left, const float* right, unsigned char* pcm);
