// Triangular (TPDF) dither: the sum of two independent uniform values of
// one unit's width has a triangular density over +-1 unit, the least noise
// that makes the rounding error's mean and power independent of the signal.
// Noise shaping feeds each channel's total error (dither and rounding) back
// through H(z) = 1 - z^-1, so the error reaching the output is its first
// difference: less of it at low frequencies, more towards half the sampling
// frequency. The samples go through in time order, one channel after the
// other, so the result does not depend on the vector target.
#include "decoder/synthesis/dither.hpp"

#include <cstdint>

#include "decoder/synthesis/sample_rounding.hpp"

namespace {

// xorshift32 (Marsaglia): period 2^32 - 1, never 0 once started from a
// value other than 0.
uint32_t next_noise(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A uniform value in [0, 1) from the top 24 bits, exactly representable.
float uniform(uint32_t& state) { return float(next_noise(state) >> 8) * (1.0f / 16777216.0f); }

float triangular_noise(uint32_t& state) { return uniform(state) - uniform(state); }

// One channel of a run: sums[slots j + t] to every `step`-th sample at `pcm`.
int dither_channel(DecoderState& ctx, int channel, const float* sums, int slots, int step, unsigned char* pcm) {
    const bool shaped = ctx.dither.kind == MP3_DITHER_SHAPED;
    float& error = ctx.dither_error[channel];
    int clips = 0;
    for (int t = 0; t < slots; ++t) {
        for (int j = 0; j < 32; ++j) {
            const float wanted = shaped ? sums[slots * j + t] - error : sums[slots * j + t];
            const float dithered = wanted + triangular_noise(ctx.dither_noise);
            bool clipped;
            const int sample = round_to_16_bits(dithered, clipped);
            clips += clipped ? 1 : 0;
            // A clipped sample's error is not the shaping's to carry: fed
            // back, it would push the next samples further out.
            error = clipped ? 0.0f : float(sample) - wanted;
            put_16_bit_sample(pcm + 2 * step * (32 * t + j), sample);
        }
    }
    return clips;
}

}  // namespace

void start_dither(DecoderState& ctx) {
    ctx.dither_noise = ctx.dither.seed ^ 0x9E3779B9u;
    if (ctx.dither_noise == 0) ctx.dither_noise = 0x9E3779B9u;
    ctx.dither_error[0] = 0.0f;
    ctx.dither_error[1] = 0.0f;
}

int write_dithered_pcm(DecoderState& ctx, const float* left, const float* right, int slots, unsigned char* pcm) {
    if (right == nullptr) return dither_channel(ctx, 0, left, slots, 1, pcm);
    return dither_channel(ctx, 0, left, slots, 2, pcm) + dither_channel(ctx, 1, right, slots, 2, pcm + 2);
}
