// Polyphase synthesis filter: from the hybrid filter's subband samples of a
// granule to PCM.
#pragma once

#include "decoder/decoder_state.hpp"

// Synthesises the 18 time slots of channels 0..channels-1 of
// ctx.subband_samples and writes 18 x 32 interleaved frames of `channels`
// samples of ctx's sample format at `pcm`; returns the number of clipped
// samples.
int synthesize_granule(DecoderState& ctx, int channels, unsigned char* pcm);

// The same for a Layer I frame: time slots 0..11 of ctx.subband_samples,
// 12 x 32 frames at `pcm`; the history moves on by 12 slots.
int synthesize_12_slots(DecoderState& ctx, int channels, unsigned char* pcm);
