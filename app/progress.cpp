/*
 * Decides when the status line is due and builds its text from one snapshot of counters. Nothing
 * is remembered here: the caller keeps the time of the last drawing and does the writing.
 */
#include "app/progress.hpp"

#include <algorithm>
#include <cstdio>

bool progress_due(const ProgressFigures& figures, double since_drawn) {
    if (figures.elapsed_seconds < PROGRESS_DELAY_SECONDS) return false;
    return since_drawn < 0 || since_drawn >= PROGRESS_INTERVAL_SECONDS;
}

namespace {

// "42%, " of a known total; empty without one.
std::string percent_text(const ProgressFigures& figures) {
    if (figures.bytes_total == 0) return {};
    // Capped at the total, so bytes counted beyond it still give 100%. The cast below truncates:
    // 999 of 1000 bytes reads 99%.
    const double done = double(std::min(figures.bytes_done, figures.bytes_total)) / double(figures.bytes_total);
    return std::to_string(int(done * 100)) + "%, ";
}

// ", 1:05 left" at the pace so far; empty until an input is done.
std::string time_left_text(const ProgressFigures& figures) {
    if (figures.bytes_total == 0 || figures.bytes_done == 0 || figures.bytes_done >= figures.bytes_total) return {};
    // Assumes the remaining bytes take as long each: 3 of 10 MB done in 6 s leaves 6 * 7 / 3 = 14
    // s.
    const double left = figures.elapsed_seconds * double(figures.bytes_total - figures.bytes_done) /
                        double(figures.bytes_done);
    const long seconds = long(left + 0.5);
    char text[48];
    std::snprintf(text, sizeof text, ", %ld:%02ld left", seconds / 60, seconds % 60);
    return text;
}

}  // namespace

std::string format_progress_line(const ProgressFigures& figures) {
    // Whole tenths keep the parts consistent: 151.45 s gives 1514, printed as 2:31.4.
    const long tenths = long(figures.audio_seconds * 10);
    const double speed = figures.elapsed_seconds > 0 ? figures.audio_seconds / figures.elapsed_seconds : 0;
    char line[128];
    std::snprintf(line, sizeof line, "%d/%d files, %ld:%02ld.%ld of audio, %.0fx real time", figures.files_done,
                  figures.files_total, tenths / 600, tenths / 10 % 60, tenths % 10, speed);
    return percent_text(figures) + line + time_left_text(figures);
}
