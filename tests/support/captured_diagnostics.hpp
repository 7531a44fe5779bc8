// Test helper: collects the diagnostic lines of one context.
#pragma once

#include <string>
#include <vector>

#include "decoder/mp3decoder.hpp"

struct CapturedDiagnostics {
    std::vector<std::string> lines;

    CapturedDiagnostics() = default;
    explicit CapturedDiagnostics(DecoderContext& ctx) { attach(ctx); }

    // Collects the lines of `ctx` from now on. Set directly rather than
    // through redirectMP3, which leaves unprepared contexts alone: unit tests
    // hand bare zeroed contexts to the decoder's inner functions.
    void attach(DecoderContext& ctx) {
        ctx.diagnostic_sink = collect;
        ctx.sink_data = this;
    }

    bool contains(const std::string& line) const {
        for (const std::string& captured : lines) {
            if (captured == line) return true;
        }
        return false;
    }

  private:
    static void collect(void* sink_data, const char* line) {
        static_cast<CapturedDiagnostics*>(sink_data)->lines.emplace_back(line);
    }
};
