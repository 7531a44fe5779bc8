/*
 * Keeps the undecoded input in a doubly linked list of heap chunks: blocks are copied in at the
 * tail, reads and moves take bytes from the head, and peeks look ahead without consuming. Taking a
 * byte shifts it from ctx.queued_bytes to ctx.consumed_bytes. Peek offsets count from the head
 * chunk's read_pos and are not checked here, so callers must compare them with queued_bytes first.
 */
#include "decoder/stream/input_queue.hpp"

#include <cstring>
#include <new>

#include "decoder/diagnostics.hpp"

namespace {

// Needs a non-empty queue and leaves the byte counts to the caller. When the last chunk goes, the
// tail is cleared too, or queue_append would write into freed memory.
void drop_head_chunk(DecoderState& ctx) {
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

InputChunk* new_tail_chunk(DecoderState& ctx, int length) {
    InputChunk* chunk = new (std::nothrow) InputChunk;
    if (chunk == nullptr) {
        report(ctx, MP3_DIAG_OUT_OF_MEMORY, "Out of memory!\n");
        return nullptr;
    }
    // A small block still gets a chunk of the minimum capacity, so later blocks can fill it up
    // without another allocation.
    chunk->capacity = length > CHUNK_MIN_CAPACITY ? length : CHUNK_MIN_CAPACITY;
    chunk->bytes = new (std::nothrow) unsigned char[size_t(chunk->capacity)];
    if (chunk->bytes == nullptr) {
        delete chunk;
        return nullptr;
    }
    chunk->byte_count = 0;
    chunk->read_pos = 0;
    chunk->next_chunk = nullptr;
    // Linked in only after both allocations succeeded, so a failure leaves the queue as it was.
    chunk->prev_chunk = ctx.queue_tail;
    if (ctx.queue_head != nullptr) {
        ctx.queue_tail->next_chunk = chunk;
    } else {
        ctx.queue_head = chunk;
    }
    ctx.queue_tail = chunk;
    return chunk;
}

// The chunk holding unread byte `offset` and the position of that byte in it.
const InputChunk* locate(const DecoderState& ctx, int offset, int& pos) {
    const InputChunk* chunk = ctx.queue_head;
    pos = chunk->read_pos + offset;
    // With read_pos 90, byte_count 100 and offset 15, pos starts at 105 and becomes 5 in the next
    // chunk.
    while (pos >= chunk->byte_count) {
        pos -= chunk->byte_count;
        chunk = chunk->next_chunk;
    }
    return chunk;
}

}  // namespace

InputChunk* queue_append(DecoderState& ctx, const unsigned char* block, int length) {
    InputChunk* chunk = ctx.queue_tail;
    // A block is never split: when the tail lacks room for all of it, the rest of that chunk stays
    // unused.
    if (chunk == nullptr || chunk->capacity - chunk->byte_count < length) chunk = new_tail_chunk(ctx, length);
    if (chunk == nullptr) return nullptr;
    std::memcpy(chunk->bytes + chunk->byte_count, block, size_t(length));
    chunk->byte_count += length;
    ctx.queued_bytes += length;
    return chunk;
}

int queue_read_byte(DecoderState& ctx) {
    // A chunk stays at the head after its last byte is read, and is freed here on the next call.
    while (ctx.queue_head != nullptr && ctx.queue_head->read_pos >= ctx.queue_head->byte_count) {
        drop_head_chunk(ctx);
    }
    if (ctx.queue_head == nullptr) {
        report(ctx, MP3_DIAG_READ_PAST_QUEUE, "Fatal error! tried to read past mp buffer\n");
        return -1;
    }
    InputChunk* chunk = ctx.queue_head;
    --ctx.queued_bytes;
    ++ctx.consumed_bytes;
    return chunk->bytes[chunk->read_pos++];
}

bool queue_read_header_word(DecoderState& ctx) {
    ++ctx.headers_taken;
    // Taken before the reads advance consumed_bytes, so it is the position of the header's first
    // byte.
    ctx.header_offset = ctx.consumed_bytes;
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        const int byte = queue_read_byte(ctx);
        if (byte < 0) return false;
        word = (word << 8) | uint32_t(byte);
    }
    ctx.header_word = word;
    return true;
}

void queue_peek(const DecoderState& ctx, int offset, int count, unsigned char* destination) {
    int pos = 0;
    const InputChunk* chunk = locate(ctx, offset, pos);
    for (int copied = 0; copied < count;) {
        // Runs only while bytes are still wanted, so a peek ending at the last queued byte does
        // not step past the final chunk.
        while (pos >= chunk->byte_count) {
            pos -= chunk->byte_count;
            chunk = chunk->next_chunk;
        }
        const int available = chunk->byte_count - pos;
        const int take = available < count - copied ? available : count - copied;
        std::memcpy(destination + copied, chunk->bytes + pos, size_t(take));
        copied += take;
        pos += take;
    }
}

uint32_t queue_peek_word(const DecoderState& ctx, int offset) {
    unsigned char bytes[4];
    queue_peek(ctx, offset, 4, bytes);
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

// Stops early, without a report, when the queue runs empty. A null destination skips only the
// copying.
void queue_move(DecoderState& ctx, int count, unsigned char* destination) {
    int moved = 0;
    while (moved < count && ctx.queue_head != nullptr) {
        InputChunk* chunk = ctx.queue_head;
        const int available = chunk->byte_count - chunk->read_pos;
        const int take = available < count - moved ? available : count - moved;
        if (destination != nullptr) std::memcpy(destination + moved, chunk->bytes + chunk->read_pos, size_t(take));
        moved += take;
        chunk->read_pos += take;
        ctx.queued_bytes -= take;
        ctx.consumed_bytes += take;
        if (chunk->read_pos == chunk->byte_count) drop_head_chunk(ctx);
    }
}

void queue_discard(DecoderState& ctx, int count) { queue_move(ctx, count, nullptr); }

void queue_free_all(DecoderState& ctx) {
    while (ctx.queue_head != nullptr) drop_head_chunk(ctx);
    // Dropping chunks does not touch this count.
    ctx.queued_bytes = 0;
}
