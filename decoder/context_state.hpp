// Whether a context may be used: prepareMP3 marks it, releaseMP3 clears the
// mark. A zeroed or released context does not carry it.
#pragma once

#include "decoder/mp3decoder.hpp"

constexpr uint32_t CONTEXT_PREPARED_MARK = 0x4D503344u;  // "MP3D"

inline bool context_prepared(const DecoderContext* ctx) {
    return ctx != nullptr && ctx->prepared_mark == CONTEXT_PREPARED_MARK;
}
