// Diagnostics of one context, sent to the sink its host chose.
#pragma once

#include "decoder/decoder_state.hpp"
#include "decoder/printf_format.hpp"

// Formats one line (printf style) and hands it to the context's sink with
// `code` (an MP3_DIAG_ constant) and the position the code concerns: the
// frame whose header was taken last, the frame the search is about to take,
// or none for a refused call.
void report(const DecoderState& ctx, int code, const char* format, ...) __attribute__((format(MP3_PRINTF_FORMAT, 3, 4)));
