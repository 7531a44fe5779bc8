#include "decoder/reader/output_rounding.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decoder/mp3decoder.h"
#include "decoder/synthesis/pcm_output.hpp"

// Samples of the width of their type are copied out of blocks in the host's
// byte order, which is the output's.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "samples are copied in the host's byte order");

namespace {

// Samples rounded at a time, in arrays of plain values whose loop the
// compiler takes in vectors.
constexpr int BLOCK_SAMPLES = 256;

// An integer format's range as single-precision bounds of the scaled
// value: scaling by a power of two is exact, so a value is clipped exactly
// where its rounding in double precision would pass the range.
struct IntegerRange {
    float scale;          // full scale: 1.0 becomes this
    float clips_from;     // the least value that rounds above `highest` (or NaN: not below it)
    float lowest_kept;    // the least value that does not round below -highest - 1
    int32_t highest;
};

IntegerRange range_of(int sample_format) {
    switch (sample_format) {
        // 2^23 + 0.5 is no float: below -2^23 the next float is -2^23 - 1.
        case MP3_SAMPLES_S24: return {8388608.0f, 8388607.5f, -8388608.0f, 8388607};
        // Floats of 2^31 in size lie 128 apart: none is within a half of 2^31 - 1.
        case MP3_SAMPLES_S32: return {2147483648.0f, 2147483648.0f, -2147483648.0f, INT32_MAX};
        // The float just above -32768.5, which rounds to -32769.
        default: return {32768.0f, 32767.5f, -32768.49609375f, 32767};
    }
}

// Half away from zero, exactly: the fraction a value has beyond its
// truncation is exact in floating point, and at least a half in size moves
// it one unit away from zero. Clipped values are truncated from 0, so that
// no conversion leaves the integers' range, then set to their limit.
int round_block(const float* in, int count, float factor, const IntegerRange& range, int32_t* out) {
    int clipped = 0;
    for (int i = 0; i < count; ++i) {
        const float value = in[i] * factor;
        const bool above = !(value < range.clips_from);
        const bool below = value < range.lowest_kept;
        const bool clips = above | below;
        const float kept = clips ? 0.0f : value;
        const int32_t whole = static_cast<int32_t>(kept);
        const float fraction = kept - static_cast<float>(whole);
        int32_t rounded = whole + int32_t(fraction >= 0.5f) - int32_t(fraction <= -0.5f);
        rounded = below ? -range.highest - 1 : rounded;
        out[i] = above ? range.highest : rounded;
        clipped += int(clips);
    }
    return clipped;
}

void store_block(const int32_t* words, int count, int sample_format, unsigned char* out) {
    if (sample_format == MP3_SAMPLES_S32) {
        std::memcpy(out, words, size_t(count) * sizeof(int32_t));
    } else if (sample_format == MP3_SAMPLES_S16) {
        int16_t samples[BLOCK_SAMPLES];
        for (int i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(words[i]);
        std::memcpy(out, samples, size_t(count) * sizeof(int16_t));
    } else {
        for (int i = 0; i < count; ++i) {
            const uint32_t bits = static_cast<uint32_t>(words[i]);
            for (int b = 0; b < 3; ++b) out[3 * i + b] = static_cast<unsigned char>(bits >> (8 * b));
        }
    }
}

void scale_floats(const float* in, size_t count, float gain, unsigned char* out) {
    if (gain == 1.0f) {
        std::memcpy(out, in, count * sizeof(float));
        return;
    }
    float block[BLOCK_SAMPLES];
    for (size_t start = 0; start < count; start += BLOCK_SAMPLES) {
        const int taken = int(std::min<size_t>(BLOCK_SAMPLES, count - start));
        for (int i = 0; i < taken; ++i) block[i] = in[start + size_t(i)] * gain;
        std::memcpy(out + start * sizeof(float), block, size_t(taken) * sizeof(float));
    }
}

}  // namespace

long long round_samples(const float* in, size_t count, int sample_format, float gain, unsigned char* out) {
    if (sample_format == MP3_SAMPLES_FLOAT) {
        scale_floats(in, count, gain, out);
        return 0;
    }
    const IntegerRange range = range_of(sample_format);
    const float factor = gain * range.scale;
    const size_t width = size_t(sample_bytes(sample_format));
    long long clipped = 0;
    int32_t words[BLOCK_SAMPLES];
    for (size_t start = 0; start < count; start += BLOCK_SAMPLES) {
        const int taken = int(std::min<size_t>(BLOCK_SAMPLES, count - start));
        clipped += round_block(in + start, taken, factor, range, words);
        store_block(words, taken, sample_format, out + start * width);
    }
    return clipped;
}
