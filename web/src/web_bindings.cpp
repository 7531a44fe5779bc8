// SPDX-License-Identifier: MIT
// Copyright (c) 2027 the mp3towav authors
//
// The few calls the JavaScript wrapper (web/src/index.js) makes into the
// WebAssembly module beside the library's public interface: records whose
// layout JavaScript would otherwise have to know, the host's input and
// diagnostics as imported functions, and 64-bit counts as doubles, which
// JavaScript numbers hold exactly up to 2^53.
#include <mp3decoder/mp3decoder.h>

#include <cstddef>
#include <cstdlib>

#include "decoder/vector/vector_target.hpp"

#define WEB_IMPORT(name) __attribute__((import_module("env"), import_name(#name)))
#define WEB_EXPORT(name) __attribute__((export_name(#name)))

extern "C" {

// The host's source of one reader (`source` numbers it): copies up to
// `size` bytes at `offset` into `buffer` and returns how many, 0 at the
// end, negative on a failure.
WEB_IMPORT(read_source) double read_source(int source, double offset, unsigned char* buffer, int size);
// Receives one diagnostic of the decoder or reader numbered `owner`.
WEB_IMPORT(report_diagnostic) void report_diagnostic(int owner, int code, double frame, double byte_offset,
                                                      const char* text);

static void forward_diagnostic(void* owner, const MP3Diagnostic* diagnostic) {
    report_diagnostic(int(ptrdiff_t(owner)), diagnostic->code, double(diagnostic->frame),
                      double(diagnostic->byte_offset), diagnostic->text);
}

// A push decoder for float samples; gapless unless `gapless` is 0.
WEB_EXPORT(web_stream_open) DecoderContext* web_stream_open(int owner, int gapless) {
    DecoderContext* ctx = allocateMP3();
    if (ctx == nullptr) return nullptr;
    formatMP3(ctx, MP3_SAMPLES_FLOAT);
    if (gapless) trimMP3(ctx);
    redirectMP3(ctx, forward_diagnostic, reinterpret_cast<void*>(ptrdiff_t(owner)));
    return ctx;
}

// The channels of the frame decoded last, its sampling frequency in the
// upper bits: channels + 4 * sample_rate; 0 before the first frame.
WEB_EXPORT(web_stream_format) int web_stream_format(const DecoderContext* ctx) {
    MP3Format format;
    if (!describeMP3(ctx, &format)) return 0;
    return format.channels + 4 * format.sample_rate;
}

// A reader with its place in the host's source, which the reader reads
// forward from where its last read or seek left it.
struct WebReader {
    MP3Reader* reader;
    int source;
    long long position;
};

static long long read_host(void* user, void* buffer, long long size) {
    WebReader* web = static_cast<WebReader*>(user);
    const int asked = size > (1 << 30) ? (1 << 30) : int(size);
    const double got = read_source(web->source, double(web->position), static_cast<unsigned char*>(buffer), asked);
    if (!(got >= 0 && got <= asked)) return -1;
    web->position += static_cast<long long>(got);
    return static_cast<long long>(got);
}

static int seek_host(void* user, long long offset) {
    static_cast<WebReader*>(user)->position = offset;
    return 0;
}

// Opens a reader of float samples. `data` null: the host's source numbered
// `owner`, of `size` bytes (negative: unknown); else the `size` bytes at
// `data`, which the host keeps until the reader is closed. `channels` 0
// keeps the stream's. Returns the reader, or null with *error set to an
// MP3_E_ code.
WEB_EXPORT(web_reader_open)
WebReader* web_reader_open(int owner, const void* data, double size, int gapless, int channels, int* error) {
    MP3ReaderOptions options = {};
    options.sample_format = MP3_SAMPLES_FLOAT;
    options.gapless = gapless ? MP3_GAPLESS_ON : MP3_GAPLESS_OFF;
    options.channels = channels;
    options.sink = forward_diagnostic;
    options.sink_data = reinterpret_cast<void*>(ptrdiff_t(owner));
    WebReader* web = static_cast<WebReader*>(calloc(1, sizeof(WebReader)));
    if (web == nullptr) {
        *error = MP3_E_MEMORY;
        return nullptr;
    }
    web->source = owner;
    if (data != nullptr)
        *error = openMemoryMP3(&web->reader, data, size_t(size), &options);
    else
        *error = openCallbacksMP3(&web->reader, read_host, seek_host, web, size < 0 ? -1 : static_cast<long long>(size), &options);
    if (*error < 0) {
        free(web);
        return nullptr;
    }
    return web;
}

// The stream's description as numbers, in the order of MP3Info's fields.
enum { WEB_INFO_FIELDS = 13 };

WEB_EXPORT(web_reader_info) int web_reader_info(WebReader* web, double* fields) {
    MP3Info info;
    const int error = infoMP3(web->reader, &info);
    if (error < 0) return error;
    const long long values[WEB_INFO_FIELDS] = {
        info.version,        info.layer,        info.channel_mode,  info.sample_rate,   info.channels,
        info.samples,        info.samples_exact, info.bitrate_kbps, info.bitrate_varies, info.stream_bytes,
        info.encoder_delay,  info.encoder_padding, info.seekable};
    for (int i = 0; i < WEB_INFO_FIELDS; ++i) fields[i] = double(values[i]);
    return 0;
}

// Sample frames read into `samples` (interleaved floats), or an MP3_E_ code.
WEB_EXPORT(web_reader_read) double web_reader_read(WebReader* web, float* samples, int frames) {
    return double(readMP3(web->reader, samples, frames));
}

WEB_EXPORT(web_reader_seek) int web_reader_seek(WebReader* web, double sample) {
    return seekSampleMP3(web->reader, static_cast<long long>(sample));
}

WEB_EXPORT(web_reader_tell) double web_reader_tell(const WebReader* web) { return double(tellMP3(web->reader)); }

WEB_EXPORT(web_reader_close) void web_reader_close(WebReader* web) {
    if (web == nullptr) return;
    closeMP3(web->reader);
    free(web);
}

// The heap, for the wrapper's buffers.
WEB_EXPORT(web_allocate) void* web_allocate(int bytes) { return malloc(size_t(bytes)); }
WEB_EXPORT(web_free) void web_free(void* pointer) { free(pointer); }

// The name of the Highway target the vector kernels run on, chosen when the
// module was built: WebAssembly has no way to ask for the host's features.
WEB_EXPORT(web_vector_target) const char* web_vector_target() { return vector_target_name(current_vector_target()); }

}  // extern "C"
