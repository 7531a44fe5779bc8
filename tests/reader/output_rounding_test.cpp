// The reader's rounding of float samples, against the rule written out in
// double precision: the value times full scale rounded half away from zero,
// clipped to the range (a NaN to its highest value) and counted; floats
// times the gain. Values at every edge of each range, and many at random.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "decoder/mp3decoder.h"
#include "decoder/reader/output_rounding.hpp"

namespace {

struct Format {
    int sample_format;
    int width;
    double scale;
};

const Format INTEGER_FORMATS[] = {
    {MP3_SAMPLES_S16, 2, 32768.0}, {MP3_SAMPLES_S24, 3, 8388608.0}, {MP3_SAMPLES_S32, 4, 2147483648.0}};

int64_t by_the_rule(float value, double scale, long long& clipped) {
    const double rounded = std::round(double(value) * scale);
    if (!(rounded <= scale - 1)) {
        ++clipped;
        return int64_t(scale - 1);
    }
    if (rounded < -scale) {
        ++clipped;
        return int64_t(-scale);
    }
    return int64_t(rounded);
}

int64_t stored(const std::vector<unsigned char>& out, size_t index, int width) {
    uint32_t bits = 0;
    for (int b = 0; b < width; ++b) bits |= uint32_t(out[index * size_t(width) + size_t(b)]) << (8 * b);
    const int unused = 32 - 8 * width;
    return int64_t(int32_t(bits << unused) >> unused);
}

// Values at full scale s: the halves around each limit, the floats next to
// them, and what no sample should be.
std::vector<float> edge_values(double scale) {
    std::vector<float> values = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::denorm_min(), 1.0f, -1.0f, 2.0f, -2.0f};
    for (const double units : {0.5, 1.5, 2.5, 0.49999997, scale - 1.5, scale - 1, scale - 0.5, scale, scale + 0.5,
                               scale + 1}) {
        for (const double sign : {1.0, -1.0}) {
            const float value = float(sign * units / scale);
            values.insert(values.end(), {value, std::nextafter(value, 0.0f), std::nextafter(value, 4.0f * value)});
        }
    }
    return values;
}

TEST(OutputRounding, IntegersFollowTheRuleAtEveryEdge) {
    std::mt19937 random(29);
    std::uniform_real_distribution<float> near_full_scale(-1.01f, 1.01f);
    for (const Format& format : INTEGER_FORMATS) {
        SCOPED_TRACE(format.width);
        std::vector<float> values = edge_values(format.scale);
        // More than one block of the rounding, so that blocks follow one another.
        for (int i = 0; i < 3000; ++i) values.push_back(near_full_scale(random));
        std::vector<unsigned char> out(values.size() * size_t(format.width));
        const long long clipped = round_samples(values.data(), values.size(), format.sample_format, 1.0f, out.data());
        long long expected_clips = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(stored(out, i, format.width), by_the_rule(values[i], format.scale, expected_clips))
                << "value " << values[i] << " (" << i << ")";
        }
        EXPECT_EQ(clipped, expected_clips);
        EXPECT_GT(expected_clips, 20);
    }
}

// A gain multiplies before the rounding, in single precision: (value x
// gain) at full scale, rounded and clipped by the same rule.
TEST(OutputRounding, AGainScalesBeforeTheRounding) {
    const std::vector<float> values = {0.25f, -0.3f, 0.6f, -0.6f, 1.0e-5f, 0.499f};
    for (const float gain : {0.5f, 2.0f, 1.7f}) {
        std::vector<unsigned char> out(values.size() * 2);
        const long long clipped = round_samples(values.data(), values.size(), MP3_SAMPLES_S16, gain, out.data());
        long long expected_clips = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(stored(out, i, 2), by_the_rule(values[i] * gain, 32768.0, expected_clips)) << gain;
        }
        EXPECT_EQ(clipped, expected_clips);
        std::vector<float> floats(values.size());
        EXPECT_EQ(round_samples(values.data(), values.size(), MP3_SAMPLES_FLOAT, gain,
                                reinterpret_cast<unsigned char*>(floats.data())),
                  0);
        for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(floats[i], values[i] * gain);
    }
}

TEST(OutputRounding, FloatsPassUnchangedWithoutGain) {
    const std::vector<float> values = {1.5f, -7.25f, std::numeric_limits<float>::infinity(), 0.1f};
    std::vector<unsigned char> out(values.size() * 4);
    EXPECT_EQ(round_samples(values.data(), values.size(), MP3_SAMPLES_FLOAT, 1.0f, out.data()), 0);
    EXPECT_EQ(std::memcmp(out.data(), values.data(), out.size()), 0);
}

}  // namespace
