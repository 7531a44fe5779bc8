/*
 * Locates frame starts in the queued input in two steps: a byte-by-byte scan for a plausible
 * header, then a check that another header of the same stream, or the end of the input, stands
 * where that frame ends. search_frame_start loops over both and returns -1 when the queued bytes
 * hold no confirmed start; search_skipped, lookahead_scanned and free_format_clear_to in ctx let
 * its next call resume there. Offsets count from the queue's read position, so pass_over rebases
 * them when it discards bytes.
 */
#include "decoder/frame_sync.hpp"

#include "decoder/frame_header.hpp"
#include "decoder/input_queue.hpp"

namespace {

constexpr uint32_t SYNC_BITS = 0xFFE00000u;

// First plausible header starting within unread bytes [from, last], of the
// stream `identity` unless it is null; -1 if none.
int find_header(const DecoderContext& ctx, const StreamIdentity* identity, int from, int last) {
    // A header needs four queued bytes, so the last start tested is at most queued_bytes - 4: with
    // 10 bytes queued and last = 20 it is 6.
    const int end = ctx.queued_bytes - 4 < last ? ctx.queued_bytes - 4 : last;
    if (from > end) return -1;
    const InputChunk* chunk = ctx.queue_head;
    int pos = chunk->read_pos + from;
    uint32_t word = 0;
    for (int j = from; j < end + 4; ++j) {
        while (pos >= chunk->byte_count) {
            pos -= chunk->byte_count;
            chunk = chunk->next_chunk;
        }
        word = (word << 8) | chunk->bytes[pos++];
        if (j < from + 3 || (word & SYNC_BITS) != SYNC_BITS) continue;
        if (!header_plausible(word, ctx.frame_header.layer)) continue;
        if (identity == nullptr || same_identity(*identity, stream_identity(word))) return j - 3;
    }
    return -1;
}

// A rejected free-format candidate leaves the span it searched known to
// hold no header of its stream; a later candidate of that stream searches
// only beyond it, so that free-format header words packed close together
// do not each read the same few kilobytes again.
int confirm_free_format(DecoderContext& ctx, int offset, const FrameHeader& header) {
    const int first = offset + 4 + free_format_min_body(header);
    const int last = offset + 4 + FREE_FORMAT_MAX_BODY;
    const StreamIdentity identity = stream_identity(header);
    int& clear_to = ctx.free_format_clear_to[stream_number(identity)];
    const int next = find_next_header(ctx, identity, offset, clear_to >= first ? clear_to + 1 : first, last);
    if (next >= 0) return CANDIDATE_CONFIRMED;
    if (next == NEXT_HEADER_ABSENT) {
        clear_to = last;
        return CANDIDATE_REJECTED;
    }
    if (!ctx.input_finished) return CANDIDATE_UNDECIDED;
    // With no more input a last frame has no header behind it, so it is accepted if the queue ends
    // where such a header could have started.
    const bool input_ends_within = ctx.queued_bytes >= first && ctx.queued_bytes <= last;
    return input_ends_within ? CANDIDATE_CONFIRMED : CANDIDATE_REJECTED;
}

// Moves the search on to unread byte `position`, dropping the passed-over
// bytes that lie beyond `keep_room` in front of it.
void pass_over(DecoderContext& ctx, int position, int keep_room) {
    // An undecided candidate is found again at the same place on the next call; returning here
    // keeps its lookahead_scanned, which is reset only for a new position.
    if (position == ctx.search_skipped) return;
    ctx.search_passed = 1;
    ctx.lookahead_scanned = 0;
    // With position 700 and keep_room 500, 200 bytes are discarded, each clear_to falls by 200 and
    // the search stands at 500.
    if (position > keep_room) {
        queue_discard(ctx, position - keep_room);
        for (int& clear_to : ctx.free_format_clear_to) clear_to -= position - keep_room;
        position = keep_room;
    }
    ctx.search_skipped = position;
}

}  // namespace

int find_next_header(DecoderContext& ctx, const StreamIdentity& identity, int base, int first, int last) {
    const int from = base + ctx.lookahead_scanned > first ? base + ctx.lookahead_scanned : first;
    const int found = find_header(ctx, &identity, from, last);
    if (found >= 0) return found;
    const int searched_to = ctx.queued_bytes - 4 < last ? ctx.queued_bytes - 4 : last;
    // The progress is stored relative to base: with base 0, last 500 and 304 bytes queued, starts
    // up to 300 are tested, 301 is stored and the next call resumes there.
    if (searched_to >= from) ctx.lookahead_scanned = searched_to + 1 - base;
    return searched_to == last ? NEXT_HEADER_ABSENT : NEXT_HEADER_UNDECIDED;
}

bool header_acceptable(const DecoderContext& ctx, uint32_t word, int same_stream) {
    if (!header_plausible(word, ctx.frame_header.layer)) return false;
    return !same_stream || same_identity(stream_identity(ctx.frame_header), stream_identity(word));
}

bool header_continues_stream(const DecoderContext& ctx, uint32_t word) {
    constexpr uint32_t EMPHASIS_BITS = 3u;
    // Clearing the emphasis bits keeps their value from ruling the word out; after that only
    // version and sampling frequency are compared.
    if (!header_plausible(word & ~EMPHASIS_BITS, ctx.frame_header.layer)) return false;
    const StreamIdentity current = stream_identity(ctx.frame_header);
    const StreamIdentity next = stream_identity(word);
    return next.low_sample_rate == current.low_sample_rate && next.version_2_5 == current.version_2_5 &&
           next.sample_rate_index == current.sample_rate_index;
}

int find_frame_start(const DecoderContext& ctx, int same_stream, int from, int last) {
    if (ctx.queue_head == nullptr || ctx.queued_bytes <= 0) return -1;
    const StreamIdentity current = stream_identity(ctx.frame_header);
    return find_header(ctx, same_stream ? &current : nullptr, from, last);
}

int confirm_frame_start(DecoderContext& ctx, int offset) {
    FrameHeader header = ctx.frame_header;
    parse_frame_header(ctx, header, queue_peek_word(ctx, offset));
    if (header.body_size == 0) return confirm_free_format(ctx, offset, header);
    // A 413-byte body at offset 0 ends at 417, so 421 bytes must be queued to see the next header;
    // once the input has finished, a queue of exactly 417 confirms the frame too.
    const int end = offset + 4 + header.body_size;
    if (ctx.queued_bytes >= end + 4) {
        const uint32_t next = queue_peek_word(ctx, end);
        const bool same = header_plausible(next, 0) && same_identity(stream_identity(header), stream_identity(next));
        return same ? CANDIDATE_CONFIRMED : CANDIDATE_REJECTED;
    }
    if (!ctx.input_finished) return CANDIDATE_UNDECIDED;
    return ctx.queued_bytes == end ? CANDIDATE_CONFIRMED : CANDIDATE_REJECTED;
}

int search_frame_start(DecoderContext& ctx, int same_stream, int keep_room) {
    for (;;) {
        const int candidate = find_frame_start(ctx, same_stream, ctx.search_skipped);
        if (candidate < 0) {
            // The last three bytes may still begin a header.
            const int resume = ctx.queued_bytes - 3;
            pass_over(ctx, resume > ctx.search_skipped ? resume : ctx.search_skipped, keep_room);
            return -1;
        }
        pass_over(ctx, candidate, keep_room);
        // pass_over may have discarded bytes, so the candidate now stands at search_skipped, not
        // necessarily at the offset found.
        const int verdict = confirm_frame_start(ctx, ctx.search_skipped);
        if (verdict == CANDIDATE_CONFIRMED) return ctx.search_skipped;
        if (verdict == CANDIDATE_UNDECIDED) return -1;
        // Only one byte on, as a real header may start inside what the false one claimed as its
        // body.
        pass_over(ctx, ctx.search_skipped + 1, keep_room);
    }
}
