// Everything the converter says while conversions run side by side: lines on
// standard output and standard error, the decoder's diagnostics and the
// status line on a terminal. One lock keeps every line whole, and the status
// line is taken away before any other line is written.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>

struct Reporter {
    std::mutex lock;
    bool progress_enabled = false;   // standard error is a terminal and -q was not given
    bool progress_shown = false;     // the status line is on the terminal now
    int files_total = 0;
    int files_done = 0;
    uint64_t bytes_total = 0;        // of the batch's input files, for the percentage
    uint64_t bytes_done = 0;         // of the input files done
    int report_fd = -1;              // --report's file; -1: none
    // A host that runs conversions inside its own process (the Python
    // package's batch) takes every line here instead of their being written:
    // with the stream they were meant for, or null for a report line.
    std::function<void(std::FILE* stream, const std::string& line)> take_line;
    // The decoder's diagnostics of each input being converted, by code,
    // counted only for a report.
    bool count_diagnostics = false;
    std::map<std::string, std::map<int, long>> diagnostics;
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

// Counts one input done, of `input_bytes` bytes.
void report_file_done(Reporter& reporter, uint64_t input_bytes);

// Counts a decoder diagnostic of the input `input_name`, when a report wants it.
void count_diagnostic(Reporter& reporter, const std::string& input_name, int code);

// The counts of `input_name`'s diagnostics by code, which are then forgotten.
std::map<int, long> take_diagnostics(Reporter& reporter, const std::string& input_name);

// Whether the inputs' report lines are wanted: a report file is open, or
// the host takes the lines.
bool records_wanted(const Reporter& reporter);

// Writes `line` and a newline to the report in one write, so that a batch
// ended by a signal leaves only whole lines.
void report_record(Reporter& reporter, const std::string& line);

// Takes the status line away at the end of the run.
void clear_progress(Reporter& reporter);
