// Frame synchronisation: finds the next acceptable header in the queued
// input and confirms a header found by searching before it is taken.
#pragma once

#include <climits>

#include "decoder/frame_header.hpp"
#include "decoder/mp3decoder.hpp"

// The longest free-format body whose length is learned: twice the frame
// buffer. The next header of a free-format stream must lie within it.
constexpr int FREE_FORMAT_MAX_BODY = 2 * MAXFRAMESIZE;

// 1 when `word` is a header the search accepts: plausible and, with
// same_stream set, of the current frame's stream.
bool header_acceptable(const DecoderContext& ctx, uint32_t word, int same_stream);

// 1 when `word`, starting exactly where the current frame ended, continues
// its stream: a Layer III stream may switch between single channel, dual
// channel, stereo and joint stereo from frame to frame, and a reserved
// emphasis plays no part in decoding, so only version and sampling frequency
// must stay.
bool header_continues_stream(const DecoderContext& ctx, uint32_t word);

// Offset from the queue's read position of the first acceptable header that
// starts at unread byte `from` to `last`, or -1. With same_stream set, the
// header must match the current frame's channel count, version and sampling
// frequency.
int find_frame_start(const DecoderContext& ctx, int same_stream, int from = 0, int last = INT_MAX);

constexpr int NEXT_HEADER_ABSENT = -1;      // no header in the whole range
constexpr int NEXT_HEADER_UNDECIDED = -2;   // none among the bytes queued so far

// Offset of the first header of stream `identity` starting at unread byte
// `first` to `last`. The search resumes where the previous call for the
// same `base` position stopped (ctx.lookahead_scanned, counted from `base`),
// so that feeding the range byte by byte reads each byte once.
int find_next_header(DecoderContext& ctx, const StreamIdentity& identity, int base, int first, int last);

// Verdicts of confirm_frame_start.
constexpr int CANDIDATE_REJECTED = 0;
constexpr int CANDIDATE_CONFIRMED = 1;
constexpr int CANDIDATE_UNDECIDED = -1;   // the verdict needs more input

// Whether the header at unread byte `offset` really starts a frame: where
// its frame ends lies another header of the same stream, or the input ends
// there. A free-format frame has no length of its own: a header of its
// stream anywhere from free_format_min_body to FREE_FORMAT_MAX_BODY behind
// it, or the end of the input there, confirms it.
int confirm_frame_start(DecoderContext& ctx, int offset);

// Searches on from where the last call stopped (ctx.search_skipped) for a
// confirmed acceptable header and returns its offset, or -1 when the queued
// bytes do not tell yet. The bytes passed over stay queued in front of it,
// at most `keep_room` of them (the latest: the coming frame's reservoir may
// reach into them); older ones leave the queue at once.
int search_frame_start(DecoderContext& ctx, int same_stream, int keep_room);
