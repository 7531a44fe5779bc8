// mp3towav -b 24, -b 32 and --float: the header each format declares, the
// raw output, and samples that carry the 16-bit conversion's values at a
// finer scale, also across --start and --length and switches of the channel
// count; --dither on 16-bit output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/sample_format.hpp"
#include "tests/app/converter_run.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/pcm_compare.hpp"

namespace {

// The samples of `pcm` in `format`, at the scale of 16-bit output.
std::vector<double> at_16_bit_scale(const Bytes& pcm, SampleFormat format) {
    const size_t width = size_t(bytes_per_sample(format));
    std::vector<double> samples;
    for (size_t at = 0; at + width <= pcm.size(); at += width) samples.push_back(sample_at_16_bit_scale(&pcm[at], int(format)));
    return samples;
}

// The largest distance between the samples of two outputs of one length.
double max_distance(const std::vector<double>& a, const std::vector<double>& b) {
    EXPECT_EQ(a.size(), b.size());
    double distance = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) distance = std::max(distance, std::abs(a[i] - b[i]));
    return distance;
}

const char* const PCM_GUID = "00000001-0000-0010-8000-00aa00389b71";
const char* const FLOAT_GUID = "00000003-0000-0010-8000-00aa00389b71";

struct FormatCase : NamedCase {
    std::vector<std::string> options;
    const char* fixture;          // empty: the bundled sample
    SampleFormat samples;
    uint16_t format_tag;
    uint16_t bits;
    const char* sub_format;       // empty for the PCM fmt chunk
};

const FormatCase FORMAT_CASES[] = {
    {"Bits16", {"-b", "16"}, "", SampleFormat::s16, 1, 16, ""},
    {"Bits24Stereo", {"-b", "24"}, "", SampleFormat::s24, 0xFFFE, 24, PCM_GUID},
    {"Bits24Mono", {"--bits=24"}, "layer2_48000_mono_48.mp2", SampleFormat::s24, 0xFFFE, 24, PCM_GUID},
    {"Bits32Stereo", {"-b", "32"}, "", SampleFormat::s32, 0xFFFE, 32, PCM_GUID},
    {"FloatStereo", {"--float"}, "", SampleFormat::float32, 0xFFFE, 32, FLOAT_GUID},
    {"FloatMono", {"-b", "32", "--float"}, "mpeg2_22050_mono_32.mp3", SampleFormat::float32, 0xFFFE, 32, FLOAT_GUID},
};

struct SampleFormats : ScratchTest, ::testing::WithParamInterface<FormatCase> {};

TEST_P(SampleFormats, CarryTheSixteenBitSamplesAtAFinerScale) {
    const FormatCase& c = GetParam();
    const Bytes mp3 = std::string(c.fixture).empty() ? sample_mp3() : fixture_mp3(c.fixture);
    write_file(dir / "in.mp3", mp3);
    const DecodeRun sixteen = decode_whole(mp3);
    const int channels = sixteen.format.channels;
    std::vector<std::string> wav_args = c.options;
    wav_args.insert(wav_args.end(), {"in.mp3", "out.wav"});
    std::vector<std::string> raw_args = c.options;
    raw_args.insert(raw_args.end(), {"--raw", "in.mp3"});
    const RunResult wav_run = run(wav_args);
    const RunResult raw_run = run(raw_args);
    ASSERT_EQ(wav_run.exit_code, 0) << wav_run.err;
    ASSERT_EQ(raw_run.exit_code, 0) << raw_run.err;
    const Bytes raw = read_file(dir / "in.raw");
    EXPECT_NE(wav_run.out.find("Total byte decoded: " + std::to_string(raw.size()) + "\n"), std::string::npos);
    EXPECT_EQ(raw.size(), sixteen.pcm.size() / 2 * size_t(bytes_per_sample(c.samples)));

    const Bytes file = read_file(dir / "out.wav");
    const auto riff = parse_riff(file);
    ASSERT_TRUE(riff.has_value());
    EXPECT_EQ(riff->form, "RIFF");
    EXPECT_EQ(riff->riff_size, file.size() - 8);
    const bool floating = c.samples == SampleFormat::float32;
    const std::vector<std::string> chunks =
        floating ? std::vector<std::string>{"fmt ", "fact", "data"} : std::vector<std::string>{"fmt ", "data"};
    EXPECT_EQ(riff->chunk_ids(), chunks) << "a file's output of known length has no JUNK chunk";
    const FmtFields fmt = parse_fmt(riff->chunk("fmt ").body);
    const uint32_t block_align = uint32_t(channels) * c.bits / 8;
    EXPECT_EQ(fmt.format_tag, c.format_tag);
    EXPECT_EQ(fmt.channels, channels);
    EXPECT_EQ(fmt.sample_rate, uint32_t(sixteen.format.sample_rate));
    EXPECT_EQ(fmt.block_align, block_align);
    EXPECT_EQ(fmt.byte_rate, block_align * uint32_t(sixteen.format.sample_rate));
    EXPECT_EQ(fmt.bits_per_sample, c.bits);
    EXPECT_EQ(fmt.sub_format, c.sub_format);
    if (c.format_tag == 0xFFFE) {
        EXPECT_EQ(fmt.valid_bits, c.bits);
        EXPECT_EQ(fmt.channel_mask, channels == 1 ? 0x4u : 0x3u);
    }
    if (floating) {
        EXPECT_EQ(le32(riff->chunk("fact").body, 0), raw.size() / block_align);
    }
    EXPECT_TRUE(riff->chunk("data").body == raw) << "the WAV's data is the raw output";

    if (c.samples == SampleFormat::s16) {
        EXPECT_TRUE(raw == sixteen.pcm) << "-b 16 is the default 16-bit output";
        return;
    }
    const std::vector<double> samples = at_16_bit_scale(raw, c.samples);
    EXPECT_LE(max_distance(samples, at_16_bit_scale(sixteen.pcm, SampleFormat::s16)), 1.0);
    const auto fractional = std::count_if(samples.begin(), samples.end(), [](double v) { return v != std::floor(v); });
    EXPECT_GT(fractional, long(samples.size() / 2)) << "finer than 16 bits";
}

INSTANTIATE_TEST_SUITE_P(Converter, SampleFormats, ::testing::ValuesIn(FORMAT_CASES), CaseName());

// --start and --length cut whole sample frames of the chosen format: from a
// file, where the decoder seeks, and from standard input, where the audio in
// front is decoded and dropped, the output is the slice of the whole
// conversion's samples.
struct SliceCase : NamedCase {
    const char* bits_option;
    SampleFormat samples;
    bool from_stdin;
};

const SliceCase SLICE_CASES[] = {
    {"Bits24FromAFile", "--bits=24", SampleFormat::s24, false},
    {"Bits24FromStandardInput", "--bits=24", SampleFormat::s24, true},
    {"Bits32FromAFile", "--bits=32", SampleFormat::s32, false},
    {"FloatFromAFile", "--float", SampleFormat::float32, false},
    {"FloatFromStandardInput", "--float", SampleFormat::float32, true},
};

struct SampleSlices : ScratchTest, ::testing::WithParamInterface<SliceCase> {};

TEST_P(SampleSlices, AreTheSliceOfTheWholeConversion) {
    const SliceCase& c = GetParam();
    write_file(dir / "in.mp3", sample_mp3());
    ASSERT_EQ(run({c.bits_option, "--raw", "in.mp3", "whole.raw"}).exit_code, 0);
    const std::string input = c.from_stdin ? "-" : "in.mp3";
    const RunResult r = run_converter(
        dir, {{c.bits_option, "--raw", "--start", "3.3", "--length", "2.1", input, "part.raw"},
              c.from_stdin ? dir / "in.mp3" : fs::path(), false});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Bytes whole = read_file(dir / "whole.raw");
    const long frame_bytes = 2 * bytes_per_sample(c.samples);
    const long first = 145530 * frame_bytes;   // 3.3 s at 44100 Hz
    const long count = 92610 * frame_bytes;    // 2.1 s
    ASSERT_GE(long(whole.size()), first + count);
    EXPECT_TRUE(read_file(dir / "part.raw") == Bytes(whole.begin() + first, whole.begin() + first + count));
    EXPECT_NE(r.out.find("Duration 2.10 sec"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Converter, SampleSlices, ::testing::ValuesIn(SLICE_CASES), CaseName());

struct FormatConversion : ScratchTest {};

// A stream that switches between one and two channels: from a file its
// single-channel frames go to both channels, from standard input, where the
// first frame's single channel holds, two channels are averaged; in every
// format the samples stay those of the 16-bit conversion.
TEST_F(FormatConversion, ChannelSwitchesInEveryFormatFollowTheSixteenBitConversion) {
    Bytes stream;
    for (const char* part : {"mpeg1_44100_mono_128.mp3", "mpeg1_44100_stereo_128.mp3", "mpeg1_44100_mono_128.mp3"}) {
        const Bytes bytes = fixture_mp3(part);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    write_file(dir / "in.mp3", stream);
    auto convert = [this](const std::string& format_option, bool from_stdin) {
        const RunResult r = run_converter(dir, {{"-q", format_option, "--raw", from_stdin ? "-" : "in.mp3", "out.raw"},
                                                from_stdin ? dir / "in.mp3" : fs::path(), false});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return read_file(dir / "out.raw");
    };
    for (const bool from_stdin : {false, true}) {
        const std::vector<double> sixteen = at_16_bit_scale(convert("--bits=16", from_stdin), SampleFormat::s16);
        ASSERT_FALSE(sixteen.empty());
        // The 16-bit mean rounds down from samples already rounded, up to one
        // unit and a half from the exact mean that finer samples come close to.
        const double tolerance = from_stdin ? 1.5 : 1.0;
        const std::pair<const char*, SampleFormat> formats[] = {
            {"--bits=24", SampleFormat::s24}, {"--bits=32", SampleFormat::s32}, {"--float", SampleFormat::float32}};
        for (const auto& [option, format] : formats) {
            SCOPED_TRACE(std::string(option) + (from_stdin ? " from standard input" : " from a file"));
            EXPECT_LE(max_distance(at_16_bit_scale(convert(option, from_stdin), format), sixteen), tolerance);
        }
    }
}

// --dither adds noise of a fixed seed: the same bytes in every run, within
// the noise's reach of the plain rounding (one unit for TPDF, three with the
// error fed back by the shaping), and different for the two kinds.
TEST_F(FormatConversion, DitherIsTheSameInEveryRunAndStaysNearThePlainSamples) {
    write_file(dir / "in.mp3", sample_mp3());
    const std::vector<double> plain = at_16_bit_scale(decoded_pcm(sample_mp3()), SampleFormat::s16);
    std::vector<Bytes> outputs;
    for (const auto& [kind, reach] : {std::pair<const char*, double>{"--dither", 1}, {"--dither=shaped", 3}}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(run({kind, "--raw", "in.mp3", "first.raw"}).exit_code, 0);
        ASSERT_EQ(run({kind, "--raw", "in.mp3", "second.raw"}).exit_code, 0);
        const Bytes first = read_file(dir / "first.raw");
        EXPECT_TRUE(read_file(dir / "second.raw") == first);
        const std::vector<double> dithered = at_16_bit_scale(first, SampleFormat::s16);
        EXPECT_LE(max_distance(dithered, plain), reach);
        size_t changed = 0;
        for (size_t i = 0; i < plain.size() && i < dithered.size(); ++i) changed += dithered[i] != plain[i] ? 1 : 0;
        EXPECT_GT(changed, plain.size() / 4) << "the noise changes many roundings";
        outputs.push_back(first);
    }
    EXPECT_FALSE(outputs[0] == outputs[1]) << "shaping changes the noise";
}

}  // namespace
