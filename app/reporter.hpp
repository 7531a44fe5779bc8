// Everything the converter says while conversions run side by side: lines on
// standard output and standard error, the decoder's diagnostics and the
// status line on a terminal. One lock keeps every line whole, and the status
// line is taken away before any other line is written.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

struct Reporter {
    std::mutex lock;
    bool progress_enabled = false;   // standard error is a terminal and -q was not given
    bool progress_shown = false;     // the status line is on the terminal now
    int files_total = 0;
    int files_done = 0;
    double audio_seconds = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point drawn = start;
    bool ever_drawn = false;
    // Result lines of several conversions wait here, by their input's place
    // among the arguments, until every earlier input's line is out.
    std::map<size_t, std::string> waiting_results;
    size_t results_printed = 0;
};

double elapsed_seconds(const Reporter& reporter);

// Writes `line` and a newline to `stream`.
void report_line(Reporter& reporter, std::FILE* stream, const std::string& line);

// The result line of the input at `index` among several, on standard
// output in the order of the inputs, whatever order they finish in. Every
// input must report exactly one.
void report_result(Reporter& reporter, size_t index, const std::string& line);

// "mp3towav: NAME: PROBLEM" on standard error.
void report_problem(Reporter& reporter, const std::string& name, const std::string& problem);

// Counts `seconds` of converted audio and redraws the status line when due.
void report_audio(Reporter& reporter, double seconds);

void report_file_done(Reporter& reporter);

// Takes the status line away at the end of the run.
void clear_progress(Reporter& reporter);
