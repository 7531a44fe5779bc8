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

// Samples 0..15: block j of the ring holds y[16 + j] of every second time
// slot and y[16 - j] of the others, which the standard's V vector carries
// negated, hence the alternating signs. Products of two floats are exact in
// double precision.
double alternating_window_sum(const float* window, const float* history) {
    double sum = 0.0;
    for (int k = 0; k < 16; k += 2) {
        sum += static_cast<double>(window[k]) * history[k];
        sum -= static_cast<double>(window[k + 1]) * history[k + 1];
    }
    return sum;
}

// Sample 16: every second term of the standard's sum multiplies V[16] of a
// time slot, which is always zero (cos((2k + 1) pi / 2) = 0); 8 taps remain.
double middle_window_sum(const float* window, const float* history) {
    double sum = 0.0;
    for (int k = 0; k < 16; k += 2) sum += static_cast<double>(window[k]) * history[k];
    return sum;
}

// Samples 17..31 reuse the history blocks of samples 15..1, all negated in
// V: the window is walked downwards from `window_top` against the history
// walked upwards. The 16th tap reads the row's first copy of its value, 16
// entries below the second, so the 16 window entries are adjacent too.
double mirrored_window_sum(const float* window_top, const float* history) {
    double sum = 0.0;
    for (int k = 0; k < 16; ++k) sum -= static_cast<double>(window_top[-k]) * history[k];
    return sum;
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
// arrays, one slot per column r of 17 blocks of 16. The standard's V vector
// holds 64 values per slot, of which the window uses only a mirrored half,
// alternately the half from y[16] down to y[0] and from y[16] up to y[31]; the
// parity of r decides which ring receives which half, so that every window
// sum reads 16 adjacent history values.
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
        synthesis_dct(ring0 + r, ring1 + q, slot_values);
        newest = ring1;
    } else {
        synthesis_dct(ring1 + ((r + 1) & 15), ring0 + r, slot_values);
        newest = ring0;
    }

    const float* window = synth_window;
    int clip_count = 0;
    for (int j = 0; j < 16; ++j) {
        const double sum = alternating_window_sum(window + 16 - q + 32 * j, newest + 16 * j);
        store_sample(out + 4 * j, convert_sample(sum, &clip_count));
    }
    store_sample(out + 4 * 16, convert_sample(middle_window_sum(window + 528 - q, newest + 256), &clip_count));
    for (int m = 0; m < 15; ++m) {
        const int e = 496 + q - 32 * m;
        const double sum = mirrored_window_sum(window + e - 1, newest + 240 - 16 * m);
        store_sample(out + 4 * (17 + m), convert_sample(sum, &clip_count));
    }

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
