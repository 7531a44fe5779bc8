// Diagnostic lines of one context, sent to the sink its host chose.
#pragma once

#include "decoder/mp3decoder.hpp"

// Formats one line (printf style) and hands it to the context's sink.
void report(const DecoderContext& ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The sink of a freshly prepared context.
void report_to_stderr(void* sink_data, const char* line);
