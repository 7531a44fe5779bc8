// Running one planned conversion: opening its input and output, converting,
// giving the output its name, and saying how it went.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/core_budget.hpp"
#include "app/reporter.hpp"

struct TaskOutcome {
    bool converted = false;      // done: converted, or skipped as converted before
    bool skipped = false;        // --skip-existing found its output complete
    uint64_t pcm_bytes = 0;
    double audio_seconds = 0;
};

// Runs `tasks[index]`. With a report open (reporter.report_fd) it writes
// the input's line there as it ends. Alone it reports the three lines of a conversion on
// standard output, and called without arguments also the historical failure
// lines ("fopen() failed", "decodeMP3() failed"); as one of several, one
// result line that starts with the input's name (report_result). Every
// failure is named on standard error with the file it concerns and why.
// Nothing goes to standard output when it carries the PCM.
TaskOutcome run_task(const std::vector<FileTask>& tasks, size_t index, const CommandLine& command, Reporter& reporter,
                     CoreBudget& cores);

// The size of the input file `input`; 0 for standard input or a FIFO, whose
// length is not known in advance, and for a file that cannot be read.
uint64_t input_file_bytes(const std::string& input);

// --info: prints the block that describes `input` (a path or STANDARD_STREAM)
// on standard output, or its failure on standard error; whether it could be
// described. Writes no file.
bool describe_input(const std::string& input, const CommandLine& command, Reporter& reporter);
