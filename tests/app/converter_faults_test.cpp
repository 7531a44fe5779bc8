// mp3towav where things go wrong around a conversion: a stream that yields
// no gapless sample, standard error closed under the program's feet, an
// input that shrinks while it is converted, and PCM headed for a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.hpp"
#include "app/core_budget.hpp"
#include "app/file_task.hpp"
#include "app/reporter.hpp"
#include "tests/app/converter_run.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/tagged_fixtures.hpp"

namespace {

bool has_hidden_entry(const fs::path& folder) {
    const std::vector<std::string> names = directory_entries(folder);
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return name[0] == '.'; });
}

// The Info frame of the tagged fixture alone: the LAME tag declares delay
// and padding, and no audio frame follows.
Bytes lone_info_frame(uint32_t frame_count) {
    const FixtureRecord record = fixture_record(TAGGED_AUDIO);
    InfoTagFields tag = lame_tag(record, TAGGED_DELAY, TAGGED_PADDING);
    tag.frame_count = frame_count;
    const HeaderFields header = info_header_for(record);
    return info_frame(header, body_size_of(header), tag).bytes;
}

// The tagged fixture cut in the middle of its first audio frame, the
// stream's second: gapless decoding has nothing left to give.
Bytes tagged_cut_in_second_frame() {
    const Bytes whole = tagged_fixture_mp3();
    const size_t info_bytes = lone_info_frame(0).size();
    const size_t audio_frame_bytes = size_t(4 + body_size_of(info_header_for(fixture_record(TAGGED_AUDIO))));
    return Bytes(whole.begin(), whole.begin() + long(info_bytes + audio_frame_bytes / 2));
}

struct EmptyGaplessCase : NamedCase {
    Bytes (*stream)();
    std::vector<std::string> options;
    bool from_stdin = false;
};

const EmptyGaplessCase EMPTY_GAPLESS_CASES[] = {
    // A tag that counts no frames is ignored: the frame is decoded as silence.
    {"InfoFrameOnly", [] { return lone_info_frame(0); }, {"--start", "1"}},
    {"InfoFrameCountingFrames", [] { return lone_info_frame(40); }, {"--start", "0.5"}},
    {"CutInSecondFrame", tagged_cut_in_second_frame, {"--start", "0.01"}},
    {"CutInSecondFrameOnFourCores", tagged_cut_in_second_frame, {"-j", "4", "--start", "2", "--length", "1"}},
    {"CutInSecondFrameFloat", tagged_cut_in_second_frame, {"--float", "--start", "0:01"}},
    {"CutInSecondFrameFromStdin", tagged_cut_in_second_frame, {"--start", "0.5"}, true},
};

struct EmptyGapless : ScratchTest, ::testing::WithParamInterface<EmptyGaplessCase> {};

// The start lies beyond the end of a stream of no samples: the output is a
// header of the stream's format and nothing else, with the usual warning.
TEST_P(EmptyGapless, StartGivesAHeaderAndAWarning) {
    const EmptyGaplessCase& c = GetParam();
    write_file(dir / "in.mp3", c.stream());
    std::vector<std::string> args = {"--gapless"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {c.from_stdin ? "-" : "in.mp3", "out.wav"});
    const RunResult r = run_converter(dir, {args, c.from_stdin ? dir / "in.mp3" : fs::path(), false});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("lies at or beyond the end of the stream"), std::string::npos) << r.err;
    const auto riff = parse_riff(read_file(dir / "out.wav"));
    ASSERT_TRUE(riff.has_value());
    const FmtFields fmt = parse_fmt(riff->chunk("fmt ").body);
    EXPECT_EQ(fmt.channels, 2);
    EXPECT_EQ(fmt.sample_rate, 44100u);
    EXPECT_EQ(riff->chunk("data").size, 0u);
    EXPECT_FALSE(has_hidden_entry(dir));
}

INSTANTIATE_TEST_SUITE_P(Converter, EmptyGapless, ::testing::ValuesIn(EMPTY_GAPLESS_CASES), CaseName());

// A pipe whose reading end is closed: the next write to it fails, and
// raises SIGPIPE where that is not ignored.
struct BrokenPipe {
    int write_fd = -1;
    BrokenPipe() {
        int fds[2];
        if (pipe(fds) != 0) return;
        close(fds[0]);
        write_fd = fds[1];
    }
    ~BrokenPipe() {
        if (write_fd >= 0) close(write_fd);
    }
    BrokenPipe(const BrokenPipe&) = delete;
    BrokenPipe& operator=(const BrokenPipe&) = delete;
};

enum class Broken { error, output };

struct BrokenPipeCase : NamedCase {
    std::vector<std::string> args;
    Broken broken;            // the standard stream that is the broken pipe
    int exit_code;
    const char* output;       // the file converted as a run with a working standard error makes it; null: none
};

const BrokenPipeCase BROKEN_PIPE_CASES[] = {
    {"DiagnosticsLost", {"damaged.mp3", "out.wav"}, Broken::error, 0, "out.wav"},
    {"DiagnosticsLostOnTwoCores", {"-j", "2", "-f", "-d", "out", "damaged.mp3", "copy.mp3"}, Broken::error, 0,
     "out/damaged.wav"},
    {"ReportLinesLost", {"damaged.mp3", "out.wav"}, Broken::output, 0, "out.wav"},
    {"PcmLost", {"damaged.mp3", "-"}, Broken::output, 1, nullptr},
};

struct BrokenPipes : ScratchTest, ::testing::WithParamInterface<BrokenPipeCase> {};

// A reader of standard error that goes away (mp3towav ... 2>&1 | head) costs
// the diagnostics only, one of the report lines on standard output those
// lines; a reader of the PCM that goes away fails the conversion. None
// kills the program or leaves a temporary file.
TEST_P(BrokenPipes, FailOnlyTheOutputTheyCarry) {
    const BrokenPipeCase& c = GetParam();
    write_file(dir / "damaged.mp3", damaged_sample());
    write_file(dir / "copy.mp3", damaged_sample());
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "expected");
    BrokenPipe pipe;
    ASSERT_GE(pipe.write_fd, 0);
    RunRequest request{c.args, {}, false};
    (c.broken == Broken::error ? request.error_fd : request.output_fd) = pipe.write_fd;
    const RunResult r = run_converter(dir, request);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.exit_code != 0) {
        EXPECT_NE(r.err.find("mp3towav: standard output: write failed: Broken pipe"), std::string::npos) << r.err;
    }
    if (c.output != nullptr) {
        ASSERT_EQ(run({"damaged.mp3", "expected/out.wav"}).exit_code, 0);
        const Bytes expected = read_file(dir / "expected" / "out.wav");
        EXPECT_GT(expected.size(), 44u);
        EXPECT_TRUE(read_file(dir / c.output) == expected);
    }
    EXPECT_FALSE(has_hidden_entry(dir));
    EXPECT_FALSE(has_hidden_entry(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(Converter, BrokenPipes, ::testing::ValuesIn(BROKEN_PIPE_CASES), CaseName());

struct ShrinkCase : NamedCase {
    unsigned cores;
    std::optional<TimeValue> length;
    bool fails;
};

// The sample is cut to a third of its bytes once it is walked; ranges of two
// seconds make several of them.
const ShrinkCase SHRINK_CASES[] = {
    {"OnFourCores", 4, std::nullopt, true},
    {"OnOneCore", 1, std::nullopt, true},
    // What is left holds the whole window: nothing is missing from the output.
    {"LengthInsideWhatIsLeft", 4, TimeValue{1, 0}, false},
};

struct ShrinkingInput : ScratchTest, ::testing::WithParamInterface<ShrinkCase> {};

// A file that loses its end while it is converted (another program
// truncates it) fails like a read error: one line names it, and the output
// is not left behind with holes or a shorter length than declared.
TEST_P(ShrinkingInput, FailsWhenTheWalkedBytesAreGone) {
    const ShrinkCase& c = GetParam();
    const fs::path input = dir / "in.mp3";
    const Bytes sample = sample_mp3();
    write_file(input, sample);
    CommandLine command;
    command.inputs = {input.string()};
    command.output = (dir / "out.wav").string();
    command.jobs = c.cores;
    command.settings.quiet = true;
    command.settings.length = c.length;
    command.settings.range_seconds = 2;
    command.settings.after_walk = [&](int) { fs::resize_file(input, sample.size() / 3); };
    const std::vector<FileTask> tasks = plan_tasks(command);
    Reporter reporter;
    CoreBudget cores(int(c.cores));
    take_core(cores, [] { return true; });
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const TaskOutcome outcome = run_task(tasks, 0, command, reporter, cores);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    give_back_core(cores);
    EXPECT_EQ(outcome.converted, !c.fails) << err;
    EXPECT_FALSE(has_hidden_entry(dir));
    if (!c.fails) {
        EXPECT_EQ(err, "");
        EXPECT_EQ(out.substr(0, out.find("Duration")), "Total byte decoded: 176400\n");
        return;
    }
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "mp3towav: " + input.string() + ": read failed: the file shrank to fewer than the " +
                       std::to_string(sample.size()) + " bytes it had when the conversion began\n");
    EXPECT_EQ(directory_entries(dir), std::vector<std::string>{"in.mp3"});
}

INSTANTIATE_TEST_SUITE_P(Converter, ShrinkingInput, ::testing::ValuesIn(SHRINK_CASES), CaseName());

struct GrowingInput : ScratchTest, ::testing::WithParamInterface<int> {};

// A file that gains bytes behind the walked ones while it is converted (a
// download still being written) is converted with what it has when it is
// read: the bytes behind the stream are no frames, so the output is the
// one of the file as it was.
TEST_P(GrowingInput, ConvertsTheWalkedStream) {
    const Bytes sample = sample_mp3();
    Bytes outputs[2];
    for (int grows = 0; grows < 2; ++grows) {
        const fs::path input = dir / "in.mp3";
        write_file(input, sample);
        CommandLine command;
        command.inputs = {input.string()};
        command.output = (dir / "out.wav").string();
        command.jobs = GetParam();
        command.settings.quiet = true;
        command.settings.range_seconds = 2;
        if (grows) {
            command.settings.after_walk = [&](int) {
                std::FILE* file = std::fopen(input.c_str(), "ab");
                ASSERT_NE(file, nullptr);
                const std::vector<char> zeros(20000, 0);
                std::fwrite(zeros.data(), 1, zeros.size(), file);
                std::fclose(file);
            };
        }
        const std::vector<FileTask> tasks = plan_tasks(command);
        Reporter reporter;
        CoreBudget cores(GetParam());
        take_core(cores, [] { return true; });
        ::testing::internal::CaptureStdout();
        const TaskOutcome outcome = run_task(tasks, 0, command, reporter, cores);
        ::testing::internal::GetCapturedStdout();
        give_back_core(cores);
        EXPECT_TRUE(outcome.converted);
        outputs[grows] = read_file(dir / "out.wav");
    }
    EXPECT_GT(outputs[0].size(), 44u);
    EXPECT_TRUE(outputs[0] == outputs[1]);
}

INSTANTIATE_TEST_SUITE_P(Converter, GrowingInput, ::testing::Values(1, 4));

struct TerminalCase : NamedCase {
    std::vector<std::string> args;
    int exit_code;
    bool refused;
    const char* on_terminal;    // text the terminal shows; null: no PCM reaches it
};

const TerminalCase TERMINAL_CASES[] = {
    {"PcmRefused", {"in.mp3", "-"}, 1, true, nullptr},
    {"RawRefused", {"--raw", "in.mp3", "-"}, 1, true, nullptr},
    {"FromStandardInputRefused", {"-", "-"}, 1, true, nullptr},
    {"ForcedPcm", {"-f", "in.mp3", "-"}, 0, false, "RIFF"},
    {"FileOutputReportsOnTheTerminal", {"in.mp3", "out.wav"}, 0, false, "Total byte decoded"},
};

struct TerminalOutput : ScratchTest, ::testing::WithParamInterface<TerminalCase> {};

// PCM on a terminal is noise on the screen; as compressors do, the program
// writes it there only with -f.
TEST_P(TerminalOutput, TakesForce) {
    const TerminalCase& c = GetParam();
    write_file(dir / "in.mp3", fixture_mp3("mpeg2_16000_mono_8.mp3"));
    PseudoTerminal terminal;
    if (terminal.terminal < 0) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    RunRequest request{c.args, dir / "in.mp3", false};
    request.output_fd = terminal.terminal;
    const RunResult r = run_converter(dir, request);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    const std::string& shown = terminal.everything_received();
    const std::string refusal =
        "mp3towav: standard output: refusing to write PCM to a terminal; redirect it or use -f (--force)\n";
    EXPECT_EQ(r.err == refusal, c.refused) << r.err;
    if (c.on_terminal == nullptr) {
        EXPECT_TRUE(shown.empty()) << shown.size() << " bytes reached the terminal";
    } else {
        EXPECT_NE(shown.find(c.on_terminal), std::string::npos);
    }
    EXPECT_FALSE(has_hidden_entry(dir));
}

INSTANTIATE_TEST_SUITE_P(Converter, TerminalOutput, ::testing::ValuesIn(TERMINAL_CASES), CaseName());

}  // namespace
