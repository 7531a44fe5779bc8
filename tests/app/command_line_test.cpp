// mp3towav's argument forms, usage errors, --help and --version, run as a
// program; and the derivation of output names, called directly.
#include <sched.h>

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "app/command_line.hpp"
#include "app/core_budget.hpp"
#include "decoder/mp3decoder.h"
#include "tests/app/converter_run.hpp"
#include "tests/support/fixtures.hpp"

namespace {

// Whether `text` follows `shape`: "<number>" stands for digits and dots,
// "<text>" for characters other than a newline (at least one each), every
// other character for itself.
bool has_shape(const std::string& text, const std::string& shape) {
    // `t` walks the text and `s` the shape. A placeholder takes as many characters as fit and
    // gives none back, so "<number>" must not be followed by a digit or a dot in the shape, nor
    // "<text>" by anything but a newline.
    size_t t = 0;
    for (size_t s = 0; s < shape.size();) {
        // compare() stops at the end of the shape, so asking for 8 characters near its end is just
        // a mismatch, and `s` stays below the size here.
        const bool number = shape.compare(s, 8, "<number>") == 0;
        const bool line_text = shape.compare(s, 6, "<text>") == 0;
        if (number || line_text) {
            // The cast is needed because isdigit is undefined for negative values, which a plain
            // char may hold.
            auto fits = [&](char c) { return number ? (std::isdigit(static_cast<unsigned char>(c)) || c == '.') : c != '\n'; };
            const size_t start = t;
            while (t < text.size() && fits(text[t])) ++t;
            if (t == start) return false;
            s += number ? 8 : 6;
        } else {
            if (t >= text.size() || text[t] != shape[s]) return false;
            ++t;
            ++s;
        }
    }
    // Text left over after the shape is a mismatch too, so an extra line of output fails the
    // check.
    return t == text.size();
}

// The inputs every case finds in its directory, each a different format.
const std::map<std::string, std::string> INPUT_FIXTURES = {
    {"a.mp3", "mpeg2_22050_mono_32.mp3"},
    {"b.mp3", "mpeg1_48000_stereo_128.mp3"},
    {"sub/c.mp3", "mpeg2.5_8000_mono_16.mp3"},
    {"D.MP3", "free_32000_stereo.mp3"},
    {"episode1", "mpeg1_44100_mono_32.mp3"},   // downloads without an extension
    {"episode2", "mpeg2_16000_mono_8.mp3"},
};

// A name missing from the manifest fails the test without stopping it: the caller goes on with an
// empty record, and later mismatches follow from that.
FixtureRecord fixture_record(const std::string& file) {
    for (const FixtureRecord& record : read_fixture_manifest()) {
        if (record.file == file) return record;
    }
    ADD_FAILURE() << file << " is not in the fixture manifest";
    return {};
}

// Every file below `dir`, as paths relative to it.
std::set<std::string> files_below(const fs::path& dir) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // Directories are left out, so a new empty folder would not show up in a comparison. The
        // relative paths have the same form as the output names in the case tables, such as
        // "out/a.wav".
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), dir).string());
    }
    return files;
}

// Every test gets its own set of inputs. The folder sub has to exist before sub/c.mp3 is written
// into it, and out is there for the cases that name an existing folder as destination.
struct CommandLineTest : ScratchTest {
    void SetUp() override {
        ScratchTest::SetUp();
        fs::create_directories(dir / "sub");
        fs::create_directories(dir / "out");
        for (const auto& [name, fixture] : INPUT_FIXTURES) write_file(dir / name, fixture_mp3(fixture));
    }
};

// Arguments and output names are relative to the test's directory. With `raw` set the outputs are
// compared as bare PCM, otherwise as WAV files.
struct FormCase : NamedCase {
    std::vector<std::string> args;
    std::map<std::string, std::string> outputs;   // output written -> the input it comes from
    bool raw;
};

// Several rows differ only in what the last name is: "a.mp3 x.wav" is an input and its output,
// "b.mp3 out" an input and an existing folder, and "a.mp3 D.MP3" two inputs with an output each.
const FormCase FORM_CASES[] = {
    {"OneInput", {"a.mp3"}, {{"a.wav", "a.mp3"}}, false},
    {"InputInAFolder", {"sub/c.mp3"}, {{"sub/c.wav", "sub/c.mp3"}}, false},
    {"InputAndOutput", {"a.mp3", "x.wav"}, {{"x.wav", "a.mp3"}}, false},
    {"InputAndFolder", {"b.mp3", "out"}, {{"out/b.wav", "b.mp3"}}, false},
    {"TwoInputs", {"a.mp3", "D.MP3"}, {{"a.wav", "a.mp3"}, {"D.wav", "D.MP3"}}, false},
    {"SeveralInputsIntoDirectory",
     {"-d", "out", "a.mp3", "b.mp3", "sub/c.mp3"},
     {{"out/a.wav", "a.mp3"}, {"out/b.wav", "b.mp3"}, {"out/c.wav", "sub/c.mp3"}},
     false},
    {"SeveralInputsAndFolder", {"a.mp3", "b.mp3", "out"}, {{"out/a.wav", "a.mp3"}, {"out/b.wav", "b.mp3"}}, false},
    {"RawDerived", {"--raw", "a.mp3"}, {{"a.raw", "a.mp3"}}, true},
    {"RawNamed", {"--raw", "b.mp3", "b.pcm"}, {{"b.pcm", "b.mp3"}}, true},
    {"RawSeveral", {"--raw", "-j", "2", "a.mp3", "b.mp3"}, {{"a.raw", "a.mp3"}, {"b.raw", "b.mp3"}}, true},
    {"NamedOutputOption", {"-o", "x.wav", "a.mp3"}, {{"x.wav", "a.mp3"}}, false},
    {"NamedOutputOptionLong", {"--output", "x.pcm", "--raw", "b.mp3"}, {{"x.pcm", "b.mp3"}}, true},
    {"TwoInputsWithoutExtension",
     {"episode1", "episode2"},
     {{"episode1.wav", "episode1"}, {"episode2.wav", "episode2"}},
     false},
    {"DirectoryTakesInputsOfAnyName",
     {"-d", "out", "episode1", "episode2"},
     {{"out/episode1.wav", "episode1"}, {"out/episode2.wav", "episode2"}},
     false},
};

struct ArgumentForms : CommandLineTest, ::testing::WithParamInterface<FormCase> {};

TEST_P(ArgumentForms, WriteTheirOutputsAndNothingElse) {
    const FormCase& form = GetParam();
    // The listing is taken before the run and the expected outputs are added to it. Comparing it
    // with the listing afterwards catches a missing output, a stray file left behind and an input
    // that has vanished.
    std::set<std::string> expected_files = files_below(dir);
    for (const auto& output : form.outputs) expected_files.insert(output.first);
    const RunResult r = run(form.args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files_below(dir), expected_files);
    for (const auto& [output, input] : form.outputs) {
        SCOPED_TRACE(output);
        // The reference is decoded in the test itself. It must not be empty, or an empty raw
        // output would match it.
        const Bytes pcm = decoded_pcm(read_file(dir / input));
        ASSERT_FALSE(pcm.empty());
        if (form.raw) {
            // Comparing inside EXPECT_TRUE keeps a failure from printing both byte arrays in full.
            EXPECT_TRUE(read_file(dir / output) == pcm);
        } else {
            const FixtureRecord record = fixture_record(INPUT_FIXTURES.at(input));
            // Channels and sample rate come from the fixture manifest, not from the decode, so a
            // header with the wrong format cannot agree with itself.
            expect_complete_wav(parse_wav(read_file(dir / output)), pcm, record.channels, uint32_t(record.sample_rate));
        }
    }
    const size_t lines = size_t(std::count(r.out.begin(), r.out.end(), '\n'));
    // One output gives the three-line report. Several give one line each and a total, so three
    // outputs make four lines.
    if (form.outputs.size() == 1) {
        EXPECT_TRUE(has_shape(r.out, "Total byte decoded: <number>\nDuration <number> sec\nTime <number> sec\n"))
            << r.out;
    } else {
        EXPECT_EQ(lines, form.outputs.size() + 1) << r.out;
        EXPECT_NE(r.out.find("Total: " + std::to_string(form.outputs.size()) + " of " +
                             std::to_string(form.outputs.size()) + " files converted"),
                  std::string::npos)
            << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ArgumentForms, ::testing::ValuesIn(FORM_CASES), CaseName());

struct UsageCase : NamedCase {
    std::vector<std::string> args;
};

// Each row breaks one rule of the command line. "1:60" fails because the seconds field must stay
// below 60, and --float is refused with 16 bits even though 16 is the default when no size is
// named.
const UsageCase USAGE_CASES[] = {
    {"UnknownOption", {"--bogus", "a.mp3"}},
    {"NoJobs", {"-j", "0", "a.mp3", "b.mp3"}},
    {"JobsNotANumber", {"-j", "many", "a.mp3"}},
    {"DirectoryWithoutName", {"a.mp3", "-d"}},
    {"OptionsWithoutInput", {"-q"}},
    {"SeveralInputsAndAnOutputFile", {"a.mp3", "b.mp3", "x.wav"}},
    {"StandardOutputForSeveral", {"a.mp3", "-", "b.mp3"}},
    {"StandardInputWithoutOutput", {"-"}},
    {"DirectoryAndOutput", {"-d", "out", "a.mp3", "x.wav"}},
    {"DirectoryTwice", {"-d", "out", "a.mp3", "b.mp3", "sub"}},
    {"OutputOptionWithSeveralInputs", {"-o", "x.wav", "a.mp3", "b.mp3"}},
    {"OutputOptionWithDirectory", {"-o", "x.wav", "-d", "out", "a.mp3"}},
    {"OutputOptionWithoutName", {"a.mp3", "-o"}},
    {"StartNotATime", {"--start", "1:60", "a.mp3"}},
    {"StartEmpty", {"--start", "", "a.mp3"}},
    {"LengthNotATime", {"--length", "1.2.3", "a.mp3"}},
    {"LengthWithoutTime", {"a.mp3", "--length"}},
    {"InfoWithOutputOption", {"--info", "-o", "x.wav", "a.mp3"}},
    {"InfoWithDirectory", {"--info", "-d", "out", "a.mp3"}},
    {"BitsNotASampleSize", {"-b", "20", "a.mp3"}},
    {"BitsNotANumber", {"--bits", "many", "a.mp3"}},
    {"BitsWithoutNumber", {"a.mp3", "-b"}},
    {"FloatWith24Bits", {"-b", "24", "--float", "a.mp3"}},
    {"FloatWith16Bits", {"--float", "--bits=16", "a.mp3"}},
    {"DitherWith24Bits", {"--dither", "-b", "24", "a.mp3"}},
    {"DitherWith32Bits", {"-b", "32", "--dither=shaped", "a.mp3"}},
    {"DitherWithFloat", {"--float", "--dither", "a.mp3"}},
    {"DitherOfUnknownKind", {"--dither=rectangular", "a.mp3"}},
};

struct UsageErrors : CommandLineTest, ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageErrors, ExitWithStatusTwoAndAHint) {
    // Together with the listing after the run, this shows that a refused command line writes no
    // file, not even for the valid inputs it names.
    const std::set<std::string> files_before = files_below(dir);
    const RunResult r = run(GetParam().args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has_shape(r.err, "mp3towav: <text>\nRun with --help for more information.\n"))
        << r.err;
    EXPECT_EQ(files_below(dir), files_before);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, UsageErrors, ::testing::ValuesIn(USAGE_CASES), CaseName());

TEST_F(CommandLineTest, HelpDescribesTheFormsAndTheUnknownLength) {
    for (const char* flag : {"-h", "--help"}) {
        const RunResult r = run({flag});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        // Only fragments are searched for, so the help may be laid out differently as long as
        // these pieces stay unbroken by line wraps.
        for (const char* text :
             {"Converts MPEG audio Layer I/II/III (MPEG-1, MPEG-2, MPEG-2.5) into WAV files of 16-bit PCM",
              "INPUT [OUTPUT]", "0xFFFFFFFF", "--raw", "--jobs", "--directory", "--force", "--quiet", "--output",
              "--ignore-crc", "ends in .mp1, .mp2, .mpa or .mp3", "starts like MPEG audio", "Exit status",
              "--start TIME", "--length TIME", "[[HH:]MM:]SS[.fraction]", "seconds field is below 60", "--info",
              "-b,--bits BITS", "--float", "--dither [=KIND]", "RF64", "WAVE_FORMAT_EXTENSIBLE", "full scale 1.0"})
            EXPECT_NE(r.out.find(text), std::string::npos) << flag << " lacks " << text;
    }
}

TEST_F(CommandLineTest, VersionIsOneLine) {
    const RunResult r = run({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    // The shape has its only newline at the end and no text may follow it, which is what holds the
    // output to one line.
    EXPECT_TRUE(has_shape(r.out,
                          "mp3towav <number>: converts MPEG audio Layer I/II/III (MPEG-1, MPEG-2, MPEG-2.5) to WAV\n"))
        << r.out;
    EXPECT_EQ(r.err, "");
}

// --target names the targets the library reports, best first, and the one in
// use (in a process of its own, the best); with an input beside it, as
// --version, it converts nothing.
TEST_F(CommandLineTest, TargetListsTheVectorTargetsAndTheOneInUse) {
    write_file(dir / "in.mp3", sample_mp3());
    const RunResult r = run({"--target", "in.mp3"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    // This has to stop the test on failure: with no targets the name at index 0 would be null, and
    // building a string from null is undefined.
    ASSERT_GE(vectorTargetCountMP3(), 1);
    std::string names;
    // Each name brings its own leading space, so two targets A and B read "best first: A B" in the
    // expected text. The list comes from the library in the test's process and is compared with
    // what the program prints.
    for (int index = 0; index < vectorTargetCountMP3(); ++index) names += std::string(" ") + vectorTargetNameMP3(index);
    EXPECT_EQ(r.out, "vector targets this machine runs, best first:" + names + "\nin use: " +
                         vectorTargetNameMP3(0) + "\n");
    EXPECT_FALSE(fs::exists(dir / "in.wav"));
    const std::string last = vectorTargetNameMP3(vectorTargetCountMP3() - 1);
    EXPECT_TRUE(last == "SCALAR" || last == "EMU128") << "the portable target comes last, not " << last;
    // An index equal to the count or below zero yields null, so callers can tell the end of the
    // list from a name.
    EXPECT_EQ(vectorTargetNameMP3(vectorTargetCountMP3()), nullptr);
    EXPECT_EQ(vectorTargetNameMP3(-1), nullptr);
}

// Each conversion flag sets its own setting and no other.
struct FlagCase : NamedCase {
    const char* flag;
    // A pointer to member lets the test read the setting a row is about, and compare it with the
    // entries of SETTINGS, without a branch for each flag.
    bool ConversionSettings::*setting;
};

const FlagCase FLAG_CASES[] = {
    {"Quiet", "-q", &ConversionSettings::quiet},
    {"QuietLong", "--quiet", &ConversionSettings::quiet},
    {"Raw", "--raw", &ConversionSettings::raw},
    {"Gapless", "--gapless", &ConversionSettings::gapless},
    {"IgnoreCrc", "--ignore-crc", &ConversionSettings::ignore_crc},
};

// The list also holds keep_frameless, which no row of FLAG_CASES sets, so that a flag turning it
// on by mistake is noticed. A new on/off setting is checked only once it is added here.
const std::pair<const char*, bool ConversionSettings::*> SETTINGS[] = {
    {"quiet", &ConversionSettings::quiet},
    {"raw", &ConversionSettings::raw},
    {"gapless", &ConversionSettings::gapless},
    {"keep_frameless", &ConversionSettings::keep_frameless},
    {"ignore_crc", &ConversionSettings::ignore_crc},
};

struct ConversionFlag : ::testing::TestWithParam<FlagCase> {};

TEST_P(ConversionFlag, SetsItsSettingOnly) {
    const FlagCase& c = GetParam();
    const char* const argv[] = {"mp3towav", c.flag, "a.mp3"};
    std::ostringstream out;
    std::ostringstream err;
    const ParsedCommandLine parsed = parse_command_line(3, argv, out, err);
    ASSERT_TRUE(parsed.run) << err.str();
    EXPECT_EQ(parsed.command.inputs, std::vector<std::string>{"a.mp3"});
    // The expected value is whether this entry is the row's own setting: for --raw it is true for
    // raw and false for the other four.
    for (const auto& [name, setting] : SETTINGS)
        EXPECT_EQ(parsed.command.settings.*setting, setting == c.setting) << name;
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ConversionFlag, ::testing::ValuesIn(FLAG_CASES), CaseName());

// The list is taken by value so the program name can go in front, as in argv. A refused command
// line is reported with EXPECT, since ASSERT cannot be used in a function that returns a value;
// callers still get the parsed result.
ParsedCommandLine parsed_from(std::vector<const char*> args) {
    args.insert(args.begin(), "mp3towav");
    std::ostringstream out;
    std::ostringstream err;
    const ParsedCommandLine parsed = parse_command_line(int(args.size()), args.data(), out, err);
    EXPECT_TRUE(parsed.run) << err.str();
    return parsed;
}

// -b, --float and --dither choose the sample format and the dither; the
// kind of dither follows '=' only, so a name behind --dither is an INPUT.
struct SampleCase : NamedCase {
    std::vector<const char*> args;
    SampleFormat samples;
    Dither dither;
};

// A size of 32 bits may stand beside --float, unlike 16 or 24, and the result is float32. A bare
// --dither chooses tpdf.
const SampleCase SAMPLE_CASES[] = {
    {"Default", {"a.mp3"}, SampleFormat::s16, Dither::off},
    {"Bits16", {"-b", "16", "a.mp3"}, SampleFormat::s16, Dither::off},
    {"Bits24", {"-b", "24", "a.mp3"}, SampleFormat::s24, Dither::off},
    {"Bits32Long", {"--bits=32", "a.mp3"}, SampleFormat::s32, Dither::off},
    {"Float", {"--float", "a.mp3"}, SampleFormat::float32, Dither::off},
    {"Bits32AndFloat", {"-b", "32", "--float", "a.mp3"}, SampleFormat::float32, Dither::off},
    {"Dither", {"--dither", "a.mp3"}, SampleFormat::s16, Dither::tpdf},
    {"DitherTpdf", {"a.mp3", "--dither=tpdf"}, SampleFormat::s16, Dither::tpdf},
    {"DitherShapedWith16Bits", {"-b", "16", "--dither=shaped", "a.mp3"}, SampleFormat::s16, Dither::shaped},
};

struct SampleOptions : ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleOptions, ChooseTheFormatAndTheDither) {
    const SampleCase& c = GetParam();
    std::vector<const char*> args = c.args;
    args.insert(args.begin(), "mp3towav");
    std::ostringstream out;
    std::ostringstream err;
    const ParsedCommandLine parsed = parse_command_line(int(args.size()), args.data(), out, err);
    ASSERT_TRUE(parsed.run) << err.str();
    // For the row "--dither a.mp3" this shows that the file name was not taken as the kind of
    // dither.
    EXPECT_EQ(parsed.command.inputs, std::vector<std::string>{"a.mp3"});
    EXPECT_EQ(parsed.command.settings.samples, c.samples);
    EXPECT_EQ(parsed.command.settings.dither, c.dither);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, SampleOptions, ::testing::ValuesIn(SAMPLE_CASES), CaseName());

TEST(TimeOptions, SetTheStartAndTheLength) {
    // "1:02.5" is one minute and 2.5 seconds, so 62 whole seconds and 500000000 nanoseconds. The
    // fraction is kept apart from the seconds, and a plain "5" leaves it at 0.
    const ConversionSettings both = parsed_from({"--start", "1:02.5", "--length", "5", "a.mp3"}).command.settings;
    ASSERT_TRUE(both.start.has_value());
    EXPECT_EQ(both.start->seconds, 62);
    EXPECT_EQ(both.start->nanoseconds, 500000000);
    ASSERT_TRUE(both.length.has_value());
    EXPECT_EQ(both.length->seconds, 5);
    EXPECT_EQ(both.length->nanoseconds, 0);
    // An option that was not given leaves its time unset, which differs from a time of zero.
    const ConversionSettings neither = parsed_from({"a.mp3"}).command.settings;
    EXPECT_FALSE(neither.start.has_value());
    EXPECT_FALSE(neither.length.has_value());
}

// Without -j the converter keeps busy as many cores as it may run on, here
// restricted to one, and then to all it had.
TEST(JobsOption, DefaultsToTheProcessorsTheProcessMayUse) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // Processor 0 may be outside the mask the test was started with, so the first allowed one is
    // searched for. The loop ends because a running thread has at least one processor in its mask.
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // The count is stored and the old mask put back before anything is checked, so a wrong count
    // cannot leave later tests confined to one processor.
    const unsigned restricted = parsed_from({"a.mp3"}).command.jobs;
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(restricted, 1u);
    // The expectation is the size of the allowed set, not the number of processors in the machine,
    // so the test also holds where the process is already restricted.
    EXPECT_EQ(parsed_from({"a.mp3"}).command.jobs, unsigned(CPU_COUNT(&allowed)));
    EXPECT_EQ(parsed_from({"-j", "3", "a.mp3"}).command.jobs, 3u);
}

// Only a -j N the user names lets one stream's ranges take all N cores;
// without it a stream takes at most DEFAULT_STREAM_CORES, and never more
// than the run has.
TEST(JobsOption, OnlyANamedCountLetsOneStreamTakeEveryCore) {
    // Whether a count was named is kept apart from the count itself, since a default of 16 and "-j
    // 16" would otherwise look the same.
    EXPECT_FALSE(parsed_from({"a.mp3"}).command.jobs_given);
    EXPECT_TRUE(parsed_from({"-j", "16", "a.mp3"}).command.jobs_given);
    EXPECT_TRUE(parsed_from({"--jobs=16", "a.mp3"}).command.jobs_given);
    struct Budget {
        int cores, per_stream, stream_cores;
    };
    // A limit of 0 per stream means no limit, so 16 cores stay 16. Otherwise the smaller of the
    // two numbers wins, and the rows with 16 and 4 cores hold only while DEFAULT_STREAM_CORES lies
    // between 4 and 16.
    for (const Budget& b : {Budget{16, 0, 16}, Budget{16, DEFAULT_STREAM_CORES, DEFAULT_STREAM_CORES},
                            Budget{4, DEFAULT_STREAM_CORES, 4}, Budget{1, DEFAULT_STREAM_CORES, 1}}) {
        const CoreBudget budget(b.cores, b.per_stream);
        EXPECT_EQ(budget.cores, b.cores);
        EXPECT_EQ(budget.stream_cores, b.stream_cores) << b.cores << " cores, " << b.per_stream << " per stream";
    }
}

// With --info every name is an input, whatever it is called or holds.
TEST(InfoOption, TakesEveryNameAsAnInput) {
    // Without --info, x.wav as the second of two names would be the output, and a lone "-" would
    // be a usage error for want of one. Here both stay inputs and the output stays empty.
    const CommandLine command = parsed_from({"--info", "a.mp3", "x.wav", "-"}).command;
    EXPECT_TRUE(command.info);
    EXPECT_EQ(command.inputs, (std::vector<std::string>{"a.mp3", "x.wav", "-"}));
    EXPECT_EQ(command.output, "");
    EXPECT_FALSE(parsed_from({"a.mp3"}).command.info);
}

// An empty directory means the output goes beside the input; otherwise the input's own folder is
// dropped.
struct DerivedCase {
    const char* input;
    const char* directory;
    const char* output;
};

TEST(DerivedOutput, ReplacesTheExtensionAndTakesTheFolder) {
    // Only the last extension of the file name is replaced, so a.b.mp3 becomes a.b.wav, and the
    // dot in the folder dir.x does not count. A directory that already ends in a slash does not
    // get a second one.
    const DerivedCase cases[] = {
        {"a.mp3", "", "a.wav"},
        {"dir/a.b.mp3", "", "dir/a.b.wav"},
        {"noextension", "", "noextension.wav"},
        {"dir.x/noextension", "", "dir.x/noextension.wav"},
        {"/abs/A.MP3", "", "/abs/A.wav"},
        {"x/y/a.mp3", "out", "out/a.wav"},
        {"a.mp3", "/tmp/out/", "/tmp/out/a.wav"},
    };
    for (const DerivedCase& c : cases) EXPECT_EQ(derived_output(c.input, c.directory, ".wav"), c.output) << c.input;
}

TEST(PlanTasks, LaterInputsWithTheSameOutputClash) {
    CommandLine command;
    // With the directory set, the first, second and fourth inputs all come out as out/a.wav. The
    // later two point to index 0, the first task with that output, and not to each other; -1 means
    // no clash.
    command.inputs = {"a.mp3", "x/a.mp3", "b.mp3", "./a.mp3"};
    command.directory = "out";
    const std::vector<FileTask> tasks = plan_tasks(command);
    // The size is asserted first because the lines below index the tasks directly.
    ASSERT_EQ(tasks.size(), 4u);
    EXPECT_EQ(tasks[0].clashes_with, -1);
    EXPECT_EQ(tasks[1].clashes_with, 0);
    EXPECT_EQ(tasks[2].clashes_with, -1);
    EXPECT_EQ(tasks[3].clashes_with, 0);
    for (const FileTask& task : tasks) EXPECT_FALSE(task.replace_existing);
}

}  // namespace
