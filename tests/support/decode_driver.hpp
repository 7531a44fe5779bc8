// Test helper: runs a whole stream through decodeMP3, fed in pieces.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "decoder/context_state.hpp"
#include "decoder/synthesis/pcm_output.hpp"

struct DecodeRun {
    std::vector<int> frame_bytes;     // the count at `done` of every MP3_DECODE_OK, in order
    std::vector<unsigned char> pcm;   // everything produced
    int failures = 0;                 // MP3_DECODE_FAILED results
    MP3Totals totals{};               // measureMP3 after the last call
    MP3Format format{};               // describeMP3 after the last call; zeros when no frame was decoded
};

struct PreparedContext {
    std::unique_ptr<DecoderContext> ctx = std::make_unique<DecoderContext>();
    PreparedContext() { prepareMP3(ctx.get()); }
    ~PreparedContext() { releaseMP3(ctx.get()); }
    DecoderState* operator->() { return state_of(ctx.get()); }
    DecoderState& state() { return *state_of(ctx.get()); }
    DecoderContext* get() { return ctx.get(); }
};

// `done` holds this before every call; only a decoded frame may change it.
constexpr int DONE_UNTOUCHED = -1;

// What a host does to a freshly prepared context before feeding it.
using ContextSetup = std::function<void(DecoderContext* ctx)>;
inline void no_setup(DecoderContext*) {}
inline void gapless_setup(DecoderContext* ctx) { trimMP3(ctx); }

// Feeds `stream` in pieces of the sizes `next_piece()` returns (at least 1),
// draining the decoder after every piece and, once finishMP3 has marked the
// end of the input, at the end, as the converter does.
// `on_call(ctx, result, done, output)` sees every call; the output space is
// a heap block of exactly the size the sample format needs, so
// AddressSanitizer sees accesses past it.
template <typename NextPiece, typename OnCall>
void feed_stream(const unsigned char* stream, size_t stream_size, NextPiece next_piece, OnCall on_call,
                 const ContextSetup& setup = no_setup) {
    PreparedContext ctx;
    setup(ctx.get());
    std::vector<unsigned char> output(size_t(MP3_FRAME_SAMPLES_MAX * sample_bytes(ctx->sample_format)));
    auto call = [&](const unsigned char* input, int input_size) {
        int done = DONE_UNTOUCHED;
        const int result = decodeMP3(ctx.get(), input, input_size, output.data(), int(output.size()), &done);
        on_call(*ctx.get(), result, done, output);
        return result == MP3_DECODE_OK;
    };
    size_t pos = 0;
    while (pos < stream_size) {
        const size_t piece = std::min(next_piece(), stream_size - pos);
        call(stream + pos, int(piece));
        pos += piece;
        while (call(nullptr, 0)) {
        }
    }
    finishMP3(ctx.get());
    while (call(nullptr, 0)) {
    }
}

// Decodes `stream` fed in pieces of the sizes `next_piece` returns.
inline DecodeRun decode_stream(const std::vector<unsigned char>& stream, const std::function<size_t()>& next_piece,
                               const ContextSetup& setup = no_setup) {
    DecodeRun run;
    feed_stream(
        stream.data(), stream.size(), next_piece,
        [&run](DecoderContext& ctx, int result, int done, const std::vector<unsigned char>& output) {
            measureMP3(&ctx, &run.totals);
            describeMP3(&ctx, &run.format);
            if (result == MP3_DECODE_FAILED) ++run.failures;
            if (result != MP3_DECODE_OK) return;
            run.frame_bytes.push_back(done);
            run.pcm.insert(run.pcm.end(), output.begin(), output.begin() + done);
        },
        setup);
    return run;
}

inline DecodeRun decode_whole(const std::vector<unsigned char>& stream, const ContextSetup& setup = no_setup) {
    return decode_stream(stream, [&stream] { return stream.size() + 1; }, setup);
}

inline bool operator==(const MP3Totals& a, const MP3Totals& b) {
    return a.frames == b.frames && a.samples == b.samples && a.max_channels == b.max_channels &&
           a.sample_rate == b.sample_rate && a.mpeg_version == b.mpeg_version && a.layer == b.layer;
}

inline void PrintTo(const MP3Totals& t, std::ostream* os) {
    *os << t.frames << " frames, " << t.samples << " samples, " << t.max_channels << " channels at most, "
        << t.sample_rate << " Hz, version " << t.mpeg_version;
}

struct WalkRun {
    MP3Totals totals{};
    int have_tag = 0;       // inspectMP3's result
    MP3InfoTag tag{};
    int failures = 0;       // MP3_DECODE_FAILED results
};

// Walks `stream` fed in pieces of the sizes `next_piece` returns, then marks
// the end of the input and walks what is left.
inline WalkRun walk_stream(const std::vector<unsigned char>& stream, const std::function<size_t()>& next_piece,
                           const ContextSetup& setup = no_setup) {
    PreparedContext ctx;
    setup(ctx.get());
    WalkRun run;
    for (size_t pos = 0; pos < stream.size();) {
        const size_t piece = std::min(next_piece(), stream.size() - pos);
        if (walkMP3(ctx.get(), stream.data() + pos, int(piece)) == MP3_DECODE_FAILED) ++run.failures;
        pos += piece;
    }
    finishMP3(ctx.get());
    if (walkMP3(ctx.get(), nullptr, 0) == MP3_DECODE_FAILED) ++run.failures;
    measureMP3(ctx.get(), &run.totals);
    run.have_tag = inspectMP3(ctx.get(), &run.tag);
    return run;
}
