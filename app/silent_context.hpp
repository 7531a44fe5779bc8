// A decoder context that reports nothing, prepared when it is made and
// released when it goes: for passes over a stream that read its figures
// (--info, the benchmarks) while the conversion, or nobody, reports its
// damage. Header-only, so that a program beside the converter (bench/)
// uses it without linking the converter's library.
#pragma once

#include <memory>

#include "decoder/mp3decoder.h"

struct SilentContext {
    std::unique_ptr<DecoderContext> ctx = std::make_unique<DecoderContext>();
    SilentContext() {
        prepareMP3(ctx.get());
        redirectMP3(ctx.get(), nullptr, nullptr);
    }
    ~SilentContext() { releaseMP3(ctx.get()); }
    SilentContext(const SilentContext&) = delete;
    SilentContext& operator=(const SilentContext&) = delete;
};
