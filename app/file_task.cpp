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

namespace {

struct TaskReport {
    const FileTask& task;
    const CommandLine& command;
    Reporter& reporter;
};

// A line on standard output: alone as it is, among several after the input's name.
void say(const TaskReport& report, const std::string& line) {
    if (report.task.output == STANDARD_STREAM) return;
    report_line(report.reporter, stdout, report.command.several ? report.task.input + ": " + line : line);
}

// A failure: `problem` about `name` on standard error, and on standard output
// the historical line where there is one, else (among several) that the input
// was not converted.
void fail(const TaskReport& report, const char* historical_line, const std::string& name, const std::string& problem) {
    if (!problem.empty()) report_problem(report.reporter, name, problem);
    if (historical_line != nullptr) {
        say(report, historical_line);
    } else if (report.command.several) {
        say(report, "not converted");
    }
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

void report_success(const TaskReport& report, const ConversionResult& result) {
    const double duration = playing_seconds(result.pcm_bytes, result.format);
    char line[160];
    if (report.command.several) {
        std::snprintf(line, sizeof line, "%s -> %s: %" PRIu64 " bytes, %.2f sec", report.task.input.c_str(),
                      report.task.output.c_str(), result.pcm_bytes, duration);
        report_line(report.reporter, stdout, line);
        return;
    }
    std::snprintf(line, sizeof line, "Total byte decoded: %" PRIu64, result.pcm_bytes);
    say(report, line);
    std::snprintf(line, sizeof line, "Duration %.2f sec", duration);
    say(report, line);
    std::snprintf(line, sizeof line, "Time %.2f sec", elapsed_seconds(report.reporter));
    say(report, line);
}

TaskOutcome convert_task(const TaskReport& report, int input_fd, const std::string& input_name) {
    const FileTask& task = report.task;
    OutputFile output;
    std::string problem;
    const OpenOutcome opened = open_output(task.output, task.replace_existing, input_fd, output, problem);
    if (opened != OpenOutcome::opened) {
        discard_output(output);
        fail(report, opened == OpenOutcome::failed ? "fopen() failed" : nullptr, output.name, problem);
        return {};
    }
    const std::string prefix = report.command.several ? task.input + ": " : "";
    const ConversionResult result =
        convert_stream(input_fd, input_name, output, report.command.settings, report.reporter, prefix);
    if (conversion_failed(result)) {
        discard_output(output);
        fail(report, result.decoder_refused ? "decodeMP3() failed" : nullptr, result.problem_file, result.problem);
        return {};
    }
    if (!commit_output(output, problem)) {
        fail(report, nullptr, output.name, problem);
        return {};
    }
    report_success(report, result);
    return {true, result.pcm_bytes, playing_seconds(result.pcm_bytes, result.format)};
}

}  // namespace

TaskOutcome run_task(const std::vector<FileTask>& tasks, size_t index, const CommandLine& command, Reporter& reporter) {
    const FileTask& task = tasks[index];
    const TaskReport report{task, command, reporter};
    TaskOutcome outcome;
    std::string problem;
    const std::string input_name = task.input == STANDARD_STREAM ? "standard input" : task.input;
    if (task.clashes_with >= 0) {
        fail(report, nullptr, task.output, "is also the output of " + tasks[size_t(task.clashes_with)].input);
    } else if (const int input_fd = open_input(task.input, problem); input_fd < 0) {
        fail(report, "fopen() failed", input_name, problem);
    } else {
        outcome = convert_task(report, input_fd, input_name);
        if (input_fd != STDIN_FILENO) close(input_fd);
    }
    report_file_done(reporter);
    return outcome;
}
