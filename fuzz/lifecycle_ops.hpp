// Shared by the lifecycle fuzz target and tests/fuzz_regression_test.cpp:
// reads a fuzz input as a sequence of calls of the library interface, in any
// order and with misuses among them, makes them on one context and checks
// each outcome against what the interface promises (mp3decoder.hpp).
//
// Input layout: one operation byte after another; an operation that hands
// over input is followed by a piece-size byte and then the piece itself,
// taken from the bytes that follow (fewer when the input ends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/mp3decoder.h"
#include "fuzz/fuzz_checks.hpp"

enum class LifecycleOp {
    PREPARE,              // releaseMP3 first: a prepared context must be released before it is prepared again
    DECODE_PIECE,
    DECODE_NOTHING,
    DRAIN,                // decodeMP3 without input until MP3_DECODE_NEED_MORE
    FINISH,
    RELEASE,
    DESCRIBE,
    REDIRECT,
    MISUSE,               // one of the refused argument combinations
    NULL_CONTEXT,         // every function with a null context
    INDEX,                // indexMP3 into the run's small array
    SEEK,                 // seekMP3 to a position from the input, with the run's index or none
    FORMAT,               // formatMP3 or ditherMP3 with a value from the operation byte, unknown ones included
    COUNT
};

// What the interface promises the harness can see from outside.
struct LifecycleModel {
    bool prepared = false;
    bool finished = false;
    long long bytes_handed = 0;               // input accepted since prepareMP3
    long long bytes_in_call = 0;              // input of the decodeMP3 call in progress, queued first
    bool frame_decoded = false;               // a call returned MP3_DECODE_OK since prepareMP3 or the last seek
    const char* broken_diagnostic = nullptr;  // the first diagnostic record that broke its promises
};

// What is wrong with a diagnostic record, or null: a known code, a text line,
// and a position inside the input handed over (none for a refused call).
inline const char* diagnostic_violation(const MP3Diagnostic& diagnostic, long long bytes_handed) {
    if (diagnostic.code < MP3_DIAG_RESYNC || diagnostic.code > MP3_DIAG_FORMAT_REFUSED) return "unknown diagnostic code";
    if (diagnostic.text == nullptr || *diagnostic.text == '\0') return "diagnostic without text";
    const bool about_the_call = diagnostic.code >= MP3_DIAG_NO_OUTPUT;
    if (about_the_call) {
        return diagnostic.frame == 0 && diagnostic.byte_offset == -1 ? nullptr : "refused call with a position";
    }
    if (diagnostic.frame < 1) return "diagnostic of a stream without a frame number";
    if (diagnostic.byte_offset < 0 || diagnostic.byte_offset >= bytes_handed) return "diagnostic outside the input";
    return nullptr;
}

inline void check_diagnostic(void* sink_data, const MP3Diagnostic* diagnostic) {
    auto& model = *static_cast<LifecycleModel*>(sink_data);
    const char* violation = diagnostic_violation(*diagnostic, model.bytes_handed + model.bytes_in_call);
    if (model.broken_diagnostic == nullptr) model.broken_diagnostic = violation;
}

struct LifecycleRun {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    std::unique_ptr<DecoderContext> ctx = std::make_unique<DecoderContext>();
    std::vector<unsigned char> output = std::vector<unsigned char>(MP3_OUTPUT_SPACE_MIN);
    LifecycleModel model;
    const char* violation = nullptr;
    MP3SeekPoint points[6] = {};
    MP3SeekIndex index{};

    void fail(const char* what) {
        if (violation == nullptr) violation = what;
    }
};

// One decodeMP3 call with valid buffers; checks the outcome.
inline int lifecycle_decode(LifecycleRun& run, const unsigned char* input, int input_size) {
    const int queued_before = run.model.prepared ? state_of(run.ctx.get())->queued_bytes : 0;
    int done = DONE_UNTOUCHED;
    run.model.bytes_in_call = input != nullptr && input_size > 0 ? input_size : 0;
    const int result =
        decodeMP3(run.ctx.get(), input, input_size, run.output.data(), int(run.output.size()), &done);
    run.model.bytes_in_call = 0;
    if (!run.model.prepared) {
        if (result != MP3_DECODE_FAILED || done != DONE_UNTOUCHED) run.fail("unprepared context accepted by decodeMP3");
        return result;
    }
    if (result != MP3_DECODE_FAILED && input != nullptr) run.model.bytes_handed += input_size;
    if (result == MP3_DECODE_OK) run.model.frame_decoded = true;
    if (result == MP3_DECODE_FAILED) {
        const bool may_refuse = input_size > 0 && (run.model.finished || queued_before > MP3_QUEUE_DRAINED_MAX);
        if (!may_refuse) run.fail("call with valid arguments refused");
        if (state_of(run.ctx.get())->queued_bytes != queued_before) run.fail("refused call changed the queue");
    } else if (const char* violation = call_violation(result, done, int(run.output.size()))) {
        run.fail(violation);
    }
    if (const char* violation = context_violation(*run.ctx)) run.fail(violation);
    return result;
}

inline void lifecycle_drain(LifecycleRun& run) {
    while (lifecycle_decode(run, nullptr, 0) == MP3_DECODE_OK) {
    }
    if (run.model.prepared && state_of(run.ctx.get())->queued_bytes > MP3_QUEUE_DRAINED_MAX) run.fail("drained queue above its bound");
}

inline void lifecycle_piece(LifecycleRun& run) {
    if (run.pos >= run.size) return;
    size_t piece = piece_size_from_byte(run.data[run.pos++]);
    if (piece > run.size - run.pos) piece = run.size - run.pos;
    lifecycle_decode(run, run.data + run.pos, int(piece));
    run.pos += piece;
}

inline void lifecycle_misuse(LifecycleRun& run, uint8_t which) {
    int done = DONE_UNTOUCHED;
    const unsigned char byte = 0xFF;
    unsigned char* out = run.output.data();
    const int space = int(run.output.size());
    int result = MP3_DECODE_OK;
    switch (which % 5) {
        case 0: result = decodeMP3(run.ctx.get(), &byte, 1, nullptr, space, &done); break;
        case 1: result = decodeMP3(run.ctx.get(), &byte, 1, out, space, nullptr); break;
        case 2: result = decodeMP3(run.ctx.get(), &byte, 1, out, space - 1, &done); break;
        case 3: result = decodeMP3(run.ctx.get(), &byte, -1, out, space, &done); break;
        default: result = decodeMP3(run.ctx.get(), nullptr, 1, out, space, &done); break;
    }
    if (result != MP3_DECODE_FAILED || done != DONE_UNTOUCHED) run.fail("misuse of decodeMP3 not refused");
}

inline void lifecycle_null_context(LifecycleRun& run) {
    int done = DONE_UNTOUCHED;
    MP3Format format{};
    if (decodeMP3(nullptr, nullptr, 0, run.output.data(), int(run.output.size()), &done) != MP3_DECODE_FAILED ||
        finishMP3(nullptr) != MP3_DECODE_FAILED || describeMP3(nullptr, &format) != 0 || prepareMP3(nullptr) != 0) {
        run.fail("null context not refused");
    }
    releaseMP3(nullptr);
    redirectMP3(nullptr, check_diagnostic, &run.model);
}

inline void lifecycle_describe(LifecycleRun& run, bool null_format) {
    MP3Format format{};
    const int described = describeMP3(run.ctx.get(), null_format ? nullptr : &format);
    if (described != 0 && (!run.model.prepared || null_format)) run.fail("describeMP3 answered a refused call");
    if (described == 1 && (format.channels < 1 || format.channels > 2)) run.fail("channel count out of range");
}

// Records into an array of 2 to 6 entries, so that it fills and thins out.
inline void lifecycle_index(LifecycleRun& run, uint8_t op_byte) {
    run.index = MP3SeekIndex{};
    run.index.points = run.points;
    run.index.capacity = 2 + (op_byte >> 5) % 5;
    indexMP3(run.ctx.get(), &run.index);
}

// A seek to a position taken from the input; the stream is then handed
// over again from the offset the seek names, as far as the input goes.
inline void lifecycle_seek(LifecycleRun& run, uint8_t op_byte) {
    long long sample = 0;
    for (int i = 0; i < 3 && run.pos < run.size; ++i) sample = (sample << 8) | run.data[run.pos++];
    long long offset = -1;
    const MP3SeekIndex* index = (op_byte & 0x80) != 0 && run.index.count > 0 ? &run.index : nullptr;
    const int sought = seekMP3(run.ctx.get(), index, sample, &offset);
    if (!run.model.prepared) {
        if (sought != 0) run.fail("seekMP3 accepted an unprepared context");
        return;
    }
    if (sought == 0) return;   // a walked context
    if (offset < 0 || (index == nullptr && offset != 0)) run.fail("seekMP3 offset");
    // Diagnostics now count the stream from the offset on.
    run.model.bytes_handed = offset;
    run.model.finished = false;
    run.model.frame_decoded = false;
}

// The output space is exactly what the chosen format needs, so that
// AddressSanitizer sees a frame written past it.
inline void give_output_space(LifecycleRun& run, int sample_bytes) {
    run.output.assign(size_t(MP3_FRAME_SAMPLES_MAX * sample_bytes), 0);
}

// Formats 0..3 are known, 4 is not; dither kinds 0..2 are known, 3 is not.
inline void lifecycle_format(LifecycleRun& run, uint8_t op_byte) {
    const int value = (op_byte >> 4) % 5;
    const bool dither = (op_byte & 0x08) != 0;
    const int chosen = dither ? ditherMP3(run.ctx.get(), value % 4, op_byte) : formatMP3(run.ctx.get(), value);
    const bool known = dither ? value % 4 <= MP3_DITHER_SHAPED : value <= MP3_SAMPLES_FLOAT;
    if (chosen != 0 && (!run.model.prepared || !known)) run.fail("formatMP3 or ditherMP3 took a refused call");
    if (chosen == 0 && run.model.prepared && known && !run.model.frame_decoded) {
        run.fail("formatMP3 or ditherMP3 refused before the first frame");
    }
    if (chosen != 0 && !dither) give_output_space(run, value == MP3_SAMPLES_S16 ? 2 : value == MP3_SAMPLES_S24 ? 3 : 4);
}

inline void lifecycle_step(LifecycleRun& run, uint8_t op_byte) {
    switch (LifecycleOp(op_byte % uint8_t(LifecycleOp::COUNT))) {
        case LifecycleOp::PREPARE:
            releaseMP3(run.ctx.get());
            if (prepareMP3(run.ctx.get()) != 1) run.fail("prepareMP3 refused a context");
            run.model.prepared = true;
            run.model.finished = false;
            run.model.bytes_handed = 0;
            run.model.frame_decoded = false;
            give_output_space(run, 2);
            break;
        case LifecycleOp::DECODE_PIECE: lifecycle_piece(run); break;
        case LifecycleOp::DECODE_NOTHING: lifecycle_decode(run, nullptr, 0); break;
        case LifecycleOp::DRAIN: lifecycle_drain(run); break;
        case LifecycleOp::FINISH:
            if (finishMP3(run.ctx.get()) != (run.model.prepared ? MP3_DECODE_OK : MP3_DECODE_FAILED)) {
                run.fail("finishMP3 outcome");
            }
            run.model.finished = run.model.prepared;
            break;
        case LifecycleOp::RELEASE:
            releaseMP3(run.ctx.get());
            run.model.prepared = false;
            break;
        case LifecycleOp::DESCRIBE: lifecycle_describe(run, (op_byte & 0x80) != 0); break;
        case LifecycleOp::REDIRECT:
            redirectMP3(run.ctx.get(), (op_byte & 0x80) != 0 ? nullptr : check_diagnostic, &run.model);
            break;
        case LifecycleOp::MISUSE: lifecycle_misuse(run, op_byte / uint8_t(LifecycleOp::COUNT)); break;
        case LifecycleOp::NULL_CONTEXT: lifecycle_null_context(run); break;
        case LifecycleOp::INDEX: lifecycle_index(run, op_byte); break;
        case LifecycleOp::SEEK: lifecycle_seek(run, op_byte); break;
        case LifecycleOp::FORMAT: lifecycle_format(run, op_byte); break;
        case LifecycleOp::COUNT: break;
    }
}

// Runs the whole input; returns the first broken promise, or null. The
// context is released at the end, so that nothing leaks.
inline const char* run_lifecycle(const uint8_t* data, size_t size) {
    LifecycleRun run;
    run.data = data;
    run.size = size;
    while (run.pos < run.size && run.violation == nullptr) {
        lifecycle_step(run, run.data[run.pos++]);
        if (run.model.broken_diagnostic != nullptr) run.fail(run.model.broken_diagnostic);
    }
    releaseMP3(run.ctx.get());
    return run.violation;
}
