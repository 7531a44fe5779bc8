// Queue of caller input blocks: each block handed to decodeMP3 is copied into
// one InputChunk and consumed from the head, byte by byte or in bulk.
#pragma once

#include "decoder/mp3decoder.hpp"

struct InputChunk {
    unsigned char* bytes;
    int byte_count;
    int read_pos;
    InputChunk* next_chunk;
    InputChunk* prev_chunk;
};

// Appends a copy of `length` bytes; returns null when memory runs out.
InputChunk* queue_append(DecoderContext& ctx, const unsigned char* block, int length);

// Consumes and returns the next byte; reports and returns -1 when none is
// left, which the frame search and assembly never let happen.
int queue_read_byte(DecoderContext& ctx);

// Consumes four bytes into ctx.header_word, first byte in the top bits;
// false when the queue ran out first.
bool queue_read_header_word(DecoderContext& ctx);

// The four unread bytes from `offset` on, first in the top bits, without
// consuming them; the caller makes sure they are queued.
uint32_t queue_peek_word(const DecoderContext& ctx, int offset);

// Moves `count` bytes in queue order to `destination` (fewer if the queue ends).
void queue_move(DecoderContext& ctx, int count, unsigned char* destination);

// Frees every queued chunk without touching the queue fields.
void queue_free_all(DecoderContext& ctx);
