// The reader's float samples (resampled, or of a mix the reader made) in the
// output's format: integers scaled to full scale (32768, 2^23 or 2^31 for
// 1.0) times a gain, rounded half away from zero and clipped to the
// format's range, a NaN to its highest value; floats times the gain.
#pragma once

#include <cstddef>

// Writes `count` samples of `in` times `gain` (1.0: none) in the
// MP3_SAMPLES_ format `sample_format`, low byte first, at `out`; returns
// how many were clipped.
long long round_samples(const float* in, size_t count, int sample_format, float gain, unsigned char* out);
