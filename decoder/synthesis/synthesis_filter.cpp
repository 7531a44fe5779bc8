#include "decoder/synthesis/synthesis_filter.hpp"

#include "decoder/synthesis/synthesis_dct.hpp"
#include "decoder/synthesis/synthesis_tables.hpp"

namespace {

constexpr int SLOT_SAMPLES = 32;
constexpr int STEREO_SLOT_BYTES = 4 * SLOT_SAMPLES;
constexpr int MONO_SLOT_BYTES = 2 * SLOT_SAMPLES;

void store_sample(unsigned char* out, int16_t sample) {
    const auto bits = static_cast<uint16_t>(sample);
    out[0] = static_cast<unsigned char>(bits & 0xff);
    out[1] = static_cast<unsigned char>(bits >> 8);
}

// The history rings hold, for each of the 16 ring positions k, the 17 values
// one DCT call wrote (row k, entries 0..16). Sample j of a time slot sums
// 16 products, one per ring position, of the ring's entry j and a window tap
// (sample 17 + m mirrors sample 15 - m). The sums of all samples are
// accumulated side by side, ring position after ring position, so that each
// step is one vector operation; every sum still adds its own terms in order
// of k. Products of two floats are exact in double precision.
constexpr int RING_ROW = 17;

// Samples 0..16 from one ring position: the window taps of position k for
// the samples are adjacent in a row of synth_window_by_tap.
inline void add_products(double* sums, const float* taps, const float* history, int count) {
    for (int j = 0; j < count; ++j) sums[j] += static_cast<double>(taps[j]) * history[j];
}

inline void subtract_products(double* sums, const float* taps, const float* history, int count) {
    for (int j = 0; j < count; ++j) sums[j] -= static_cast<double>(taps[j]) * history[j];
}

// Samples 0..15: ring entry j holds y[16 + j] of every second time slot and
// y[16 - j] of the others, which the standard's V vector carries negated,
// hence the alternating signs. Sample 16: every second term multiplies V[16]
// of a time slot, which is always zero (cos((2k + 1) pi / 2) = 0), so only
// the even ring positions count, all added. Samples 17..31 reuse the entries
// 15..1 of samples 15..1, all negated in V, with the window walked the other
// way: sample 17 + m takes tap 15 + q - k of row 15 - m.
void window_sums(const float* ring, int q, double* sums) {
    // Two passes over the ring keep each pass's accumulators in registers.
    double lower[17] = {};
    for (int k = 0; k < 16; k += 2) {
        const float* history = ring + RING_ROW * k;
        add_products(lower, synth_window_by_tap[16 - q + k], history, 17);
        subtract_products(lower, synth_window_by_tap[17 - q + k], history + RING_ROW, 16);
    }
    double upper[16] = {};  // upper[j]: sample 32 - j, j = 1..15
    for (int k = 0; k < 16; ++k) {
        subtract_products(upper + 1, synth_window_by_tap[15 + q - k] + 1, ring + RING_ROW * k + 1, 15);
    }
    for (int j = 0; j <= 16; ++j) sums[j] = lower[j];
    for (int m = 0; m < 15; ++m) sums[17 + m] = upper[15 - m];
}

}  // namespace

int16_t convert_sample(double sum, int* clip_count) {
    if (sum > 32767.0) {
        ++*clip_count;
        return 32767;
    }
    const auto value = static_cast<float>(sum);
    // Written so that a NaN sum is clipped too instead of reaching an
    // undefined conversion.
    if (!(value >= -32768.0f)) {
        ++*clip_count;
        return -32768;
    }
    const double rounded = value > 0.0f ? static_cast<double>(value) + 0.5 : static_cast<double>(value) - 0.5;
    return static_cast<int16_t>(rounded);
}

// Each channel keeps the DCT output of its last 16 time slots in two ring
// arrays of 16 rows of 17 values, one row per ring position r. The standard's
// V vector holds 64 values per slot, of which the window uses only a mirrored
// half, alternately the half from y[16] down to y[0] and from y[16] up to
// y[31]; the parity of r decides which ring receives which half, so that the
// window sums of a time slot read one ring only.
int synthesize_channel(DecoderContext& ctx, const float* slot_values, int channel, unsigned char* pcm_buffer,
                       int* pcm_offset) {
    const int c = channel == 0 ? 0 : 1;
    unsigned char* out = pcm_buffer + *pcm_offset + 2 * c;
    // The ring position moves once per time slot, on the channel-0 call.
    if (c == 0) ctx.synth_offset = (ctx.synth_offset + 15) & 15;
    const int r = ctx.synth_offset & 15;
    const int q = r | 1;

    float* ring0 = ctx.synth_history[c][0];
    float* ring1 = ctx.synth_history[c][1];
    const float* newest;
    if (r % 2 == 0) {
        synthesis_dct(ring0 + RING_ROW * r, ring1 + RING_ROW * q, slot_values);
        newest = ring1;
    } else {
        synthesis_dct(ring1 + RING_ROW * ((r + 1) & 15), ring0 + RING_ROW * r, slot_values);
        newest = ring0;
    }

    double sums[SLOT_SAMPLES];
    window_sums(newest, q, sums);
    int clip_count = 0;
    for (int j = 0; j < SLOT_SAMPLES; ++j) store_sample(out + 4 * j, convert_sample(sums[j], &clip_count));

    *pcm_offset += STEREO_SLOT_BYTES;
    return clip_count;
}

int synthesize_mono(DecoderContext& ctx, const float* slot_values, unsigned char* pcm_buffer, int* pcm_offset) {
    unsigned char frames[STEREO_SLOT_BYTES];
    int frames_offset = 0;
    const int clip_count = synthesize_channel(ctx, slot_values, 0, frames, &frames_offset);

    unsigned char* out = pcm_buffer + *pcm_offset;
    for (int j = 0; j < SLOT_SAMPLES; ++j) {
        out[2 * j] = frames[4 * j];
        out[2 * j + 1] = frames[4 * j + 1];
    }
    *pcm_offset += MONO_SLOT_BYTES;
    return clip_count;
}
