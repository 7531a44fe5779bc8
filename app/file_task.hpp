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

// Runs `tasks[index]`. Alone it reports as the converter always has (the
// three lines of a conversion, "fopen() failed", "decodeMP3() failed"); as
// one of several, in one line on standard output that starts with the input's
// name. Problems are named on standard error. Nothing goes to standard output
// when it carries the PCM.
TaskOutcome run_task(const std::vector<FileTask>& tasks, size_t index, const CommandLine& command, Reporter& reporter);
