// What lies where a frame ends: whether the header there continues the
// stream, and where a frame really ends before it is decoded.
#pragma once

#include "decoder/decoder_state.hpp"

// Verdicts of judge_boundary_header.
constexpr int BOUNDARY_REJECT = 0;
constexpr int BOUNDARY_TAKE = 1;
constexpr int BOUNDARY_UNDECIDED = -1;

// The header at the queue's read position, where the last frame ended (or
// where the stream starts): BOUNDARY_TAKE when it is taken as it stands.
int judge_boundary_header(DecoderState& ctx);

// Checks, once per frame and before its main data is decoded, that its
// length agrees with what lies behind it, corrects the length where a
// confirmed header inside the frame says otherwise, and marks main data
// that reaches beyond the frame. False while the queued bytes do not tell.
bool check_frame_end(DecoderState& ctx);
