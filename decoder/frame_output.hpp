// What a taken frame yields: the stream's Info frame is recognised on the
// first frame, gapless mode trims the PCM to the encoder's audio, and the
// totals count the frame.
#pragma once

#include "decoder/mp3decoder.hpp"

// Called by the data phase once the frame's PCM is in `output` (*done bytes;
// none while walking). Moves the samples that are kept to the front of `output`,
// sets *done to their bytes and adds the frame to ctx.totals.
void account_frame(DecoderContext& ctx, unsigned char* output, int* done);
