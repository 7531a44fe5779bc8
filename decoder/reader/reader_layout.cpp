#include "decoder/reader/reader_layout.hpp"

#include <cstdint>
#include <cstring>

#include "decoder/mp3decoder.h"
#include "decoder/synthesis/pcm_output.hpp"

int64_t signed_sample(const unsigned char* at, int width) {
    uint32_t bits = 0;
    for (int i = 0; i < width; ++i) bits |= uint32_t(at[i]) << (8 * i);
    const int unused = 32 - 8 * width;
    return int64_t(int32_t(bits << unused) >> unused);
}

namespace {

void put_sample(unsigned char* at, int width, int64_t value) {
    for (int i = 0; i < width; ++i) at[i] = static_cast<unsigned char>(uint64_t(value) >> (8 * i));
}

float float_sample(const unsigned char* at) {
    const uint32_t bits = uint32_t(signed_sample(at, 4));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void put_float(unsigned char* at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put_sample(at, 4, int64_t(bits));
}

void average_pairs(unsigned char* pcm, int frames, int sample_format) {
    const int width = sample_bytes(sample_format);
    for (int i = 0; i < frames; ++i) {
        const unsigned char* left = pcm + 2 * i * width;
        const unsigned char* right = left + width;
        unsigned char* mean = pcm + i * width;
        if (sample_format == MP3_SAMPLES_FLOAT) {
            put_float(mean, (float_sample(left) + float_sample(right)) * 0.5f);
        } else {
            put_sample(mean, width, (signed_sample(left, width) + signed_sample(right, width)) >> 1);
        }
    }
}

// From the last sample back, so that each is taken before the copies of
// the ones in front of it land on it.
void double_samples(unsigned char* pcm, int frames, int width) {
    for (int i = frames; i-- > 0;) {
        unsigned char sample[4];
        std::memcpy(sample, pcm + i * width, size_t(width));
        std::memcpy(pcm + 2 * i * width, sample, size_t(width));
        std::memcpy(pcm + (2 * i + 1) * width, sample, size_t(width));
    }
}

}  // namespace

int convert_channels(unsigned char* pcm, int frames, int frame_channels, int output_channels, int sample_format) {
    const int width = sample_bytes(sample_format);
    if (frame_channels == 1 && output_channels == 2) double_samples(pcm, frames, width);
    if (frame_channels == 2 && output_channels == 1) average_pairs(pcm, frames, sample_format);
    return frames * output_channels * width;
}
