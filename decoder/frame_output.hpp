// What a taken frame yields: the stream's Info frame is recognised on the
// first frame, gapless mode trims the PCM to the encoder's audio, and the
// totals count the frame.
#pragma once

#include "decoder/mp3decoder.hpp"

// Called by the data phase once the frame's PCM is in `output` (*done bytes;
// none while walking). Moves the samples that are kept to the front of `output`,
// sets *done to their bytes and adds the frame to ctx.totals.
void account_frame(DecoderContext& ctx, unsigned char* output, int* done);

// The stretch of the audio frames' timeline (samples per channel, the Info
// frame not counted) that gapless mode outputs when the Info tag gives the
// encoder's delay and padding: behind the encoder's and the decoder's delay,
// up to the padding that exceeds the decoder's delay. Empty when `until`
// is not above `from`.
struct KeptRange {
    long long from;
    long long until;
};
KeptRange gapless_kept_range(const MP3InfoTag& tag, int samples_per_frame);
