#include "decoder/synthesis/synthesis_filter.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tests/synthesis/standard_window.hpp"

namespace {

constexpr double PI = 3.141592653589793;

// The synthesis subband filter of ISO/IEC 11172-3 as the standard writes it,
// in double precision: shift V by 64, matrix the new slot into V[0..63],
// build U from alternate halves of V, window with D and sum 16 terms.
struct StandardSynthesis {
    std::vector<double> v = std::vector<double>(1024, 0.0);

    // Returns the 32 output samples of the time slot in units of 2^-15.
    std::array<double, 32> run(const float* slot_values) {
        for (int i = 1023; i >= 64; --i) v[i] = v[i - 64];
        for (int i = 0; i < 64; ++i) {
            double sum = 0.0;
            for (int k = 0; k < 32; ++k) sum += std::cos((16 + i) * (2 * k + 1) * PI / 64.0) * slot_values[k];
            v[i] = sum;
        }
        double u[512];
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 32; ++j) {
                u[64 * i + j] = v[128 * i + j];
                u[64 * i + 32 + j] = v[128 * i + 96 + j];
            }
        }
        std::array<double, 32> samples{};
        for (int j = 0; j < 32; ++j) {
            double sum = 0.0;
            for (int i = 0; i < 16; ++i) sum += u[j + 32 * i] * standard_window_coefficient(j + 32 * i);
            samples[j] = 32768.0 * sum;
        }
        return samples;
    }
};

std::unique_ptr<DecoderContext> fresh_context() {
    auto ctx = std::make_unique<DecoderContext>();
    *ctx = {};
    ctx->synth_offset = 1;
    return ctx;
}

int read_sample(const std::vector<unsigned char>& buffer, int byte_position) {
    return static_cast<int16_t>(buffer[byte_position] | (buffer[byte_position + 1] << 8));
}

// Subband samples of one time slot, uniform in [-amplitude, amplitude].
std::vector<float> random_slot(std::mt19937& rng, float amplitude) {
    std::uniform_real_distribution<float> value(-amplitude, amplitude);
    std::vector<float> slot(32);
    for (float& x : slot) x = value(rng);
    return slot;
}

constexpr int SLOTS = 400;

TEST(SynthesisFilter, StereoMatchesStandardFilter) {
    auto ctx = fresh_context();
    StandardSynthesis reference[2];
    std::mt19937 rng(11172);
    std::vector<unsigned char> pcm(SLOTS * 128);
    int position = 0;
    double largest = 0.0;
    for (int slot = 0; slot < SLOTS; ++slot) {
        // Alternate quiet and loud stretches, and a different level per channel.
        const float amplitude = (slot / 50) % 2 == 0 ? 0.06f : 0.005f;
        const std::vector<float> left = random_slot(rng, amplitude);
        const std::vector<float> right = random_slot(rng, amplitude * 0.7f);
        const std::array<double, 32> expected[2] = {reference[0].run(left.data()), reference[1].run(right.data())};

        int left_position = position;
        EXPECT_EQ(synthesize_channel(*ctx, left.data(), 0, pcm.data(), &left_position), 0);
        EXPECT_EQ(ctx->synth_offset, ((1 - (slot + 1)) % 16 + 16) % 16);
        EXPECT_EQ(synthesize_channel(*ctx, right.data(), 1, pcm.data(), &position), 0);
        EXPECT_EQ(ctx->synth_offset, ((1 - (slot + 1)) % 16 + 16) % 16);
        EXPECT_EQ(left_position, 128 * (slot + 1));
        ASSERT_EQ(position, 128 * (slot + 1));

        for (int c = 0; c < 2; ++c) {
            for (int j = 0; j < 32; ++j) {
                const double sum = expected[c][j];
                largest = std::fmax(largest, std::fabs(sum));
                ASSERT_LT(std::fabs(sum), 32767.0) << "the test signal must not clip";
                EXPECT_NEAR(read_sample(pcm, 128 * slot + 4 * j + 2 * c), sum, 1.0)
                    << "slot " << slot << ", channel " << c << ", sample " << j;
            }
        }
    }
    EXPECT_GT(largest, 16384.0) << "the test signal should use most of the 16-bit range";
}

TEST(SynthesisFilter, MonoMatchesStandardFilterAndLeavesChannel1Alone) {
    auto ctx = fresh_context();
    for (float& value : ctx->synth_history[1][0]) value = 7.0f;
    for (float& value : ctx->synth_history[1][1]) value = 7.0f;
    StandardSynthesis reference;
    std::mt19937 rng(13818);
    std::vector<unsigned char> pcm(SLOTS * 64);
    int position = 0;
    for (int slot = 0; slot < SLOTS; ++slot) {
        const std::vector<float> values = random_slot(rng, 0.06f);
        const std::array<double, 32> expected = reference.run(values.data());
        EXPECT_EQ(synthesize_mono(*ctx, values.data(), pcm.data(), &position), 0);
        ASSERT_EQ(position, 64 * (slot + 1));
        EXPECT_EQ(ctx->synth_offset, ((1 - (slot + 1)) % 16 + 16) % 16);
        for (int j = 0; j < 32; ++j) {
            EXPECT_NEAR(read_sample(pcm, 64 * slot + 2 * j), expected[j], 1.0) << "slot " << slot << ", sample " << j;
        }
    }
    for (float value : ctx->synth_history[1][0]) ASSERT_EQ(value, 7.0f);
    for (float value : ctx->synth_history[1][1]) ASSERT_EQ(value, 7.0f);
}

// Overdriven slots: every sum beyond the 16-bit range becomes the nearest
// limit and is counted once.
TEST(SynthesisFilter, ClipsAndCountsOverdrivenSamples) {
    auto ctx = fresh_context();
    StandardSynthesis reference;
    std::mt19937 rng(3);
    std::vector<unsigned char> pcm(64);
    int total_clips = 0;
    for (int slot = 0; slot < 100; ++slot) {
        const std::vector<float> values = random_slot(rng, 0.15f);
        const std::array<double, 32> expected = reference.run(values.data());
        int position = 0;
        int expected_clips = 0;
        for (double sum : expected) {
            ASSERT_GT(std::fabs(std::fabs(sum) - 32767.5), 1.0) << "ambiguous test value";
            if (sum > 32767.5 || sum < -32768.5) ++expected_clips;
        }
        EXPECT_EQ(synthesize_mono(*ctx, values.data(), pcm.data(), &position), expected_clips) << "slot " << slot;
        for (int j = 0; j < 32; ++j) {
            const double limited = std::fmax(-32768.0, std::fmin(32767.0, expected[j]));
            EXPECT_NEAR(read_sample(pcm, 2 * j), limited, 1.0) << "slot " << slot << ", sample " << j;
        }
        total_clips += expected_clips;
    }
    EXPECT_GT(total_clips, 100);
}

TEST(SynthesisFilter, ConvertSampleRoundsHalfAwayFromZeroAndClips) {
    struct Case {
        double sum;
        int sample;
        int clipped;
    };
    const Case cases[] = {
        {32767.0, 32767, 0},   {32767.2, 32767, 1}, {40000.0, 32767, 1}, {-32768.0, -32768, 0},
        {-32768.2, -32768, 1}, {-1e9, -32768, 1},   {2.5, 3, 0},         {-2.5, -3, 0},
        {0.4, 0, 0},           {-0.4, 0, 0},        {0.5, 1, 0},         {-0.5, -1, 0},
        {32766.5, 32767, 0},   {-32767.5, -32768, 0}, {0.0, 0, 0},
        // The upper limit is tested on the double sum, the lower one after
        // rounding to single precision, where both sums become a limit.
        {32767.0001, 32767, 1}, {-32768.0001, -32768, 0},
        // Rounding uses the single-precision value of the sum: 0.499999995 rounds to 0.5f,
        // while 0.49999997 stays below it.
        {0.499999995, 1, 0},    {0.49999997, 0, 0},
    };
    for (const Case& c : cases) {
        int clip_count = 5;
        EXPECT_EQ(convert_sample(c.sum, &clip_count), c.sample) << "sum " << c.sum;
        EXPECT_EQ(clip_count, 5 + c.clipped) << "sum " << c.sum;
    }
}

// One stereo time slot fills exactly 128 bytes from the current position,
// one mono slot exactly 64; zero slots on a fresh filter give silence.
TEST(SynthesisFilter, EntryPointsWriteOnlyTheirSlotAndAdvanceThePosition) {
    const std::vector<float> zero(32, 0.0f);
    const int start = 100;
    struct Case {
        const char* name;
        bool stereo;
        int slot_bytes;
    };
    for (const Case& c : {Case{"stereo", true, 128}, Case{"mono", false, 64}}) {
        SCOPED_TRACE(c.name);
        auto ctx = fresh_context();
        std::vector<unsigned char> pcm(400, 0xaa);
        int position = start;
        int clips = 0;
        if (c.stereo) {
            int left_position = position;
            clips += synthesize_channel(*ctx, zero.data(), 0, pcm.data(), &left_position);
            clips += synthesize_channel(*ctx, zero.data(), 1, pcm.data(), &position);
            EXPECT_EQ(left_position, start + 128);
        } else {
            clips += synthesize_mono(*ctx, zero.data(), pcm.data(), &position);
        }
        EXPECT_EQ(clips, 0);
        EXPECT_EQ(position, start + c.slot_bytes);
        for (int i = 0; i < static_cast<int>(pcm.size()); ++i) {
            const bool inside = i >= start && i < start + c.slot_bytes;
            EXPECT_EQ(pcm[i], inside ? 0x00 : 0xaa) << "byte " << i;
        }
    }
}

}  // namespace
