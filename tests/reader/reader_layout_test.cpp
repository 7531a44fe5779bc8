// One layout for a whole stream: a stream that gains a channel is read in
// two channels, its single-channel frames in both; a change of sampling
// frequency goes on at the first one, with a diagnostic where it changes.
// The channel conversion itself, value by value, and the options: zeroed
// is the default, and dither and CRC choices are the converter's.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "app/sample_format.hpp"
#include "decoder/reader/reader_layout.hpp"
#include "decoder/reader/resampler.hpp"
#include "tests/reader/reader_hosts.hpp"
#include "tests/support/captured_diagnostics.hpp"
#include "tests/support/protected_streams.hpp"
#include "tests/support/tagged_fixtures.hpp"

namespace {

int16_t s16_at(const Bytes& pcm, size_t sample) {
    return int16_t(uint16_t(pcm[2 * sample] | pcm[2 * sample + 1] << 8));
}

struct ReaderLayout : ScratchTest {};

TEST_F(ReaderLayout, AStreamThatGainsAChannelIsReadInTwo) {
    const Bytes mono = fixture_mp3("mpeg1_44100_mono_128.mp3");
    const Bytes stream = joined_fixtures({"mpeg1_44100_mono_128.mp3", "mpeg1_44100_stereo_128.mp3"});
    write_file(dir / "in.mp3", stream);
    const auto alone = open_hosted(Host::memory, mono, dir / "in.mp3", nullptr);
    const Bytes mono_pcm = read_to_end(alone->reader, 2);
    const long long mono_frames = (long long)mono_pcm.size() / 2;
    ASSERT_GT(mono_frames, 0);
    for (const Host host : EVERY_HOST) {
        SCOPED_TRACE(host_name(host));
        const auto hosted = open_hosted(host, stream, dir / "in.mp3", nullptr);
        ASSERT_EQ(hosted->opened, 0);
        const int channels = host_seeks(host) ? 2 : 1;
        // The first frame has one channel; the read gives the stream's layout all the same.
        const Bytes pcm = read_to_end(hosted->reader, 2 * channels);
        MP3Info info{};
        ASSERT_EQ(infoMP3(hosted->reader, &info), 0);
        EXPECT_EQ(info.channels, channels);
        EXPECT_EQ(info.samples, (long long)pcm.size() / (2 * channels));
        ASSERT_GT(info.samples, mono_frames);
        for (long long i = 0; i < mono_frames; ++i) {
            ASSERT_EQ(s16_at(pcm, size_t(i * channels)), s16_at(mono_pcm, size_t(i))) << "sample " << i;
            if (channels == 2) {
                ASSERT_EQ(s16_at(pcm, size_t(2 * i + 1)), s16_at(mono_pcm, size_t(i))) << "sample " << i;
            }
        }
    }
}

// The frames at 48 kHz are resampled to 44.1 kHz, the length told before
// the read; the diagnostic names the frame where the frequency changes, as
// the decoder's own on the change of stream does. A seek into the second
// part tells it again.
TEST_F(ReaderLayout, AChangeOfSamplingFrequencyGoesOnAtTheFirst) {
    if (!resampling_available()) GTEST_SKIP() << "this build has no resampler: a join is output as it is";
    const Bytes first = fixture_mp3("mpeg1_44100_stereo_128.mp3");
    const Bytes stream = joined_fixtures({"mpeg1_44100_stereo_128.mp3", "mpeg1_48000_stereo_128.mp3"});
    CapturedDiagnostics diagnostics;
    MP3ReaderOptions options{};
    options.sink = [](void* data, const MP3Diagnostic* d) {
        static_cast<CapturedDiagnostics*>(data)->records.push_back({d->code, d->frame, d->byte_offset, d->text});
    };
    options.sink_data = &diagnostics;
    const auto hosted = open_hosted(Host::memory, stream, dir / "in.mp3", &options);
    ASSERT_EQ(hosted->opened, 0);
    MP3Info info{};
    ASSERT_EQ(infoMP3(hosted->reader, &info), 0);
    EXPECT_EQ(info.sample_rate, 44100);
    const Bytes pcm = read_to_end(hosted->reader, 4);
    EXPECT_EQ((long long)pcm.size() / 4, info.samples);
    ASSERT_EQ(diagnostics.records.size(), 2u);
    const CapturedDiagnostic& change = diagnostics.records[0];
    const CapturedDiagnostic& kept = diagnostics.records[1];
    EXPECT_EQ(change.code, MP3_DIAG_STREAM_CHANGE);
    EXPECT_EQ(kept.code, MP3_DIAG_RATE_KEPT);
    EXPECT_EQ(kept.frame, change.frame);
    EXPECT_EQ(kept.byte_offset, (long long)first.size());
    EXPECT_EQ(kept.byte_offset, change.byte_offset);
    EXPECT_NE(kept.text.find("44100 Hz to 48000 Hz"), std::string::npos) << kept.text;
    EXPECT_EQ(readerDiagnosticsMP3(hosted->reader), 2);
    ASSERT_EQ(seekSampleMP3(hosted->reader, info.samples - 100), 0);
    std::vector<short> tail(2 * 100);
    EXPECT_EQ(readMP3(hosted->reader, tail.data(), 100), 100);
    ASSERT_EQ(diagnostics.records.size(), 3u);
    EXPECT_EQ(diagnostics.records[2].code, MP3_DIAG_RATE_KEPT);
    EXPECT_EQ(readerDiagnosticsMP3(hosted->reader), 3);
}

std::vector<CapturedDiagnostic> records_of(const CapturedDiagnostics& diagnostics, int code) {
    std::vector<CapturedDiagnostic> found;
    for (const CapturedDiagnostic& record : diagnostics.records)
        if (record.code == code) found.push_back(record);
    return found;
}

MP3ReaderOptions capturing(CapturedDiagnostics& diagnostics) {
    MP3ReaderOptions options{};
    options.gapless = MP3_GAPLESS_OFF;
    options.sink = [](void* data, const MP3Diagnostic* d) {
        static_cast<CapturedDiagnostics*>(data)->records.push_back({d->code, d->frame, d->byte_offset, d->text});
    };
    options.sink_data = &diagnostics;
    return options;
}

std::string seconds_text(double seconds) {
    std::ostringstream text;
    text << " at " << std::fixed << std::setprecision(2) << seconds << " s:";
    return text.str();
}

// Each change names the playing time in front of it, every frame at its
// own frequency; after a seek the time goes on from the target's.
TEST_F(ReaderLayout, AChangeOfSamplingFrequencyNamesItsPlayingTime) {
    const std::string at_44100 = "mpeg1_44100_stereo_128.mp3";
    const std::string at_48000 = "mpeg1_48000_stereo_128.mp3";
    MP3ReaderOptions every_frame{};
    every_frame.gapless = MP3_GAPLESS_OFF;
    long long part_samples[2];
    for (int part = 0; part < 2; ++part) {
        const auto alone = open_hosted(Host::memory, fixture_mp3(part == 0 ? at_44100 : at_48000), dir / "in.mp3",
                                       &every_frame);
        part_samples[part] = (long long)read_to_end(alone->reader, 4).size() / 4;
    }
    const Bytes stream = joined_fixtures({at_44100, at_48000, at_44100});
    CapturedDiagnostics diagnostics;
    const MP3ReaderOptions options = capturing(diagnostics);
    const auto hosted = open_hosted(Host::memory, stream, dir / "in.mp3", &options);
    ASSERT_EQ(hosted->opened, 0);
    read_to_end(hosted->reader, 4);
    const double first_change = part_samples[0] / 44100.0;
    const double second_change = first_change + part_samples[1] / 48000.0;
    std::vector<CapturedDiagnostic> changes = records_of(diagnostics, MP3_DIAG_RATE_KEPT);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_NE(changes[0].text.find("from 44100 Hz to 48000 Hz" + seconds_text(first_change)), std::string::npos)
        << changes[0].text;
    EXPECT_NE(changes[1].text.find("from 48000 Hz to 44100 Hz" + seconds_text(second_change)), std::string::npos)
        << changes[1].text;
    const long long target = part_samples[0] + 1000;
    ASSERT_EQ(seekSampleMP3(hosted->reader, target), 0);
    read_to_end(hosted->reader, 4);
    changes = records_of(diagnostics, MP3_DIAG_RATE_KEPT);
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_NE(changes[2].text.find("from 44100 Hz to 48000 Hz" + seconds_text(target / 44100.0)), std::string::npos)
        << changes[2].text;
}

// A frame of another channel count than the output's is reported once,
// however many follow, where the stream changes its count; a count the
// options force is what the host asked for, and not reported.
TEST_F(ReaderLayout, AConvertedChannelCountIsReportedOnce) {
    const Bytes stream = joined_fixtures(
        {"mpeg1_44100_mono_128.mp3", "mpeg1_44100_stereo_128.mp3", "mpeg1_44100_mono_128.mp3"});
    const struct {
        int channels;
        const char* text;
    } cases[] = {{0, "frames of 1 channel(s) are converted to 2\n"}, {1, nullptr}, {2, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        CapturedDiagnostics diagnostics;
        MP3ReaderOptions options = capturing(diagnostics);
        options.channels = c.channels;
        const auto hosted = open_hosted(Host::memory, stream, dir / "in.mp3", &options);
        ASSERT_EQ(hosted->opened, 0);
        read_to_end(hosted->reader, 2 * (c.channels == 1 ? 1 : 2));
        const std::vector<CapturedDiagnostic> converted = records_of(diagnostics, MP3_DIAG_CHANNELS_CONVERTED);
        ASSERT_EQ(converted.size(), c.text == nullptr ? 0u : 1u);
        if (c.text != nullptr) {
            EXPECT_EQ(converted[0].text, c.text);
        }
        EXPECT_EQ(readerDiagnosticsMP3(hosted->reader), (long long)diagnostics.records.size());
    }
}

// `pairs` pairs of the two values.
std::vector<int64_t> alternating(size_t pairs, int64_t first, int64_t second) {
    std::vector<int64_t> values;
    for (size_t i = 0; i < pairs; ++i) values.insert(values.end(), {first, second});
    return values;
}

// The conversion of single values: integers rounded towards minus infinity
// in every width, their extremes without overflow, floats in single precision.
struct ChannelCase : NamedCase {
    int sample_format;
    int from;
    int to;
    std::vector<int64_t> samples;    // integer samples, or floats x 1024
    std::vector<int64_t> expected;
    int taken = MP3_DUAL_MIX;        // of two channels made one
};

const ChannelCase CHANNEL_CASES[] = {
    {{"S16MeanRoundsDown"}, MP3_SAMPLES_S16, 2, 1, {-3, 0, 3, 0, 5, 6, -5, -6}, {-2, 1, 5, -6}},
    {{"S16Extremes"}, MP3_SAMPLES_S16, 2, 1, {32767, 32767, -32768, -32768, 32767, -32768}, {32767, -32768, -1}},
    {{"S24MeanRoundsDown"}, MP3_SAMPLES_S24, 2, 1, {-1, -2, 8388607, 8388607, -8388608, 8388607}, {-2, 8388607, -1}},
    {{"S32Extremes"}, MP3_SAMPLES_S32, 2, 1, {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MIN, -1},
     {INT32_MAX, INT32_MIN, -1073741825}},
    {{"FloatMean"}, MP3_SAMPLES_FLOAT, 2, 1, {256, 512, -1024, 1024, 3, 1}, {384, 0, 2}},
    {{"S16Doubled"}, MP3_SAMPLES_S16, 1, 2, {-32768, 1, 32767}, {-32768, -32768, 1, 1, 32767, 32767}},
    {{"S24Doubled"}, MP3_SAMPLES_S24, 1, 2, {-8388608, 70000}, {-8388608, -8388608, 70000, 70000}},
    {{"FloatDoubled"}, MP3_SAMPLES_FLOAT, 1, 2, {-1024, 7}, {-1024, -1024, 7, 7}},
    {{"S16First"}, MP3_SAMPLES_S16, 2, 1, {-3, 0, 32767, -32768, 5, 6}, {-3, 32767, 5}, MP3_DUAL_FIRST},
    {{"S16Second"}, MP3_SAMPLES_S16, 2, 1, {-3, 0, 32767, -32768, 5, 6}, {0, -32768, 6}, MP3_DUAL_SECOND},
    {{"S24First"}, MP3_SAMPLES_S24, 2, 1, {-8388608, 8388607, 70000, -1}, {-8388608, 70000}, MP3_DUAL_FIRST},
    {{"S24Second"}, MP3_SAMPLES_S24, 2, 1, {-8388608, 8388607, 70000, -1}, {8388607, -1}, MP3_DUAL_SECOND},
    {{"S32Second"}, MP3_SAMPLES_S32, 2, 1, {INT32_MIN, INT32_MAX, 1, -7}, {INT32_MAX, -7}, MP3_DUAL_SECOND},
    {{"FloatFirst"}, MP3_SAMPLES_FLOAT, 2, 1, {256, 512, -1024, 1024}, {256, -1024}, MP3_DUAL_FIRST},
    {{"FloatSecond"}, MP3_SAMPLES_FLOAT, 2, 1, {256, 512, -1024, 1024}, {512, 1024}, MP3_DUAL_SECOND},
    // Longer than a block of the conversion, so that blocks follow one another in place.
    {{"S16MeanOverBlocks"}, MP3_SAMPLES_S16, 2, 1, std::vector<int64_t>(1202, -7), std::vector<int64_t>(601, -7)},
    {{"S16SecondOverBlocks"}, MP3_SAMPLES_S16, 2, 1, alternating(601, 9, -9), std::vector<int64_t>(601, -9),
     MP3_DUAL_SECOND},
    {{"S24FirstOverBlocks"}, MP3_SAMPLES_S24, 2, 1, alternating(601, -70000, 3), std::vector<int64_t>(601, -70000),
     MP3_DUAL_FIRST},
};

Bytes encoded(const std::vector<int64_t>& samples, int sample_format) {
    const int width = bytes_per_sample(SampleFormat(sample_format));
    Bytes pcm;
    for (const int64_t sample : samples) {
        uint32_t bits = uint32_t(sample);
        if (sample_format == MP3_SAMPLES_FLOAT) {
            const float value = float(sample) / 1024.0f;
            std::memcpy(&bits, &value, 4);
        }
        for (int i = 0; i < width; ++i) pcm.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
    return pcm;
}

struct ChannelConversion : ::testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelConversion, GivesTheRulesValues) {
    const ChannelCase& c = GetParam();
    Bytes pcm = encoded(c.samples, c.sample_format);
    const Bytes expected = encoded(c.expected, c.sample_format);
    const int frames = int(c.samples.size()) / c.from;
    pcm.resize(std::max(pcm.size(), expected.size()));
    const int bytes = convert_channels(pcm.data(), frames, c.from, c.to, c.sample_format, c.taken);
    ASSERT_EQ(bytes, int(expected.size()));
    pcm.resize(size_t(bytes));
    EXPECT_TRUE(pcm == expected);
    const int width = bytes_per_sample(SampleFormat(c.sample_format));
    const Bytes own = c.taken == MP3_DUAL_MIX ? to_channels(encoded(c.samples, c.sample_format), c.from, c.to, c.sample_format)
                                              : channel_of_two(encoded(c.samples, c.sample_format), c.taken - 1, width);
    EXPECT_TRUE(own == expected) << "the tests' own rule disagrees";
}

INSTANTIATE_TEST_SUITE_P(Values, ChannelConversion, ::testing::ValuesIn(CHANNEL_CASES), CaseName());

Bytes read_with(const Bytes& stream, const fs::path& file, int sample_format, int channels, int dual) {
    MP3ReaderOptions options{};
    options.sample_format = sample_format;
    options.channels = channels;
    options.dual_channel = dual;
    const auto hosted = open_hosted(Host::memory, stream, file, &options);
    EXPECT_EQ(hosted->opened, 0);
    if (hosted->opened != 0) return {};
    return read_to_end(hosted->reader, channels * bytes_per_sample(SampleFormat(sample_format)));
}

// A dual-channel stream whose programmes differ: a one-channel output takes
// the chosen one exactly as the two-channel decode has it, or their mean; a
// two-channel output carries both whatever the choice.
TEST_F(ReaderLayout, ADualChannelStreamGivesTheChosenProgramme) {
    for (const char* name : {"layer2_22050_dual_64.mp2", "layer1_32000_dual_384_crc.mp1"}) {
        const Bytes stream = fixture_mp3(name);
        for (const int format : {MP3_SAMPLES_S16, MP3_SAMPLES_S24, MP3_SAMPLES_FLOAT}) {
            SCOPED_TRACE(std::string(name) + " format " + std::to_string(format));
            const int width = bytes_per_sample(SampleFormat(format));
            const Bytes both = read_with(stream, dir / "in.mp3", format, 2, MP3_DUAL_MIX);
            const Bytes first = channel_of_two(both, 0, width);
            const Bytes second = channel_of_two(both, 1, width);
            ASSERT_GT(first.size(), 0u);
            ASSERT_FALSE(first == second) << "the fixture's programmes must differ";
            EXPECT_TRUE(read_with(stream, dir / "in.mp3", format, 1, MP3_DUAL_FIRST) == first);
            EXPECT_TRUE(read_with(stream, dir / "in.mp3", format, 1, MP3_DUAL_SECOND) == second);
            EXPECT_TRUE(read_with(stream, dir / "in.mp3", format, 1, MP3_DUAL_MIX) == to_channels(both, 2, 1, format));
            EXPECT_TRUE(read_with(stream, dir / "in.mp3", format, 2, MP3_DUAL_SECOND) == both);
        }
    }
}

// Frames of another channel mode are not concerned by the choice.
TEST_F(ReaderLayout, TheDualChoiceLeavesStereoFramesAlone) {
    const Bytes stream = fixture_mp3("layer2_44100_stereo_256_crc.mp2");
    const Bytes mean = read_with(stream, dir / "in.mp3", MP3_SAMPLES_S16, 1, MP3_DUAL_MIX);
    ASSERT_GT(mean.size(), 0u);
    EXPECT_TRUE(read_with(stream, dir / "in.mp3", MP3_SAMPLES_S16, 1, MP3_DUAL_FIRST) == mean);
    EXPECT_TRUE(read_with(stream, dir / "in.mp3", MP3_SAMPLES_S16, 1, MP3_DUAL_SECOND) == mean);
}

// A zeroed record and a null one are the defaults: 16-bit samples, the
// stream's channels, gapless (0 and MP3_GAPLESS_ON alike); every frame only
// when asked.
TEST_F(ReaderLayout, ZeroedOptionsAreTheDefaults) {
    const Bytes stream = tagged_fixture_mp3();
    write_file(dir / "in.mp3", stream);
    const Bytes gapless = converter_raw(dir, "in.mp3", {MP3_SAMPLES_S16, true});
    const Bytes every_frame = converter_raw(dir, "in.mp3", {MP3_SAMPLES_S16, false});
    ASSERT_LT(gapless.size(), every_frame.size());
    MP3ReaderOptions zeroed{};
    MP3ReaderOptions on{};
    on.gapless = MP3_GAPLESS_ON;
    MP3ReaderOptions off{};
    off.gapless = MP3_GAPLESS_OFF;
    const MP3ReaderOptions* choices[] = {nullptr, &zeroed, &on, &off};
    for (const MP3ReaderOptions* options : choices) {
        const auto hosted = open_hosted(Host::memory, stream, dir / "in.mp3", options);
        ASSERT_EQ(hosted->opened, 0);
        EXPECT_TRUE(read_to_end(hosted->reader, 4) == (options == &off ? every_frame : gapless));
    }
}

// Dither and the CRC choice are the converter's: the same noise from the
// same seed, and a damaged protected frame decoded rather than concealed.
// Each case's choice makes a difference: the converter writes otherwise
// with the other choice.
struct ChoiceCase : NamedCase {
    Bytes (*stream)();
    ConverterChoice choice;
    ConverterChoice other;
};

Bytes sample() { return sample_mp3(); }

Bytes layer2_with_a_damaged_frame() {
    const FixtureRecord record = fixture_record("layer2_44100_stereo_256_crc.mp2");
    const Bytes stream = fixture_mp3(record.file);
    return with_protected_bit_flipped(record, stream, fixture_frame_offsets(record, stream)[5]);
}

constexpr ConverterChoice PLAIN{MP3_SAMPLES_S16, false, false, MP3_DITHER_OFF, false};
constexpr ConverterChoice CRC_IGNORED{MP3_SAMPLES_S16, false, false, MP3_DITHER_OFF, true};

const ChoiceCase CHOICE_CASES[] = {
    {{"Dither"}, sample, {MP3_SAMPLES_S16, false, false, MP3_DITHER_TPDF, false}, PLAIN},
    {{"ShapedDither"}, sample, {MP3_SAMPLES_S16, true, false, MP3_DITHER_SHAPED, false},
     {MP3_SAMPLES_S16, true, false, MP3_DITHER_TPDF, false}},
    {{"CrcChecked"}, layer2_with_a_damaged_frame, PLAIN, CRC_IGNORED},
    {{"CrcIgnored"}, layer2_with_a_damaged_frame, CRC_IGNORED, PLAIN},
};

struct ReaderChoices : ScratchTest, ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ReaderChoices, AreTheConvertersOptions) {
    const ChoiceCase& c = GetParam();
    const Bytes stream = c.stream();
    write_file(dir / "in.mp3", stream);
    const Bytes expected = converter_raw(dir, "in.mp3", c.choice);
    EXPECT_FALSE(converter_raw(dir, "in.mp3", c.other) == expected) << "the choice changes nothing here";
    MP3ReaderOptions options{};
    options.gapless = c.choice.gapless ? MP3_GAPLESS_ON : MP3_GAPLESS_OFF;
    options.dither = c.choice.dither;
    options.dither_seed = DITHER_SEED;
    options.ignore_crc = c.choice.ignore_crc ? 1 : 0;
    for (const Host host : EVERY_HOST) {
        SCOPED_TRACE(host_name(host));
        const auto hosted = open_hosted(host, stream, dir / "in.mp3", &options);
        ASSERT_EQ(hosted->opened, 0);
        EXPECT_TRUE(read_to_end(hosted->reader, frame_bytes_of(hosted->reader, MP3_SAMPLES_S16)) == expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Options, ReaderChoices, ::testing::ValuesIn(CHOICE_CASES), CaseName());

}  // namespace
