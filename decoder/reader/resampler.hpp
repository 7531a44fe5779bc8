// The change of sampling frequency, by libsoxr where the build has it: one
// resampler per run of frames at one frequency, interleaved float samples
// in and out. libsoxr is loaded when first asked for (resampling_available
// or the first resampler), not at the process's start.
#pragma once

#include <vector>

struct Resampler;

// False in a build without libsoxr, or where the library cannot be loaded:
// every frame is output at its own frequency. The first call loads it.
bool resampling_available();

// A resampler from `in_rate` to `out_rate` Hz of `channels` channels at an
// MP3_RESAMPLE_ quality; null without memory or libsoxr.
Resampler* create_resampler(int in_rate, int out_rate, int channels, int quality);

// Takes `frames` sample frames of `in` and appends to `out` what they give.
// With a null `in`, the run has ended: appends at most `frames` frames of
// the filter's tail. False on the resampler's failure; std::bad_alloc when
// `out` cannot grow.
bool resample(Resampler* resampler, const float* in, long long frames, std::vector<float>& out);

void free_resampler(Resampler* resampler);
