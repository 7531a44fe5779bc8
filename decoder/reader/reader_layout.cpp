#include "decoder/reader/reader_layout.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decoder/mp3decoder.h"
#include "decoder/synthesis/pcm_output.hpp"

// Samples of the width of their type are copied in and out of blocks in the
// host's byte order, which is the output's.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "samples are copied in the host's byte order");

int64_t signed_sample(const unsigned char* at, int width) {
    uint32_t bits = 0;
    for (int i = 0; i < width; ++i) bits |= uint32_t(at[i]) << (8 * i);
    const int unused = 32 - 8 * width;
    return int64_t(int32_t(bits << unused) >> unused);
}

namespace {

// Sample frames converted at a time, in arrays of plain values that the
// compiler's loops can take in vectors.
constexpr int BLOCK_FRAMES = 256;

void put_sample(unsigned char* at, int width, int64_t value) {
    for (int i = 0; i < width; ++i) at[i] = static_cast<unsigned char>(uint64_t(value) >> (8 * i));
}

// `count` samples of `width` bytes as values of their type (24-bit samples
// widened to 32-bit values), and back.
template <typename Sample>
void load_samples(const unsigned char* at, int width, int count, Sample* values) {
    if (width == int(sizeof(Sample))) {
        std::memcpy(values, at, size_t(count) * sizeof(Sample));
        return;
    }
    for (int i = 0; i < count; ++i) values[i] = Sample(signed_sample(at + i * width, width));
}

template <typename Sample>
void store_samples(const Sample* values, int count, int width, unsigned char* at) {
    if (width == int(sizeof(Sample))) {
        std::memcpy(at, values, size_t(count) * sizeof(Sample));
        return;
    }
    for (int i = 0; i < count; ++i) put_sample(at + i * width, width, int64_t(values[i]));
}

float mean(float first, float second) { return (first + second) * 0.5f; }
int16_t mean(int16_t first, int16_t second) { return int16_t((int32_t(first) + second) >> 1); }
int32_t mean(int32_t first, int32_t second) { return int32_t((int64_t(first) + second) >> 1); }

// Pairs to one sample each by `rule`, block by block: a block's samples are
// taken before its results land on the front of them.
template <typename Sample, typename Rule>
void one_of_pairs(unsigned char* pcm, int frames, int width, Rule rule) {
    Sample pairs[2 * BLOCK_FRAMES];
    Sample one[BLOCK_FRAMES];
    for (int start = 0; start < frames; start += BLOCK_FRAMES) {
        const int count = std::min(BLOCK_FRAMES, frames - start);
        load_samples(pcm + 2 * start * width, width, 2 * count, pairs);
        for (int i = 0; i < count; ++i) one[i] = rule(pairs[2 * i], pairs[2 * i + 1]);
        store_samples(one, count, width, pcm + start * width);
    }
}

template <typename Sample>
void keep_one_channel(unsigned char* pcm, int frames, int width, int taken) {
    switch (taken) {
        case MP3_DUAL_FIRST: one_of_pairs<Sample>(pcm, frames, width, [](Sample first, Sample) { return first; }); break;
        case MP3_DUAL_SECOND: one_of_pairs<Sample>(pcm, frames, width, [](Sample, Sample second) { return second; }); break;
        default: one_of_pairs<Sample>(pcm, frames, width, [](Sample first, Sample second) { return mean(first, second); });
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

int convert_channels(unsigned char* pcm, int frames, int frame_channels, int output_channels, int sample_format,
                     int taken) {
    const int width = sample_bytes(sample_format);
    if (frame_channels == 1 && output_channels == 2) double_samples(pcm, frames, width);
    if (frame_channels == 2 && output_channels == 1) {
        if (sample_format == MP3_SAMPLES_FLOAT) keep_one_channel<float>(pcm, frames, width, taken);
        else if (sample_format == MP3_SAMPLES_S16) keep_one_channel<int16_t>(pcm, frames, width, taken);
        else keep_one_channel<int32_t>(pcm, frames, width, taken);
    }
    return frames * output_channels * width;
}
