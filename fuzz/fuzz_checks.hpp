// Shared by the fuzz target and tests/fuzz_regression_test.cpp: how a fuzz
// input splits into piece sizes and stream, how the stream is fed, and the
// checks made after every decodeMP3 call.
//
// Input layout: byte 0 gives the number of piece sizes (1 to 4), the next
// bytes one piece size each; the rest is the stream, fed in pieces of those
// sizes in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder/mp3decoder.h"
#include "tests/support/decode_driver.hpp"

constexpr size_t MAX_PIECE_SIZES = 4;

struct FuzzInput {
    std::vector<size_t> piece_sizes;
    const uint8_t* stream = nullptr;
    size_t stream_size = 0;
};

// 1 to 4065 bytes: small steps for small pieces, where the phase boundaries
// of the frame assembly lie close together.
inline size_t piece_size_from_byte(uint8_t byte) { return 1 + (size_t(byte) * byte >> 4); }

// False when the input is too short to hold its own piece sizes.
inline bool split_fuzz_input(const uint8_t* data, size_t size, FuzzInput& input) {
    if (size == 0) return false;
    const size_t count = 1 + data[0] % MAX_PIECE_SIZES;
    if (size < 1 + count) return false;
    input.piece_sizes.clear();
    for (size_t i = 0; i < count; ++i) input.piece_sizes.push_back(piece_size_from_byte(data[1 + i]));
    input.stream = data + 1 + count;
    input.stream_size = size - 1 - count;
    return true;
}

// The frame buffers are arrays inside the decoder state, so a reader running
// past one lands in the neighbouring field, where AddressSanitizer sees
// nothing. Between calls the bit reader must therefore lie inside the current
// frame buffer (its end included). Returns the broken invariant, or null.
inline const char* context_violation(const DecoderContext& context) {
    const DecoderState& ctx = *state_of(&context);
    if (ctx.frame_space_index != 0 && ctx.frame_space_index != 1) return "frame_space_index out of range";
    if (ctx.bit_offset < 0 || ctx.bit_offset > 7) return "bit_offset out of range";
    if (ctx.queued_bytes < 0) return "negative queued_bytes";
    const auto buffer_start = reinterpret_cast<uintptr_t>(ctx.frame_space[ctx.frame_space_index]);
    const auto buffer_end = buffer_start + sizeof ctx.frame_space[0];
    const auto position = reinterpret_cast<uintptr_t>(ctx.wordpointer);
    if (position < buffer_start || position > buffer_end) return "wordpointer outside the current frame buffer";
    return nullptr;
}

// What is wrong with the outcome of one call that had valid arguments, or
// null. Such a call is never refused, and only a decoded frame writes a
// count, of at most one MPEG-1 stereo frame: `output_space`, the space the
// sample format needs (16-bit samples by default).
inline const char* call_violation(int result, int done, int output_space = MP3_OUTPUT_SPACE_MIN) {
    if (result == MP3_DECODE_OK) return done >= 0 && done <= output_space ? nullptr : "frame size out of range";
    if (result == MP3_DECODE_NEED_MORE) return done == DONE_UNTOUCHED ? nullptr : "count written without a frame";
    if (result == MP3_DECODE_FAILED) return "call with valid arguments refused";
    return "unknown result code";
}

// Feeds `stream` in pieces of the sizes in `piece_sizes`, in turn (see
// feed_stream in tests/support/decode_driver.hpp).
template <typename OnCall>
void feed_in_pieces(const uint8_t* stream, size_t stream_size, const std::vector<size_t>& piece_sizes,
                    OnCall on_call) {
    size_t next = 0;
    feed_stream(stream, stream_size, [&] { return piece_sizes[next++ % piece_sizes.size()]; }, on_call);
}
