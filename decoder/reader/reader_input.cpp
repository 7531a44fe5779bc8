#include "decoder/reader/reader_input.hpp"

#include <algorithm>
#include <cstdio>

#include "decoder/context_state.hpp"
#include "decoder/reader/reader_layout.hpp"
#include "decoder/reader/reader_resample.hpp"
#include "decoder/reader/reader_walk.hpp"

namespace {

// The next block of input: its bytes, 0 at the end, or an MP3_E_ code. An
// input read once keeps its first bytes for the estimate of its length.
long long next_block(MP3Reader& reader, const unsigned char** bytes) {
    const long long count =
        read_source(reader.source, reader.input_offset, reader.block.get(), READER_BLOCK_BYTES, bytes);
    if (count > 0) reader.input_offset += count;
    if (!reader.source.seekable && count > 0) capture_head(reader.head, *bytes, count);
    if (!reader.source.seekable && count == 0) end_head(reader.head);
    return count;
}

// A diagnostic of the reader's own, about the frame decoded last.
void report_own(MP3Reader& reader, int code, const char* text) {
    ++reader.own_diagnostics;
    if (reader.options.sink == nullptr) return;
    MP3Totals totals;
    measureMP3(&reader.ctx, &totals);
    const MP3Diagnostic diagnostic{code, totals.frames, state_of(&reader.ctx)->header_offset, text};
    reader.options.sink(reader.options.sink_data, &diagnostic);
}

void report_rate_kept(MP3Reader& reader, int from, int to) {
    char text[200];
    if (resampling_available()) {
        std::snprintf(text, sizeof text,
                      "the sampling frequency changes from %d Hz to %d Hz at %.2f s: resampled to %d Hz\n", from,
                      to, reader.played_seconds, reader.sample_rate);
    } else {
        std::snprintf(text, sizeof text,
                      "the sampling frequency changes from %d Hz to %d Hz at %.2f s: output as it is, counted at %d Hz\n",
                      from, to, reader.played_seconds, reader.sample_rate);
    }
    report_own(reader, MP3_DIAG_RATE_KEPT, text);
}

void report_channels_converted(MP3Reader& reader) {
    reader.channels_noted = true;
    char text[120];
    std::snprintf(text, sizeof text, "frames of %d channel(s) are converted to %d\n", reader.frame_channels,
                  reader.channels);
    report_own(reader, MP3_DIAG_CHANNELS_CONVERTED, text);
}

void note_rate(MP3Reader& reader, int rate) {
    const int before = reader.last_rate;
    reader.last_rate = rate;
    if (before != 0 && rate != before) report_rate_kept(reader, before, rate);
}

int convert_frame(MP3Reader& reader) {
    // Frames converted to a channel count the host forced are what it asked
    // for; only a stream that changes its own count is worth telling.
    if (reader.frame_channels != reader.channels && !reader.channels_noted && reader.options.channels == 0)
        report_channels_converted(reader);
    const int frames = reader.frame_bytes / (reader.decoded_bytes * reader.frame_channels);
    // The choice between two programmes concerns dual-channel frames only.
    const int taken = reader.frame_dual ? reader.options.dual_channel : MP3_DUAL_MIX;
    reader.frame_bytes =
        convert_channels(reader.frame, frames, reader.frame_channels, reader.channels, reader.decoded_format, taken);
    reader.frame_converted = true;
    return stage_output_rate(reader);
}

int stage_frame(MP3Reader& reader, int bytes) {
    MP3Format format;
    describeMP3(&reader.ctx, &format);
    note_rate(reader, format.sample_rate);
    reader.played_seconds += double(bytes / (reader.decoded_bytes * format.channels)) / format.sample_rate;
    reader.frame_channels = format.channels;
    reader.frame_rate = format.sample_rate;
    reader.frame_dual = format.channel_mode == MP3_DUAL_CHANNEL;
    reader.frame_bytes = bytes;
    reader.frame_read = 0;
    reader.frame_converted = false;
    reader.staged_resampled = false;
    return reader.channels != 0 ? convert_frame(reader) : 0;
}

// The frame decoded while the channel count was open is converted once it is known.
int set_channels(MP3Reader& reader, int channels) {
    reader.channels = channels;
    return reader.frame_converted ? 0 : convert_frame(reader);
}

// Decodes the next frame into `output`, its bytes into *done: 1, 0 at the
// end of the stream, or an MP3_E_ code.
int decode_into(MP3Reader& reader, unsigned char* output, int* done) {
    const unsigned char* input = nullptr;
    long long input_size = 0;
    for (;;) {
        const int result = decodeMP3(&reader.ctx, input, int(input_size), output, MP3_OUTPUT_SPACE_MAX, done);
        // Handed over drained, a block is refused only when it cannot be queued.
        if (result == MP3_DECODE_FAILED) return MP3_E_MEMORY;
        if (result == MP3_DECODE_OK) return 1;
        // The call that queued a block is followed by calls without input
        // until those have done all they can.
        if (input != nullptr) {
            input = nullptr;
            input_size = 0;
            continue;
        }
        if (reader.input_finished) return 0;
        input_size = next_block(reader, &input);
        if (input_size < 0) return int(input_size);
        if (input_size == 0) {
            input = nullptr;
            finishMP3(&reader.ctx);
            reader.input_finished = true;
        }
    }
}

}  // namespace

void report_rate_at_seek(MP3Reader& reader) {
    if (!reader.rate_note_due) return;
    reader.rate_note_due = false;
    report_rate_kept(reader, reader.first_frame.sample_rate, reader.last_rate);
}

int decode_frame(MP3Reader& reader) {
    reader.only_first_frame = false;
    int done = 0;
    const int decoded = decode_into(reader, reader.frame, &done);
    if (decoded <= 0) return decoded;
    const int staged = stage_frame(reader, done);
    return staged < 0 ? staged : 1;
}

int start_stream(MP3Reader& reader) {
    prepareMP3(&reader.ctx);
    reader.ctx_prepared = true;
    redirectMP3(&reader.ctx, reader.options.sink, reader.options.sink_data);
    apply_options(&reader.ctx, reader);
    const int first = decode_frame(reader);
    if (first <= 0) return first == 0 ? MP3_E_NOT_MPEG : first;
    reader.only_first_frame = true;
    describeMP3(&reader.ctx, &reader.first_frame);
    reader.sample_rate = reader.options.sample_rate != 0 ? reader.options.sample_rate : reader.first_frame.sample_rate;
    if (reader.sample_rate != reader.first_frame.sample_rate && !resampling_available()) return MP3_E_NO_RESAMPLER;
    const int wanted = reader.options.channels;
    // Two channels are the most a frame has; one may be followed by frames of two.
    if (wanted != 0 || reader.first_frame.channels == 2 || !reader.source.seekable) {
        return set_channels(reader, wanted != 0 ? wanted : reader.first_frame.channels);
    }
    return 0;
}

int fix_layout(MP3Reader& reader) {
    if (reader.channels != 0) return 0;
    const int walked = walk_stream(reader);
    if (walked < 0) return walked;
    return set_channels(reader, std::max(reader.index.totals.max_channels, reader.first_frame.channels));
}

namespace {

// The context as the opening left it: prepared again and the first frame
// decoded again, its output dropped and its diagnostics held back (the
// context counts them anew).
int decode_first_frame_again(MP3Reader& reader) {
    prepareMP3(&reader.ctx);
    apply_options(&reader.ctx, reader);
    redirectMP3(&reader.ctx, nullptr, nullptr);
    reader.input_offset = 0;
    reader.input_finished = false;
    unsigned char dropped[MP3_OUTPUT_SPACE_MAX];
    int done = 0;
    const int decoded = decode_into(reader, dropped, &done);
    redirectMP3(&reader.ctx, reader.options.sink, reader.options.sink_data);
    reader.only_first_frame = decoded > 0;
    // The input that gave the frame no longer does: it changed under the reader.
    return decoded == 0 ? MP3_E_READ : decoded < 0 ? decoded : 0;
}

int walk_on_own_context(MP3Reader& reader, const MP3Totals& decoded) {
    releaseMP3(&reader.ctx);
    prepareMP3(&reader.ctx);
    const int walked = walk_on(reader, &reader.ctx, decoded);
    releaseMP3(&reader.ctx);
    const int again = decode_first_frame_again(reader);
    if (again < 0) reader.failure = again;
    return walked < 0 ? walked : again;
}

}  // namespace

int walk_stream(MP3Reader& reader) {
    if (reader.walked || !reader.source.seekable) return 0;
    MP3Totals decoded{};
    measureMP3(&reader.ctx, &decoded);
    if (reader.only_first_frame) return walk_on_own_context(reader, decoded);
    DecoderContext* walker = allocateMP3();
    if (walker == nullptr) return MP3_E_MEMORY;
    const int walked = walk_on(reader, walker, decoded);
    freeMP3(walker);
    return walked;
}

void restart_input(MP3Reader& reader, long long offset) {
    reader.only_first_frame = false;
    reader.input_offset = offset;
    reader.input_finished = false;
    reader.at_end = false;
    reader.failure = 0;
    reader.frame_bytes = 0;
    reader.frame_read = 0;
    reader.frame_converted = true;
    reader.staged_resampled = false;
    reader.last_rate = reader.first_frame.sample_rate;
    reader.rate_note_due = false;
    reader.resample_clipped = 0;
    reader.clipped_base = 0;
    drop_run(reader);
}
