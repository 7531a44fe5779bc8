// The host's DecoderContext is storage of a fixed size; the decoder's
// DecoderState lives in it from prepareMP3 on. Whether a context may be
// used: prepareMP3 marks the state, releaseMP3 clears the mark. A zeroed or
// released context does not carry it.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

#include "decoder/decoder_state.hpp"

constexpr uint32_t CONTEXT_PREPARED_MARK = 0x4D503344u;  // "MP3D"

// The state in a context's storage, without asking whether it is prepared.
inline DecoderState* state_of(DecoderContext* ctx) {
    return std::launder(reinterpret_cast<DecoderState*>(ctx->opaque.bytes));
}
inline const DecoderState* state_of(const DecoderContext* ctx) {
    return std::launder(reinterpret_cast<const DecoderState*>(ctx->opaque.bytes));
}

// The mark is read from the storage's bytes, so that a context that holds
// no state yet (never prepared) is asked without touching a state.
inline bool context_prepared(const DecoderContext* ctx) {
    if (ctx == nullptr) return false;
    uint32_t mark;
    std::memcpy(&mark, ctx->opaque.bytes + offsetof(DecoderState, prepared_mark), sizeof mark);
    return mark == CONTEXT_PREPARED_MARK;
}

// The state of a prepared context; null for a null or unprepared one.
inline DecoderState* prepared_state(DecoderContext* ctx) {
    return context_prepared(ctx) ? state_of(ctx) : nullptr;
}
inline const DecoderState* prepared_state(const DecoderContext* ctx) {
    return context_prepared(ctx) ? state_of(ctx) : nullptr;
}

// Clears a state and sets what a fresh stream starts with; the context is
// then prepared.
void initialise_state(DecoderState& state);
