// The status line shown on a terminal while conversions run.
#pragma once

#include <cstdint>
#include <string>

struct ProgressFigures {
    int files_done;
    int files_total;
    double audio_seconds;     // PCM written so far, as playing time
    double elapsed_seconds;   // since the program started
    // The batch's input bytes, all and those of the inputs done: the known
    // total the percentage and the time left are reckoned on; 0: unknown.
    uint64_t bytes_total = 0;
    uint64_t bytes_done = 0;
};

// A run shorter than this shows no status line: it would only flicker.
constexpr double PROGRESS_DELAY_SECONDS = 1.0;
// Redrawing more often than this only costs terminal output.
constexpr double PROGRESS_INTERVAL_SECONDS = 0.25;

// Whether the line is to be drawn now, `since_drawn` seconds after it was
// last drawn (negative: never drawn).
bool progress_due(const ProgressFigures& figures, double since_drawn);

// "3/10 files, 2:31.4 of audio, 245x real time"; with a known total led by
// the percentage done, "42%, ", and ending in the time left, ", 0:12 left",
// once an input is done to reckon it from.
std::string format_progress_line(const ProgressFigures& figures);
