// libFuzzer target: feeds decodeMP3 the input in pieces of varying sizes
// (fuzz/fuzz_checks.hpp gives the input layout), draining the decoder after
// every piece as the converter does, and aborts on any call whose outcome or
// context state breaks the checks there, which cover what AddressSanitizer
// cannot see inside DecoderContext.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_checks.hpp"

namespace {

// Written to standard output: the fuzzing script closes standard error.
[[noreturn]] void fail(const char* what) {
    std::printf("decode_fuzzer: %s\n", what);
    std::fflush(stdout);
    std::abort();
}

void check_call(const DecoderContext& ctx, int result, int done, const std::vector<unsigned char>&) {
    if (const char* violation = call_violation(result, done)) fail(violation);
    if (const char* violation = context_violation(ctx)) fail(violation);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input;
    if (!split_fuzz_input(data, size, input)) return 0;
    feed_in_pieces(input.stream, input.stream_size, input.piece_sizes, check_call);
    return 0;
}
