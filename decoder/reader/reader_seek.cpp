// seekSampleMP3: the decoder's exact seek (seekMP3) on the walk's index, the
// input read on from where the index's entry lies. Where frames are
// resampled, the resampler's state in front of the target depends on every
// sample of its run, so the seek decodes from the stream's start and drops
// what lies in front of the target: the output equals a read from the start.
#include <algorithm>
#include <climits>

#include "decoder/mp3decoder.h"
#include "decoder/reader/reader_input.hpp"
#include "decoder/reader/reader_resample.hpp"
#include "decoder/reader/reader_state.hpp"
#include "decoder/reader/reader_walk.hpp"

namespace {

// Reads up to `target` with the diagnostics held back: they were reported
// when the stream was decoded up to here, or will be by the reader that does.
int drop_output_to(MP3Reader& reader, long long target) {
    const MP3DiagnosticSink sink = reader.options.sink;
    const long long reported = readerDiagnosticsMP3(&reader);
    reader.options.sink = nullptr;
    redirectMP3(&reader.ctx, nullptr, nullptr);
    unsigned char scratch[8192];
    const long long frames_per_read = (long long)sizeof scratch / (reader.channels * reader.sample_bytes);
    long long result = 0;
    while (reader.position < target && !reader.at_end && result >= 0) {
        result = readMP3(&reader, scratch, std::min(frames_per_read, target - reader.position));
        if (result == 0) break;
    }
    reader.options.sink = sink;
    redirectMP3(&reader.ctx, sink, reader.options.sink_data);
    reader.replayed_diagnostics += readerDiagnosticsMP3(&reader) - reported;
    reader.clipped_base += samples_clipped(reader);
    if (result < 0) return int(result);
    reader.played_seconds = double(reader.position) / reader.sample_rate;
    reader.rate_note_due = reader.last_rate != reader.first_frame.sample_rate;
    return 0;
}

}  // namespace

int seekSampleMP3(MP3Reader* reader, long long sample) {
    if (reader == nullptr || sample < 0) return MP3_E_ARGUMENT;
    if (!reader->source.seekable) return MP3_E_NOT_SEEKABLE;
    int result = walk_stream(*reader);
    if (result == 0) result = fix_layout(*reader);
    if (result < 0) return result;
    const bool replay = resamples(*reader);
    const long long length = replay ? LLONG_MAX : reader->index.totals.samples;
    const long long target = std::min(sample, length);
    long long offset = 0;
    // The walk's index, or a loaded one that passed the same check seekMP3
    // makes; a walk that kept none (no_seek_index) seeks from the stream's start.
    const MP3SeekIndex* index = reader->points != nullptr ? &reader->index : nullptr;
    if (!seekMP3(&reader->ctx, index, replay ? 0 : target, &offset)) return MP3_E_INDEX;
    restart_input(*reader, offset);
    reader->position = replay ? 0 : target;
    // The frames in front of the target are not followed: the time goes on
    // from the target's, counted at the output's frequency.
    reader->played_seconds = double(reader->position) / reader->sample_rate;
    return replay ? drop_output_to(*reader, target) : 0;
}
