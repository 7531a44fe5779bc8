// The WAV header's bytes and the sizes it declares, up to and beyond what
// its 32-bit fields hold.
#include "app/wav_header.hpp"

#include <gtest/gtest.h>

#include "tests/app/converter_run.hpp"

namespace {

// The header is checked by reading it back with the data it announces, for both channel counts.
TEST(WavHeader, DeclaresTheFormatAndSizes) {
    const WavFormat formats[] = {{1, 8000}, {2, 44100}, {2, 48000}};
    for (const WavFormat& format : formats) {
        const uint64_t data_bytes = 4608 * uint64_t(format.channels);
        const auto header = make_wav_header(format, wav_sizes(format, data_bytes));
        Bytes file(header.begin(), header.end());
        // resize fills with zeros, which is what the expected Bytes(data_bytes) holds.
        file.resize(file.size() + data_bytes);
        expect_complete_wav(parse_wav(file), Bytes(data_bytes), format.channels, uint32_t(format.sample_rate));
    }
}

// There is nothing behind this header, so the sizes come from the fields themselves and not from
// the length of the file.
TEST(WavHeader, UnknownLengthDeclaresAllOnes) {
    const auto header = make_wav_header({1, 22050}, unknown_wav_sizes());
    const auto wav = parse_wav(Bytes(header.begin(), header.end()));
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(wav->riff_size, 0xFFFFFFFFu);
    EXPECT_EQ(wav->data_size, 0xFFFFFFFFu);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->sample_rate, 22050u);
}

// The RIFF size exceeds the data size by 36, the header's bytes behind that field, so it is the
// one to overflow first. Two to the power of 31 is among the sizes to catch signed arithmetic.
TEST(WavSizes, FitTheDataWhileThe32BitFieldsHoldIt) {
    for (const int channels : {1, 2}) {
        const WavFormat format{channels, 44100};
        const uint64_t block = 2 * uint64_t(channels);
        for (const uint64_t data_bytes : {uint64_t(0), uint64_t(4608), uint64_t(1) << 31}) {
            const WavSizes sizes = wav_sizes(format, data_bytes);
            EXPECT_FALSE(sizes.capped);
            EXPECT_EQ(sizes.data, data_bytes);
            EXPECT_EQ(sizes.riff, data_bytes + 36);
        }
        // The longest PCM that still fits, by search from the top of the
        // 32-bit range down to a whole sample frame.
        uint64_t longest = UINT32_MAX - 36;
        while (longest % block != 0) --longest;
        // UINT32_MAX - 36 is 4294967259; rounded down to whole blocks that is 4294967258 for one
        // channel and 4294967256 for two. One block more must already be capped.
        const WavSizes at_limit = wav_sizes(format, longest);
        EXPECT_FALSE(at_limit.capped) << channels;
        EXPECT_EQ(at_limit.data, longest);
        EXPECT_TRUE(wav_sizes(format, longest + block).capped) << channels;
    }
}

// The first size, UINT32_MAX - 30, would fit its own field but not the RIFF size with 36 added.
// The checks on the block, the RIFF size and the next frame leave one possible value: the largest
// whole number of blocks that fits.
TEST(WavSizes, BeyondFourGibibytesAreCappedAtWholeSampleFrames) {
    for (const int channels : {1, 2}) {
        const WavFormat format{channels, 48000};
        const uint64_t block = 2 * uint64_t(channels);
        for (const uint64_t data_bytes : {uint64_t(UINT32_MAX) - 30, uint64_t(UINT32_MAX), uint64_t(5) << 30,
                                          uint64_t(1) << 40}) {
            SCOPED_TRACE(data_bytes);
            const WavSizes sizes = wav_sizes(format, data_bytes);
            EXPECT_TRUE(sizes.capped);
            EXPECT_EQ(sizes.data % block, 0u) << "a whole number of sample frames";
            // The sums are made in 64 bits, since in 32 bits an overflow would wrap and pass
            // unseen.
            EXPECT_EQ(uint64_t(sizes.riff), uint64_t(sizes.data) + 36) << "the RIFF size fits 32 bits";
            EXPECT_GT(uint64_t(sizes.data) + block + 36, uint64_t(UINT32_MAX)) << "one frame more would not fit";
            EXPECT_LT(uint64_t(sizes.data), data_bytes);
        }
    }
}

}  // namespace
