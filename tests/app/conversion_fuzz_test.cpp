// The conversion fuzz target's harness on inputs made here: streams whose
// gapless length is 0, files that shrink once walked, ranges on four cores,
// times of thousands of hours; then the kept crash inputs of that target
// (fuzz/regression/conversion/), replayed the same way. Every conversion
// must pass the checks of fuzz/conversion_checks.hpp, and one on several
// cores must write the bytes of one core.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/conversion_checks.hpp"
#include "tests/app/converter_run.hpp"
#include "tests/support/tagged_fixtures.hpp"

namespace {

struct HarnessCase : NamedCase {
    std::vector<unsigned char> settings;   // the SETTINGS_BYTES bytes in front of the stream
    Bytes (*stream)();
};

// The tagged fixture cut inside its first audio frame.
Bytes tagged_cut_short() {
    const Bytes whole = tagged_fixture_mp3();
    const HeaderFields header = info_header_for(fixture_record(TAGGED_AUDIO));
    return Bytes(whole.begin(), whole.begin() + long(4 + body_size_of(header) + 200));
}

// The first three seconds of the sample, for ranges of a second.
Bytes sample_start() {
    const Bytes sample = sample_mp3();
    return Bytes(sample.begin(), sample.begin() + 48000);
}

const HarnessCase HARNESS_CASES[] = {
    // --gapless --start 1: the stream yields no sample at all.
    {"GaplessStartWithoutAudio", {0x05, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, tagged_cut_short},
    {"GaplessStartWithoutAudioOnFourCores", {0x0D, 0x0C, 0, 0x40, 0, 0, 1, 0, 0, 0, 0, 0}, tagged_cut_short},
    {"GaplessTaggedStream", {0x2D, 0x1D, 0, 0x20, 0, 0, 0, 0x80, 0, 0, 0, 0}, tagged_fixture_mp3},
    // Four cores, ranges of a second, --start 0.5 --length 2, 24-bit.
    {"RangesWithStartAndLength", {0x2C, 0x0D, 0, 0x80, 0, 0, 2, 0, 0, 0, 0, 0}, sample_start},
    // The file cut to a third, or to nothing, once walked.
    {"ShrinksOnFourCores", {0x60, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0x55, 0x55}, sample_start},
    {"ShrinksToNothing", {0x64, 0x00, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0}, sample_start},
    // Starts and lengths of hundreds of millions of hours, float.
    {"HoursLongStart", {0xA4, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, sample_start},
    {"HoursLongLength", {0xA8, 0x0E, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, sample_start},
    {"DitheredRaw", {0x26, 0xC4, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}, sample_start},
    // Normalised on four cores in ranges of a second; 24 bits 40 dB up (clipping) and 32 bits 30 dB down.
    {"NormalizedInRanges", {0x20, 0x4C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, sample_start},
    {"GainedUpInRanges", {0x28, 0x8D, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}, sample_start},
    {"GainedDownRaw", {0x22, 0xCE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, sample_start},
};

Bytes fuzz_input(const std::vector<unsigned char>& settings, const Bytes& stream) {
    Bytes input = settings;
    input.insert(input.end(), stream.begin(), stream.end());
    return input;
}

// The violation of a conversion of `input`, or "" when it passes the checks.
std::string violation_of(const Bytes& input) {
    FuzzConversion conversion;
    if (!split_conversion_input(input.data(), input.size(), conversion)) return "";
    const std::optional<ConversionRun> run = run_conversion(conversion);
    if (!run) return "no file in memory could be made";
    const char* violation = conversion_violation(conversion, *run);
    if (violation == nullptr) violation = parallel_violation(conversion, *run);
    return violation == nullptr ? "" : violation;
}

struct ConversionHarness : ::testing::TestWithParam<HarnessCase> {};

TEST_P(ConversionHarness, ConversionPassesTheChecks) {
    const HarnessCase& c = GetParam();
    ASSERT_EQ(c.settings.size(), SETTINGS_BYTES);
    ::testing::internal::CaptureStderr();
    const std::string violation = violation_of(fuzz_input(c.settings, c.stream()));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(violation, "");
}

INSTANTIATE_TEST_SUITE_P(Fuzz, ConversionHarness, ::testing::ValuesIn(HARNESS_CASES), CaseName());

// The checks catch what they are for: an output cut short, a data size that
// lies, PCM of a partial sample frame.
TEST(ConversionChecks, CatchBrokenOutputs) {
    const WavFormat format{2, 44100, SampleFormat::s16};
    const std::vector<unsigned char> wav = make_wav_header(WavLayout{format, false}, 8, RIFF_SIZE_MAX);
    Bytes complete = wav;
    complete.resize(wav.size() + 8);
    EXPECT_EQ(wav_violation(complete, 8, format), nullptr);
    EXPECT_NE(wav_violation(Bytes(complete.begin(), complete.end() - 2), 8, format), nullptr);
    EXPECT_NE(wav_violation(complete, 4, format), nullptr);
    EXPECT_NE(wav_violation(complete, 8, WavFormat{1, 44100, SampleFormat::s16}), nullptr);
    FuzzConversion input;
    ConversionRun run{ConversionResult(), complete};
    run.result.pcm_bytes = 6;
    EXPECT_STREQ(conversion_violation(input, run), "the PCM holds a partial sample frame");
    run.result.problem = "read failed: the file shrank to fewer than the 10 bytes it had when the conversion began";
    run.result.problem_file = "fuzz input";
    EXPECT_STREQ(conversion_violation(input, run), "the conversion of a file in memory failed");
    input.shrink_to = 3;
    EXPECT_EQ(conversion_violation(input, run), nullptr);
}

// The check of several cores against one sees a byte that differs, and
// passes the conversion as it is.
TEST(ConversionChecks, CatchRangesThatDifferFromOneCore) {
    const Bytes input = fuzz_input({0x2C, 0x0D, 0, 0x80, 0, 0, 2, 0, 0, 0, 0, 0}, sample_start());
    FuzzConversion conversion;
    ASSERT_TRUE(split_conversion_input(input.data(), input.size(), conversion));
    ASSERT_EQ(conversion.cores, 4);
    ::testing::internal::CaptureStderr();
    std::optional<ConversionRun> run = run_conversion(conversion);
    ASSERT_TRUE(run);
    EXPECT_EQ(parallel_violation(conversion, *run), nullptr);
    run->output[run->output.size() / 2] ^= 1;
    EXPECT_STREQ(parallel_violation(conversion, *run), "several cores write other bytes than one core");
    run->result.problem = "read failed";
    EXPECT_STREQ(parallel_violation(conversion, *run), "several cores and one core differ in failing");
    ::testing::internal::GetCapturedStderr();
}

// A damaged stream whose decode from a seek point takes other frames than
// the decode from the start (kept from the fuzzer): a range reaches the end
// of the file in front of its own end. On four cores the output is still
// the one a single core writes, decoded again in one piece, without a hole.
TEST(ConversionFuzzRegression, RangeShortOfItsEndLeavesNoHole) {
    const Bytes input = read_file(fs::path(MP3_SOURCE_DIR) / "fuzz/regression/conversion/range-short-of-its-end");
    FuzzConversion conversion;
    ASSERT_TRUE(split_conversion_input(input.data(), input.size(), conversion));
    ASSERT_EQ(conversion.cores, 4);
    ::testing::internal::CaptureStderr();
    const std::optional<ConversionRun> split = run_conversion(conversion);
    conversion.cores = 1;
    const std::optional<ConversionRun> whole = run_conversion(conversion);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(split && whole);
    EXPECT_EQ(conversion_violation(conversion, *split), nullptr);
    EXPECT_GT(whole->output.size(), 100000u);
    EXPECT_TRUE(split->output == whole->output);
}

TEST(ConversionFuzzRegression, KeptCrashInputsPassTheChecks) {
    const fs::path folder = fs::path(MP3_SOURCE_DIR) / "fuzz" / "regression" / "conversion";
    ASSERT_TRUE(fs::is_directory(folder));
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        ::testing::internal::CaptureStderr();
        const std::string violation = violation_of(read_file(entry.path()));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(violation, "") << entry.path().filename();
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace
