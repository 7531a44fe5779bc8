#include "decoder/diagnostics.hpp"

#include <cstdarg>
#include <cstdio>

namespace {

// Longer than any line the decoder formats; a longer one would be cut short.
constexpr int LINE_CAPACITY = 256;

}  // namespace

void report(const DecoderContext& ctx, const char* format, ...) {
    if (ctx.diagnostic_sink == nullptr) return;
    char line[LINE_CAPACITY];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    ctx.diagnostic_sink(ctx.sink_data, line);
}

void report_to_stderr(void*, const char* line) { std::fputs(line, stderr); }
