// The reader's output at another rate: its length by the rule
// round(n x output rate / stream rate), told by infoMP3 before the decode,
// integer samples as the float ones rounded and clipped, exact seeks, and a
// joined stream at one rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/sample_format.hpp"
#include "decoder/reader/resampler.hpp"
#include "tests/reader/reader_hosts.hpp"
#include "tests/support/tagged_fixtures.hpp"

namespace {

// Tests built on this fixture, ClippedSamples included, are skipped whole in a build without the
// resampler, because GTEST_SKIP in SetUp keeps the test body from running. The base SetUp goes
// first, so the scratch set-up is complete either way.
struct ReaderResample : ScratchTest {
    void SetUp() override {
        ScratchTest::SetUp();
        if (!resampling_available()) GTEST_SKIP() << "this build has no resampler";
    }
};

// Rounds to nearest by adding one half and taking the floor. The count becomes a double before the
// multiplication, so a long stream cannot overflow an integer product. For example, 1152 samples
// from 44100 to 16000 Hz give 417.96, hence 418.
long long rule_length(long long samples, int rate, int output_rate) {
    return (long long)std::floor(double(samples) * output_rate / rate + 0.5);
}

// Takes the length from infoMP3 on a reader opened without options, so nothing is resampled for a
// single-rate stream and no samples are read here. The checks are EXPECT because ASSERT cannot be
// used in a function that returns a value.
long long samples_at_own_rate(const Bytes& stream, const fs::path& file) {
    const auto alone = open_hosted(Host::memory, stream, file, nullptr);
    EXPECT_EQ(alone->opened, 0);
    MP3Info info{};
    EXPECT_EQ(infoMP3(alone->reader, &info), 0);
    return info.samples;
}

// `rate` is the rate asked for, and `stream_rate` must be the fixture's own, since the expected
// length is worked out from it. A `channels` of 0 leaves the count to the reader.
struct RateCase {
    const char* fixture;
    int rate;
    int stream_rate;
    int channels;
};

// Down and up, from one channel and two, to one and two.
const RateCase RATE_CASES[] = {
    {"mpeg1_44100_stereo_128.mp3", 16000, 44100, 1},
    {"mpeg1_48000_stereo_128.mp3", 44100, 48000, 2},
    {"mpeg2_22050_mono_32.mp3", 48000, 22050, 2},
    {"layer2_32000_joint_64.mp2", 8000, 32000, 0},
};

TEST_F(ReaderResample, LengthFollowsTheRuleInEveryFormat) {
    for (const RateCase& c : RATE_CASES) {
        const Bytes stream = fixture_mp3(c.fixture);
        write_file(dir / "in.mp3", stream);
        // One count per fixture is enough: it is in samples per channel, which neither the sample
        // format nor the forced channel count changes.
        const long long own = samples_at_own_rate(stream, dir / "in.mp3");
        for (int format : {MP3_SAMPLES_S16, MP3_SAMPLES_S24, MP3_SAMPLES_FLOAT}) {
            SCOPED_TRACE(std::string(c.fixture) + " to " + std::to_string(c.rate) + " Hz, format " +
                         std::to_string(format));
            MP3ReaderOptions options{};
            options.sample_rate = c.rate;
            options.channels = c.channels;
            options.sample_format = format;
            const auto hosted = open_hosted(Host::file, stream, dir / "in.mp3", &options);
            ASSERT_EQ(hosted->opened, 0);
            MP3Info info{};
            ASSERT_EQ(infoMP3(hosted->reader, &info), 0);
            EXPECT_EQ(info.sample_rate, c.rate);
            EXPECT_EQ(info.resampled, 1);
            EXPECT_EQ(info.samples_exact, 1);
            // The expected length comes from a separate reader at the stream's own rate, so the
            // figure under test is not compared with itself.
            EXPECT_EQ(info.samples, rule_length(own, c.stream_rate, c.rate));
            const long long frame = frame_bytes_of(hosted->reader, format);
            // Reading after infoMP3 also shows that working out the length leaves the reader at
            // the start. Dividing by the frame's bytes turns the byte count into samples per
            // channel.
            EXPECT_EQ((long long)read_to_end(hosted->reader, frame).size() / frame, info.samples);
        }
    }
}

// `index` counts single samples across the channels, not frames. The copy through memcpy avoids
// reading a float through a byte pointer, which the language's alignment and aliasing rules do not
// allow.
float float_at(const Bytes& pcm, size_t index) {
    float value;
    std::memcpy(&value, pcm.data() + 4 * index, 4);
    return value;
}

// 16-bit samples are the float ones times 32768, rounded half away from
// zero and clipped, as the decoder makes them.
TEST_F(ReaderResample, IntegerSamplesAreTheFloatOnesRounded) {
    const Bytes stream = fixture_mp3("mpeg1_44100_stereo_320.mp3");
    Bytes pcm[2];
    const int formats[2] = {MP3_SAMPLES_FLOAT, MP3_SAMPLES_S16};
    for (int i = 0; i < 2; ++i) {
        MP3ReaderOptions options{};
        options.sample_rate = 48000;
        options.sample_format = formats[i];
        const auto hosted = open_hosted(Host::memory, stream, dir / "in.mp3", &options);
        ASSERT_EQ(hosted->opened, 0);
        pcm[i] = read_to_end(hosted->reader, frame_bytes_of(hosted->reader, formats[i]));
    }
    // A float takes four bytes and a 16-bit sample two, so equal sample counts mean twice the
    // bytes. This has to stop the test on failure, because the loop below indexes the float buffer
    // by the 16-bit count.
    ASSERT_EQ(pcm[0].size(), 2 * pcm[1].size());
    size_t differing = 0;
    for (size_t i = 0; i < pcm[1].size() / 2; ++i) {
        // std::round takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3. A float
        // sample of 1.0 scales to 32768 and is clipped to 32767, while -1.0 fits exactly as
        // -32768.
        const double scaled = std::round(double(float_at(pcm[0], i)) * 32768.0);
        const int16_t expected = int16_t(std::max(-32768.0, std::min(32767.0, scaled)));
        int16_t got;
        std::memcpy(&got, pcm[1].data() + 2 * i, 2);
        // Differences are added up and checked once, so a wrong rounding gives one failure with a
        // count instead of one for each sample.
        differing += got != expected;
    }
    EXPECT_EQ(differing, 0u);
}

// A stream far beyond full scale, read in an integer format: the samples
// are the float read's rounded half away from zero and clipped, and
// clippedSamplesMP3 counts the clipped ones, by the reader's rule where it
// rounds (resampled) and by the decoder's where the decoder does (its own
// rate: a sum above 32767 or below -32768 counts). A seek back to the start
// counts afresh; float output clips nothing.
struct ClipCase : NamedCase {
    // 0 keeps the stream's own rate, which also selects the decoder's counting rule in the test.
    int sample_rate;
    int sample_format;
    int channels;
};

const ClipCase CLIP_CASES[] = {
    {{"At16kHz16Bit"}, 16000, MP3_SAMPLES_S16, 0},
    {{"At16kHzMono16Bit"}, 16000, MP3_SAMPLES_S16, 1},
    {{"At48kHz24Bit"}, 48000, MP3_SAMPLES_S24, 0},
    {{"At48kHz32Bit"}, 48000, MP3_SAMPLES_S32, 0},
    {{"OwnRate16Bit"}, 0, MP3_SAMPLES_S16, 0},
};

struct ClippedSamples : ReaderResample, ::testing::WithParamInterface<ClipCase> {};

// Two to the power of the bits less one; any format other than the 24-bit and 32-bit ones is taken
// as 16-bit.
double full_scale_of(int sample_format) {
    return sample_format == MP3_SAMPLES_S24 ? 8388608.0 : sample_format == MP3_SAMPLES_S32 ? 2147483648.0 : 32768.0;
}

// Puts the little-endian bytes together, then moves the sample's sign bit to the top of the word
// and shifts back to extend it. For 24 bits, FF FF FF becomes FFFFFF00 after the shift left by 8,
// and -1 after the shift right. At a width of 4 both shifts are by 0.
int64_t integer_at(const Bytes& pcm, size_t index, int width) {
    uint32_t bits = 0;
    for (int b = 0; b < width; ++b) bits |= uint32_t(pcm[index * size_t(width) + size_t(b)]) << (8 * b);
    const int unused = 32 - 8 * width;
    return int64_t(int32_t(bits << unused) >> unused);
}

TEST_P(ClippedSamples, AreCountedAndTheRestRounded) {
    const ClipCase& c = GetParam();
    const Bytes stream = louder_layer1_fixture(12);
    MP3ReaderOptions options{};
    options.sample_rate = c.sample_rate;
    options.channels = c.channels;
    options.gapless = MP3_GAPLESS_OFF;
    options.sample_format = MP3_SAMPLES_FLOAT;
    const auto floats = open_hosted(Host::memory, stream, dir / "in.mp1", &options);
    ASSERT_EQ(floats->opened, 0);
    const Bytes reference = read_to_end(floats->reader, frame_bytes_of(floats->reader, MP3_SAMPLES_FLOAT));
    EXPECT_EQ(clippedSamplesMP3(floats->reader), 0);
    // Only the format changes between the two opens; rate, channels and gapless stay the same, so
    // sample i of one read corresponds to sample i of the other.
    options.sample_format = c.sample_format;
    const auto hosted = open_hosted(Host::memory, stream, dir / "in.mp1", &options);
    ASSERT_EQ(hosted->opened, 0);
    const Bytes pcm = read_to_end(hosted->reader, frame_bytes_of(hosted->reader, c.sample_format));
    const int width = bytes_per_sample(SampleFormat(c.sample_format));
    ASSERT_EQ(pcm.size() / size_t(width), reference.size() / 4);
    const double scale = full_scale_of(c.sample_format);
    long long expected_clips = 0;
    size_t differing = 0;
    for (size_t i = 0; i < reference.size() / 4; ++i) {
        const double value = double(float_at(reference, i)) * scale;
        const double rounded = std::round(value);
        // At the stream's own rate the unrounded value decides, so 32767.3 counts as clipped
        // although it rounds to 32767; when resampled, the rounded value decides and it does not
        // count. The negated comparisons also count a NaN. The own-rate limits are the 16-bit
        // ones, so a new row with rate 0 in a wider format would need limits of its own.
        const bool beyond = c.sample_rate == 0 ? value > 32767.0 || !(value >= -32768.0)
                                               : !(rounded <= scale - 1) || rounded < -scale;
        expected_clips += beyond ? 1 : 0;
        differing += integer_at(pcm, i, width) != int64_t(std::max(-scale, std::min(scale - 1, rounded)));
    }
    EXPECT_EQ(differing, 0u);
    // More than one sample in fifty must clip, otherwise matching counts would prove little.
    ASSERT_GT(expected_clips, (long long)reference.size() / 4 / 50) << "the fixture must clip";
    EXPECT_EQ(clippedSamplesMP3(hosted->reader), expected_clips);
    // Reading the whole stream again must give the same bytes and the same count; a counter
    // carried over the seek would come out doubled.
    ASSERT_EQ(seekSampleMP3(hosted->reader, 0), 0);
    EXPECT_EQ(clippedSamplesMP3(hosted->reader), 0);
    EXPECT_TRUE(read_to_end(hosted->reader, frame_bytes_of(hosted->reader, c.sample_format)) == pcm);
    EXPECT_EQ(clippedSamplesMP3(hosted->reader), expected_clips);
    EXPECT_EQ(clippedSamplesMP3(nullptr), MP3_E_ARGUMENT);
}

INSTANTIATE_TEST_SUITE_P(Formats, ClippedSamples, ::testing::ValuesIn(CLIP_CASES), CaseName());

// A seek lands where a read from the start does, in a resampled stream and
// in a join whose second part is resampled, by the file and by memory.
TEST_F(ReaderResample, SeeksGiveTheSliceOfTheWhole) {
    struct SeekCase {
        Bytes stream;
        int rate;
    };
    // The join leaves the rate at 0, so it plays at its first part's 44100 Hz and only the 48000
    // Hz part goes through the resampler.
    const SeekCase cases[] = {{fixture_mp3("mpeg1_44100_stereo_128.mp3"), 16000},
                              {joined_fixtures({"mpeg1_44100_stereo_128.mp3", "mpeg1_48000_stereo_128.mp3"}), 0}};
    for (const SeekCase& c : cases) {
        write_file(dir / "in.mp3", c.stream);
        for (Host host : {Host::file, Host::memory}) {
            SCOPED_TRACE(std::string(host_name(host)) + " at " + std::to_string(c.rate) + " Hz");
            MP3ReaderOptions options{};
            options.sample_rate = c.rate;
            const auto hosted = open_hosted(host, c.stream, dir / "in.mp3", &options);
            ASSERT_EQ(hosted->opened, 0);
            const long long frame = frame_bytes_of(hosted->reader, MP3_SAMPLES_S16);
            const Bytes whole = read_to_end(hosted->reader, frame);
            const long long total = (long long)whole.size() / frame;
            // The targets go forward to exactly 100 frames before the end, where the slice takes
            // the last sample, then back almost to the start. The 1 is written as a long long
            // because a braced list needs one type throughout.
            for (long long at : {total / 3, total / 2 + 7, total - 100, 1LL}) {
                ASSERT_EQ(seekSampleMP3(hosted->reader, at), 0);
                EXPECT_EQ(tellMP3(hosted->reader), at);
                Bytes slice(size_t(100 * frame));
                ASSERT_EQ(readMP3(hosted->reader, slice.data(), 100), 100);
                EXPECT_TRUE(std::equal(slice.begin(), slice.end(), whole.begin() + at * frame)) << "at " << at;
            }
        }
    }
}

// The join at the first part's rate: that part as it is, the second
// resampled to it, its length by the rule, and infoMP3 told it beforehand;
// a saved index tells a new reader the same.
TEST_F(ReaderResample, AJoinPlaysAtOneRate) {
    const Bytes first = fixture_mp3("mpeg1_44100_stereo_128.mp3");
    const Bytes second = fixture_mp3("mpeg1_48000_stereo_128.mp3");
    const Bytes stream = joined_fixtures({"mpeg1_44100_stereo_128.mp3", "mpeg1_48000_stereo_128.mp3"});
    const auto alone = open_hosted(Host::memory, first, dir / "in.mp3", nullptr);
    // Four bytes are one frame: two channels of 16-bit samples, the output when no options are
    // given.
    const Bytes first_pcm = read_to_end(alone->reader, 4);
    const long long second_samples = samples_at_own_rate(second, dir / "in.mp3");
    const auto hosted = open_hosted(Host::memory, stream, dir / "in.mp3", nullptr);
    ASSERT_EQ(hosted->opened, 0);
    MP3Info info{};
    ASSERT_EQ(infoMP3(hosted->reader, &info), 0);
    EXPECT_EQ(info.sample_rate, 44100);
    EXPECT_EQ(info.resampled, 1);
    // The rule applies to the second part alone, not to the sum, so only that part's length is
    // rounded.
    const long long expected = (long long)first_pcm.size() / 4 + rule_length(second_samples, 48000, 44100);
    EXPECT_EQ(info.samples, expected);
    const Bytes pcm = read_to_end(hosted->reader, 4);
    EXPECT_EQ((long long)pcm.size() / 4, expected);
    EXPECT_TRUE(std::equal(first_pcm.begin(), first_pcm.end(), pcm.begin()));
    size_t bytes = 0;
    // With a null buffer the call only reports the size needed; the second call fills a buffer of
    // that size.
    ASSERT_EQ(saveIndexMP3(hosted->reader, nullptr, &bytes), 0);
    Bytes index(bytes);
    ASSERT_EQ(saveIndexMP3(hosted->reader, index.data(), &bytes), 0);
    const auto loaded = open_hosted(Host::memory, stream, dir / "in.mp3", nullptr);
    ASSERT_EQ(loadIndexMP3(loaded->reader, index.data(), index.size()), 0);
    MP3Info loaded_info{};
    ASSERT_EQ(infoMP3(loaded->reader, &loaded_info), 0);
    EXPECT_EQ(loaded_info.samples, expected);
    EXPECT_EQ(loaded_info.resampled, 1);
}

// The stream's own rate asked for: the decoder's float values rounded by
// the reader give the bytes the decoder gives, clipping included.
TEST_F(ReaderResample, TheStreamsOwnRateGivesTheDefaultOutput) {
    for (const char* fixture : {"mpeg1_44100_stereo_320.mp3", "layer2_48000_stereo_192.mp2"}) {
        for (int format : {MP3_SAMPLES_S16, MP3_SAMPLES_S24, MP3_SAMPLES_S32}) {
            SCOPED_TRACE(std::string(fixture) + ", format " + std::to_string(format));
            const Bytes stream = fixture_mp3(fixture);
            MP3ReaderOptions options[2] = {};
            options[0].sample_format = options[1].sample_format = format;
            // The rate is read from the fixture's name, and a name without 44100 is taken as 48000
            // Hz, so a fixture at another rate needs a change here.
            options[1].sample_rate = std::string(fixture).find("44100") != std::string::npos ? 44100 : 48000;
            Bytes pcm[2];
            for (int i = 0; i < 2; ++i) {
                const auto hosted = open_hosted(Host::memory, stream, dir / "in.mp3", &options[i]);
                ASSERT_EQ(hosted->opened, 0);
                pcm[i] = read_to_end(hosted->reader, frame_bytes_of(hosted->reader, format));
            }
            // Two empty reads would also compare equal.
            EXPECT_GT(pcm[0].size(), 0u);
            EXPECT_TRUE(pcm[0] == pcm[1]);
        }
    }
}

// A plain TEST without the fixture, so it also runs where the build has no resampler, and the
// refusals must hold there too.
TEST(ReaderResampleOptions, OutOfRangeAreRefused) {
    const Bytes stream = fixture_mp3("mpeg1_44100_stereo_128.mp3");
    MP3ReaderOptions options[4] = {};
    options[0].sample_rate = MP3_RATE_MIN - 1;
    options[1].sample_rate = MP3_RATE_MAX + 1;
    options[2].resample_quality = MP3_RESAMPLE_QUICK + 1;
    // Each of the other cases has a single field out of range. Here 16000 Hz is a rate the tests
    // above open with, so it is the dither asked for along with it that must cause the refusal.
    options[3].sample_rate = 16000;
    options[3].dither = MP3_DITHER_TPDF;
    for (const MP3ReaderOptions& refused : options) {
        MP3Reader* reader = nullptr;
        EXPECT_EQ(openMemoryMP3(&reader, stream.data(), stream.size(), &refused), MP3_E_ARGUMENT);
        EXPECT_EQ(reader, nullptr);
    }
}

}  // namespace
