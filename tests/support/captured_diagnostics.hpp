// Test helper: collects the diagnostics of one context.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "decoder/context_state.hpp"

// A diagnostic record with its text kept.
struct CapturedDiagnostic {
    int code;
    long long frame;
    long long byte_offset;
    std::string text;
};

inline bool operator==(const CapturedDiagnostic& a, const CapturedDiagnostic& b) {
    return a.code == b.code && a.frame == b.frame && a.byte_offset == b.byte_offset && a.text == b.text;
}

inline void PrintTo(const CapturedDiagnostic& d, std::ostream* os) {
    *os << "{code " << d.code << ", frame " << d.frame << ", byte " << d.byte_offset << ", \"" << d.text << "\"}";
}

struct CapturedDiagnostics {
    std::vector<std::string> lines;             // the texts, in order
    std::vector<CapturedDiagnostic> records;    // the whole records, in the same order

    CapturedDiagnostics() = default;
    explicit CapturedDiagnostics(DecoderState& ctx) { attach(ctx); }
    explicit CapturedDiagnostics(DecoderContext& ctx) { attach(ctx); }

    // Collects the diagnostics of `ctx` from now on. Set directly rather than
    // through redirectMP3, which leaves unprepared contexts alone: unit tests
    // hand bare zeroed contexts to the decoder's inner functions.
    void attach(DecoderState& ctx) {
        ctx.diagnostic_sink = collect;
        ctx.sink_data = this;
    }
    void attach(DecoderContext& ctx) { attach(*state_of(&ctx)); }

    bool contains(const std::string& line) const {
        for (const std::string& captured : lines) {
            if (captured == line) return true;
        }
        return false;
    }

  private:
    static void collect(void* sink_data, const MP3Diagnostic* diagnostic) {
        auto& captured = *static_cast<CapturedDiagnostics*>(sink_data);
        captured.lines.emplace_back(diagnostic->text);
        captured.records.push_back(
            {diagnostic->code, diagnostic->frame, diagnostic->byte_offset, std::string(diagnostic->text)});
    }
};
