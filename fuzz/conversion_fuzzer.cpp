// libFuzzer target over the converter's windows and ranges: a stream
// converted from a file with --start, --length and --gapless on whatever
// totals and tags it holds, on up to four cores in ranges of a few seconds,
// in every sample format, with the file cut short once it is walked
// (fuzz/conversion_checks.hpp gives the input layout). Aborts when the
// output breaks the checks there, or when several cores write other bytes
// than one core.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/conversion_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzConversion input;
    if (!split_conversion_input(data, size, input)) return 0;
    const std::optional<ConversionRun> run = run_conversion(input);
    if (!run) return 0;
    const char* violation = conversion_violation(input, *run);
    if (violation == nullptr) violation = parallel_violation(input, *run);
    if (violation) {
        // Standard output: the fuzzing script closes standard error.
        std::printf("conversion_fuzzer: %s (%s)\n", violation, run->result.problem.c_str());
        std::fflush(stdout);
        std::abort();
    }
    return 0;
}
