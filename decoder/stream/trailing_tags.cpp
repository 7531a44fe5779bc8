/*
 * Recognises tags after the last frame by peeking at the queued bytes. tag_begins_at rules out a
 * frame sync first, then tries ID3v2 and the trailing kinds, which trailing_tag_size tells apart
 * by identifier. Only skip_lyrics_bytes consumes input. While ctx.input_finished is unset, a
 * partial match stays undecided; once it is set, the same bytes count as no tag.
 */
#include "decoder/stream/trailing_tags.hpp"

#include <cstring>

#include "decoder/stream/frame_header.hpp"
#include "decoder/stream/id3v2_tag.hpp"
#include "decoder/stream/input_queue.hpp"

namespace {

constexpr char LYRICS_BEGIN[] = "LYRICSBEGIN";
constexpr int LYRICS_MARKER_BYTES = 9;   // "LYRICSEND" and "LYRICS200"

struct TagStart {
    const char* identifier;
    int length;
};

constexpr TagStart TAG_STARTS[] = {{"TAG", 3}, {"APETAGEX", 8}, {LYRICS_BEGIN, 11}};

uint32_t little_endian_word(const unsigned char* bytes) {
    // Widened before shifting, since a byte of 0x80 or more shifted by 24 would overflow a signed
    // int.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The APE tag's size from its header or footer; 0 when it does not fit an int.
int ape_tag_size(const DecoderState& ctx, int offset) {
    unsigned char fields[APE_FOOTER_BYTES];
    // Reads all 32 bytes, so the caller must have checked that they are queued.
    queue_peek(ctx, offset, APE_FOOTER_BYTES, fields);
    const uint32_t size = little_endian_word(fields + 12);
    const uint32_t flags = little_endian_word(fields + 20);
    if ((flags & APE_IS_HEADER) == 0) return APE_FOOTER_BYTES;   // a footer whose items lie behind us
    // The stated size leaves out the header, so a size of 1000 gives 1032; this bound keeps that
    // sum within an int.
    if (size > uint32_t(0x7FFFFFFF - APE_FOOTER_BYTES)) return 0;
    return APE_FOOTER_BYTES + int(size);
}

// 0, 1 (matched) or TAG_UNDECIDED for one identifier at `offset`.
int match_identifier(const DecoderState& ctx, int offset, const TagStart& start) {
    const int available = ctx.queued_bytes - offset;
    const int count = available < start.length ? available : start.length;
    if (count <= 0) return ctx.input_finished ? 0 : TAG_UNDECIDED;
    unsigned char bytes[16];
    queue_peek(ctx, offset, count, bytes);
    // Compares only what is queued: "AP" may still become "APETAGEX" and stays undecided, while
    // "AB" is refused at once.
    if (std::memcmp(bytes, start.identifier, size_t(count)) != 0) return 0;
    if (count < start.length) return ctx.input_finished ? 0 : TAG_UNDECIDED;
    return 1;
}

// Offset of the end of the first Lyrics3 end marker among the queued bytes, or -1.
int lyrics_end(const DecoderState& ctx) {
    constexpr char PREFIX[] = "LYRICS";
    unsigned char window[LYRICS_MARKER_BYTES];
    for (int at = 0; at + LYRICS_MARKER_BYTES <= ctx.queued_bytes; ++at) {
        queue_peek(ctx, at, LYRICS_MARKER_BYTES, window);
        if (std::memcmp(window, PREFIX, 6) != 0) continue;
        if (std::memcmp(window + 6, "END", 3) == 0 || std::memcmp(window + 6, "200", 3) == 0) {
            return at + LYRICS_MARKER_BYTES;
        }
    }
    return -1;
}

}  // namespace

int trailing_tag_size(const DecoderState& ctx, int offset) {
    int undecided = 0;
    for (const TagStart& start : TAG_STARTS) {
        const int match = match_identifier(ctx, offset, start);
        if (match == TAG_UNDECIDED) undecided = 1;
        if (match != 1) continue;
        // Comparing pointers is enough, because `start` refers to the table's own entries.
        if (start.identifier == TAG_STARTS[0].identifier) return ID3V1_BYTES;
        if (start.identifier == LYRICS_BEGIN) return TAG_UNTIL_LYRICS_END;
        // The identifier takes 8 bytes, but the size and flags lie further on, so the whole 32
        // must be there.
        if (ctx.queued_bytes - offset < APE_FOOTER_BYTES) return ctx.input_finished ? 0 : TAG_UNDECIDED;
        return ape_tag_size(ctx, offset);
    }
    return undecided ? TAG_UNDECIDED : 0;
}

bool skip_lyrics_bytes(DecoderState& ctx) {
    const int end = lyrics_end(ctx);
    if (end >= 0) {
        queue_discard(ctx, end);
        return true;
    }
    // The marker may begin in the last bytes queued.
    const int passed = ctx.queued_bytes - (LYRICS_MARKER_BYTES - 1);
    // Keeps the last 8 bytes, one less than a marker: of 20 queued, 12 go. With 8 or fewer nothing
    // is dropped, and the next call searches them again together with the new input.
    if (passed > 0) queue_discard(ctx, passed);
    if (!ctx.input_finished) return false;
    queue_discard(ctx, ctx.queued_bytes);
    return true;
}

bool frame_sync_at(const DecoderState& ctx, int offset) {
    return ctx.queued_bytes - offset >= 4 && has_sync_bits(queue_peek_word(ctx, offset));
}

int tag_begins_at(const DecoderState& ctx, int offset) {
    if (frame_sync_at(ctx, offset)) return 0;
    const int id3v2 = id3v2_tag_size(ctx, offset);
    if (id3v2 > 0) return 1;
    const int trailing = trailing_tag_size(ctx, offset);
    // TAG_UNTIL_LYRICS_END is negative, so the test for a positive size would miss it.
    if (trailing > 0 || trailing == TAG_UNTIL_LYRICS_END) return 1;
    return id3v2 == TAG_UNDECIDED || trailing == TAG_UNDECIDED ? TAG_UNDECIDED : 0;
}
