// Test helper: runs a whole stream through decodeMP3, fed in pieces.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "decoder/mp3decoder.hpp"

struct DecodeRun {
    std::vector<int> frame_bytes;     // the count at `done` of every DECODE_OK, in order
    std::vector<unsigned char> pcm;   // everything produced
    int failures = 0;                 // DECODE_FAILED results
};

struct PreparedContext {
    std::unique_ptr<DecoderContext> ctx = std::make_unique<DecoderContext>();
    PreparedContext() { prepareMP3(ctx.get()); }
    ~PreparedContext() { releaseMP3(ctx.get()); }
    DecoderContext* operator->() { return ctx.get(); }
    DecoderContext* get() { return ctx.get(); }
};

// Decodes `stream` fed in pieces of the sizes `next_piece` returns (at least
// 1), draining the decoder after every piece as the converter does.
inline DecodeRun decode_stream(const std::vector<unsigned char>& stream, const std::function<size_t()>& next_piece) {
    PreparedContext ctx;
    DecodeRun run;
    std::vector<unsigned char> output(OUTPUT_SPACE_MIN);
    auto call = [&](const unsigned char* input, int size) {
        int done = -1;
        const int result = decodeMP3(ctx.get(), input, size, output.data(), int(output.size()), &done);
        if (result == DECODE_FAILED) ++run.failures;
        if (result != DECODE_OK) return false;
        run.frame_bytes.push_back(done);
        run.pcm.insert(run.pcm.end(), output.begin(), output.begin() + done);
        return true;
    };
    size_t pos = 0;
    while (pos < stream.size()) {
        size_t piece = next_piece();
        if (piece > stream.size() - pos) piece = stream.size() - pos;
        call(stream.data() + pos, int(piece));
        pos += piece;
        while (call(nullptr, 0)) {
        }
    }
    return run;
}

inline DecodeRun decode_whole(const std::vector<unsigned char>& stream) {
    return decode_stream(stream, [&stream] { return stream.size() + 1; });
}
