// Test helper: sample-by-sample comparison of 16-bit PCM.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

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
