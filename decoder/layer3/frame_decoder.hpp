// Layer III frame decoding: from a frame's main data to PCM.
#pragma once

#include "decoder/mp3decoder.hpp"

// Decodes the current frame into `pcm_buffer` from *pcm_offset on; returns
// the number of clipped samples.
int decode_layer3_frame(DecoderContext& ctx, unsigned char* pcm_buffer, int* pcm_offset);
