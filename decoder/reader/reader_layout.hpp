// One layout for a whole stream: a frame of another channel count than the
// output's is converted in place. A single channel goes to both; two
// channels become their mean for single-channel output, integers rounded
// down (as an arithmetic shift does), floats as (left + right) x 0.5 in
// single precision. Of a dual-channel frame, whose channels carry two
// programmes, a single-channel output may take either channel alone instead.
#pragma once

#include <cstdint>

// The integer sample of `width` bytes (2, 3 or 4) at `at`, low byte first
// whatever the host's byte order.
int64_t signed_sample(const unsigned char* at, int width);

// Converts `frames` sample frames of `frame_channels` channels in the
// MP3_SAMPLES_ format `sample_format` at `pcm` into `output_channels`
// channels; returns their bytes. `pcm` must have room for the result.
// `taken` (an MP3_DUAL_ constant) says what one channel made of two is:
// their mean, or the first or second alone.
int convert_channels(unsigned char* pcm, int frames, int frame_channels, int output_channels, int sample_format,
                     int taken);
