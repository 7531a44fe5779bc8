#include "app/file_task.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <filesystem>

#include "app/batch_record.hpp"
#include "app/conversion.hpp"
#include "app/existing_output.hpp"
#include "app/output_file.hpp"
#include "app/platform.hpp"
#include "app/stream_info.hpp"

namespace {

namespace fs = std::filesystem;

struct TaskReport {
    const FileTask& task;
    const CommandLine& command;
    Reporter& reporter;
    CoreBudget& cores;
    std::string reason;          // the failure, for the report
    bool stream_read = false;    // the conversion read the input: `kind` is what it found
    StreamKind kind = StreamKind();
    WavFormat format = DEFAULT_FORMAT;
    bool format_known = false;   // `format` is the output's: converted, or a WAV skipped as done
};

// A line of a single conversion on standard output, unless that carries the PCM.
void say(const TaskReport& report, const std::string& line) {
    if (report.task.output == STANDARD_STREAM) return;
    report_line(report.reporter, stdout, line);
}

// A failure: `problem` about `name` on standard error; called without
// arguments, also the historical line on standard output.
void fail(TaskReport& report, const char* historical_line, const std::string& name, const std::string& problem) {
    report.reason = name + ": " + problem;
    report_problem(report.reporter, name, problem);
    if (historical_line != nullptr && report.command.default_paths) say(report, historical_line);
}

// Opens INPUT; a folder counts as a file that cannot be opened, since
// reading it fails anyway.
int open_input(const std::string& input, std::string& problem) {
    if (input == STANDARD_STREAM) return STANDARD_INPUT_FD;
    const int fd = open_for_reading(input);
    FileStatus status;
    const int error = fd < 0 ? errno : !descriptor_status(fd, status) ? errno : status.type == FileType::folder ? EISDIR : 0;
    if (error == 0) return fd;
    if (fd >= 0) close_file(fd);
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
    if (outcome.skipped) return task.input + " -> " + task.output + ": skipped, converted before";
    char line[160];
    std::snprintf(line, sizeof line, ": %" PRIu64 " bytes, %.2f sec", outcome.pcm_bytes, outcome.audio_seconds);
    return task.input + " -> " + task.output + line;
}

// PCM on a terminal is noise on the screen that may leave the terminal in
// a strange state; as compressors do, it goes there only with -f.
bool refused_terminal(const TaskReport& report) {
    return report.task.output == STANDARD_STREAM && !report.command.force && is_terminal(STANDARD_OUTPUT_FD);
}

TaskOutcome convert_task(TaskReport& report, int input_fd, const std::string& input_name) {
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
    report.stream_read = true;
    report.kind = result.kind;
    report.format = result.format;
    report.format_known = true;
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
    return {true, false, result.pcm_bytes, playing_seconds(result.pcm_bytes, result.format)};
}

std::string input_name_of(const std::string& input) { return input == STANDARD_STREAM ? "standard input" : input; }

// --skip-existing: an output left complete by an earlier run, and not older
// than its input, stands for this input's conversion.
bool skip_as_done(TaskReport& report, TaskOutcome& outcome) {
    const FileTask& task = report.task;
    if (!report.command.skip_existing || task.output == STANDARD_STREAM || task.input == STANDARD_STREAM) return false;
    const std::optional<PcmPlace> place = complete_output(task.output, report.command.settings.raw);
    if (!place || !newer_than(task.output, task.input)) return false;
    outcome.converted = true;
    outcome.skipped = true;
    outcome.pcm_bytes = place->bytes;
    if (place->channels > 0) {
        report.format = {place->channels, place->sample_rate, report.command.settings.samples};
        report.format_known = true;
        outcome.audio_seconds = playing_seconds(place->bytes, report.format);
    }
    return true;
}

// The folders of a mirrored output below -d DIR (made too, when missing),
// made one by one. Below DIR an existing one must be a folder itself, not a
// symbolic link, so that no output lands outside DIR whatever links its
// tree holds.
bool make_mirrored_folders(const std::string& directory, const std::string& output, std::string& failed_folder,
                           std::string& problem) {
    std::error_code error;
    fs::create_directories(fs::u8path(directory), error);
    fs::path folder = fs::u8path(directory);
    const fs::path below = fs::u8path(output).lexically_relative(fs::u8path(directory)).parent_path();
    for (const fs::path& part : below) {
        folder /= part;
        failed_folder = folder.u8string();
        if (make_folder(failed_folder)) continue;
        if (errno != EEXIST) {
            problem = std::string("cannot create: ") + std::strerror(errno);
            return false;
        }
        FileStatus status;
        if (!link_status(failed_folder, status) || status.type != FileType::folder) {
            problem = status.type == FileType::link ? "is a symbolic link; no output is written through it"
                                                    : "exists and is not a folder";
            return false;
        }
    }
    return true;
}

// The stream's kind for the report: what the conversion found, or for an
// input it did not read (skipped, or failed before), its first frame's.
// Only a regular file is opened for that: standard input and a FIFO are
// read once, and opening a FIFO waits for a writer and takes its bytes.
StreamKind reported_kind(const TaskReport& report) {
    if (report.stream_read) return report.kind;
    FileStatus status;
    if (report.task.input == STANDARD_STREAM || !path_status(report.task.input, status) ||
        status.type != FileType::regular)
        return {};
    std::string problem;
    const int fd = open_input(report.task.input, problem);
    if (fd < 0) return {};
    const StreamKind kind = first_frame_kind(fd);
    close_file(fd);
    return kind;
}

void write_record(const TaskReport& report, const TaskOutcome& outcome) {
    const FileTask& task = report.task;
    InputRecord record;
    record.input = input_name_of(task.input);
    record.output = task.output == STANDARD_STREAM ? "standard output" : task.output;
    record.status = outcome.skipped ? InputStatus::skipped
                    : outcome.converted ? InputStatus::converted
                                        : InputStatus::failed;
    record.reason = outcome.skipped ? "the output is complete and not older than the input" : report.reason;
    // A task whose output clashes decodes nothing; the counts under its
    // input's name may be those of the earlier task of the same input.
    if (task.clashes_with < 0) record.diagnostics = take_diagnostics(report.reporter, input_name_of(task.input));
    const StreamKind kind = reported_kind(report);
    record.layer = kind.layer;
    record.mpeg_version = kind.mpeg_version;
    if (outcome.converted && report.format_known) {
        record.channels = report.format.channels;
        record.sample_rate = report.format.sample_rate;
        record.samples = (long long)(outcome.pcm_bytes / wav_block_align(report.format));
    }
    if (report.command.checksum && outcome.converted && task.output != STANDARD_STREAM) {
        if (const std::optional<PcmPlace> place = complete_output(task.output, report.command.settings.raw))
            record.sha256 = pcm_checksum(task.output, *place);
    }
    report_record(report.reporter, input_record_json(record, report.command.checksum));
}

TaskOutcome convert_input(TaskReport& report) {
    const FileTask& task = report.task;
    std::string problem;
    std::string folder;
    if (task.mirrored && !make_mirrored_folders(report.command.directory, task.output, folder, problem)) {
        fail(report, nullptr, folder, problem);
        return {};
    }
    const std::string input_name = input_name_of(task.input);
    const int input_fd = open_input(task.input, problem);
    if (input_fd < 0) {
        fail(report, "fopen() failed", input_name, problem);
        return {};
    }
    const TaskOutcome outcome = convert_task(report, input_fd, input_name);
    if (input_fd != STANDARD_INPUT_FD) close_file(input_fd);
    return outcome;
}

}  // namespace

uint64_t input_file_bytes(const std::string& input) {
    FileStatus status;
    return input != STANDARD_STREAM && path_status(input, status) ? status.size : 0;
}

TaskOutcome run_task(const std::vector<FileTask>& tasks, size_t index, const CommandLine& command, Reporter& reporter,
                     CoreBudget& cores) {
    const FileTask& task = tasks[index];
    TaskReport report{task, command, reporter, cores, {}};
    TaskOutcome outcome;
    if (task.clashes_with >= 0) {
        fail(report, nullptr, task.output, "is also the output of " + tasks[size_t(task.clashes_with)].input);
    } else if (!skip_as_done(report, outcome)) {
        outcome = convert_input(report);
    }
    if (records_wanted(reporter)) write_record(report, outcome);
    if (command.several) report_result(reporter, index, result_line(task, outcome));
    report_file_done(reporter, input_file_bytes(task.input));
    return outcome;
}

namespace {

void measure_input_loudness(int input_fd, const ConversionSettings& settings, StreamInfo& info, std::string& problem) {
    MP3Loudness loudness{};
    const int result = measure_loudness(input_fd, settings, loudness);
    if (result == 0) {
        info.loudness = loudness;
    } else if (result == MP3_E_NOT_SEEKABLE) {
        problem = "--loudness reads the input twice, which only a regular file allows";
    } else {
        problem = std::string("measuring the loudness failed: ") + errorTextMP3(result);
    }
}

}  // namespace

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
    if (read && info.totals.frames == 0) problem = "no MPEG audio frames found";
    if (problem.empty() && command.loudness) measure_input_loudness(input_fd, command.settings, info, problem);
    if (input_fd != STANDARD_INPUT_FD) close_file(input_fd);
    if (!problem.empty()) {
        report_problem(reporter, name, problem);
        return false;
    }
    const bool gapless = command.settings.gapless;
    report_line(reporter, stdout, command.json ? stream_info_json(name, info, gapless)
                                               : format_stream_info(name, info, gapless));
    return true;
}
