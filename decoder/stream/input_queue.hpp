// Queue of caller input blocks: each block handed to decodeMP3 is copied into
// the tail InputChunk (or a new one) and consumed from the head, byte by byte
// or in bulk. The bytes consumed are counted (ctx.consumed_bytes), so that
// diagnostics can tell where in the stream a problem lies.
#pragma once

#include "decoder/decoder_state.hpp"

struct InputChunk {
    unsigned char* bytes;
    int capacity;       // bytes allocated at `bytes`
    int byte_count;     // bytes stored, at most `capacity`
    int read_pos;
    InputChunk* next_chunk;
    InputChunk* prev_chunk;
};

// Least room of a chunk. Small blocks are copied behind the tail chunk's
// bytes while they fit, so that a stream fed in tiny pieces still lies in
// few chunks and looking ahead by a frame's length passes few boundaries.
constexpr int CHUNK_MIN_CAPACITY = 4096;

// Appends a copy of `length` bytes; returns the chunk that holds them, or
// null when memory runs out.
InputChunk* queue_append(DecoderState& ctx, const unsigned char* block, int length);

// Consumes and returns the next byte; reports and returns -1 when none is
// left, which the frame search and assembly never let happen.
int queue_read_byte(DecoderState& ctx);

// Consumes a frame's four header bytes into ctx.header_word, first byte in
// the top bits, and counts the frame for diagnostics (its number and the
// stream offset of its header); false when the queue ran out first.
bool queue_read_header_word(DecoderState& ctx);

// Copies `count` unread bytes from `offset` on to `destination` without
// consuming them; the caller makes sure they are queued.
void queue_peek(const DecoderState& ctx, int offset, int count, unsigned char* destination);

// The four unread bytes from `offset` on, first in the top bits, without
// consuming them; the caller makes sure they are queued.
uint32_t queue_peek_word(const DecoderState& ctx, int offset);

// Moves `count` bytes in queue order to `destination` (fewer if the queue ends).
void queue_move(DecoderState& ctx, int count, unsigned char* destination);

// Consumes `count` bytes without looking at them (fewer if the queue ends).
void queue_discard(DecoderState& ctx, int count);

// Frees every queued chunk and leaves the queue empty.
void queue_free_all(DecoderState& ctx);
