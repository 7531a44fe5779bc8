// The loudness meter, libebur128 where the build has it: integrated
// loudness, loudness range and true peak of interleaved samples.
#pragma once

#include <cstddef>

#include "decoder/mp3decoder.h"

struct LoudnessMeter;

// False in a build without libebur128: loudnessMP3 then fails.
bool loudness_available();

// A meter of `channels` channels at `rate` Hz; null without memory or libebur128.
LoudnessMeter* create_loudness_meter(int rate, int channels);

// Takes `frames` sample frames of `samples` (1.0: full scale). False on the meter's failure.
bool measure_frames(LoudnessMeter* meter, const double* samples, size_t frames);

// The figures of everything measured (samples left to the caller). False on the meter's failure.
bool loudness_figures(LoudnessMeter* meter, MP3Loudness& figures);

void free_loudness_meter(LoudnessMeter* meter);
