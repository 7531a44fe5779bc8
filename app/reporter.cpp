/*
 * Serialises what concurrent conversions print. The line writers take the reporter's lock, remove
 * the status line if it is showing, then write and flush. The helpers in the unnamed namespace
 * take no lock and rely on the caller holding it. Audio and file counts feed the status line,
 * while numbered results wait in a map until their predecessors are out.
 */
#include "app/reporter.hpp"

#include "app/progress.hpp"

namespace {

// Carriage return and "erase to end of line": the status line is redrawn in
// place and taken away without scrolling the terminal.
const char* const ERASE_LINE = "\r\033[K";

double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void erase_progress(Reporter& reporter) {
    if (!reporter.progress_shown) return;
    std::fputs(ERASE_LINE, stderr);
    // Flushed here because the line that follows may go to stdout, which has a buffer of its own.
    std::fflush(stderr);
    reporter.progress_shown = false;
}

void draw_progress_if_due(Reporter& reporter) {
    if (!reporter.progress_enabled) return;
    const auto now = std::chrono::steady_clock::now();
    const ProgressFigures figures{reporter.files_done, reporter.files_total, reporter.audio_seconds,
                                  seconds_between(reporter.start, now)};
    // The -1 is needed because drawn starts out equal to start and would otherwise pass for a real
    // drawing time.
    if (!progress_due(figures, reporter.ever_drawn ? seconds_between(reporter.drawn, now) : -1)) return;
    std::fprintf(stderr, "%s%s", ERASE_LINE, format_progress_line(figures).c_str());
    std::fflush(stderr);
    reporter.progress_shown = true;
    reporter.ever_drawn = true;
    reporter.drawn = now;
}

}  // namespace

double elapsed_seconds(const Reporter& reporter) {
    return seconds_between(reporter.start, std::chrono::steady_clock::now());
}

void report_line(Reporter& reporter, std::FILE* stream, const std::string& line) {
    std::lock_guard<std::mutex> guard(reporter.lock);
    erase_progress(reporter);
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
}

void report_result(Reporter& reporter, size_t index, const std::string& line) {
    std::lock_guard<std::mutex> guard(reporter.lock);
    reporter.waiting_results.emplace(index, line);
    // Prints the unbroken run of indices from results_printed on: if 2 and 1 arrive first, both
    // wait, and 0 then releases all three.
    for (auto next = reporter.waiting_results.begin();
         next != reporter.waiting_results.end() && next->first == reporter.results_printed;
         next = reporter.waiting_results.erase(next)) {
        erase_progress(reporter);
        std::fprintf(stdout, "%s\n", next->second.c_str());
        ++reporter.results_printed;
    }
    std::fflush(stdout);
}

void report_problem(Reporter& reporter, const std::string& name, const std::string& problem) {
    // Must not be called with the lock held: report_line takes it, and std::mutex is not
    // recursive.
    report_line(reporter, stderr, "mp3towav: " + name + ": " + problem);
}

void report_audio(Reporter& reporter, double seconds) {
    std::lock_guard<std::mutex> guard(reporter.lock);
    reporter.audio_seconds += seconds;
    draw_progress_if_due(reporter);
}

void report_file_done(Reporter& reporter) {
    std::lock_guard<std::mutex> guard(reporter.lock);
    ++reporter.files_done;
    draw_progress_if_due(reporter);
}

void clear_progress(Reporter& reporter) {
    std::lock_guard<std::mutex> guard(reporter.lock);
    erase_progress(reporter);
}
