// libFuzzer target over the library interface: random sequences of
// prepareMP3, decodeMP3 with random pieces and misused arguments, finishMP3,
// releaseMP3, describeMP3 and redirectMP3 on one context
// (fuzz/lifecycle_ops.hpp). Aborts when a call breaks the interface's
// promises; AddressSanitizer watches for use after release and double frees.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/lifecycle_ops.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* violation = run_lifecycle(data, size)) {
        // Standard output: the fuzzing script closes standard error.
        std::printf("lifecycle_fuzzer: %s\n", violation);
        std::fflush(stdout);
        std::abort();
    }
    return 0;
}
