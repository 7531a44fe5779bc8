/*
 * Takes a decoding context from preparation to release and holds the calls that configure or query
 * it. Preparation builds a starting state inside the context's storage and marks it; the later
 * calls fetch that state through prepared_state and return a failure value, zero or nothing when
 * it yields null. Release empties the input queue and clears the mark. Sample format and dither
 * can be chosen only until the first frame counts as decoded, while the stream's format can be
 * described only from then on.
 */
#include <cstring>
#include <new>

#include "decoder/context_state.hpp"
#include "decoder/diagnostics.hpp"
#include "decoder/mp3decoder.h"
#include "decoder/stream/frame_header.hpp"
#include "decoder/stream/input_queue.hpp"
#include "decoder/synthesis/dither.hpp"

// Minor and patch must stay below 100 for the number to be unambiguous: minor 1 with patch 0 and
// minor 0 with patch 100 both add 100.
static_assert(MP3DECODER_VERSION_NUMBER == MP3DECODER_BUILD_MAJOR * 10000 + MP3DECODER_BUILD_MINOR * 100 + MP3DECODER_BUILD_PATCH,
              "the header's version macros and the project's version differ");

// Returns 0 with the storage untouched when a check fails. A context larger than this build's is
// accepted, a smaller one is not.
int prepareCheckedMP3(DecoderContext* ctx, int abi, size_t context_bytes) {
    if (ctx == nullptr || abi != MP3DECODER_ABI || context_bytes < sizeof(DecoderContext)) return 0;
    // The room beyond the state is never read, so only the state is cleared:
    // a fresh context's pages past it are never touched.
    initialise_state(*new (ctx->opaque.bytes) DecoderState);
    return 1;
}

void initialise_state(DecoderState& state) {
    std::memset(static_cast<void*>(&state), 0, sizeof state);
    state.prev_body_size = -1;
    // Zero would say that no free byte lies in front of the first frame, and
    // refuse_overlapping_main_data would then drop the reservoir for any main_data_begin above 0.
    state.reservoir_free = -1;
    state.main_data_end = MAIN_DATA_END_UNKNOWN;
    state.frame_header.channel_select = -1;
    state.wordpointer = state.frame_space[0] + FRAME_BACK_ROOM;
    state.bit_offset = 0;
    state.frame_space_index = 0;
    // The stream's start counts as a boundary, so header_phase skips leading tags and judges a
    // header there before it searches.
    state.at_frame_boundary = 1;
    state.sample_format = MP3_SAMPLES_S16;
    state.prepared_mark = CONTEXT_PREPARED_MARK;
}

DecoderContext* allocateMP3(void) {
    // Aligned operator new rather than aligned_alloc, which the Windows C
    // library lacks.
    void* storage = ::operator new(sizeof(DecoderContext), std::align_val_t(alignof(DecoderContext)), std::nothrow);
    if (storage == nullptr) return nullptr;
    DecoderContext* ctx = new (storage) DecoderContext;
    prepareMP3(ctx);
    return ctx;
}

void freeMP3(DecoderContext* ctx) {
    if (ctx == nullptr) return;
    // The queue is reached through the state, so it must be emptied before the storage goes.
    releaseMP3(ctx);
    ::operator delete(static_cast<void*>(ctx), std::align_val_t(alignof(DecoderContext)));
}

size_t contextSizeMP3(void) { return sizeof(DecoderContext); }

size_t contextAlignmentMP3(void) { return alignof(DecoderContext); }

const char* versionMP3(void) { return MP3DECODER_VERSION; }

int versionNumberMP3(void) { return MP3DECODER_VERSION_NUMBER; }

int finishMP3(DecoderContext* ctx) {
    DecoderState* state = prepared_state(ctx);
    if (state == nullptr) return MP3_DECODE_FAILED;
    state->input_finished = 1;
    return MP3_DECODE_OK;
}

void releaseMP3(DecoderContext* ctx) {
    DecoderState* state = prepared_state(ctx);
    if (state == nullptr) return;
    queue_free_all(*state);
    state->prepared_mark = 0;
}

int describeMP3(const DecoderContext* ctx, MP3Format* format) {
    const DecoderState* state = prepared_state(ctx);
    if (state == nullptr || format == nullptr || !state->have_decoded_frame) return 0;
    // The header decoded last, since frame_header may already belong to a frame still waiting for
    // its data.
    const FrameHeader& header = state->decoded_header;
    format->channels = output_channel_count(header);
    format->sample_rate = sample_rate_hz[header.sample_rate_index];
    format->bitrate = bitrate_kbps(header);
    format->mpeg_version = mpeg_version_number(header);
    format->channel_mode = header.mode;
    format->layer = header.layer;
    return 1;
}

void redirectMP3(DecoderContext* ctx, MP3DiagnosticSink sink, void* sink_data) {
    DecoderState* state = prepared_state(ctx);
    if (state == nullptr) return;
    // With a null sink, report still counts a diagnostic but formats no line.
    state->diagnostic_sink = sink;
    state->sink_data = sink_data;
}

long long diagnosticCountMP3(const DecoderContext* ctx) {
    const DecoderState* state = prepared_state(ctx);
    return state == nullptr ? 0 : state->diagnostics_reported;
}

namespace {

// The output's samples are chosen before the first frame is decoded, so
// that a stream's PCM is all of one format.
bool output_chosen_already(const DecoderState& state) {
    // Concealed and merely walked frames set this flag too.
    if (!state.have_decoded_frame) return false;
    report(state, MP3_DIAG_FORMAT_REFUSED, "formatMP3 or ditherMP3 refused: a frame is decoded already\n");
    return true;
}

}  // namespace

int formatMP3(DecoderContext* ctx, int sample_format) {
    DecoderState* state = prepared_state(ctx);
    if (state == nullptr || output_chosen_already(*state)) return 0;
    if (sample_format < MP3_SAMPLES_S16 || sample_format > MP3_SAMPLES_FLOAT) {
        report(*state, MP3_DIAG_FORMAT_REFUSED, "formatMP3 refused: unknown sample format %d\n", sample_format);
        return 0;
    }
    // decodeMP3 derives the least output space it accepts from this format.
    state->sample_format = sample_format;
    return 1;
}

int ditherMP3(DecoderContext* ctx, int kind, unsigned int seed) {
    DecoderState* state = prepared_state(ctx);
    if (state == nullptr || output_chosen_already(*state)) return 0;
    if (kind < MP3_DITHER_OFF || kind > MP3_DITHER_SHAPED) {
        report(*state, MP3_DIAG_FORMAT_REFUSED, "ditherMP3 refused: unknown dither %d\n", kind);
        return 0;
    }
    state->dither = DitherChoice{kind, seed};
    // Must follow the assignment, as the choice reaches start_dither only through the state.
    start_dither(*state);
    return 1;
}
