// The status line shown on a terminal while conversions run.
#pragma once

#include <string>

struct ProgressFigures {
    int files_done;
    int files_total;
    double audio_seconds;     // PCM written so far, as playing time
    double elapsed_seconds;   // since the program started
};

// A run shorter than this shows no status line: it would only flicker.
constexpr double PROGRESS_DELAY_SECONDS = 1.0;
// Redrawing more often than this only costs terminal output.
constexpr double PROGRESS_INTERVAL_SECONDS = 0.25;

// Whether the line is to be drawn now, `since_drawn` seconds after it was
// last drawn (negative: never drawn).
bool progress_due(const ProgressFigures& figures, double since_drawn);

// "3/10 files, 2:31.4 of audio, 245x real time".
std::string format_progress_line(const ProgressFigures& figures);
