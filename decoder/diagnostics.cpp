#include "decoder/diagnostics.hpp"

#include <cstdarg>
#include <cstdio>

#include "decoder/context_state.hpp"

namespace {

// Longer than any line the decoder formats; a longer one would be cut short.
constexpr int LINE_CAPACITY = 256;

bool about_the_call(int code) { return code >= MP3_DIAG_NO_OUTPUT; }

// After seekMP3: the frames a seek takes in front of its position are taken
// silently, those whose samples all lie in front of it (none before the
// first header).
bool ends_before_seek_position(const DecoderState& ctx) {
    const int length = ctx.frame_header.layer == 0 ? 1 : frame_sample_count(ctx.frame_header);
    return ctx.seeking && ctx.timeline_position + length <= ctx.keep_from;
}

// Bytes passed over by the search come before the frame it takes next (or
// that would come behind them); every other problem of the stream lies in
// the frame whose header was taken last.
void locate(const DecoderState& ctx, MP3Diagnostic& diagnostic) {
    if (about_the_call(diagnostic.code)) {
        diagnostic.frame = 0;
        diagnostic.byte_offset = -1;
    } else if (diagnostic.code == MP3_DIAG_RESYNC || diagnostic.code == MP3_DIAG_BYTES_SKIPPED) {
        diagnostic.frame = ctx.headers_taken + 1;
        diagnostic.byte_offset = ctx.search_offset;
    } else {
        diagnostic.frame = ctx.headers_taken;
        diagnostic.byte_offset = ctx.header_offset;
    }
}

}  // namespace

void report(const DecoderState& ctx, int code, const char* format, ...) {
    if (!about_the_call(code) && ends_before_seek_position(ctx)) return;
    // Only a host's context counts: the estimate reads headers and tags
    // through a shared state that is never prepared.
    if (ctx.prepared_mark == CONTEXT_PREPARED_MARK) ++ctx.diagnostics_reported;
    if (ctx.diagnostic_sink == nullptr) return;
    char line[LINE_CAPACITY];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    MP3Diagnostic diagnostic{code, 0, -1, line};
    locate(ctx, diagnostic);
    ctx.diagnostic_sink(ctx.sink_data, &diagnostic);
}
