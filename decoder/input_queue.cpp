/*
 * Holds the caller's input as a doubly linked list of copied chunks, filled at the tail and
 * consumed at the head. queued_bytes is the number of unread bytes over all chunks, so appending
 * raises it and both ways of reading lower it by what they take. Used-up chunks are freed during
 * reading, so no pointer into a chunk may be kept across a read.
 */
#include "decoder/input_queue.hpp"

#include <cstring>
#include <new>

#include "decoder/diagnostics.hpp"

namespace {

void drop_head_chunk(DecoderContext& ctx) {
    InputChunk* chunk = ctx.queue_head;
    ctx.queue_head = chunk->next_chunk;
    if (ctx.queue_head != nullptr) {
        ctx.queue_head->prev_chunk = nullptr;
    } else {
        ctx.queue_tail = nullptr;
    }
    delete[] chunk->bytes;
    delete chunk;
}

}  // namespace

InputChunk* queue_append(DecoderContext& ctx, const unsigned char* block, int length) {
    // Nothing is linked before both allocations have succeeded, so a failure leaves the queue as
    // it was.
    InputChunk* chunk = new (std::nothrow) InputChunk;
    if (chunk == nullptr) {
        report(ctx, "Out of memory!\n");
        return nullptr;
    }
    chunk->bytes = new (std::nothrow) unsigned char[length];
    if (chunk->bytes == nullptr) {
        delete chunk;
        return nullptr;
    }
    chunk->byte_count = length;
    std::memcpy(chunk->bytes, block, size_t(length));
    chunk->next_chunk = nullptr;
    chunk->prev_chunk = ctx.queue_tail;
    chunk->read_pos = 0;
    if (ctx.queue_head != nullptr) {
        ctx.queue_tail->next_chunk = chunk;
    } else {
        ctx.queue_head = chunk;
    }
    ctx.queue_tail = chunk;
    ctx.queued_bytes += length;
    return chunk;
}

int queue_read_byte(DecoderContext& ctx) {
    // A chunk whose last byte was read here stays at the head until the next call; the loop also
    // drops empty ones.
    while (ctx.queue_head != nullptr && ctx.queue_head->read_pos >= ctx.queue_head->byte_count) {
        drop_head_chunk(ctx);
    }
    if (ctx.queue_head == nullptr) {
        report(ctx, "Fatal error! tried to read past mp buffer\n");
        return -1;
    }
    InputChunk* chunk = ctx.queue_head;
    --ctx.queued_bytes;
    return chunk->bytes[chunk->read_pos++];
}

bool queue_read_header_word(DecoderContext& ctx) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        const int byte = queue_read_byte(ctx);
        // The bytes read so far stay consumed, and ctx.header_word keeps its former value.
        if (byte < 0) return false;
        word = (word << 8) | uint32_t(byte);
    }
    ctx.header_word = word;
    return true;
}

uint32_t queue_peek_word(const DecoderContext& ctx, int offset) {
    const InputChunk* chunk = ctx.queue_head;
    // This may lie beyond the head chunk: read_pos 8 and offset 5 in a 10-byte head give 13, which
    // the loop below turns into index 3 of the next chunk.
    int pos = chunk->read_pos + offset;
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        while (pos >= chunk->byte_count) {
            pos -= chunk->byte_count;
            chunk = chunk->next_chunk;
        }
        word = (word << 8) | chunk->bytes[pos++];
    }
    return word;
}

void queue_move(DecoderContext& ctx, int count, unsigned char* destination) {
    int moved = 0;
    while (moved < count && ctx.queue_head != nullptr) {
        InputChunk* chunk = ctx.queue_head;
        const int available = chunk->byte_count - chunk->read_pos;
        const int take = available < count - moved ? available : count - moved;
        std::memcpy(destination + moved, chunk->bytes + chunk->read_pos, size_t(take));
        moved += take;
        chunk->read_pos += take;
        ctx.queued_bytes -= take;
        if (chunk->read_pos == chunk->byte_count) drop_head_chunk(ctx);
    }
}

void queue_free_all(DecoderContext& ctx) {
    InputChunk* chunk = ctx.queue_head;
    while (chunk != nullptr) {
        // Fetched before the chunk is deleted. ctx.queue_head is left pointing at freed memory, so
        // the queue fields must be reset before further use.
        InputChunk* next = chunk->next_chunk;
        delete[] chunk->bytes;
        delete chunk;
        chunk = next;
    }
}
