// The output stage in every sample format: each format carries the same
// window sum, scaled by a power of two, rounded and clipped for integers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "decoder/synthesis/pcm_output.hpp"
#include "tests/support/every_vector_target.hpp"
#include "tests/support/pcm_compare.hpp"

namespace {

struct FormatLayout {
    int format;
    const char* name;
    int bytes;
};

const FormatLayout FORMATS[] = {
    {MP3_SAMPLES_S16, "16-bit", 2},
    {MP3_SAMPLES_S24, "24-bit", 3},
    {MP3_SAMPLES_S32, "32-bit", 4},
    {MP3_SAMPLES_FLOAT, "float", 4},
};

std::unique_ptr<DecoderState> context_with(int format) {
    auto ctx = std::make_unique<DecoderState>();
    *ctx = {};
    ctx->sample_format = format;
    return ctx;
}

// What each format makes of one sum (in 16-bit units), and whether it clips.
struct SumCase {
    float sum;
    double s24;       // the 24-bit sample
    double s32;       // the 32-bit sample
    bool clips_24;
    bool clips_32;
};

const float NAN_SUM = std::numeric_limits<float>::quiet_NaN();

// 2^-9 and 2^-17 are half a unit of 24 and 32 bits. 32767.998f, the
// largest float below 32768 (32768 - 2^-9), lies above the largest 24-bit
// sample but not the largest 32-bit one; 32768 clips both.
const SumCase SUM_CASES[] = {
    {0.0f, 0, 0, false, false},
    {1.0f, 256, 65536, false, false},
    {-1.0f, -256, -65536, false, false},
    {0.5f / 256, 1, 128, false, false},
    {-0.5f / 256, -1, -128, false, false},
    {0.49f / 256, 0, 125, false, false},
    {0.5f / 65536, 0, 1, false, false},
    {-0.5f / 65536, 0, -1, false, false},
    {1234.5678f, std::round(1234.5678f * 256.0), std::round(double(1234.5678f) * 65536.0), false, false},
    {32767.0f, 8388352, 2147418112, false, false},
    {32767.998f, 8388607, 2147483520, true, false},
    {32768.0f, 8388607, 2147483647, true, true},
    {-32768.0f, -8388608, -2147483648.0, false, false},
    {-32768.004f, -8388608, -2147483648.0, true, true},
    {1e9f, 8388607, 2147483647, true, true},
    {NAN_SUM, -8388608, -2147483648.0, true, true},
};

// Case i goes to sample j = i % 32 of slot t = i / 32 of the channel i
// picks; every other sum is 0. Float samples are the sum / 32768 exactly,
// beyond full scale too.
TEST(SampleFormats, ScaleRoundAndClipEachSum) {
    on_every_vector_target([&] {
        for (const FormatLayout& layout : FORMATS) {
            if (layout.format == MP3_SAMPLES_S16) continue;  // the 16-bit cases are write_pcm's
            for (int slots : {18, 12}) {
                for (int channels = 1; channels <= 2; ++channels) {
                    SCOPED_TRACE(std::string(layout.name) + ", " + std::to_string(slots) + " slots, " +
                                 std::to_string(channels) + " channels");
                    auto ctx = context_with(layout.format);
                    std::vector<float> sums[2] = {std::vector<float>(576, 0.0f), std::vector<float>(576, 0.0f)};
                    int expected_clips = 0;
                    for (size_t i = 0; i < std::size(SUM_CASES); ++i) {
                        const int j = int(5 * i) % 32, t = int(i) % slots;
                        sums[channels == 2 ? i % 2 : 0][size_t(slots * j + t)] = SUM_CASES[i].sum;
                        if (layout.format == MP3_SAMPLES_S24) expected_clips += SUM_CASES[i].clips_24;
                        if (layout.format == MP3_SAMPLES_S32) expected_clips += SUM_CASES[i].clips_32;
                    }
                    const size_t bytes = size_t(slots * 32 * channels * layout.bytes);
                    std::vector<unsigned char> pcm(bytes + 8, 0xaa);
                    const int clips = write_samples(*ctx, sums[0].data(), channels == 2 ? sums[1].data() : nullptr, slots,
                                                    pcm.data());
                    EXPECT_EQ(clips, expected_clips);
                    for (size_t i = 0; i < std::size(SUM_CASES); ++i) {
                        const SumCase& c = SUM_CASES[i];
                        const int j = int(5 * i) % 32, t = int(i) % slots;
                        const size_t sample = size_t(channels * (32 * t + j) + (channels == 2 ? int(i % 2) : 0));
                        const double value = stored_sample(pcm.data() + sample * size_t(layout.bytes), layout.format);
                        if (layout.format == MP3_SAMPLES_FLOAT) {
                            if (std::isnan(c.sum)) {
                                EXPECT_TRUE(std::isnan(value));
                            } else {
                                EXPECT_EQ(value, double(c.sum) / 32768.0) << "sum " << c.sum;
                            }
                        } else {
                            EXPECT_EQ(value, layout.format == MP3_SAMPLES_S24 ? c.s24 : c.s32) << "sum " << c.sum;
                        }
                    }
                    for (size_t i = bytes; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], 0xaa) << "byte " << i;
                }
            }
        }
    });
}

// Sum j, t of channel c is 100 j + t + 5000 c: every format goes out slot by
// slot, sample by sample, channel 0 first, low byte first.
TEST(SampleFormats, WriteTimeOrderInterleaved) {
    on_every_vector_target([&] {
        for (const FormatLayout& layout : FORMATS) {
            for (int slots : {18, 12}) {
                std::vector<float> sums[2] = {std::vector<float>(576), std::vector<float>(576)};
                for (int c = 0; c < 2; ++c) {
                    for (int j = 0; j < 32; ++j) {
                        for (int t = 0; t < slots; ++t) {
                            sums[c][size_t(slots * j + t)] = float(100 * j + t + 5000 * c) * (j % 2 ? -1.0f : 1.0f);
                        }
                    }
                }
                for (int channels = 1; channels <= 2; ++channels) {
                    auto ctx = context_with(layout.format);
                    std::vector<unsigned char> pcm(size_t(slots * 32 * channels * layout.bytes));
                    write_samples(*ctx, sums[0].data(), channels == 2 ? sums[1].data() : nullptr, slots, pcm.data());
                    for (int t = 0; t < slots; ++t) {
                        for (int j = 0; j < 32; ++j) {
                            for (int c = 0; c < channels; ++c) {
                                const size_t sample = size_t(channels * (32 * t + j) + c);
                                const unsigned char* at = pcm.data() + sample * size_t(layout.bytes);
                                ASSERT_EQ(sample_at_16_bit_scale(at, layout.format), (100 * j + t + 5000 * c) * (j % 2 ? -1 : 1))
                                    << layout.name << ", slot " << t << ", sample " << j << ", channel " << c;
                            }
                        }
                    }
                }
            }
        }
    });
}

TEST(SampleFormats, BytesPerSample) {
    for (const FormatLayout& layout : FORMATS) EXPECT_EQ(sample_bytes(layout.format), layout.bytes) << layout.name;
    EXPECT_EQ(MP3_OUTPUT_SPACE_MIN, MP3_FRAME_SAMPLES_MAX * 2);
    EXPECT_EQ(MP3_OUTPUT_SPACE_S24, MP3_FRAME_SAMPLES_MAX * 3);
    EXPECT_EQ(MP3_OUTPUT_SPACE_MAX, MP3_FRAME_SAMPLES_MAX * 4);
}

}  // namespace
