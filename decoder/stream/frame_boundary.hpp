// What lies where a frame ends: whether the header there continues the
// stream, whether a damaged one there costs the stream a frame, and where a
// frame really ends before it is decoded.
#pragma once

#include "decoder/decoder_state.hpp"

// Verdicts of judge_boundary_header.
constexpr int BOUNDARY_REJECT = 0;
constexpr int BOUNDARY_TAKE = 1;
constexpr int BOUNDARY_DAMAGED = 2;     // rejected, but a header of the stream damaged in place
constexpr int BOUNDARY_UNDECIDED = -1;

// The header at the queue's read position, where the last frame ended (or
// where the stream starts): BOUNDARY_TAKE when it is taken as it stands.
// A rejected header where a frame of the stream ended that agrees with the
// stream's last header in nearly all the bits that stay the same from frame
// to frame is BOUNDARY_DAMAGED: a header damaged in a field or two, rather
// than bytes that only happen to follow a frame.
int judge_boundary_header(DecoderState& ctx);

// Whether a BOUNDARY_DAMAGED header costs the stream just its own frame:
// the header that the search found `skip` bytes on continues the stream,
// and lies within a frame's length of where the last frame ended. The frame
// between them is then concealed, so that the stream keeps its length and
// layout.
bool damaged_header_costs_one_frame(const DecoderState& ctx, int skip);

// Where a frame of fixed bitrate begins behind a free-format frame, the
// last of a run of them, in front of the stream's next free-format header:
// the first header of fixed bitrate within unread bytes `first` to `last`
// whose frame ends where a header of the stream, a tag or the end of the
// input lies (for another format: confirmed by NEW_STREAM_FOLLOWERS
// headers), so that a run of free-format frames may follow it. Its offset,
// NEXT_HEADER_ABSENT when there is none, or NEXT_HEADER_UNDECIDED while the
// queued bytes do not tell.
int frame_behind_free_format(DecoderState& ctx, int first, int last);

// Checks, once per frame and before its main data is decoded, that its
// length agrees with what lies behind it, corrects the length where a
// confirmed header inside the frame says otherwise, marks a frame that lost
// bytes (ctx.body_cut), and marks main data that reaches beyond what is the
// frame's own. False while the queued bytes do not tell.
bool check_frame_end(DecoderState& ctx);
