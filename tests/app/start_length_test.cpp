// mp3towav --start and --length: the output is the slice of the whole
// stream's PCM that the times select, in a WAV file and raw, from a file and
// from standard input, in every layer and in gapless mode; and --start at a
// table of positions in every fixture and conformance stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/app/converter_run.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/joined_streams.hpp"

namespace {

// Where the start lies, relative to the whole stream's length.
enum class Start { none, zero, inside, last_sample, beyond_end };
// How long the slice is.
enum class Length { none, inside, past_end };

// A Layer III stream that opens with an Info frame whose LAME tag declares
// the encoder's delay and padding, so that --gapless trims it.
const char* const TAGGED = "tagged";

struct RangeCase : NamedCase {
    const char* fixture;      // a fixture file, or TAGGED
    bool gapless;
    bool from_stdin;
    Start start;
    Length length;
};

const RangeCase RANGE_CASES[] = {
    {"Layer3StereoStartInside", "mpeg1_44100_stereo_128.mp3", false, false, Start::inside, Length::none},
    {"Layer3StereoStartZero", "mpeg1_44100_stereo_128.mp3", false, false, Start::zero, Length::inside},
    {"Layer3StereoSlice", "mpeg1_44100_stereo_128.mp3", false, false, Start::inside, Length::inside},
    {"Layer3StereoLastSample", "mpeg1_44100_stereo_128.mp3", false, false, Start::last_sample, Length::none},
    {"Layer3StereoBeyondEnd", "mpeg1_44100_stereo_128.mp3", false, false, Start::beyond_end, Length::inside},
    {"Layer3StereoLengthPastEnd", "mpeg1_44100_stereo_128.mp3", false, false, Start::inside, Length::past_end},
    {"Layer3StereoLengthAlone", "mpeg1_44100_stereo_128.mp3", false, false, Start::none, Length::inside},
    {"Layer3Mpeg2MonoSlice", "mpeg2_16000_mono_8.mp3", false, false, Start::inside, Length::inside},
    {"Layer3Mpeg25LastSample", "mpeg2.5_11025_mono_16.mp3", false, false, Start::last_sample, Length::inside},
    {"Layer2MonoSlice", "layer2_48000_mono_48.mp2", false, false, Start::inside, Length::inside},
    {"Layer2DualStartInside", "layer2_22050_dual_64.mp2", false, false, Start::inside, Length::none},
    {"Layer1StereoSlice", "layer1_44100_stereo_416.mp1", false, false, Start::inside, Length::inside},
    {"Layer1MonoLastSample", "layer1_16000_mono_80_crc.mp1", false, false, Start::last_sample, Length::none},
    {"GaplessSlice", TAGGED, true, false, Start::inside, Length::inside},
    {"GaplessStartZero", TAGGED, true, false, Start::zero, Length::none},
    {"GaplessLastSample", TAGGED, true, false, Start::last_sample, Length::none},
    {"GaplessBeyondEnd", TAGGED, true, false, Start::beyond_end, Length::none},
    {"TaggedWithoutGaplessSlice", TAGGED, false, false, Start::inside, Length::inside},
    {"StdinLayer3Slice", "mpeg1_44100_stereo_128.mp3", false, true, Start::inside, Length::inside},
    {"StdinLayer3StartInside", "mpeg1_44100_stereo_128.mp3", false, true, Start::inside, Length::none},
    {"StdinLayer3LastSample", "mpeg1_44100_stereo_128.mp3", false, true, Start::last_sample, Length::none},
    {"StdinLayer3BeyondEnd", "mpeg1_44100_stereo_128.mp3", false, true, Start::beyond_end, Length::none},
    {"StdinLayer3LengthAlone", "mpeg1_44100_stereo_128.mp3", false, true, Start::none, Length::inside},
    {"StdinLayer2LengthPastEnd", "layer2_48000_mono_48.mp2", false, true, Start::inside, Length::past_end},
    {"StdinLayer1Slice", "layer1_44100_stereo_416.mp1", false, true, Start::inside, Length::inside},
    {"StdinGaplessSlice", TAGGED, true, true, Start::inside, Length::inside},
};

// A time in seconds as TIME, precise enough to select the sample intended.
std::string time_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9f", seconds);
    return text;
}

struct ExpectedRange {
    std::vector<std::string> options;   // --start and --length as the case asks
    long long first;                    // the first sample per channel the output holds
    long long end;                      // behind its last
    bool empty_warning;                 // the start lies at or beyond the end
};

// The options of a case and the samples they select from a stream of
// `total` samples per channel at `rate` Hz: a start 37 % into the stream,
// a length of a fifth of it.
ExpectedRange expected_range(const RangeCase& c, long long total, int rate) {
    ExpectedRange range{{}, 0, total, false};
    const double seconds = double(total) / rate;
    double start_seconds = 0;
    switch (c.start) {
        case Start::none: break;
        case Start::zero: start_seconds = 0; break;
        case Start::inside: start_seconds = 0.37 * seconds; break;
        case Start::last_sample: start_seconds = double(total - 1) / rate; break;
        case Start::beyond_end: start_seconds = seconds + 1; break;
    }
    if (c.start != Start::none) {
        range.options = {"--start", time_text(start_seconds)};
        range.first = std::llround(start_seconds * rate);
    }
    if (c.length != Length::none) {
        const double length_seconds = c.length == Length::inside ? 0.2 * seconds : seconds + 5;
        range.options.insert(range.options.end(), {"--length", time_text(length_seconds)});
        range.end = std::min(total, range.first + std::llround(length_seconds * rate));
    }
    range.first = std::min(range.first, total);
    range.empty_warning = c.start == Start::beyond_end;
    return range;
}

struct TimeRange : ScratchTest, ::testing::WithParamInterface<RangeCase> {};

TEST_P(TimeRange, OutputIsTheSliceOfTheWholeDecode) {
    const RangeCase& c = GetParam();
    const bool tagged = std::string(c.fixture) == TAGGED;
    const Bytes mp3 = tagged ? tagged_fixture_mp3() : fixture_mp3(c.fixture);
    ASSERT_FALSE(mp3.empty());
    write_file(dir / "in.mp3", mp3);
    const DecodeRun whole = decode_whole(mp3, c.gapless ? gapless_setup : no_setup);
    const int channels = whole.format.channels;
    const int rate = whole.format.sample_rate;
    const long long frame_bytes = 2 * channels;
    const long long total = static_cast<long long>(whole.pcm.size()) / frame_bytes;
    ASSERT_GT(total, 0);
    const ExpectedRange range = expected_range(c, total, rate);
    const Bytes slice(whole.pcm.begin() + range.first * frame_bytes, whole.pcm.begin() + range.end * frame_bytes);
    ASSERT_EQ(slice.empty(), range.empty_warning) << "only a start beyond the end selects nothing";

    std::vector<std::string> options = range.options;
    if (c.gapless) options.push_back("--gapless");
    const std::string input = c.from_stdin ? "-" : "in.mp3";
    for (const bool raw : {false, true}) {
        const std::string output = raw ? "out.raw" : "out.wav";
        std::vector<std::string> args = options;
        if (raw) args.push_back("--raw");
        args.insert(args.end(), {input, output});
        const RunResult r = run_converter(dir, {args, c.from_stdin ? dir / "in.mp3" : fs::path(), false});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        if (range.empty_warning) {
            EXPECT_NE(r.err.find("warning: " + std::string(c.from_stdin ? "standard input" : "in.mp3") +
                                 ": --start "),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("lies at or beyond the end of the stream"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_NE(r.out.find("Total byte decoded: " + std::to_string(slice.size()) + "\n"), std::string::npos)
            << r.out;
        if (raw) {
            const Bytes written = read_file(dir / output);
            EXPECT_EQ(written.size(), slice.size());
            EXPECT_TRUE(written == slice) << "raw output differs from the slice";
        } else {
            expect_complete_wav(parse_wav(read_file(dir / output)), slice, channels, uint32_t(rate));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Converter, TimeRange, ::testing::ValuesIn(RANGE_CASES), CaseName());

// Standard output that is a pipe gets the slice behind a header of unknown
// length, like any other conversion to a pipe.
struct ConverterRanges : ScratchTest {};

TEST_F(ConverterRanges, StartAndLengthToAPipe) {
    const Bytes mp3 = fixture_mp3("mpeg1_48000_stereo_128.mp3");
    write_file(dir / "in.mp3", mp3);
    const Bytes pcm = decoded_pcm(mp3);
    const RunResult r = run_converter(dir, {{"--start", "0.25", "--length", "0:00.5", "in.mp3", "-"}, {}, true});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto wav = parse_wav(r.out);
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(wav->data_size, 0xFFFFFFFFu);
    const size_t first = 12000 * 4;
    ASSERT_GE(pcm.size(), first + 24000 * 4);
    EXPECT_TRUE(wav->data == Bytes(pcm.begin() + long(first), pcm.begin() + long(first + 24000 * 4)));
}


// From a file the decoder goes straight to the start: the damage in the
// middle of the stream, in front of the start, is neither decoded nor
// reported, and the output is the slice all the same.
TEST_F(ConverterRanges, FromAFileTheDamageInFrontOfTheStartIsPassedOver) {
    const Bytes damaged = damaged_sample();
    write_file(dir / "in.mp3", damaged);
    const Bytes pcm = decoded_pcm(damaged);
    const RunResult r = run({"--raw", "--start", "12", "in.mp3", "out.raw"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const size_t first = 12 * 44100 * 4;
    ASSERT_LT(first, pcm.size());
    EXPECT_TRUE(read_file(dir / "out.raw") == Bytes(pcm.begin() + long(first), pcm.end()));
}

// --start at the positions a timeline can get wrong: the stream's first
// sample, inside its first frame, a frame boundary, inside its last frame,
// its last sample and beyond its end. Each gives exactly the converter's
// whole output from there (nothing, with a warning, beyond the end), in
// every fixture and conformance stream and in streams whose frames yield
// nothing or whose free-format runs end.
struct PositionSource {
    std::string name;
    Bytes stream;
    bool gapless = false;
};

void PrintTo(const PositionSource& source, std::ostream* os) { *os << source.name; }

std::vector<PositionSource> position_sources() {
    std::vector<PositionSource> sources;
    for (const FixtureRecord& record : read_fixture_manifest()) sources.push_back({record.file, fixture_mp3(record.file)});
    sources.push_back({"tagged gapless", tagged_fixture_mp3(), true});
    sources.push_back({"cut inside the reservoir", reservoir_cut_copies(0)});
    sources.push_back({"cut inside the reservoir behind 100 bytes, 3 copies", reservoir_cut_copies(100, 3)});
    sources.push_back({"free-format Layer II run then fixed bitrate", free_format_run_then_fixed()});
    sources.push_back({"free-format Layer III run then another stream", free_format_run_then_other_stream()});
    const fs::path conformance = MP3_CONFORMANCE_DIR;
    if (fs::is_directory(conformance)) {
        for (const auto& entry : fs::directory_iterator(conformance)) {
            if (entry.path().extension() != ".bit") continue;
            const Bytes stream = read_file(entry.path());
            // A file without frames is no stream to start in.
            if (decode_whole(stream, [](DecoderContext* ctx) { redirectMP3(ctx, nullptr, nullptr); }).totals.frames == 0) {
                continue;
            }
            sources.push_back({entry.path().filename().string(), stream});
        }
    }
    return sources;
}

// Sample `sample` at `rate` Hz as a time that selects it: rounded up to the
// nanosecond, which stays within half a sample.
std::string sample_time(long long sample, int rate) {
    const long long nanoseconds = (sample * 1000000000LL + rate - 1) / rate;
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%09lld", nanoseconds / 1000000000LL, nanoseconds % 1000000000LL);
    return text;
}

int frame_samples_of(const MP3Totals& totals) {
    if (totals.layer == 1) return 384;
    return totals.layer == 3 && totals.mpeg_version != 1 ? 576 : 1152;
}

struct StartPositions : ScratchTest, ::testing::WithParamInterface<PositionSource> {};

TEST_P(StartPositions, EachGivesTheWholeOutputFromThere) {
    const PositionSource& source = GetParam();
    write_file(dir / "in.mp3", source.stream);
    std::vector<std::string> mode = {"--raw"};
    if (source.gapless) mode.push_back("--gapless");
    std::vector<std::string> whole_args = mode;
    whole_args.insert(whole_args.end(), {"in.mp3", "whole.raw"});
    ASSERT_EQ(run(whole_args).exit_code, 0);
    const Bytes whole = read_file(dir / "whole.raw");
    const WalkRun walk = walk_stream(source.stream, [] { return size_t(4096); },
                                     [](DecoderContext* ctx) { redirectMP3(ctx, nullptr, nullptr); });
    const long long sample_bytes = 2LL * walk.totals.max_channels;
    const long long total = (long long)whole.size() / sample_bytes;
    ASSERT_EQ(total * sample_bytes, (long long)whole.size());
    const long long frame = frame_samples_of(walk.totals);
    const long long last_boundary = std::max(0LL, (total - 1) / frame * frame);
    std::vector<long long> positions = {0, frame / 2, frame, (last_boundary + total) / 2, total - 1, total + frame};
    // A stream whose only frame yields nothing has no sample to start at.
    if (total == 0) positions = {0, frame};
    for (const long long position : positions) {
        SCOPED_TRACE("start at sample " + std::to_string(position) + " of " + std::to_string(total));
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"--start", sample_time(position, walk.totals.sample_rate), "in.mp3", "part.raw"});
        const RunResult r = run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Bytes part = read_file(dir / "part.raw");
        const size_t from = size_t(std::min(position, total) * sample_bytes);
        EXPECT_EQ(part.size(), whole.size() - from);
        EXPECT_TRUE(part == Bytes(whole.begin() + long(from), whole.end()));
        const bool warned = r.err.find("lies at or beyond the end of the stream") != std::string::npos;
        EXPECT_EQ(warned, position >= total) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, StartPositions, ::testing::ValuesIn(position_sources()),
                         [](const testing::TestParamInfo<PositionSource>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
