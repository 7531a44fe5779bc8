// Layer III side information: MPEG-1 (two granules) and MPEG-2/2.5 (one).
#pragma once

#include "decoder/decoder_state.hpp"

// The block_type of granules of three short windows.
constexpr int SHORT_BLOCK_TYPE = 2;

// Reads the side information of the current frame and returns the number of
// main-data bits its granules need beyond the reservoir (may be negative).
int read_side_info(DecoderState& ctx);
