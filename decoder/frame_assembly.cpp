// decodeMP3: advances the current frame through its header, side-information,
// data and completion phases as far as the queued input allows.
#include <algorithm>
#include <climits>
#include <cstring>

#include "decoder/context_state.hpp"
#include "decoder/crc_policy.hpp"
#include "decoder/decoder_state.hpp"
#include "decoder/diagnostics.hpp"
#include "decoder/frame_output.hpp"
#include "decoder/layer12/frame_decoder.hpp"
#include "decoder/layer3/frame_decoder.hpp"
#include "decoder/layer3/side_info.hpp"
#include "decoder/random_access/seek_index.hpp"
#include "decoder/stream/bit_reader.hpp"
#include "decoder/stream/crc_check.hpp"
#include "decoder/stream/frame_boundary.hpp"
#include "decoder/stream/frame_header.hpp"
#include "decoder/stream/frame_sync.hpp"
#include "decoder/stream/id3v2_tag.hpp"
#include "decoder/stream/input_queue.hpp"
#include "decoder/stream/trailing_tags.hpp"
#include "decoder/synthesis/pcm_output.hpp"

namespace {

unsigned char* current_frame_start(DecoderState& ctx) {
    return ctx.frame_space[ctx.frame_space_index] + FRAME_BACK_ROOM;
}

// Room behind the bytes of the previous frame that the current buffer holds.
// Completion never holds more than MAXFRAMESIZE, and passed-over bytes only
// fill this room.
int keep_room(DecoderState& ctx) { return MAXFRAMESIZE - int(ctx.wordpointer - current_frame_start(ctx)); }

// Bytes in front of a header belong to the previous frame: the coming
// frame's reservoir may reach into them. The search kept only as many as
// the buffer has room for; behind bytes it dropped, the reservoir begins
// with the kept ones.
void keep_passed_bytes(DecoderState& ctx, int skip) {
    const long long skipped = ctx.consumed_bytes + skip - ctx.search_offset;
    if (skipped > 0) {
        report(ctx, MP3_DIAG_RESYNC, "bitstream problem: resyncing... %lld bytes skipped from byte %lld\n", skipped,
               ctx.search_offset);
    }
    ctx.prev_was_free_format = 0;
    queue_move(ctx, skip, ctx.wordpointer);
    ctx.prev_body_size = ctx.prev_body_size == -1 ? skip : ctx.prev_body_size + skip;
    ctx.reservoir_bytes = (ctx.search_dropped > 0 ? 0 : ctx.reservoir_bytes) + skip;
    if (ctx.search_dropped > 0) ctx.reservoir_free = -1;
    if (ctx.reservoir_free >= 0) ctx.reservoir_free += skip;
}

void reset_search(DecoderState& ctx) {
    ctx.search_skipped = 0;
    ctx.search_passed = 0;
    ctx.search_dropped = 0;
    ctx.lookahead_scanned = 0;
    ctx.boundary_damaged = 0;
    for (int& clear_to : ctx.free_format_clear_to) clear_to = 0;
}

// What take_header and header_phase return when the frame's header is in
// place; anything else is the call's result.
constexpr int HEADER_TAKEN = 2;

// Takes the header `skip` bytes from the read position.
int take_header(DecoderState& ctx, int skip, bool brought_input) {
    const bool stream_begun = ctx.have_decoded_frame;
    if (ctx.search_passed) keep_passed_bytes(ctx, skip);
    reset_search(ctx);

    if (!queue_read_header_word(ctx)) return MP3_DECODE_FAILED;
    ctx.previous_bitrate_index = ctx.frame_header.bitrate_index;
    const bool new_format = stream_begun && !header_continues_stream(ctx.frame_header, ctx.header_word);
    if (new_format) {
        ctx.reservoir_bytes = 0;   // a reservoir never reaches into another stream
        ctx.recent_reach_count = 0;
    }
    if (parse_frame_header(ctx, ctx.frame_header, ctx.header_word) == HEADER_RESERVED_FREQUENCY) {
        return MP3_DECODE_FAILED;
    }
    if (new_format) {
        ctx.prev_was_free_format = 0;   // a free-format length is learned anew
        restart_crc_checking(ctx);
        report(ctx, MP3_DIAG_STREAM_CHANGE, "stream changes to MPEG-%s Layer %s, %d Hz, %d channel(s)\n",
               versionNameMP3(mpeg_version_number(ctx.frame_header)), layerNameMP3(ctx.frame_header.layer),
               sample_rate_hz[ctx.frame_header.sample_rate_index], ctx.frame_header.channels);
    }
    if (!stream_begun) ctx.previous_bitrate_index = ctx.frame_header.bitrate_index;
    ctx.frame_body_size = ctx.frame_header.body_size;
    ctx.have_header = 1;
    ctx.end_checked = 0;
    ctx.cut_by_new_stream = 0;
    ctx.body_cut = 0;
    ctx.rewound_bytes = 0;
    ctx.main_data_end = MAIN_DATA_END_UNKNOWN;
    ctx.crc_failed = 0;
    ctx.crc_verdict = CRC_UNJUDGED;
    ctx.crc_overruled = 0;
    ctx.crc_look_ahead = CrcLookAhead{0, 0, 0};
    ctx.layer2_codes.bits = 0;
    ctx.resumable = RESUMABLE_UNJUDGED;
    ctx.is_free_format = ctx.frame_body_size == 0 ? 1 : 0;
    ctx.side_info_bytes = ctx.frame_header.layer == 3 ? side_info_size(ctx.frame_header) : 0;

    ctx.frame_space_index = 1 - ctx.frame_space_index;
    ctx.wordpointer = current_frame_start(ctx);
    ctx.bit_offset = 0;
    // The call that hands over the stream's first frame, found at the read
    // position, ends with its header; a call without input goes on, so that
    // its MP3_DECODE_NEED_MORE always means nothing more can be done.
    if (ctx.prev_body_size == -1 && brought_input) return MP3_DECODE_NEED_MORE;
    return HEADER_TAKEN;
}

// Drops the queued bytes of a tag being skipped; false while it goes on
// beyond them.
bool skip_tag_bytes(DecoderState& ctx) {
    if (ctx.skipping_lyrics) {
        if (!skip_lyrics_bytes(ctx)) return false;
        ctx.skipping_lyrics = 0;
    }
    const int count = ctx.tag_bytes_left < ctx.queued_bytes ? ctx.tag_bytes_left : ctx.queued_bytes;
    queue_discard(ctx, count);
    ctx.tag_bytes_left -= count;
    return ctx.tag_bytes_left == 0;
}

// At the stream's start or where a frame ended: skips the tags that begin
// there. Returns 0 when none is left, TAG_UNDECIDED while the queued bytes
// do not tell.
int skip_tags_at_boundary(DecoderState& ctx) {
    for (;;) {
        if (!skip_tag_bytes(ctx)) return TAG_UNDECIDED;
        if (frame_sync_at(ctx, 0)) return 0;
        int tag_size = id3v2_tag_size(ctx);
        if (tag_size == 0) tag_size = trailing_tag_size(ctx, 0);
        if (tag_size == TAG_UNTIL_LYRICS_END) {
            ctx.skipping_lyrics = 1;
            continue;
        }
        if (tag_size <= 0) return tag_size;
        ctx.tag_bytes_left = tag_size;
    }
}

// Output for a frame that cannot be decoded, in its layer's way.
void conceal_frame(DecoderState& ctx, unsigned char* output, int* done) {
    if (ctx.frame_header.layer == 3) {
        conceal_layer3_granules(ctx, 0, output, done);
    } else {
        conceal_layer12_frame(ctx, output, done);
    }
}

// The body of a frame whose header is damaged in place continues the
// stream's main data behind the frame before it; its header and side
// information do not, and leave the queue. Once the search has dropped
// bytes of the frame, the reservoir begins behind them.
void keep_damaged_frame_body(DecoderState& ctx, int skip) {
    const int head = 4 + ctx.side_info_bytes;
    if (ctx.search_dropped == 0 && skip >= head) {
        drop_passed_bytes(ctx, head);
    } else {
        ctx.reservoir_bytes = 0;
    }
}

// A damaged header where the last frame ended that costs the stream only
// its own frame (damaged_header_costs_one_frame) is output as a concealed
// frame of the stream's format. Its body stays queued in front of the next
// header, for that frame's reservoir. A damaged header that costs more
// breaks the reservoir as any other bytes that start no frame do.
bool conceal_damaged_frame(DecoderState& ctx, int skip, unsigned char* output, int* done) {
    if (!ctx.boundary_damaged) return false;
    ctx.boundary_damaged = 0;
    if (!damaged_header_costs_one_frame(ctx, skip)) {
        ctx.reservoir_bytes = 0;
        return false;
    }
    ++ctx.headers_taken;
    ctx.header_offset = ctx.search_offset;
    report(ctx, MP3_DIAG_HEADER_CONCEALED, "damaged frame header: frame concealed\n");
    keep_damaged_frame_body(ctx, skip);
    // The bytes up to the next header are this frame's, not skipped ones.
    ctx.search_offset = ctx.consumed_bytes + ctx.search_skipped;
    *done = 0;
    if (!ctx.walk_only) conceal_frame(ctx, output, done);
    account_frame(ctx, output, done, frame_sample_count(ctx.frame_header));
    ctx.decoded_header = ctx.frame_header;
    ctx.have_decoded_frame = 1;
    return true;
}

// Once the input has ended and the search finds no frame in what is left,
// the bytes from where it began are skipped: reported once, as a stream's
// last frame and junk behind it. An input in which no frame begins at all
// has nothing but such bytes; its host learns that from its count of 0
// frames.
void report_bytes_left(DecoderState& ctx) {
    const long long end = ctx.consumed_bytes + ctx.queued_bytes;
    const long long skipped = end - ctx.search_offset;
    if (skipped <= 0 || !ctx.have_decoded_frame) return;
    report(ctx, MP3_DIAG_BYTES_SKIPPED,
           "%lld bytes skipped from byte %lld to the end of the input: no frame starts in them\n", skipped,
           ctx.search_offset);
    ctx.search_offset = end;
}

// The next frame: a header where the last frame ended continues an unbroken
// run and is taken as it stands; otherwise the search looks on and takes a
// header only once it is confirmed.
int header_phase(DecoderState& ctx, bool brought_input, unsigned char* output, int* done) {
    const int same_stream = ctx.prev_body_size != -1;
    if (ctx.at_frame_boundary) {
        if (skip_tags_at_boundary(ctx) == TAG_UNDECIDED) return MP3_DECODE_NEED_MORE;
        const int verdict = judge_boundary_header(ctx);
        if (verdict == BOUNDARY_UNDECIDED) return MP3_DECODE_NEED_MORE;
        ctx.at_frame_boundary = 0;
        if (verdict == BOUNDARY_TAKE) return take_header(ctx, 0, brought_input);
        ctx.boundary_damaged = verdict == BOUNDARY_DAMAGED ? 1 : 0;
        // Where the stream's next header should lie, it does not: whatever
        // the bytes in front of the next header are, the ones in front of
        // this place are of another part of the stream.
        if (verdict == BOUNDARY_REJECT) ctx.reservoir_bytes = 0;
    }
    // Until the search passes a byte, the read position is where the bytes
    // that a resynchronisation reports begin.
    if (!ctx.search_passed) ctx.search_offset = ctx.consumed_bytes;
    const int skip = search_frame_start(ctx, same_stream, keep_room(ctx));
    if (skip < 0) {
        if (ctx.input_finished) report_bytes_left(ctx);
        return MP3_DECODE_NEED_MORE;
    }
    if (conceal_damaged_frame(ctx, skip, output, done)) return MP3_DECODE_OK;
    return take_header(ctx, skip, brought_input);
}

constexpr int LENGTH_UNDECIDED = -1;
constexpr int LENGTH_UNKNOWN = -2;

// The body size of the stream's first free-format frame (or the first after
// a resynchronisation or a seek): the next free-format header of its stream
// lies behind the frame's own bytes, from free_format_min_body to
// FREE_FORMAT_MAX_BODY behind its header, when the frame there is as long
// (its second gap). Otherwise the frame may be the last of its run, and
// ends where a frame of fixed bitrate begins in front of that header; so a
// seek that starts at the last frame of a run takes it at the length the
// decode from the start knows.
//
// `own_bytes` of the frame's body are its own, read or not; the last
// `unread` of them are still queued in front of the read position.
int learn_free_format_body(DecoderState& ctx, int own_bytes, int unread = 0) {
    const int reach = FREE_FORMAT_MAX_BODY - own_bytes;
    if (reach < 0) return LENGTH_UNKNOWN;
    const int shortest = free_format_min_body(ctx.frame_header) - own_bytes;
    const int first = unread + (shortest > 0 ? shortest : 0);
    const int last = unread + reach;
    const int next_free = find_next_free_format_header(ctx, stream_identity(ctx.frame_header), unread, first, last);
    if (next_free == NEXT_HEADER_UNDECIDED && !ctx.input_finished) return LENGTH_UNDECIDED;
    const int read_own = own_bytes - unread;
    if (next_free >= 0) {
        const int gap = confirm_second_gap(ctx, ctx.frame_header, -4 - read_own, next_free);
        if (gap == CANDIDATE_UNDECIDED) return LENGTH_UNDECIDED;
        if (gap == CANDIDATE_CONFIRMED) return next_free + read_own;
    }
    const int next_fixed = frame_behind_free_format(ctx, first, next_free >= 0 ? next_free - 1 : last);
    if (next_fixed == NEXT_HEADER_UNDECIDED) return LENGTH_UNDECIDED;
    const int next = next_fixed >= 0 ? next_fixed : next_free;
    return next >= 0 ? next + read_own : LENGTH_UNKNOWN;
}

// A frame inside a free-format run takes the length the run's first frame
// learned; a seek that starts at it learns the length there instead, which
// is the same only where the frame's own bytes tell it. Learned from where
// its main data ends, as the seek's frame learns it, and without moving the
// place where the search for free-format headers resumes: only a context
// that records an index learns it, and its frames must be taken as any
// other context takes them. False while the queued bytes do not tell.
bool learns_its_kept_length(DecoderState& ctx, int& verdict) {
    const FrameHeader& header = ctx.frame_header;
    const int unread = header.layer == 3 ? ctx.main_data_bytes : 0;
    const int scanned = ctx.lookahead_scanned;
    ctx.lookahead_scanned = 0;
    const int learned = learn_free_format_body(ctx, ctx.side_info_bytes + unread, unread);
    ctx.lookahead_scanned = scanned;
    if (learned == LENGTH_UNDECIDED) return false;
    verdict = learned == ctx.free_body_size + padding_bytes(header) ? RESUMABLE_YES : RESUMABLE_NO;
    return true;
}

// Whether a seek may start at the current frame (DecoderState.resumable).
// A seek's decode takes the frame's header with no header before it to
// compare with: its length is the one the header states, or in free format
// the one the bytes behind it tell. The frame
// qualifies when this decode found nothing else there either: no length
// corrected or cut by what lies behind the frame (a changed bitrate makes
// it look), no free-format length other than its own, and in a protected
// free-format Layer III frame, whose length follows from its side
// information, a CRC that passes, as it passes wherever the trust in the
// words stands. Free-format lengths are learned again only where the index
// wants an entry. False while the queued bytes do not tell.
bool judge_resumable(DecoderState& ctx) {
    if (ctx.resumable != RESUMABLE_UNJUDGED) return true;
    const FrameHeader& header = ctx.frame_header;
    const bool length_corrected = !ctx.is_free_format && ctx.frame_body_size != header.body_size;
    const bool crc_may_differ = header.layer == 3 && ctx.is_free_format && header.crc_present && !ctx.crc_ignored &&
                                ctx.crc_verdict != CRC_PASSED;
    int verdict = RESUMABLE_YES;
    if (length_corrected || ctx.body_cut || ctx.cut_by_new_stream || crc_may_differ) {
        verdict = RESUMABLE_NO;
    } else if (ctx.is_free_format && ctx.prev_was_free_format) {
        if (!seek_point_wanted(ctx)) {
            verdict = RESUMABLE_NO;
        } else if (!learns_its_kept_length(ctx, verdict)) {
            return false;
        }
    }
    ctx.resumable = verdict;
    return true;
}

// A Layer I or II frame has no side information and no reservoir: its body
// is its data. A free-format body's length must be known before it is
// decoded; with no next header to tell it, the frame takes what is queued,
// as far as the frame buffer reaches, and decodes only what its
// allocation asks for.
bool layer12_length_phase(DecoderState& ctx) {
    if (ctx.is_free_format) {
        const FrameHeader& header = ctx.frame_header;
        int body = ctx.prev_was_free_format ? ctx.free_body_size + padding_bytes(header) : learn_free_format_body(ctx, 0);
        if (body == LENGTH_UNDECIDED) return false;
        if (body == LENGTH_UNKNOWN) body = ctx.queued_bytes < MAXFRAMESIZE ? ctx.queued_bytes : MAXFRAMESIZE;
        ctx.frame_body_size = body;
        ctx.free_body_size = body - padding_bytes(header);
    }
    ctx.main_data_bytes = ctx.frame_body_size;
    ctx.have_side_info = 1;
    return true;
}

// A Layer III frame's side information is taken into its buffer; it is
// read once its CRC is judged.
bool side_info_phase(DecoderState& ctx) {
    if (ctx.frame_header.layer != 3) return layer12_length_phase(ctx);
    if (ctx.queued_bytes < ctx.side_info_bytes) return false;
    queue_move(ctx, ctx.side_info_bytes, ctx.wordpointer);
    ctx.have_side_info = 1;
    ctx.main_data_bytes = 0;
    return true;
}

// A frame whose main data would begin inside the previous frame's has not
// been encoded with the frames in front of it: whole frames are missing
// between them (a cut at frame boundaries leaves every header in place),
// and the bytes its main_data_begin reaches are of another part of the
// stream. None of them continue its stream, so its reservoir is short and
// the frame is concealed; the frames behind it reach back to it at most.
void refuse_overlapping_main_data(DecoderState& ctx) {
    if (ctx.reservoir_free >= 0 && int(ctx.side_info.main_data_begin) > ctx.reservoir_free) ctx.reservoir_bytes = 0;
}

// The deepest main_data_begin among the last frames at this bitrate.
int deepest_recent_reach(const DecoderState& ctx) {
    return ctx.recent_reach_count == 0 ? 0 : *std::max_element(ctx.recent_reach, ctx.recent_reach + ctx.recent_reach_count);
}

void remember_reach(DecoderState& ctx) {
    std::copy_backward(ctx.recent_reach, ctx.recent_reach + RECENT_REACH_FRAMES - 1,
                       ctx.recent_reach + RECENT_REACH_FRAMES);
    ctx.recent_reach[0] = int(ctx.side_info.main_data_begin);
    ctx.recent_reach_count = std::min(ctx.recent_reach_count + 1, RECENT_REACH_FRAMES);
}

// What an encoder's reservoir cap depends on at most: the frame's length,
// which a padding slot makes one byte longer.
constexpr int PADDING_SLOT_BYTES = 1;

// A frame of a stream whose main data follow on from each other without a
// byte between them, whose main data begin behind a gap in the reservoir
// and reach back less far than the stream's frames at this bitrate have
// just reached, has not been encoded behind the frame in front of it: a cut
// of whole frames took the frames whose main data filled the gap. An
// encoder leaves a gap in such a stream only where its reservoir is full:
// the frame then reaches back as far as the encoder lets any frame at its
// bitrate reach, as far as the frames in front of it did or further (less
// the byte of a padding slot, which may shorten the encoder's cap). A
// main_data_begin of 0 takes nothing from the reservoir. The frame is
// concealed as one whose reservoir is missing, and the frames behind it
// reach back to it at most.
void refuse_main_data_behind_missing_frames(DecoderState& ctx) {
    const int reach = int(ctx.side_info.main_data_begin);
    const bool behind_gap = ctx.reservoir_free >= 0 && reach > 0 && reach < ctx.reservoir_free;
    if (behind_gap && ctx.previous_packed && reach + PADDING_SLOT_BYTES < deepest_recent_reach(ctx)) {
        ctx.reservoir_bytes = 0;
    }
}

// Judges the frame's main_data_begin against the frames in front of it and
// keeps what it tells of the stream.
void judge_main_data_begin(DecoderState& ctx) {
    if (ctx.frame_header.bitrate_index != ctx.previous_bitrate_index) ctx.recent_reach_count = 0;
    refuse_overlapping_main_data(ctx);
    refuse_main_data_behind_missing_frames(ctx);
    ctx.main_data_packed = ctx.reservoir_free >= 0 && int(ctx.side_info.main_data_begin) == ctx.reservoir_free;
    remember_reach(ctx);
}

// A Layer III frame whose side information fails its CRC, unless it is
// decoded as it stands, is concealed whole: none of its fields can be
// trusted, not even the length of its main data, which then stays in the
// buffer for the reservoir of later frames.
void read_layer3_side_info(DecoderState& ctx) {
    if (!crc_accepts_frame(ctx, current_frame_start(ctx), 8 * (ctx.side_info_bytes - 2))) {
        ctx.crc_failed = 1;
        ctx.recent_reach_count = 0;   // how far the frame reaches back is not known
        return;
    }
    if (ctx.frame_header.crc_present) read_bits(ctx, 16);  // the CRC word
    const int bits = read_side_info(ctx);
    if (bits > 0) ctx.main_data_bytes = (bits + 7) / 8;
    ctx.main_data_end = bits >= 0 ? (bits + 7) / 8 : -(-bits / 8);
    judge_main_data_begin(ctx);
}

bool crc_phase(DecoderState& ctx) {
    if (!judge_frame_crc(ctx)) return false;
    if (ctx.frame_header.layer == 3) read_layer3_side_info(ctx);
    return true;
}

// A Layer I or II frame is decoded whole or concealed whole: its data is
// its body, and a body shorter than its header says has lost some.
void decode_or_conceal_layer12(DecoderState& ctx, unsigned char* output, int* done) {
    if (ctx.main_data_overrun) {
        report(ctx, MP3_DIAG_MAIN_DATA_OVERRUN, "frame shorter than its header says: frame concealed\n");
    } else if (decode_layer12_frame(ctx, current_frame_start(ctx), ctx.main_data_bytes, output, done) !=
               LAYER12_FRAME_REJECTED) {
        return;
    }
    conceal_layer12_frame(ctx, output, done);
}

// A second channel that begins again after single-channel frames starts
// from silence: its overlap and synthesis history would otherwise hold what
// the last two-channel frame before them left, however long ago that was,
// so that the frame's output would depend on a distant part of the stream.
void start_second_channel_afresh(DecoderState& ctx) {
    if (!ctx.have_decoded_frame || output_channel_count(ctx.frame_header) != 2 ||
        output_channel_count(ctx.decoded_header) != 1) {
        return;
    }
    std::memset(ctx.overlap[1], 0, sizeof ctx.overlap[1]);
    std::memset(ctx.synth_history[1], 0, sizeof ctx.synth_history[1]);
}

// Likewise a Layer III frame behind frames of Layer I or II starts its
// IMDCT overlap from silence: those frames leave it as the last Layer III
// frame before them did.
void start_overlap_afresh(DecoderState& ctx) {
    if (ctx.have_decoded_frame && ctx.frame_header.layer == 3 && ctx.decoded_header.layer != 3) {
        std::memset(ctx.overlap, 0, sizeof ctx.overlap);
    }
}

// Moves the frame's reservoir bytes in front of its main data, as decoding
// would, for the reservoir of the frames behind it.
void carry_reservoir(DecoderState& ctx) {
    if (ctx.frame_header.layer == 3 && !ctx.crc_failed && !ctx.main_data_overrun) {
        rewind_reservoir(ctx, int(ctx.side_info.main_data_begin));
    }
}

// A frame is decoded as far as it goes; what cannot be decoded of it
// (damaged side information, a granule whose Huffman data overruns it, a
// reservoir that is not there) is concealed, so that every frame yields the
// length frame_output_length tells, which a walk counts without decoding.
// The stream's first frame without its main data yields nothing.
void decode_or_conceal(DecoderState& ctx, unsigned char* output, int* done) {
    if (ctx.main_data_overrun && ctx.cut_by_new_stream) {
        // The last frame of a stream that another one cuts short, as the
        // end of the input would: there is nothing of it to conceal.
        report(ctx, MP3_DIAG_FRAME_CUT_SHORT, "frame cut short by the next stream\n");
        return;
    }
    start_second_channel_afresh(ctx);
    start_overlap_afresh(ctx);
    if (frame_passed_over(ctx)) {
        // Only the reservoir carries over from a frame this far in front
        // of a seek position.
        carry_reservoir(ctx);
        return;
    }
    if (first_frame_lacks_main_data(ctx)) {
        if (ctx.main_data_overrun) {
            report(ctx, MP3_DIAG_MAIN_DATA_OVERRUN, "main data overruns the stream's first frame: frame skipped\n");
        } else {
            carry_reservoir(ctx);   // which reports the reach that no byte in front of the frame meets
        }
        return;
    }
    if (ctx.frame_header.layer != 3) {
        decode_or_conceal_layer12(ctx, output, done);
        return;
    }
    if (ctx.crc_failed) {
        conceal_layer3_granules(ctx, 0, output, done);
        return;
    }
    if (ctx.main_data_overrun) {
        report(ctx, MP3_DIAG_MAIN_DATA_OVERRUN, "main data overruns the frame: frame concealed\n");
    } else {
        decode_layer3_frame(ctx, output, done);
    }
    const int granule_bytes = sample_bytes(ctx.sample_format) * 576 * output_channel_count(ctx.frame_header);
    const int granules = frame_sample_count(ctx.frame_header) / 576;
    const int decoded = *done / granule_bytes;
    if (decoded == granules) return;
    if (!ctx.main_data_overrun) report(ctx, MP3_DIAG_GRANULES_CONCEALED, "damaged frame: %d granule(s) concealed\n", granules - decoded);
    conceal_layer3_granules(ctx, decoded, output, done);
}

bool data_phase(DecoderState& ctx, unsigned char* output, int* done) {
    if (ctx.queued_bytes < ctx.main_data_bytes) return false;
    queue_move(ctx, ctx.main_data_bytes, ctx.wordpointer);
    *done = 0;
    if (!ctx.walk_only) decode_or_conceal(ctx, output, done);
    const long long frame_start = ctx.timeline_position;
    account_frame(ctx, output, done, frame_output_length(ctx));
    record_seek_point(ctx, frame_start);
    ctx.decoded_header = ctx.frame_header;
    ctx.have_decoded_frame = 1;
    ctx.wordpointer = current_frame_start(ctx) + ctx.side_info_bytes + ctx.main_data_bytes;
    ctx.have_main_data = 1;
    return true;
}

// The next frame's reservoir_free: the bytes of this frame's body behind
// its main data, as far as its side information was read and its body is
// whole; not known otherwise.
int free_behind_main_data(const DecoderState& ctx, int held) {
    const bool known = ctx.frame_header.layer == 3 && ctx.main_data_end != MAIN_DATA_END_UNKNOWN && !ctx.body_cut &&
                       !ctx.main_data_overrun;
    const int free = held - ctx.side_info_bytes - ctx.main_data_end;
    return known && free >= 0 ? free : -1;
}

constexpr int FRAME_OPEN = 0;
constexpr int FRAME_CLOSED = 1;

// The next frame's reservoir: the bytes behind this frame's side
// information, and those its rewind brought in front of them; none of a
// frame that lost bytes.
void close_frame(DecoderState& ctx, int held, bool ends_at_read_position) {
    ctx.reservoir_bytes = ctx.body_cut ? 0 : ctx.rewound_bytes + held - ctx.side_info_bytes;
    ctx.reservoir_free = free_behind_main_data(ctx, held);
    ctx.previous_packed = ctx.main_data_packed;
    ctx.main_data_packed = 0;
    ctx.totals.frame_bytes += 4 + (ctx.frame_body_size > held ? ctx.frame_body_size : held);
    ctx.main_data_offset += held - ctx.side_info_bytes;
    ctx.prev_body_size = held;
    ctx.prev_was_free_format = ctx.is_free_format;
    ctx.at_frame_boundary = ends_at_read_position ? 1 : 0;
    ctx.frame_body_size = 0;
    ctx.have_header = 0;
    ctx.have_side_info = 0;
    ctx.have_main_data = 0;
}

// Moves in the rest of the body, which holds main data of later frames, and
// closes the frame. The frame stays open while the rest is not queued yet.
int completion(DecoderState& ctx) {
    const int own_bytes = ctx.main_data_bytes + ctx.side_info_bytes;
    if (ctx.is_free_format && ctx.frame_header.layer == 3) {
        if (ctx.prev_was_free_format) {
            ctx.frame_body_size = ctx.free_body_size + padding_bytes(ctx.frame_header);
        } else {
            const int body = learn_free_format_body(ctx, own_bytes);
            if (body == LENGTH_UNDECIDED) return FRAME_OPEN;
            if (body == LENGTH_UNKNOWN) {
                // No header follows within reach: the frame ends with its own
                // bytes, and the search goes on from there.
                close_frame(ctx, own_bytes, false);
                ctx.prev_was_free_format = 0;
                return FRAME_CLOSED;
            }
            ctx.frame_body_size = body;
            ctx.free_body_size = body - padding_bytes(ctx.frame_header);
        }
    }
    const int rest = ctx.frame_body_size - own_bytes;
    if (rest > ctx.queued_bytes) return FRAME_OPEN;
    int held = ctx.frame_body_size;
    int kept_tail = -1;   // bytes kept behind dropped ones; -1: none dropped
    if (rest > 0) {
        // Only free format makes a body longer than the buffer. Its last bytes
        // are the ones the next frame's reservoir reaches back to, so those
        // are kept and the ones in front of them dropped.
        const int room = keep_room(ctx);
        int keep = rest;
        if (rest > room) {
            report(ctx, MP3_DIAG_FRAME_TOO_LONG, "fatal error.  MAXFRAMESIZE not large enough.\n");
            keep = room;
            queue_discard(ctx, rest - keep);
            held = MAXFRAMESIZE;
            kept_tail = keep;
        }
        queue_move(ctx, keep, ctx.wordpointer);
        ctx.wordpointer += keep;
    }
    // Main data that ran past the body took bytes of whatever follows: the
    // read position is no frame's end then.
    close_frame(ctx, held, rest >= 0);
    // Behind the dropped bytes, the reservoir begins with the kept ones.
    if (kept_tail >= 0 && kept_tail < ctx.reservoir_bytes) ctx.reservoir_bytes = kept_tail;
    // Dropped bytes hide how many lay behind the frame's main data.
    if (kept_tail >= 0) ctx.reservoir_free = -1;
    return FRAME_CLOSED;
}

// Advances the current frame; a frame decoded by an earlier call that this
// call closes lets the next frame follow at once, so that a call returning
// MP3_DECODE_NEED_MORE has done all it can.
int assemble_frame(DecoderState& ctx, bool brought_input, unsigned char* output, int* done) {
    for (;;) {
        int result = MP3_DECODE_NEED_MORE;
        if (!ctx.have_header) {
            const int header_result = header_phase(ctx, brought_input, output, done);
            if (header_result != HEADER_TAKEN) return header_result;
        }
        if (!ctx.have_side_info && !side_info_phase(ctx)) return result;
        if (ctx.crc_verdict == CRC_UNJUDGED && !crc_phase(ctx)) return result;
        if (!check_frame_end(ctx)) return result;
        if (!judge_resumable(ctx)) return result;
        if (!ctx.have_main_data) {
            if (!data_phase(ctx, output, done)) return result;
            result = MP3_DECODE_OK;
        }
        if (completion(ctx) == FRAME_OPEN || result == MP3_DECODE_OK) return result;
    }
}

// Queues a block unless the call is refused; reports why it is.
bool queue_input(DecoderState& ctx, const unsigned char* input, int input_size) {
    if (input_size < 0 || (input == nullptr && input_size > 0)) {
        report(ctx, MP3_DIAG_BAD_INPUT, "decodeMP3: no input block of %d bytes\n", input_size);
        return false;
    }
    if (input == nullptr || input_size == 0) return true;
    if (ctx.input_finished) {
        report(ctx, MP3_DIAG_INPUT_AFTER_FINISH, "decodeMP3: input after finishMP3 refused\n");
        return false;
    }
    if (ctx.queued_bytes > MP3_QUEUE_DRAINED_MAX || input_size > INT_MAX - ctx.queued_bytes) {
        report(ctx, MP3_DIAG_QUEUE_FULL, "decodeMP3: %d bytes still queued; drain the decoder before adding %d more\n",
               ctx.queued_bytes, input_size);
        return false;
    }
    return queue_append(ctx, input, input_size) != nullptr;
}

}  // namespace

int decodeMP3(DecoderContext* context, const unsigned char* input, int input_size, unsigned char* output,
              int output_space, int* done) {
    DecoderState* ctx = prepared_state(context);
    if (ctx == nullptr) return MP3_DECODE_FAILED;
    if (output == nullptr || done == nullptr) {
        report(*ctx, MP3_DIAG_NO_OUTPUT, "decodeMP3: no output buffer or no count\n");
        return MP3_DECODE_FAILED;
    }
    if (output_space < MP3_FRAME_SAMPLES_MAX * sample_bytes(ctx->sample_format)) {
        report(*ctx, MP3_DIAG_OUTPUT_TOO_SMALL, "To less out space\n");
        return MP3_DECODE_FAILED;
    }
    if (!queue_input(*ctx, input, input_size)) return MP3_DECODE_FAILED;
    return assemble_frame(*ctx, input != nullptr && input_size > 0, output, done);
}
