// libFuzzer target: the tag reader over head and tail buffers and through a
// reader (fuzz/tag_checks.hpp); aborts when a text is not valid UTF-8 or a
// picture is said to lie outside the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/tag_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* violation = tag_input_violation(data, size)) {
        // Written to standard output: the fuzzing script closes standard error.
        std::printf("tags_fuzzer: %s\n", violation);
        std::fflush(stdout);
        std::abort();
    }
    return 0;
}
