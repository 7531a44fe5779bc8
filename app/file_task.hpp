// Running one planned conversion: opening its input and output, converting,
// giving the output its name, and saying how it went.
#pragma once

#include <cstdint>
#include <vector>

#include "app/command_line.hpp"
#include "app/reporter.hpp"

struct TaskOutcome {
    bool converted = false;
    uint64_t pcm_bytes = 0;
    double audio_seconds = 0;
};

// Runs `tasks[index]`. Alone it reports the three lines of a conversion on
// standard output, and called without arguments also the historical failure
// lines ("fopen() failed", "decodeMP3() failed"); as one of several, one
// result line that starts with the input's name (report_result). Every
// failure is named on standard error with the file it concerns and why.
// Nothing goes to standard output when it carries the PCM.
TaskOutcome run_task(const std::vector<FileTask>& tasks, size_t index, const CommandLine& command, Reporter& reporter);
