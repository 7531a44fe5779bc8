#include "decoder/stream/frame_sync.hpp"

#include <cstring>

#include "decoder/stream/frame_header.hpp"
#include "decoder/stream/input_queue.hpp"
#include "decoder/stream/trailing_tags.hpp"

namespace {

constexpr uint32_t BITRATE_BITS = 0x0000F000u;
constexpr uint32_t EMPHASIS_BITS = 0x00000003u;

constexpr int STRAY_BYTES_MAX = 256;

// The four bytes from byte `pos` of `chunk` on, first in the top bits; the
// caller makes sure they are queued.
uint32_t word_at(const InputChunk* chunk, int pos) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k, ++pos) {
        while (pos >= chunk->byte_count) {
            pos -= chunk->byte_count;
            chunk = chunk->next_chunk;
        }
        word = (word << 8) | chunk->bytes[pos];
    }
    return word;
}

// First plausible header starting within unread bytes [from, last], of the
// stream `identity` unless it is null, free-format only when `free_format`
// is set; -1 if none. A header starts with a 0xFF byte, which memchr finds
// quickly in the bytes of frames and in most other data.
int find_header(const DecoderState& ctx, const StreamIdentity* identity, bool free_format, int from, int last) {
    const int end = ctx.queued_bytes - 4 < last ? ctx.queued_bytes - 4 : last;
    if (from > end) return -1;
    const InputChunk* chunk = ctx.queue_head;
    int pos = chunk->read_pos + from;
    for (int j = from; j <= end;) {
        while (pos >= chunk->byte_count) {
            pos -= chunk->byte_count;
            chunk = chunk->next_chunk;
        }
        const int span = chunk->byte_count - pos < end + 1 - j ? chunk->byte_count - pos : end + 1 - j;
        const unsigned char* bytes = chunk->bytes + pos;
        const void* hit = std::memchr(bytes, 0xFF, size_t(span));
        const int step = hit == nullptr ? span : int(static_cast<const unsigned char*>(hit) - bytes);
        j += step;
        pos += step;
        if (hit == nullptr) continue;
        const uint32_t word = word_at(chunk, pos);
        const bool wanted = has_sync_bits(word) && (!free_format || (word & BITRATE_BITS) == 0) &&
                            header_plausible(word, 0) &&
                            (identity == nullptr || same_identity(*identity, stream_identity(word)));
        if (wanted) return j;
        ++j;
        ++pos;
    }
    return -1;
}

bool follows_header(const FrameHeader& header, uint32_t word, bool any_channels) {
    if (any_channels) return header_continues_stream(header, word);
    return plausible_inside_stream(word, header.layer) && same_identity(stream_identity(header), stream_identity(word));
}


// A rejected free-format candidate whose stream has no free-format header
// in the span it searched leaves that span known to be clear for the next
// one of its stream, so that free-format header words packed close
// together do not each read the same few kilobytes again.
int confirm_free_format(DecoderState& ctx, int offset, const FrameHeader& header) {
    const int first = offset + 4 + free_format_min_body(header);
    const int last = offset + 4 + FREE_FORMAT_MAX_BODY;
    const StreamIdentity identity = stream_identity(header);
    int& clear_to = ctx.free_format_clear_to[stream_number(identity)];
    const int next = find_next_free_format_header(ctx, identity, offset, clear_to >= first ? clear_to + 1 : first,
                                                  last);
    if (next >= 0) return confirm_second_gap(ctx, header, offset, next);
    if (next == NEXT_HEADER_ABSENT) {
        clear_to = last;
        return CANDIDATE_REJECTED;
    }
    return ctx.input_finished ? CANDIDATE_REJECTED : CANDIDATE_UNDECIDED;
}

// Stray bytes at the very end of the input (a zero byte, a line of text an
// archive appends) do not cost a stream its last frame: a frame of the
// stream's own format, once the stream has begun, is confirmed when fewer
// than STRAY_BYTES_MAX bytes holding no header follow it to the end. At the
// stream's start, where any format may begin, only the exact end counts; a
// seek resumes inside the stream.
bool may_end_in_stray_bytes(const DecoderState& ctx, const FrameHeader& header) {
    return (ctx.have_decoded_frame || ctx.resumed) &&
           same_format(stream_identity(ctx.frame_header), stream_identity(header));
}

// Moves the search on to unread byte `position`, dropping the passed-over
// bytes that lie beyond `keep_room` in front of it.
// Takes the first `count` queued bytes out of the positions the search
// keeps.
void discard_in_front(DecoderState& ctx, int count) {
    queue_discard(ctx, count);
    for (int& clear_to : ctx.free_format_clear_to) clear_to -= count;
}

void pass_over(DecoderState& ctx, int position, int keep_room) {
    if (position == ctx.search_skipped) return;
    ctx.search_passed = 1;
    ctx.lookahead_scanned = 0;
    if (position > keep_room) {
        const int dropped = position - keep_room;
        discard_in_front(ctx, dropped);
        ctx.search_dropped += dropped;
        position = keep_room;
    }
    ctx.search_skipped = position;
}

// How many headers must confirm a candidate: one at the stream's start and
// for a header that continues the stream's format (layer, version and
// sampling frequency), more for a header of another format.
int followers_needed(const DecoderState& ctx, int same_stream, uint32_t word) {
    if (!same_stream || header_continues_stream(ctx.frame_header, word)) return 1;
    return NEW_STREAM_FOLLOWERS;
}

}  // namespace

int confirm_second_gap(const DecoderState& ctx, const FrameHeader& header, int offset, int next) {
    FrameHeader following = header;
    parse_frame_header(ctx, following, queue_peek_word(ctx, next));
    const int free_body = next - offset - 4 - padding_bytes(header);
    const int end = next + 4 + free_body + padding_bytes(following);
    if (ctx.queued_bytes < end + 4 && !ctx.input_finished) return CANDIDATE_UNDECIDED;
    if (ctx.queued_bytes >= end + 4) {
        const uint32_t word = queue_peek_word(ctx, end);
        if ((word & BITRATE_BITS) == 0 && follows_header(header, word, false)) return CANDIDATE_CONFIRMED;
    }
    return confirm_end_without_header(ctx, end, header, true);
}

int find_next_free_format_header(DecoderState& ctx, const StreamIdentity& identity, int base, int first,
                                 int last) {
    const int from = base + ctx.lookahead_scanned > first ? base + ctx.lookahead_scanned : first;
    const int found = find_header(ctx, &identity, true, from, last);
    if (found >= 0) {
        ctx.lookahead_scanned = found - base;   // found again at once while its confirmation waits
        return found;
    }
    const int searched_to = ctx.queued_bytes - 4 < last ? ctx.queued_bytes - 4 : last;
    if (searched_to >= from) ctx.lookahead_scanned = searched_to + 1 - base;
    return searched_to == last ? NEXT_HEADER_ABSENT : NEXT_HEADER_UNDECIDED;
}

bool header_continues_stream(const FrameHeader& header, uint32_t word) {
    return plausible_inside_stream(word, header.layer) && same_format(stream_identity(header), stream_identity(word));
}

bool plausible_inside_stream(uint32_t word, int required_layer) {
    return header_plausible(word & ~EMPHASIS_BITS, required_layer) != 0;
}

int find_frame_start(const DecoderState& ctx, int same_stream, int from, int last) {
    if (ctx.queue_head == nullptr || ctx.queued_bytes <= 0) return -1;
    const StreamIdentity current = stream_identity(ctx.frame_header);
    return find_header(ctx, same_stream ? &current : nullptr, false, from, last);
}

int confirm_frame_end(const DecoderState& ctx, int end, const FrameHeader& header, bool any_channels,
                      bool stray_bytes_end) {
    if (ctx.queued_bytes >= end + 4 && follows_header(header, queue_peek_word(ctx, end), any_channels)) {
        return CANDIDATE_CONFIRMED;
    }
    return confirm_end_without_header(ctx, end, header, stray_bytes_end);
}

int confirm_end_without_header(const DecoderState& ctx, int end, const FrameHeader& header, bool stray_bytes_end) {
    if (ctx.input_finished && ctx.queued_bytes == end) return CANDIDATE_CONFIRMED;
    if (ctx.queued_bytes < end) return ctx.input_finished ? CANDIDATE_REJECTED : CANDIDATE_UNDECIDED;
    const int tag = tag_begins_at(ctx, end);
    if (tag == TAG_UNDECIDED) return CANDIDATE_UNDECIDED;
    if (tag == 1) return CANDIDATE_CONFIRMED;
    if (!stray_bytes_end || !may_end_in_stray_bytes(ctx, header)) {
        return ctx.queued_bytes >= end + 4 || ctx.input_finished ? CANDIDATE_REJECTED : CANDIDATE_UNDECIDED;
    }
    const int stray_end = ctx.queued_bytes < end + STRAY_BYTES_MAX ? ctx.queued_bytes : end + STRAY_BYTES_MAX;
    if (stray_end == end + STRAY_BYTES_MAX || find_header(ctx, nullptr, false, end, stray_end) >= 0) {
        return CANDIDATE_REJECTED;
    }
    return ctx.input_finished ? CANDIDATE_CONFIRMED : CANDIDATE_UNDECIDED;
}

int confirm_frame_start(DecoderState& ctx, int offset, int followers) {
    FrameHeader header = ctx.frame_header;
    parse_frame_header(ctx, header, queue_peek_word(ctx, offset));
    if (header.body_size == 0) return confirm_free_format(ctx, offset, header);
    int position = offset;
    for (int follower = 0; follower < followers; ++follower) {
        const int end = position + 4 + header.body_size;
        if (ctx.queued_bytes < end + 4 || !follows_header(header, queue_peek_word(ctx, end), false)) {
            // A run of a new format must hold at least one header behind the
            // first before the end of the input or a tag may close it.
            if (follower == 0 && followers > 1) {
                return ctx.queued_bytes < end + 4 && !ctx.input_finished ? CANDIDATE_UNDECIDED : CANDIDATE_REJECTED;
            }
            return confirm_frame_end(ctx, end, header, false);
        }
        parse_frame_header(ctx, header, queue_peek_word(ctx, end));
        if (header.body_size == 0) return CANDIDATE_REJECTED;   // free format inside a stream of fixed bitrates
        position = end;
    }
    return CANDIDATE_CONFIRMED;
}

int search_frame_start(DecoderState& ctx, int same_stream, int keep_room) {
    for (;;) {
        const int candidate = find_frame_start(ctx, 0, ctx.search_skipped);
        if (candidate < 0) {
            // The last three bytes may still begin a header.
            const int resume = ctx.queued_bytes - 3;
            pass_over(ctx, resume > ctx.search_skipped ? resume : ctx.search_skipped, keep_room);
            return -1;
        }
        pass_over(ctx, candidate, keep_room);
        const uint32_t word = queue_peek_word(ctx, ctx.search_skipped);
        const int verdict = confirm_frame_start(ctx, ctx.search_skipped, followers_needed(ctx, same_stream, word));
        if (verdict == CANDIDATE_CONFIRMED) return ctx.search_skipped;
        if (verdict == CANDIDATE_UNDECIDED) return -1;
        pass_over(ctx, ctx.search_skipped + 1, keep_room);
    }
}

void drop_passed_bytes(DecoderState& ctx, int count) {
    discard_in_front(ctx, count);
    ctx.search_skipped -= count;
}
