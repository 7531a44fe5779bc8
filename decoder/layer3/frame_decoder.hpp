// Layer III frame decoding: from a frame's main data to PCM.
#pragma once

#include "decoder/decoder_state.hpp"

// Decodes the current frame into `pcm_buffer` from *pcm_offset on; returns
// the number of clipped samples.
int decode_layer3_frame(DecoderState& ctx, unsigned char* pcm_buffer, int* pcm_offset);

// Stands in for the granules of the current frame from `first_granule` on
// that could not be decoded, in the format of the current frame header:
// each is decoded as if its spectrum were zero, so the previous granule's
// overlap fades out through the synthesis instead of breaking off. Writes
// from *pcm_offset on and advances it.
void conceal_layer3_granules(DecoderState& ctx, int first_granule, unsigned char* pcm_buffer, int* pcm_offset);
