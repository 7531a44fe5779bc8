// Frame synchronisation: finds the next acceptable header in the queued input.
#pragma once

#include "decoder/mp3decoder.hpp"

// Bytes in front of the first acceptable header, counted from the queue's
// read position, or -1. With same_stream set, the header must match the
// current frame's version and sampling frequency.
int find_frame_start(const DecoderContext& ctx, int same_stream);
