// The rounding of one window sum to a sample, shared by the PCM output and
// the dither: the rule that the vector kernels apply to many sums at once.
#pragma once

#include <cstdint>

// A format of 32-bit words: the sums scaled, and for integers rounded half
// away from zero and clipped to -highest - 1 .. highest.
struct WordFormat {
    float scale;          // from 16-bit units to the format's
    bool integer;         // rounded and clipped; else float samples, as scaled
    float clips_at;       // the least scaled value that is clipped to `highest`
    float lowest;         // the least scaled value that is not clipped
    int32_t highest;
};

// One sum as a 16-bit sample by the rule of write_pcm, for the writers that
// take one sample at a time: half away from zero, exactly, from the doubled
// value truncated (doubling is exact; adding 0.5 in single precision would
// round 0.49999997 up), clipped to the 16-bit range (a NaN to -32768).
inline int round_to_16_bits(float value, bool& clipped) {
    const bool above = value > 32767.0f;
    const bool below = !(value >= -32768.0f);
    clipped = above || below;
    if (clipped) return above ? 32767 : -32768;
    const int doubled = static_cast<int>(value + value);
    return doubled >= 0 ? (doubled + 1) / 2 : -((1 - doubled) / 2);
}

// One scaled value as a word of an integer format by the same rule: the
// fraction beyond the truncation is exact in floating point, and at least a
// half in size moves the value one unit away from zero.
inline int32_t round_to_word(float value, const WordFormat& format, bool& clipped) {
    const bool above = value >= format.clips_at;
    const bool below = !(value >= format.lowest);
    clipped = above || below;
    if (clipped) return above ? format.highest : -format.highest - 1;
    const int32_t whole = static_cast<int32_t>(value);
    const float fraction = value - static_cast<float>(whole);
    return whole + (fraction >= 0.5f ? 1 : 0) - (fraction <= -0.5f ? 1 : 0);
}

// A 16-bit sample at `at`, little-endian.
inline void put_16_bit_sample(unsigned char* at, int sample) {
    at[0] = static_cast<unsigned char>(sample);
    at[1] = static_cast<unsigned char>(sample >> 8);
}
