// mp3towav -j 2 on one long stream: the stream is decoded in ranges side by
// side, and the output is byte for byte what one thread writes, in plain and
// gapless mode, across channel-count switches, raw, with --start and
// --length, in every sample format and with dither; several inputs of mixed
// lengths too; and with four threads on streams whose CRC words are wrong or
// whose damaged frames lie across a range's start.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/converter_run.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/joined_streams.hpp"
#include "tests/support/protected_streams.hpp"
#include "tests/support/tagged_fixtures.hpp"

namespace {

// Copies of fixtures end to end; long enough for several ranges (the
// converter cuts at 30 seconds).
Bytes repeated(const std::vector<std::string>& files, int copies) {
    Bytes stream;
    for (int copy = 0; copy < copies; ++copy) {
        for (const std::string& file : files) {
            const Bytes bytes = fixture_mp3(file);
            stream.insert(stream.end(), bytes.begin(), bytes.end());
        }
    }
    return stream;
}

// An Info frame whose LAME tag counts all the copies behind it, so that
// gapless mode trims the whole long stream.
Bytes tagged_long_stream(int copies) {
    const FixtureRecord record = fixture_record(TAGGED_AUDIO);
    InfoTagFields tag = lame_tag(record, TAGGED_DELAY, TAGGED_PADDING);
    tag.frame_count = uint32_t(record.frame_count * copies);
    const HeaderFields header = info_header_for(record);
    Bytes stream = info_frame(header, body_size_of(header), tag).bytes;
    const Bytes audio = repeated({TAGGED_AUDIO}, copies);
    stream.insert(stream.end(), audio.begin(), audio.end());
    return stream;
}

Bytes sample_copies(int copies) {
    Bytes stream;
    for (int copy = 0; copy < copies; ++copy) {
        const Bytes sample = sample_mp3();
        stream.insert(stream.end(), sample.begin(), sample.end());
    }
    return stream;
}

struct SplitCase : NamedCase {
    Bytes (*stream)();
    std::vector<std::string> options;
};

const SplitCase SPLIT_CASES[] = {
    {"SampleThreeTimes", [] { return sample_copies(3); }, {}},
    {"Raw", [] { return sample_copies(3); }, {"--raw"}},
    {"StartAndLength", [] { return sample_copies(4); }, {"--start", "0:07.5", "--length", "40.25"}},
    {"Gapless", [] { return tagged_long_stream(70); }, {"--gapless"}},
    {"ChannelSwitches", [] { return repeated({"mpeg1_44100_mono_128.mp3", "mpeg1_44100_stereo_128.mp3"}, 35); }, {}},
    {"Layer2", [] { return repeated({"layer2_48000_stereo_192.mp2"}, 70); }, {}},
    {"Layer1", [] { return repeated({"layer1_44100_stereo_416.mp1"}, 70); }, {}},
    {"Mpeg25", [] { return repeated({"mpeg2.5_8000_stereo_8.mp3"}, 70); }, {}},
    {"Float", [] { return sample_copies(3); }, {"--float"}},
    {"Bits24StartAndLength", [] { return sample_copies(4); }, {"-b", "24", "--start", "0:07.5", "--length", "40.25"}},
    {"Bits32ChannelSwitches",
     [] { return repeated({"mpeg1_44100_mono_128.mp3", "mpeg1_44100_stereo_128.mp3"}, 35); },
     {"-b", "32"}},
    // An odd number of 3-byte samples: the data chunk's pad byte lies behind
    // the last range.
    {"Bits24MonoOddLength", [] { return repeated({"mpeg1_44100_mono_128.mp3"}, 70); },
     {"-b", "24", "--start", "1.00002", "--length", "40.00007"}},
    // The noise is one sequence over the stream, which ranges would restart.
    {"Dither", [] { return sample_copies(3); }, {"--dither=shaped"}},
};

class ThreadedConversion : public ScratchTest {
protected:
    // Converts `stream` with one thread and with `threads`; both write the
    // same bytes.
    void expect_split_as_one(const Bytes& stream, const std::vector<std::string>& options, int threads);
};

class SplitConversion : public ThreadedConversion, public testing::WithParamInterface<SplitCase> {};

void ThreadedConversion::expect_split_as_one(const Bytes& stream, const std::vector<std::string>& options, int threads) {
    write_file(dir / "long.mp3", stream);
    std::vector<std::string> single = {"-q", "-j", "1", "long.mp3", "one.out"};
    std::vector<std::string> split = {"-q", "-j", std::to_string(threads), "long.mp3", "two.out"};
    single.insert(single.begin(), options.begin(), options.end());
    split.insert(split.begin(), options.begin(), options.end());
    const RunResult one = run(single);
    const RunResult two = run(split);
    ASSERT_EQ(one.exit_code, 0) << one.err;
    ASSERT_EQ(two.exit_code, 0) << two.err;
    const Bytes expected = read_file(dir / "one.out");
    EXPECT_GT(expected.size(), 44u * 1000);
    EXPECT_TRUE(read_file(dir / "two.out") == expected);
    if (std::find(options.begin(), options.end(), "--raw") == options.end()) {
        const auto riff = parse_riff(expected);
        ASSERT_TRUE(riff.has_value());
        EXPECT_EQ(riff->riff_size, expected.size() - 8) << "the RIFF size counts every byte behind it, a pad byte too";
    }
    // The byte count and duration lines agree; the time taken does not.
    EXPECT_EQ(one.out.substr(0, one.out.find("Time")), two.out.substr(0, two.out.find("Time")));
}

TEST_P(SplitConversion, TwoThreadsWriteWhatOneWrites) { expect_split_as_one(GetParam().stream(), GetParam().options, 2); }

// Streams whose ranges must start from what the frames in front of them
// leave: frames that yield nothing (a first frame whose main data lies in
// front of the stream, at the start and, copied, inside), and runs of
// free-format frames whose last frame's length only the run tells. Four
// threads, ranges of 30 seconds: more than two ranges each.
struct CarriedStateCase : NamedCase {
    Bytes (*stream)();
};

const CarriedStateCase CARRIED_STATE_CASES[] = {
    {"ReservoirInFrontOfEachCopy", [] { return reservoir_cut_copies(0, 80); }},
    {"FreeFormatRunsThenFixedBitrate", [] { return free_format_run_then_fixed(700); }},
    {"FreeFormatRunsThenAnotherStream", [] { return free_format_run_then_other_stream(240); }},
};

class CarriedState : public ThreadedConversion, public testing::WithParamInterface<CarriedStateCase> {};

TEST_P(CarriedState, FourThreadsWriteWhatOneWrites) { expect_split_as_one(GetParam().stream(), {}, 4); }

INSTANTIATE_TEST_SUITE_P(Streams, CarriedState, testing::ValuesIn(CARRIED_STATE_CASES), CaseName());

// Six copies of the conformance stream whose first frame's reservoir lies in
// front of it: from the second copy on, such a frame lies inside the stream.
TEST_F(ThreadedConversion, JoinedCopiesOfTheFullScaleSineWriteWhatOneThreadWrites) {
    const fs::path sine = fs::path(MP3_CONFORMANCE_DIR) / "l3-sin1k0db.bit";
    if (!fs::exists(sine)) GTEST_SKIP() << "conformance streams not found at " MP3_CONFORMANCE_DIR;
    const Bytes copy = read_file(sine);
    Bytes stream;
    for (int i = 0; i < 6; ++i) stream.insert(stream.end(), copy.begin(), copy.end());
    expect_split_as_one(stream, {}, 4);
}

INSTANTIATE_TEST_SUITE_P(Streams, SplitConversion, testing::ValuesIn(SPLIT_CASES), CaseName());

// Long and short inputs together: each output is the one a single thread
// writes for it.
TEST_F(SplitConversion, MixedLengthsKeepTheirOutputs) {
    write_file(dir / "long.mp3", sample_copies(4));
    write_file(dir / "short1.mp3", fixture_mp3("mpeg1_44100_stereo_128.mp3"));
    write_file(dir / "short2.mp2", fixture_mp3("layer2_48000_mono_48.mp2"));
    write_file(dir / "short3.mp3", fixture_mp3("mpeg2_16000_mono_8.mp3"));
    const std::vector<std::string> inputs = {"long.mp3", "short1.mp3", "short2.mp2", "short3.mp3"};
    std::vector<std::string> single = {"-q", "-f", "-j", "1", "-d", "one"};
    std::vector<std::string> split = {"-q", "-f", "-j", "2", "-d", "two"};
    single.insert(single.end(), inputs.begin(), inputs.end());
    split.insert(split.end(), inputs.begin(), inputs.end());
    fs::create_directory(dir / "one");
    fs::create_directory(dir / "two");
    ASSERT_EQ(run(single).exit_code, 0);
    ASSERT_EQ(run(split).exit_code, 0);
    for (const char* output : {"long.wav", "short1.wav", "short2.wav", "short3.wav"}) {
        const Bytes expected = read_file(dir / "one" / output);
        EXPECT_FALSE(expected.empty()) << output;
        EXPECT_TRUE(read_file(dir / "two" / output) == expected) << output;
    }
}

// A protected Layer II stream (the twolame fixture, copies end to end)
// longer than two ranges, and the first frame of its second range: 30
// seconds at 44.1 kHz in whole frames of 1152 samples.
ProtectedStream long_protected_layer2() {
    return load_protected({"layer2_mpeg1_stereo", "layer2_44100_stereo_256_crc.mp2", 0, 0}, 70 * 44100 / 1152);
}
constexpr size_t SECOND_RANGE_FRAME = 30 * 44100 / 1152;

struct CrcRangeCase {
    const char* name;
    Bytes (*stream)(const ProtectedStream& stream);
    bool wrong_words;   // no frame is lost: the output is that of --ignore-crc
};

const CrcRangeCase CRC_RANGE_CASES[] = {
    {"WrongWords", [](const ProtectedStream& s) { return with_crc_words_inverted_from(s, 0); }, true},
    {"WrongWordsFromFrame11", [](const ProtectedStream& s) { return with_crc_words_inverted_from(s, 10); }, true},
    // A run of damaged frames that begins in front of the range: the frames
    // the range takes first fail, as do those behind them.
    {"DamagedAcrossARangeStart",
     [](const ProtectedStream& s) {
         return with_protected_bits_flipped(s, SECOND_RANGE_FRAME - 4, size_t(CRC_FAILURES_BEFORE_DISTRUST - 1));
     },
     false},
};

class CrcRanges : public ScratchTest, public testing::WithParamInterface<CrcRangeCase> {};

// Whether a frame that fails its CRC is concealed depends on the frames in
// front of it; each range learns that from frames in front of its first
// sample, so that four threads write what one writes.
TEST_P(CrcRanges, FourThreadsWriteWhatOneWrites) {
    write_file(dir / "long.mp2", GetParam().stream(long_protected_layer2()));
    const RunResult one = run({"-q", "-j", "1", "long.mp2", "one.wav"});
    const RunResult four = run({"-q", "-j", "4", "long.mp2", "four.wav"});
    const RunResult ignored = run({"-q", "-j", "1", "--ignore-crc", "long.mp2", "ignored.wav"});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    ASSERT_EQ(four.exit_code, 0) << four.err;
    ASSERT_EQ(ignored.exit_code, 0) << ignored.err;
    const Bytes expected = read_file(dir / "one.wav");
    EXPECT_GT(expected.size(), size_t(2 * 30 * 44100 * 4));
    EXPECT_TRUE(read_file(dir / "four.wav") == expected);
    EXPECT_EQ(read_file(dir / "ignored.wav") == expected, GetParam().wrong_words);
}

INSTANTIATE_TEST_SUITE_P(Streams, CrcRanges, testing::ValuesIn(CRC_RANGE_CASES),
                         [](const testing::TestParamInfo<CrcRangeCase>& info) { return std::string(info.param.name); });

}  // namespace
