// Frame synchronisation: finds the next acceptable header in the queued
// input and confirms a header found by searching before it is taken.
#pragma once

#include <climits>

#include "decoder/decoder_state.hpp"
#include "decoder/stream/frame_header.hpp"

// The longest free-format body whose length is learned: twice the frame
// buffer. The next header of a free-format stream must lie within it.
constexpr int FREE_FORMAT_MAX_BODY = 2 * MAXFRAMESIZE;

// Headers of a stream of another format that must follow a header found by
// searching, each where the frame before it ends, before the decoder moves
// to that stream: inside damaged data or a stream's bytes, a plausible
// header of some format turns up every few kilobytes, but hardly ever four
// in a row at their frames' distances.
constexpr int NEW_STREAM_FOLLOWERS = 3;

// Whether `word`, starting exactly where a frame with `header` ended (the
// current frame's, ctx.frame_header, where the stream goes on), continues
// its stream: a plausible header of the same format. A stream may switch
// between single channel, dual channel, stereo and joint stereo from frame
// to frame, and a reserved emphasis plays no part in decoding, so only
// layer, version and sampling frequency must stay.
bool header_continues_stream(const FrameHeader& header, uint32_t word);

// Whether `word` may head a frame inside a stream, where a reserved
// emphasis plays no part: plausible apart from that, of layer
// `required_layer` (0: any).
bool plausible_inside_stream(uint32_t word, int required_layer = 0);

// Offset from the queue's read position of the first plausible header that
// starts at unread byte `from` to `last`, or -1. With same_stream set, the
// header must match the current frame's layer, channel count, version and
// sampling frequency.
int find_frame_start(const DecoderState& ctx, int same_stream, int from = 0, int last = INT_MAX);

constexpr int NEXT_HEADER_ABSENT = -1;      // no header in the whole range
constexpr int NEXT_HEADER_UNDECIDED = -2;   // none among the bytes queued so far

// Offset of the first free-format header of stream `identity` starting at
// unread byte `first` to `last`. The search resumes where the previous call
// for the same `base` position stopped (ctx.lookahead_scanned, counted from
// `base`), so that feeding the range byte by byte reads each byte once.
int find_next_free_format_header(DecoderState& ctx, const StreamIdentity& identity, int base, int first,
                                 int last);

// Verdicts of the confirmations.
constexpr int CANDIDATE_REJECTED = 0;
constexpr int CANDIDATE_CONFIRMED = 1;
constexpr int CANDIDATE_UNDECIDED = -1;   // the verdict needs more input

// What must lie where a frame ends, at unread byte `end`, for the frame to
// be confirmed: a header of the stream `header` belongs to (any channel
// count when `any_channels` is set), a tag that follows a stream's last
// frame, or the end of the input; with `stray_bytes_end` set also a few
// stray bytes that end the input.
int confirm_frame_end(const DecoderState& ctx, int end, const FrameHeader& header, bool any_channels,
                      bool stray_bytes_end = true);

// The same without a header at `end`: only the end of the input, a tag, or
// (with `stray_bytes_end`) a few stray bytes that end the input behind a
// frame of the stream.
int confirm_end_without_header(const DecoderState& ctx, int end, const FrameHeader& header, bool stray_bytes_end);

// Whether the header at unread byte `offset` really starts a frame: the
// next `followers` headers of its stream each lie where the frame before
// them ends, or the input or a tag begins there first (for more than one
// follower, not before the first). A free-format frame
// has no length of its own: the first free-format header of its stream
// from free_format_min_body to FREE_FORMAT_MAX_BODY behind it gives its
// length, and the next header of its stream, the end of the input or a tag
// must then lie where a frame of that length ends.
int confirm_frame_start(DecoderState& ctx, int offset, int followers = 1);

// Confirms a free-format header at unread byte `offset` (negative: the
// bytes of the frame in progress that are read already) by its second gap.
// The first gap, to the stream's next free-format header at `next`, gives
// the body length of the stream's frames, padding aside; the frame at
// `next` has that length too, so where it ends must lie the stream's next
// free-format header, a tag or the end of the input.
int confirm_second_gap(const DecoderState& ctx, const FrameHeader& header, int offset, int next);

// Searches on from where the last call stopped (ctx.search_skipped) for a
// confirmed header and returns its offset, or -1 when the queued bytes do
// not tell yet. Before the stream's first frame any plausible header may
// start it; afterwards (same_stream) a header that continues the stream's
// format (header_continues_stream) needs one follower, a header of another
// format NEW_STREAM_FOLLOWERS. The bytes passed over stay queued in front of it,
// at most `keep_room` of them (the latest: the coming frame's reservoir may
// reach into them); older ones leave the queue at once.
int search_frame_start(DecoderState& ctx, int same_stream, int keep_room);

// Drops the first `count` of the bytes the search has passed over, which
// are no reservoir, keeping its place.
void drop_passed_bytes(DecoderState& ctx, int count);
