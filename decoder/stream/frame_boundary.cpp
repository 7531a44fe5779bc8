#include "decoder/stream/frame_boundary.hpp"

#include "decoder/diagnostics.hpp"
#include "decoder/stream/frame_header.hpp"
#include "decoder/stream/frame_sync.hpp"
#include "decoder/stream/info_tag.hpp"
#include "decoder/stream/input_queue.hpp"

namespace {

// The header bits that stay the same from frame to frame of a stream: sync,
// version, layer, protection, sampling frequency, private, copyright,
// original and emphasis. A header damaged in place still agrees with the
// stream's last header in nearly all of them; bytes that merely follow a
// frame agree in about half.
constexpr uint32_t STEADY_BITS = 0xFFFF0D0Fu;   // 23 bits
constexpr int DAMAGED_HEADER_MAX_FLIPS = 3;

int bit_count(uint32_t bits) {
    int count = 0;
    for (; bits != 0; bits &= bits - 1) ++count;
    return count;
}

bool header_damaged_in_place(const DecoderState& ctx, uint32_t word) {
    const uint32_t differing = (word ^ ctx.header_word) & STEADY_BITS;
    return bit_count(differing) <= DAMAGED_HEADER_MAX_FLIPS;
}

// The stream's first header, at the start of the input or right behind a
// leading tag, needs no header behind it: a false start there is rare and
// costs one frame. Its frame is queued whole first, for its Info tag. Where
// a seek resumes the stream, the index placed a frame of it, whose header
// is judged as one inside the stream.
int judge_first_header(DecoderState& ctx, uint32_t word) {
    const bool plausible = ctx.resumed ? plausible_inside_stream(word) : header_plausible(word, 0) != 0;
    if (!plausible) return BOUNDARY_REJECT;
    FrameHeader header = ctx.frame_header;
    parse_frame_header(ctx, header, word);
    const int whole = header.body_size > 0 ? 4 + header.body_size : INFO_TAG_MAX_BYTES;
    return ctx.queued_bytes >= whole || ctx.input_finished ? BOUNDARY_TAKE : BOUNDARY_UNDECIDED;
}

// The first header within unread bytes `first` to `last` that confirms
// itself as the next frame's start: a header of fixed bitrate of the
// stream's format with `followers` headers of fixed bitrate behind it (0:
// its frame ends where a header of the stream of any bitrate, a tag or the
// end of the input lies), or (unless `same_stream` is set, which asks for
// the stream's channel count too) one of another format with
// NEW_STREAM_FOLLOWERS; -1 if none. With `free_format` set, a free-format
// header of the stream's format confirmed by its second gap counts as well.
int find_real_frame_end(DecoderState& ctx, int same_stream, int first, int last, int followers,
                        bool free_format = false) {
    for (int from = first;; ++from) {
        from = find_frame_start(ctx, same_stream, from, last);
        if (from < 0) return -1;
        const uint32_t word = queue_peek_word(ctx, from);
        FrameHeader header = ctx.frame_header;
        parse_frame_header(ctx, header, word);
        if (header.body_size == 0 && !(free_format && header_continues_stream(ctx.frame_header, word))) continue;
        const int needed = header_continues_stream(ctx.frame_header, word) ? followers : NEW_STREAM_FOLLOWERS;
        const int verdict = needed == 0 ? confirm_frame_end(ctx, from + 4 + header.body_size, header, false)
                                        : confirm_frame_start(ctx, from, needed);
        if (verdict == CANDIDATE_CONFIRMED) return from;
    }
}

// Bytes behind the last one searched that the confirmations of a header
// there may read: the header and the frames of NEW_STREAM_FOLLOWERS headers.
constexpr int CONFIRMATION_LOOK_AHEAD = (NEW_STREAM_FOLLOWERS + 1) * LARGEST_FRAME_BYTES;

// A Layer I or II frame's length is all that tells where its data ends, so
// a free-format header behind a frame of fixed bitrate would take whatever
// follows as its body. A free-format stream keeps its bitrate throughout:
// such a header starts a free-format stream of its own only when the next
// free-format header of its stream confirms it, and is otherwise a damaged
// bitrate field. A Layer III frame's side information tells where its main
// data lies, and its frame ends where the search finds the next header.
bool free_format_needs_confirming(const DecoderState& ctx, const FrameHeader& header) {
    return header.body_size == 0 && header.layer != 3 && !ctx.prev_was_free_format;
}

// A header where a frame of the stream ended is taken when it keeps the
// stream's layer, version and sampling frequency. A change of channel count
// is legal from frame to frame, but it is also what a damaged mode field
// looks like: the header behind the frame (or the input's end, or a tag)
// must agree with it.
int judge_header_behind_frame(DecoderState& ctx, uint32_t word) {
    if (!header_continues_stream(ctx.frame_header, word)) return BOUNDARY_REJECT;
    FrameHeader header = ctx.frame_header;
    parse_frame_header(ctx, header, word);
    if (free_format_needs_confirming(ctx, header)) {
        const int verdict = confirm_frame_start(ctx, 0);
        if (verdict == CANDIDATE_UNDECIDED) return BOUNDARY_UNDECIDED;
        return verdict == CANDIDATE_CONFIRMED ? BOUNDARY_TAKE : BOUNDARY_REJECT;
    }
    if (stream_identity(word).channels == ctx.frame_header.channels) return BOUNDARY_TAKE;
    int body = header.body_size;
    if (body == 0) {
        if (!ctx.prev_was_free_format) return BOUNDARY_TAKE;   // no length to look behind
        body = ctx.free_body_size + padding_bytes(header);
    }
    const int verdict = confirm_frame_end(ctx, 4 + body, header, false);
    if (verdict == CANDIDATE_UNDECIDED) return BOUNDARY_UNDECIDED;
    return verdict == CANDIDATE_CONFIRMED ? BOUNDARY_TAKE : BOUNDARY_REJECT;
}

// A header inside the frame that ends it at a length the stream's frames
// have (the previous frame's bitrate, or the frame's own with the other
// padding) marks a damaged bitrate or padding field. At any other length
// the frame has lost bytes, and what its body holds may come from another
// part of the stream.
bool length_of_a_damaged_field(const DecoderState& ctx, int body) {
    const FrameHeader& header = ctx.frame_header;
    for (int padding = 0; padding <= 1; ++padding) {
        if (ctx.previous_bitrate_index > 0 && body == body_size_with(header, ctx.previous_bitrate_index, padding)) {
            return true;
        }
        if (body == body_size_with(header, header.bitrate_index, padding)) return true;
    }
    return false;
}

// The most bytes a frame of the current stream spans, header included.
int largest_frame_bytes(const DecoderState& ctx) {
    const FrameHeader& header = ctx.frame_header;
    const int body = header.bitrate_index == 0 ? ctx.free_body_size + padding_slot_bytes(header) : largest_body_size(header);
    return 4 + body;
}

// The frame ends at unread byte `end`, where a confirmed header lies inside it.
void correct_frame_length(DecoderState& ctx, int end) {
    report(ctx, MP3_DIAG_FRAME_LENGTH, "frame length does not match its header: %d bytes, not %d\n",
           4 + ctx.side_info_bytes + end, 4 + ctx.frame_body_size);
    ctx.frame_body_size = ctx.side_info_bytes + end;
    ctx.body_cut = length_of_a_damaged_field(ctx, ctx.frame_body_size) ? 0 : 1;
    // A free-format run behind frames of fixed bitrate is a stream of its own.
    const uint32_t word = queue_peek_word(ctx, end);
    FrameHeader next = ctx.frame_header;
    parse_frame_header(ctx, next, word);
    const bool free_format_behind = next.body_size == 0 && !ctx.is_free_format;
    const bool same_stream = same_identity(stream_identity(next), stream_identity(ctx.frame_header));
    ctx.cut_by_new_stream = same_stream && !free_format_behind ? 0 : 1;
}

// Where the frame ends (unread byte `end`), neither the stream's next
// header nor a tag nor the input's end lies, nor a header of the stream
// damaged in place. When a header of the stream, of its channel count,
// confirmed by the one behind it, lies less than a frame's length behind,
// bytes are missing in front of it: the frame's own end was cut away with
// them, and its body holds from somewhere on bytes of a later frame. Junk
// behind a whole frame looks the same, but a frame decoded from another
// frame's bytes is noise up to full scale.
void mark_frame_cut_before_its_end(DecoderState& ctx, int end) {
    if (ctx.queued_bytes >= end + 4 && header_damaged_in_place(ctx, queue_peek_word(ctx, end))) return;
    const int next = find_real_frame_end(ctx, 1, end, end + largest_frame_bytes(ctx), 1);
    if (next < 0) return;
    report(ctx, MP3_DIAG_FRAME_LENGTH,
           "frame length does not match its header: the stream's next header lies %d bytes behind its end\n",
           next - end);
    ctx.body_cut = 1;
}

}  // namespace

int judge_boundary_header(DecoderState& ctx) {
    if (ctx.queued_bytes < 4) return ctx.input_finished ? BOUNDARY_REJECT : BOUNDARY_UNDECIDED;
    const uint32_t word = queue_peek_word(ctx, 0);
    if (ctx.prev_body_size == -1) return judge_first_header(ctx, word);
    const int verdict = judge_header_behind_frame(ctx, word);
    if (verdict == BOUNDARY_REJECT && header_damaged_in_place(ctx, word)) return BOUNDARY_DAMAGED;
    return verdict;
}

int frame_behind_free_format(DecoderState& ctx, int first, int last) {
    if (ctx.queued_bytes < last + CONFIRMATION_LOOK_AHEAD && !ctx.input_finished) return NEXT_HEADER_UNDECIDED;
    return find_real_frame_end(ctx, 0, first, last, 0);
}

bool damaged_header_costs_one_frame(const DecoderState& ctx, int skip) {
    return header_continues_stream(ctx.frame_header, queue_peek_word(ctx, skip)) &&
           ctx.search_dropped + skip <= largest_frame_bytes(ctx);
}

// Before a frame of fixed bitrate is decoded, the bytes where it ends must
// hold the stream's next header, a tag or the end of the input. When they
// do not, the length its header states is wrong if a confirmed header lies
// within the frame: a damaged bitrate or padding field, or a broken last
// frame that the next stream cuts short. A bitrate other than the previous
// frame's may be a damaged field as well, whose length can even reach a
// later frame's header; a run of headers within the frame tells that. The
// frame then ends where the next one begins, and main data that would
// reach beyond that end marks the frame as damaged. False while the bytes
// behind the frame do not tell yet.
bool check_frame_end(DecoderState& ctx) {
    if (ctx.end_checked) return true;
    const int body_end = ctx.frame_body_size - ctx.side_info_bytes;
    if (!ctx.is_free_format) {
        // Stray bytes at the end may be what is left of the next frame.
        const int verdict = confirm_frame_end(ctx, body_end, ctx.frame_header, true, false);
        if (verdict == CANDIDATE_UNDECIDED) return false;
        const bool bitrate_changed = ctx.frame_header.bitrate_index != ctx.previous_bitrate_index;
        if (verdict == CANDIDATE_REJECTED || bitrate_changed) {
            if (ctx.queued_bytes < body_end + CONFIRMATION_LOOK_AHEAD && !ctx.input_finished) return false;
            // Where the frame's stated end holds nothing of the stream, a
            // free-format stream may begin inside it: a frame cut short in
            // front of it.
            const bool rejected = verdict == CANDIDATE_REJECTED;
            const int end = find_real_frame_end(ctx, 0, 0, body_end - 1, rejected ? 1 : 2, rejected);
            if (end >= 0) {
                correct_frame_length(ctx, end);
            } else if (verdict == CANDIDATE_REJECTED) {
                mark_frame_cut_before_its_end(ctx, body_end);
            }
        }
    }
    // A frame's own main data ends within its body: side information that
    // says otherwise is damaged, and reading on would take the frames behind.
    // A Layer I or II frame's data is its body, as far as the buffer holds
    // it; a body shorter than its header says has lost data. Of a frame that
    // lost bytes somewhere in its body, only its side information is its
    // own for certain.
    const int body_room = ctx.frame_body_size - ctx.side_info_bytes;
    if (ctx.frame_header.layer != 3) {
        ctx.main_data_bytes = ctx.frame_header.body_size > 0 ? ctx.frame_header.body_size : body_room;
        if (ctx.main_data_bytes > MAXFRAMESIZE) ctx.main_data_bytes = MAXFRAMESIZE;
    }
    const int own_room = ctx.body_cut ? 0 : body_room;
    ctx.main_data_overrun = !ctx.is_free_format && ctx.main_data_bytes > own_room ? 1 : 0;
    if (ctx.main_data_overrun) ctx.main_data_bytes = own_room > 0 ? own_room : 0;
    ctx.end_checked = 1;
    return true;
}
