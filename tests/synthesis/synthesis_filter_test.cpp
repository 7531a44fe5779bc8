#include "decoder/synthesis/synthesis_filter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decoder/synthesis/pcm_output.hpp"
#include "tests/support/every_vector_target.hpp"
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

std::unique_ptr<DecoderState> fresh_context() {
    auto ctx = std::make_unique<DecoderState>();
    *ctx = {};
    return ctx;
}

// A mono run must leave channel 1's history as it finds it: marked with a
// value no synthesis writes there.
constexpr float HISTORY_MARK = 7.0f;

void mark_second_channel_history(DecoderState& ctx) {
    for (auto& line : ctx.synth_history[1]) std::fill(line, line + SYNTH_LINE, HISTORY_MARK);
}

void expect_second_channel_history_marked(const DecoderState& ctx) {
    for (const auto& line : ctx.synth_history[1]) {
        for (float value : line) ASSERT_EQ(value, HISTORY_MARK);
    }
}

int read_sample(const std::vector<unsigned char>& buffer, size_t byte_position) {
    return static_cast<int16_t>(buffer[byte_position] | (buffer[byte_position + 1] << 8));
}

using Granule = std::array<std::array<float, 32>, 18>;  // [time slot][subband]

// Subband samples of one granule, uniform in [-amplitude, amplitude].
Granule random_granule(std::mt19937& rng, float amplitude) {
    std::uniform_real_distribution<float> value(-amplitude, amplitude);
    Granule granule;
    for (auto& slot : granule) {
        for (float& x : slot) x = value(rng);
    }
    return granule;
}

void put_granule(DecoderState& ctx, int channel, const Granule& granule) {
    for (int t = 0; t < 18; ++t) {
        for (int s = 0; s < 32; ++s) ctx.subband_samples[channel][subband_sample_index(s, t)] = granule[t][s];
    }
}

constexpr int GRANULES = 25;
constexpr size_t GRANULE_FRAMES = 18 * 32;

// The first `slots` time slots of `pcm` (16-bit samples of `channels`
// interleaved) against the standard's filter, reference[c] fed channel c's
// subband samples `input[c]`: every sample within 1 of the standard's, whose
// test signal must not clip. `largest` grows to the largest standard sample.
void expect_standard_output(const std::vector<unsigned char>& pcm, StandardSynthesis* reference, const Granule* input,
                            int channels, int slots, double& largest) {
    for (int t = 0; t < slots; ++t) {
        for (int c = 0; c < channels; ++c) {
            const std::array<double, 32> expected = reference[c].run(input[c][t].data());
            for (int j = 0; j < 32; ++j) {
                largest = std::fmax(largest, std::fabs(expected[j]));
                ASSERT_LT(std::fabs(expected[j]), 32767.0) << "the test signal must not clip";
                EXPECT_NEAR(read_sample(pcm, 2 * (channels * (32 * t + j) + c)), expected[j], 1.0)
                    << "slot " << t << ", channel " << c << ", sample " << j;
            }
        }
    }
}

// Stereo and mono runs of many granules against the standard's filter, one
// per channel: every sample within 1, nothing clipped; the mono run must not
// touch channel 1's history.
TEST(SynthesisFilter, MatchesStandardFilterInStereoAndMono) {
    on_every_vector_target([&] {
        for (int channels = 1; channels <= 2; ++channels) {
            SCOPED_TRACE(channels == 2 ? "stereo" : "mono");
            auto ctx = fresh_context();
            if (channels == 1) mark_second_channel_history(*ctx);
            StandardSynthesis reference[2];
            std::mt19937 rng(11172 + channels);
            std::vector<unsigned char> pcm(GRANULE_FRAMES * 2 * channels);
            double largest = 0.0;
            for (int g = 0; g < GRANULES; ++g) {
                // Alternate quiet and loud stretches, and a different level per channel.
                const float amplitude = (g / 3) % 2 == 0 ? 0.06f : 0.005f;
                Granule input[2];
                for (int c = 0; c < channels; ++c) {
                    input[c] = random_granule(rng, amplitude * (c == 0 ? 1.0f : 0.7f));
                    put_granule(*ctx, c, input[c]);
                }
                EXPECT_EQ(synthesize_granule(*ctx, channels, pcm.data()), 0);
                SCOPED_TRACE("granule " + std::to_string(g));
                ASSERT_NO_FATAL_FAILURE(expect_standard_output(pcm, reference, input, channels, 18, largest));
            }
            EXPECT_GT(largest, 16384.0) << "the test signal should use most of the 16-bit range";
            if (channels == 1) expect_second_channel_history_marked(*ctx);
        }
    });
}

// Overdriven granules: every sum beyond the 16-bit range becomes the nearest
// limit and is counted once.
TEST(SynthesisFilter, ClipsAndCountsOverdrivenSamples) {
    on_every_vector_target([&] {
        auto ctx = fresh_context();
        StandardSynthesis reference;
        std::mt19937 rng(3);
        std::vector<unsigned char> pcm(GRANULE_FRAMES * 2);
        int total_clips = 0;
        for (int g = 0; g < 6; ++g) {
            const Granule input = random_granule(rng, 0.15f);
            put_granule(*ctx, 0, input);
            const int clips = synthesize_granule(*ctx, 1, pcm.data());
            int expected_clips = 0;
            for (int t = 0; t < 18; ++t) {
                const std::array<double, 32> expected = reference.run(input[t].data());
                for (int j = 0; j < 32; ++j) {
                    const double sum = expected[j];
                    ASSERT_GT(std::fabs(std::fabs(sum) - 32767.5), 1.0) << "ambiguous test value";
                    if (sum > 32767.5 || sum < -32768.5) ++expected_clips;
                    const double limited = std::fmax(-32768.0, std::fmin(32767.0, sum));
                    EXPECT_NEAR(read_sample(pcm, 2 * (32 * t + j)), limited, 1.0) << "slot " << t << ", sample " << j;
                }
            }
            EXPECT_EQ(clips, expected_clips) << "granule " << g;
            total_clips += expected_clips;
        }
        EXPECT_GT(total_clips, 100);
    });
}

// Each case's sum stands at its own place of the granule, the other sums
// are 0. Rounding is half away from zero of the single-precision sum, exactly
// (0.49999997f, one unit below one half, stays 0, which adding 0.5f in single
// precision would round to 1).
TEST(PcmOutput, RoundsHalfAwayFromZeroAndClipsAndCounts) {
    on_every_vector_target([&] {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float infinity = std::numeric_limits<float>::infinity();
        struct Case {
            float sum;
            int sample;
            int clipped;
        };
        const Case cases[] = {
            {32767.0f, 32767, 0},    {32767.2f, 32767, 1},    {40000.0f, 32767, 1},   {-32768.0f, -32768, 0},
            {-32768.2f, -32768, 1},  {-1e9f, -32768, 1},      {2.5f, 3, 0},           {-2.5f, -3, 0},
            {0.4f, 0, 0},            {-0.4f, 0, 0},           {0.5f, 1, 0},           {-0.5f, -1, 0},
            {32766.5f, 32767, 0},    {-32767.5f, -32768, 0},  {0.0f, 0, 0},           {-0.0f, 0, 0},
            {0.49999997f, 0, 0},     {-0.49999997f, 0, 0},    {1.4999999f, 1, 0},     {-1.5f, -2, 0},
            {1234.5f, 1235, 0},      {-1234.49f, -1234, 0},   {nan, -32768, 1},       {infinity, 32767, 1},
            {-infinity, -32768, 1},
        };
        for (int channels = 1; channels <= 2; ++channels) {
            // Case i goes to sample j = i % 32 of slot t = i / 32 % 18 of the
            // channel i picks, so cases land in different lanes and both halves.
            std::vector<float> sums[2] = {std::vector<float>(576, 0.0f), std::vector<float>(576, 0.0f)};
            int expected_clips = 0;
            for (size_t i = 0; i < std::size(cases); ++i) {
                const int position = int(7 * i) % 576;
                sums[channels == 2 ? i % 2 : 0][18 * (position % 32) + position / 32] = cases[i].sum;
                expected_clips += cases[i].clipped;
            }
            std::vector<unsigned char> pcm(GRANULE_FRAMES * 2 * channels + 8, 0xaa);
            EXPECT_EQ(write_pcm(sums[0].data(), channels == 2 ? sums[1].data() : nullptr, pcm.data()), expected_clips);
            for (size_t i = 0; i < std::size(cases); ++i) {
                const int position = int(7 * i) % 576;
                const int c = channels == 2 ? int(i % 2) : 0;
                const size_t frame = size_t(32 * (position / 32) + position % 32);
                EXPECT_EQ(read_sample(pcm, 2 * (channels * frame + c)), cases[i].sample)
                    << "sum " << cases[i].sum << ", channels " << channels;
            }
            for (size_t i = GRANULE_FRAMES * 2 * channels; i < pcm.size(); ++i) EXPECT_EQ(pcm[i], 0xaa) << i;
        }
    });
}

// Sum j, t of channel c is 100 j + t + 5000 c: the output runs slot by slot,
// sample by sample, channel 0 first, low byte first.
TEST(PcmOutput, WritesTimeOrderInterleavedLittleEndian) {
    on_every_vector_target([&] {
        std::vector<float> sums[2] = {std::vector<float>(576), std::vector<float>(576)};
        for (int c = 0; c < 2; ++c) {
            for (int j = 0; j < 32; ++j) {
                for (int t = 0; t < 18; ++t) sums[c][18 * j + t] = float(100 * j + t + 5000 * c) * (j % 2 ? -1.0f : 1.0f);
            }
        }
        for (int channels = 1; channels <= 2; ++channels) {
            std::vector<unsigned char> pcm(GRANULE_FRAMES * 2 * channels);
            write_pcm(sums[0].data(), channels == 2 ? sums[1].data() : nullptr, pcm.data());
            for (int t = 0; t < 18; ++t) {
                for (int j = 0; j < 32; ++j) {
                    for (int c = 0; c < channels; ++c) {
                        const size_t position = 2 * (size_t(channels) * (32 * t + j) + c);
                        const int expected = (100 * j + t + 5000 * c) * (j % 2 ? -1 : 1);
                        EXPECT_EQ(pcm[position], expected & 0xff);
                        EXPECT_EQ(read_sample(pcm, position), expected) << "slot " << t << ", sample " << j;
                    }
                }
            }
        }
    });
}

// A granule fills exactly 18 x 32 frames from the given position; zero
// subband samples on a fresh filter give silence.
TEST(SynthesisFilter, WritesOnlyItsGranule) {
    for (int channels = 1; channels <= 2; ++channels) {
        auto ctx = fresh_context();
        const size_t start = 100;
        const size_t bytes = GRANULE_FRAMES * 2 * channels;
        std::vector<unsigned char> pcm(start + bytes + 100, 0xaa);
        EXPECT_EQ(synthesize_granule(*ctx, channels, pcm.data() + start), 0);
        for (size_t i = 0; i < pcm.size(); ++i) {
            const bool inside = i >= start && i < start + bytes;
            EXPECT_EQ(pcm[i], inside ? 0x00 : 0xaa) << "byte " << i << ", channels " << channels;
        }
    }
}

// Runs of 12 time slots (Layer I) among granules of 18, in any order,
// against the standard's filter: the history carries over between them.
TEST(SynthesisFilter, TwelveSlotRunsMatchStandardFilter) {
    on_every_vector_target([&] {
        const int runs[] = {12, 12, 18, 12, 18, 18, 12, 12, 12, 18, 12};
        for (int channels = 1; channels <= 2; ++channels) {
            SCOPED_TRACE(channels == 2 ? "stereo" : "mono");
            auto ctx = fresh_context();
            if (channels == 1) mark_second_channel_history(*ctx);
            StandardSynthesis reference[2];
            std::mt19937 rng(13818 + channels);
            int run_index = 0;
            for (int slots : runs) {
                Granule input[2];
                for (int c = 0; c < channels; ++c) {
                    input[c] = random_granule(rng, c == 0 ? 0.05f : 0.03f);
                    put_granule(*ctx, c, input[c]);
                }
                std::vector<unsigned char> pcm(size_t(32 * 18 * 2 * channels + 64), 0xaa);
                const int clips = slots == 12 ? synthesize_12_slots(*ctx, channels, pcm.data())
                                              : synthesize_granule(*ctx, channels, pcm.data());
                EXPECT_EQ(clips, 0);
                SCOPED_TRACE("run " + std::to_string(run_index) + " of " + std::to_string(slots) + " slots");
                double largest = 0.0;
                ASSERT_NO_FATAL_FAILURE(expect_standard_output(pcm, reference, input, channels, slots, largest));
                const size_t written = size_t(32 * slots * 2 * channels);
                for (size_t i = written; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], 0xaa) << "run " << run_index;
                ++run_index;
            }
            if (channels == 1) expect_second_channel_history_marked(*ctx);
        }
    });
}

// 36 time slots give the same bytes in three runs of 12 as in two of 18:
// a run's length changes nothing in how each slot is computed and rounded,
// clipping and its count included.
TEST(SynthesisFilter, RunsOf12And18GiveTheSameBytes) {
    for (int channels = 1; channels <= 2; ++channels) {
        std::mt19937 rng(36 + channels);
        std::vector<Granule> slots36[2];
        for (int c = 0; c < channels; ++c) {
            const Granule a = random_granule(rng, 0.15f);
            const Granule b = random_granule(rng, 0.15f);
            slots36[c] = {a, b};
        }
        auto slot_values = [&](int c, int t) { return slots36[c][size_t(t / 18)][size_t(t % 18)]; };
        auto ctx12 = fresh_context();
        auto ctx18 = fresh_context();
        const size_t frame_bytes = size_t(2 * channels);
        std::vector<unsigned char> pcm12(36 * 32 * frame_bytes);
        std::vector<unsigned char> pcm18(36 * 32 * frame_bytes);
        int clips12 = 0;
        int clips18 = 0;
        for (int round = 0; round < 3; ++round) {
            for (int first = 0; first < 36; first += 12) {
                for (int c = 0; c < channels; ++c) {
                    Granule g{};
                    for (int t = 0; t < 12; ++t) g[size_t(t)] = slot_values(c, first + t);
                    put_granule(*ctx12, c, g);
                }
                clips12 += synthesize_12_slots(*ctx12, channels, pcm12.data() + size_t(first) * 32 * frame_bytes);
            }
            for (int first = 0; first < 36; first += 18) {
                for (int c = 0; c < channels; ++c) put_granule(*ctx18, c, slots36[c][size_t(first / 18)]);
                clips18 += synthesize_granule(*ctx18, channels, pcm18.data() + size_t(first) * 32 * frame_bytes);
            }
            EXPECT_TRUE(pcm12 == pcm18) << "channels " << channels << ", round " << round;
        }
        EXPECT_EQ(clips12, clips18);
        EXPECT_GT(clips12, 0) << "the test signal should clip";
    }
}

// The PCM of 12 slots: time order, interleaved, little-endian, 12 x 32
// frames and nothing behind them.
TEST(PcmOutput, WritesTwelveSlotsInTimeOrder) {
    on_every_vector_target([&] {
        std::vector<float> sums[2] = {std::vector<float>(384), std::vector<float>(384)};
        for (int c = 0; c < 2; ++c) {
            for (int j = 0; j < 32; ++j) {
                for (int t = 0; t < 12; ++t) sums[c][size_t(12 * j + t)] = float(100 * j + t + 5000 * c) * (t % 2 ? -1.0f : 1.0f);
            }
        }
        sums[0][12 * 3 + 7] = 40000.0f;   // one clipped sample
        for (int channels = 1; channels <= 2; ++channels) {
            std::vector<unsigned char> pcm(size_t(12 * 32 * 2 * channels + 16), 0xaa);
            EXPECT_EQ(write_pcm_12_slots(sums[0].data(), channels == 2 ? sums[1].data() : nullptr, pcm.data()), 1);
            for (int t = 0; t < 12; ++t) {
                for (int j = 0; j < 32; ++j) {
                    for (int c = 0; c < channels; ++c) {
                        const size_t position = 2 * (size_t(channels) * (32 * t + j) + c);
                        const int expected = j == 3 && t == 7 && c == 0 ? 32767 : (100 * j + t + 5000 * c) * (t % 2 ? -1 : 1);
                        EXPECT_EQ(read_sample(pcm, position), expected) << "slot " << t << ", sample " << j;
                    }
                }
            }
            for (size_t i = size_t(12 * 32 * 2 * channels); i < pcm.size(); ++i) EXPECT_EQ(pcm[i], 0xaa) << i;
        }
    });
}

}  // namespace
