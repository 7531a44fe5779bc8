/*
 * Serialises what parallel conversions say and count. A line goes either to the host's callback
 * or, once the status line is erased, to its stream, while finished audio and files advance the
 * counters the status line is drawn from. The functions that change the shared state take the
 * reporter's lock, which is not recursive, so the callback, called with it held, must not report
 * through the same reporter. Some settings are read before locking and so must be fixed before
 * conversions start.
 */
#include "app/reporter.hpp"

#include <cerrno>

#include "app/platform.hpp"
#include "app/progress.hpp"

namespace {

// Carriage return and "erase to end of line": the status line is redrawn in
// place and taken away without scrolling the terminal.
const char* const ERASE_LINE = "\r\033[K";

double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The caller holds the lock. The time of the last drawing stays as it is, so the status line
// returns at its usual interval, not at once.
void erase_progress(Reporter& reporter) {
    if (!reporter.progress_shown) return;
    write_text(stderr, ERASE_LINE);
    std::fflush(stderr);
    reporter.progress_shown = false;
}

void draw_progress_if_due(Reporter& reporter) {
    if (!reporter.progress_enabled) return;
    const auto now = std::chrono::steady_clock::now();
    const ProgressFigures figures{reporter.files_done, reporter.files_total, reporter.audio_seconds,
                                  seconds_between(reporter.start, now), reporter.bytes_total, reporter.bytes_done};
    // -1 stands for never drawn, so the first drawing waits only for the start-up delay.
    if (!progress_due(figures, reporter.ever_drawn ? seconds_between(reporter.drawn, now) : -1)) return;
    write_text(stderr, ERASE_LINE + format_progress_line(figures));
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
    if (reporter.take_line) {
        reporter.take_line(stream, line);
        return;
    }
    erase_progress(reporter);
    write_text(stream, line + "\n");
    std::fflush(stream);
}

void report_result(Reporter& reporter, size_t index, const std::string& line) {
    std::lock_guard<std::mutex> guard(reporter.lock);
    reporter.waiting_results.emplace(index, line);
    for (auto next = reporter.waiting_results.begin();
         next != reporter.waiting_results.end() && next->first == reporter.results_printed;
         next = reporter.waiting_results.erase(next)) {
        ++reporter.results_printed;
        if (reporter.take_line) {
            reporter.take_line(stdout, next->second);
            continue;
        }
        erase_progress(reporter);
        write_text(stdout, next->second + "\n");
    }
    std::fflush(stdout);
}

void report_problem(Reporter& reporter, const std::string& name, const std::string& problem) {
    report_line(reporter, stderr, "mp3towav: " + name + ": " + problem);
}

void report_audio(Reporter& reporter, double seconds) {
    std::lock_guard<std::mutex> guard(reporter.lock);
    reporter.audio_seconds += seconds;
    draw_progress_if_due(reporter);
}

void report_file_done(Reporter& reporter, uint64_t input_bytes) {
    std::lock_guard<std::mutex> guard(reporter.lock);
    ++reporter.files_done;
    reporter.bytes_done += input_bytes;
    draw_progress_if_due(reporter);
}

void count_diagnostic(Reporter& reporter, const std::string& input_name, int code) {
    // Tested before locking, so a run without a report pays nothing for its diagnostics.
    if (!reporter.count_diagnostics) return;
    std::lock_guard<std::mutex> guard(reporter.lock);
    ++reporter.diagnostics[input_name][code];
}

std::map<int, long> take_diagnostics(Reporter& reporter, const std::string& input_name) {
    std::lock_guard<std::mutex> guard(reporter.lock);
    const auto found = reporter.diagnostics.find(input_name);
    if (found == reporter.diagnostics.end()) return {};
    // Moved out before the erase, which destroys the entry.
    std::map<int, long> counts = std::move(found->second);
    reporter.diagnostics.erase(found);
    return counts;
}

bool records_wanted(const Reporter& reporter) { return reporter.report_fd >= 0 || bool(reporter.take_line); }

void report_record(Reporter& reporter, const std::string& line) {
    if (!records_wanted(reporter)) return;
    std::lock_guard<std::mutex> guard(reporter.lock);
    if (reporter.take_line) {
        reporter.take_line(nullptr, line);
        return;
    }
    const std::string text = line + "\n";
    // A write may accept only part of the text, so the loop goes on from what was taken. An
    // interrupted call is repeated; another error or a zero length ends the loop, and the caller
    // is not told.
    for (size_t written = 0; written < text.size();) {
        const long long length = write_file(reporter.report_fd, text.data() + written, text.size() - written);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) return;
        written += size_t(length);
    }
}

void clear_progress(Reporter& reporter) {
    std::lock_guard<std::mutex> guard(reporter.lock);
    erase_progress(reporter);
}
