// libFuzzer target: feeds decodeMP3 the input in pieces of varying sizes,
// draining the decoder after every piece as the converter does, and checks
// after every call what AddressSanitizer cannot see.
//
// Input layout: byte 0 gives the number of piece sizes (1 to 4), the next
// bytes one piece size each; the rest is the stream, fed in pieces of those
// sizes in turn.
//
// The frame buffers are arrays inside DecoderContext, so a reader running
// past one lands in the neighbouring field and ASan stays silent. The bit
// reader's position must therefore stay inside the current frame buffer
// after every call; a violation aborts like any other crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "decoder/mp3decoder.hpp"

namespace {

constexpr size_t MAX_PIECE_SIZES = 4;

// Written to standard output: the fuzzing script closes standard error.
[[noreturn]] void fail(const char* what) {
    std::printf("decode_fuzzer: %s\n", what);
    std::fflush(stdout);
    std::abort();
}

// 1 to 4065 bytes: small steps for small pieces, where the phase boundaries
// of the frame assembly lie close together.
size_t piece_size_from_byte(uint8_t byte) { return 1 + (size_t(byte) * byte >> 4); }

void check_context(const DecoderContext& ctx) {
    if (ctx.frame_space_index != 0 && ctx.frame_space_index != 1) fail("frame_space_index out of range");
    if (ctx.bit_offset < 0 || ctx.bit_offset > 7) fail("bit_offset out of range");
    if (ctx.queued_bytes < 0) fail("negative queued_bytes");
    const auto buffer_start = reinterpret_cast<uintptr_t>(ctx.frame_space[ctx.frame_space_index]);
    const auto buffer_end = buffer_start + sizeof ctx.frame_space[0];
    const auto position = reinterpret_cast<uintptr_t>(ctx.wordpointer);
    if (position < buffer_start || position > buffer_end) fail("wordpointer outside the current frame buffer");
}

// One checked call; returns true when the caller should call again without
// input.
bool checked_call(DecoderContext& ctx, const uint8_t* input, int input_size, std::vector<unsigned char>& output) {
    int done = -1;
    const int result = decodeMP3(&ctx, input, input_size, output.data(), int(output.size()), &done);
    if (result != DECODE_OK && result != DECODE_NEED_MORE && result != DECODE_FAILED) fail("unknown result code");
    if (result == DECODE_OK && (done < 0 || done > OUTPUT_SPACE_MIN)) fail("frame size out of range");
    check_context(ctx);
    return result == DECODE_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece_count = 1 + data[0] % MAX_PIECE_SIZES;
    if (size < 1 + piece_count) return 0;
    std::vector<size_t> pieces;
    for (size_t i = 0; i < piece_count; ++i) pieces.push_back(piece_size_from_byte(data[1 + i]));
    const uint8_t* stream = data + 1 + piece_count;
    const size_t stream_size = size - 1 - piece_count;

    // Heap blocks of exactly their size, so ASan sees any access past the
    // context or the output space.
    auto ctx = std::make_unique<DecoderContext>();
    std::vector<unsigned char> output(OUTPUT_SPACE_MIN);
    prepareMP3(ctx.get());
    check_context(*ctx);
    size_t pos = 0;
    for (size_t i = 0; pos < stream_size; ++i) {
        const size_t piece = std::min(pieces[i % piece_count], stream_size - pos);
        checked_call(*ctx, stream + pos, int(piece), output);
        pos += piece;
        while (checked_call(*ctx, nullptr, 0, output)) {
        }
    }
    releaseMP3(ctx.get());
    return 0;
}
