#include "app/file_task.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/conversion.hpp"
#include "app/output_file.hpp"
#include "app/stream_info.hpp"

namespace {

struct TaskReport {
    const FileTask& task;
    const CommandLine& command;
    Reporter& reporter;
    CoreBudget& cores;
};

// A line of a single conversion on standard output, unless that carries the PCM.
void say(const TaskReport& report, const std::string& line) {
    if (report.task.output == STANDARD_STREAM) return;
    report_line(report.reporter, stdout, line);
}

// A failure: `problem` about `name` on standard error; called without
// arguments, also the historical line on standard output.
void fail(const TaskReport& report, const char* historical_line, const std::string& name, const std::string& problem) {
    report_problem(report.reporter, name, problem);
    if (historical_line != nullptr && report.command.default_paths) say(report, historical_line);
}

// Opens INPUT; a folder counts as a file that cannot be opened, since
// reading it fails anyway.
int open_input(const std::string& input, std::string& problem) {
    if (input == STANDARD_STREAM) return STDIN_FILENO;
    const int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    const int error = fd < 0 ? errno : fstat(fd, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    if (error == 0) return fd;
    if (fd >= 0) close(fd);
    problem = std::string("cannot open: ") + std::strerror(error);
    return -1;
}

// The three lines of a single conversion.
void report_single_success(const TaskReport& report, const ConversionResult& result) {
    char line[160];
    std::snprintf(line, sizeof line, "Total byte decoded: %" PRIu64, result.pcm_bytes);
    say(report, line);
    std::snprintf(line, sizeof line, "Duration %.2f sec", playing_seconds(result.pcm_bytes, result.format));
    say(report, line);
    std::snprintf(line, sizeof line, "Time %.2f sec", elapsed_seconds(report.reporter));
    say(report, line);
}

// The line of one input among several.
std::string result_line(const FileTask& task, const TaskOutcome& outcome) {
    if (!outcome.converted) return task.input + ": not converted";
    char line[160];
    std::snprintf(line, sizeof line, ": %" PRIu64 " bytes, %.2f sec", outcome.pcm_bytes, outcome.audio_seconds);
    return task.input + " -> " + task.output + line;
}

// PCM on a terminal is noise on the screen that may leave the terminal in
// a strange state; as compressors do, it goes there only with -f.
bool refused_terminal(const TaskReport& report) {
    return report.task.output == STANDARD_STREAM && !report.command.force && isatty(STDOUT_FILENO);
}

TaskOutcome convert_task(const TaskReport& report, int input_fd, const std::string& input_name) {
    const FileTask& task = report.task;
    if (refused_terminal(report)) {
        fail(report, nullptr, "standard output",
             "refusing to write PCM to a terminal; redirect it or use -f (--force)");
        return {};
    }
    OutputFile output;
    std::string problem;
    const OpenOutcome opened = open_output(task.output, task.replace_existing, input_fd, output, problem);
    if (opened != OpenOutcome::opened) {
        discard_output(output);
        fail(report, opened == OpenOutcome::failed ? "fopen() failed" : nullptr, output.name, problem);
        return {};
    }
    const ConversionResult result =
        convert_stream(input_fd, input_name, output, report.command.settings, report.reporter, report.cores);
    if (conversion_failed(result)) {
        discard_output(output);
        fail(report, result.decoder_refused ? "decodeMP3() failed" : nullptr, result.problem_file, result.problem);
        return {};
    }
    if (!commit_output(output, problem)) {
        fail(report, nullptr, output.name, problem);
        return {};
    }
    if (!report.command.several) report_single_success(report, result);
    return {true, result.pcm_bytes, playing_seconds(result.pcm_bytes, result.format)};
}

std::string input_name_of(const std::string& input) { return input == STANDARD_STREAM ? "standard input" : input; }

}  // namespace

TaskOutcome run_task(const std::vector<FileTask>& tasks, size_t index, const CommandLine& command, Reporter& reporter,
                     CoreBudget& cores) {
    const FileTask& task = tasks[index];
    const TaskReport report{task, command, reporter, cores};
    TaskOutcome outcome;
    std::string problem;
    const std::string input_name = input_name_of(task.input);
    if (task.clashes_with >= 0) {
        fail(report, nullptr, task.output, "is also the output of " + tasks[size_t(task.clashes_with)].input);
    } else if (const int input_fd = open_input(task.input, problem); input_fd < 0) {
        fail(report, "fopen() failed", input_name, problem);
    } else {
        outcome = convert_task(report, input_fd, input_name);
        if (input_fd != STDIN_FILENO) close(input_fd);
    }
    if (command.several) report_result(reporter, index, result_line(task, outcome));
    report_file_done(reporter);
    return outcome;
}

bool describe_input(const std::string& input, const CommandLine& command, Reporter& reporter) {
    const std::string name = input_name_of(input);
    std::string problem;
    const int input_fd = open_input(input, problem);
    if (input_fd < 0) {
        report_problem(reporter, name, problem);
        return false;
    }
    StreamInfo info;
    const bool read = read_stream_info(input_fd, command.settings, info, problem);
    if (input_fd != STDIN_FILENO) close(input_fd);
    if (read && info.totals.frames == 0) problem = "no MPEG audio frames found";
    if (!problem.empty()) {
        report_problem(reporter, name, problem);
        return false;
    }
    report_line(reporter, stdout, format_stream_info(name, info, command.settings.gapless));
    return true;
}
