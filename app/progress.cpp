/*
 * Judges from elapsed time whether the status line is due and formats its text; neither function
 * keeps state, so the caller remembers when it last drew.
 */
#include "app/progress.hpp"

#include <cstdio>

bool progress_due(const ProgressFigures& figures, double since_drawn) {
    if (figures.elapsed_seconds < PROGRESS_DELAY_SECONDS) return false;
    return since_drawn < 0 || since_drawn >= PROGRESS_INTERVAL_SECONDS;
}

std::string format_progress_line(const ProgressFigures& figures) {
    // Cut to whole tenths before splitting, so no field rounds up to 60: 151.48 s gives 1514,
    // hence 2:31.4.
    const long tenths = long(figures.audio_seconds * 10);
    const double speed = figures.elapsed_seconds > 0 ? figures.audio_seconds / figures.elapsed_seconds : 0;
    char line[128];
    std::snprintf(line, sizeof line, "%d/%d files, %ld:%02ld.%ld of audio, %.0fx real time", figures.files_done,
                  figures.files_total, tenths / 600, tenths / 10 % 60, tenths % 10, speed);
    return line;
}
