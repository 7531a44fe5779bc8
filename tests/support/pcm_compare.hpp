// Test helper: sample-by-sample comparison of 16-bit PCM, and the samples of
// every output format.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoder/mp3decoder.h"

// Measures how far two runs of 16-bit samples differ, by largest step and by PSNR, and builds such
// samples from little-endian bytes.
struct PcmComparison {
    int max_diff = 0;
    double psnr_db = 99.0;  // 99 dB when identical
};

// Compares the first `count` samples of both.
inline PcmComparison compare_pcm(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t count) {
    PcmComparison result;
    double squared_sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const int diff = std::abs(int(a[i]) - int(b[i]));
        if (diff > result.max_diff) result.max_diff = diff;
        squared_sum += double(diff) * diff;
    }
    // Identical input keeps the preset 99 dB, which avoids dividing by zero. A difference of 1 in
    // every sample gives about 90.3 dB.
    if (count > 0 && squared_sum > 0.0) {
        result.psnr_db = 10.0 * std::log10(32767.0 * 32767.0 / (squared_sum / double(count)));
    }
    return result;
}

inline std::vector<int16_t> samples_of(const std::vector<unsigned char>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The low byte comes first: 0x34, 0x12 becomes 0x1234.
        samples[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
    }
    return samples;
}

// The largest magnitude among 16-bit samples stored as bytes.
inline int peak_of(const std::vector<unsigned char>& bytes) {
    int peak = 0;
    for (const int16_t sample : samples_of(bytes)) peak = std::max(peak, std::abs(int(sample)));
    return peak;
}

// One sample of an MP3_SAMPLES_ format at `at`, as stored: an integer of
// its width, or the float itself.
inline double stored_sample(const unsigned char* at, int sample_format) {
    const int width = sample_format == MP3_SAMPLES_S16 ? 2 : sample_format == MP3_SAMPLES_S24 ? 3 : 4;
    uint32_t bits = 0;
    for (int i = 0; i < width; ++i) bits |= uint32_t(at[i]) << (8 * i);
    switch (sample_format) {
        case MP3_SAMPLES_S16: return int16_t(uint16_t(bits));
        case MP3_SAMPLES_S24: return int32_t(bits << 8) / 256;
        case MP3_SAMPLES_S32: return int32_t(bits);
        default: {
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
    }
}

// The same at the scale of 16-bit output.
inline double sample_at_16_bit_scale(const unsigned char* at, int sample_format) {
    const double scale[] = {1.0, 1.0 / 256, 1.0 / 65536, 32768.0};
    return stored_sample(at, sample_format) * scale[sample_format];
}
