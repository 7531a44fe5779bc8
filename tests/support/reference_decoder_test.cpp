// Checks the madplay helper against the fixtures, and with it the facts
// about madplay's output that comparisons of our decoder with madplay rely
// on: one full frame of samples per frame, mono kept mono, a cut-short last
// frame dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fixtures.hpp"
#include "tests/support/pcm_compare.hpp"
#include "tests/support/reference_decoder.hpp"

namespace {

const FixtureRecord* find_fixture(const std::vector<FixtureRecord>& records, const std::string& file) {
    for (const FixtureRecord& record : records) {
        if (record.file == file) return &record;
    }
    return nullptr;
}

size_t decoded_samples(const FixtureRecord& record, int frames) {
    return size_t(frames) * size_t(samples_per_frame(record)) * size_t(record.channels);
}

std::vector<int16_t> madplay_output(const FixtureRecord& record) {
    std::vector<int16_t> samples;
    EXPECT_TRUE(decode_with_madplay(read_file_bytes(fixture_path(record.file)), samples)) << record.file;
    return samples;
}

class ReferenceDecoder : public ::testing::Test {
protected:
    void SetUp() override {
        if (!madplay_available()) GTEST_SKIP() << "madplay is not installed";
        records = layer3_fixtures();
        ASSERT_FALSE(records.empty()) << "no manifest in " << MP3_FIXTURE_DIR;
    }

    std::vector<FixtureRecord> records;
};

TEST_F(ReferenceDecoder, GivesEveryFrameOfEveryFixtureInFullInTheStreamsChannelCount) {
    for (const FixtureRecord& record : records) {
        EXPECT_EQ(madplay_output(record).size(), decoded_samples(record, record.frame_count)) << record.file;
    }
}

// Layer I and II fixtures too, dual channel with both channels (which
// differ), free-format Layer I through its constant-bitrate form.
TEST_F(ReferenceDecoder, GivesEveryFrameOfEveryLayer12FixtureInFull) {
    const std::vector<FixtureRecord> layer12 = layer12_fixtures();
    ASSERT_FALSE(layer12.empty());
    for (const FixtureRecord& record : layer12) {
        std::vector<int16_t> samples;
        ASSERT_TRUE(decode_fixture_with_madplay(record, read_file_bytes(fixture_path(record.file)), samples))
            << record.file;
        EXPECT_EQ(samples.size(), decoded_samples(record, record.frame_count)) << record.file;
        if (record.mode != "dual") continue;
        bool channels_differ = false;
        for (size_t i = 0; i + 1 < samples.size(); i += 2) channels_differ |= samples[i] != samples[i + 1];
        EXPECT_TRUE(channels_differ) << record.file;
    }
}

TEST_F(ReferenceDecoder, GivesNothingForALastFrameCutShort) {
    const FixtureRecord* record = find_fixture(records, "mpeg1_44100_stereo_128.mp3");
    ASSERT_NE(record, nullptr);
    std::vector<unsigned char> stream = read_file_bytes(fixture_path(record->file));
    stream.pop_back();
    std::vector<int16_t> samples;
    ASSERT_TRUE(decode_with_madplay(stream, samples));
    EXPECT_EQ(samples.size(), decoded_samples(*record, record->frame_count - 1));
}

TEST_F(ReferenceDecoder, DecodesFreeFormatFixturesExactlyLikeTheirSources) {
    int free_format_fixtures = 0;
    for (const FixtureRecord& record : records) {
        if (!record.free_format) continue;
        ++free_format_fixtures;
        const std::string source_file = record.version + "_" + std::to_string(record.sample_rate) +
                                        (record.channels == 1 ? "_mono_" : "_stereo_") +
                                        std::to_string(record.bitrate_kbps) + ".mp3";
        const FixtureRecord* source = find_fixture(records, source_file);
        ASSERT_NE(source, nullptr) << source_file;
        const std::vector<int16_t> free_samples = madplay_output(record);
        const std::vector<int16_t> source_samples = madplay_output(*source);
        ASSERT_EQ(free_samples.size(), source_samples.size()) << record.file;
        const PcmComparison comparison = compare_pcm(free_samples, source_samples, free_samples.size());
        EXPECT_EQ(comparison.max_diff, 0) << record.file;
        EXPECT_EQ(comparison.psnr_db, 99.0) << record.file;
    }
    EXPECT_GT(free_format_fixtures, 0);
}

// Two encodings of one signal decode to samples about 35 dB apart; read in
// the wrong byte order (2 dB) or one sample out of step (21 dB), they would
// not come close.
TEST_F(ReferenceDecoder, DecodesTwoBitratesOfOneSignalToCloseSamples) {
    const FixtureRecord* low = find_fixture(records, "mpeg1_44100_stereo_128.mp3");
    const FixtureRecord* high = find_fixture(records, "mpeg1_44100_stereo_320.mp3");
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    const std::vector<int16_t> low_samples = madplay_output(*low);
    const std::vector<int16_t> high_samples = madplay_output(*high);
    const size_t common = std::min(low_samples.size(), high_samples.size());
    ASSERT_GT(common, 0u);
    const PcmComparison comparison = compare_pcm(low_samples, high_samples, common);
    EXPECT_GT(comparison.psnr_db, 30.0);
    EXPECT_LT(comparison.psnr_db, 99.0);
}

}  // namespace
