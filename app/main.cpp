// mp3towav: converts MPEG audio streams into PCM WAV files; without
// arguments sounds/music.mp3 into sounds/music.wav.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include "app/batch_inputs.hpp"
#include "app/command_line.hpp"
#include "app/core_budget.hpp"
#include "app/file_task.hpp"
#include "app/output_file.hpp"
#include "app/platform.hpp"
#include "app/reporter.hpp"

namespace {

// Each worker takes the next task not yet taken, on a core of the budget;
// the calling thread is one of the workers. A long input takes more cores
// as they come free, so that a mix of long and short inputs keeps every
// core busy until the end.
std::vector<TaskOutcome> run_tasks(const std::vector<FileTask>& tasks, const CommandLine& command, Reporter& reporter) {
    std::vector<TaskOutcome> outcomes(tasks.size());
    std::atomic<size_t> next{0};
    CoreBudget cores(int(command.jobs), command.jobs_given ? 0 : DEFAULT_STREAM_CORES);
    auto work = [&] {
        for (size_t index = next++; index < tasks.size(); index = next++) {
            take_core(cores, [] { return true; });
            outcomes[index] = run_task(tasks, index, command, reporter, cores);
            give_back_core(cores);
        }
    };
    const size_t workers = std::min(size_t(command.jobs), tasks.size());
    std::vector<std::thread> threads;
    for (size_t worker = 1; worker < workers; ++worker) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    return outcomes;
}

void report_totals(const std::vector<TaskOutcome>& outcomes, Reporter& reporter) {
    size_t converted = 0;
    uint64_t pcm_bytes = 0;
    double audio_seconds = 0;
    for (const TaskOutcome& outcome : outcomes) {
        converted += outcome.converted ? 1 : 0;
        pcm_bytes += outcome.pcm_bytes;
        audio_seconds += outcome.audio_seconds;
    }
    char line[160];
    std::snprintf(line, sizeof line, "Total: %zu of %zu files converted, %" PRIu64 " bytes, %.2f sec, time %.2f sec",
                  converted, outcomes.size(), pcm_bytes, audio_seconds, elapsed_seconds(reporter));
    report_line(reporter, stdout, line);
}

uint64_t total_input_bytes(const std::vector<FileTask>& tasks) {
    uint64_t total = 0;
    for (const FileTask& task : tasks) total += input_file_bytes(task.input);
    return total;
}

// --report FILE, emptied at the start: each run's report describes that
// run, and a re-run with --skip-existing lists what was done before as skipped.
bool open_report(const CommandLine& command, Reporter& reporter) {
    if (command.report.empty()) return true;
    reporter.report_fd = create_emptied_file(command.report);
    if (reporter.report_fd < 0) {
        report_problem(reporter, command.report, std::string("cannot create: ") + std::strerror(errno));
        return false;
    }
    reporter.count_diagnostics = true;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    prepare_standard_streams();
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    std::vector<const char*> argument_texts;
    for (const std::string& argument : arguments) argument_texts.push_back(argument.c_str());
    Reporter reporter;
    const ParsedCommandLine parsed =
        parse_command_line(int(argument_texts.size()), argument_texts.data(), std::cout, std::cerr);
    if (!parsed.run) return parsed.exit_status;
    CommandLine command = parsed.command;
    if (command.info) {
        bool all_described = true;
        for (const std::string& input : command.inputs)
            all_described = describe_input(input, command, reporter) && all_described;
        return all_described ? 0 : 1;
    }
    ignore_broken_pipes();
    remove_temporaries_on_signals();

    const bool listed = !command.recursive || expand_folders(command, reporter);
    if (!open_report(command, reporter)) return 1;
    const std::vector<FileTask> tasks = plan_tasks(command);
    reporter.files_total = int(tasks.size());
    reporter.bytes_total = total_input_bytes(tasks);
    reporter.progress_enabled = !command.settings.quiet && is_terminal(STANDARD_ERROR_FD);
    const std::vector<TaskOutcome> outcomes = run_tasks(tasks, command, reporter);
    clear_progress(reporter);
    if (command.several) report_totals(outcomes, reporter);
    const bool all_converted =
        std::all_of(outcomes.begin(), outcomes.end(), [](const TaskOutcome& outcome) { return outcome.converted; });
    if (reporter.report_fd >= 0) close_file(reporter.report_fd);
    return listed && all_converted ? 0 : 1;
}
