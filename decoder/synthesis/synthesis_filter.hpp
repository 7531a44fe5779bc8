// Polyphase synthesis filter and 16-bit PCM output.
#pragma once

#include <cstdint>

#include "decoder/mp3decoder.hpp"

// One channel of one time slot into interleaved stereo frames; advances
// *pcm_offset by 128 bytes and returns the number of clipped samples.
int synthesize_channel(DecoderContext& ctx, const float* slot_values, int channel, unsigned char* pcm_buffer,
                       int* pcm_offset);

// One time slot of channel 0 as 32 consecutive samples; advances by 64 bytes.
int synthesize_mono(DecoderContext& ctx, const float* slot_values, unsigned char* pcm_buffer, int* pcm_offset);

// Rounds a window sum half away from zero to a 16-bit sample. Sums above
// 32767 (tested in double precision) and below -32768 (tested after rounding
// to single precision) are clipped and counted in *clip_count.
int16_t convert_sample(double sum, int* clip_count);
