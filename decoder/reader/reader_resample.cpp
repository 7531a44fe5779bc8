/*
 * Brings converted frames to the output's sampling frequency, sample format and gain. Successive
 * frames at one foreign frequency form a run that shares a resampler; run_rate is that frequency,
 * or 0 while no run is open. stage_output_rate takes each frame, ending a run when the frequency
 * changes, and finish_resampling ends the last one. Results gather in reader.resampled, which then
 * takes the place of reader.frame as the staged bytes.
 */
#include "decoder/reader/reader_resample.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "decoder/reader/output_rounding.hpp"
#include "decoder/reader/reader_layout.hpp"

// The magnitude of the lowest integer sample, so that dividing by it gives -1.0 up to just under
// 1.0. Floats land in the default too; the conversions here and in the loudness code handle them
// before asking.
double full_scale(int sample_format) {
    switch (sample_format) {
        case MP3_SAMPLES_S24: return 8388608.0;
        case MP3_SAMPLES_S32: return 2147483648.0;
        default: return 32768.0;
    }
}

namespace {

// Reads reader.frame by frame_bytes, so it must run before stage_bytes makes that field count the
// resampled bytes.
void to_float(const MP3Reader& reader, std::vector<float>& out) {
    const int width = reader.decoded_bytes;
    const int count = reader.frame_bytes / width;
    out.resize(size_t(count));
    if (count == 0) return;
    if (reader.decoded_format == MP3_SAMPLES_FLOAT) {
        std::memcpy(out.data(), reader.frame, size_t(reader.frame_bytes));
        return;
    }
    const double scale = full_scale(reader.decoded_format);
    for (int i = 0; i < count; ++i) out[size_t(i)] = float(double(signed_sample(reader.frame + i * width, width)) / scale);
}

// Adds behind what is already there: the tail of an ended run stays in front of the frame that
// ended it.
void append_samples(MP3Reader& reader, const float* samples, size_t count) {
    if (count == 0) return;   // an empty run's buffer may have no storage at all
    const size_t start = reader.resampled.size();
    reader.resampled.resize(start + count * size_t(reader.sample_bytes));
    reader.resample_clipped +=
        round_samples(samples, count, reader.options.sample_format, float(reader.gain), reader.resampled.data() + start);
}

// What the run has given, kept to its length rule.
bool append_run_output(MP3Reader& reader, long long limit) {
    const long long frames = (long long)reader.float_out.size() / reader.channels;
    // With a limit of 1254 and 1200 frames already out, 54 of 100 new ones are kept and the rest
    // dropped.
    const long long kept = std::max(0LL, std::min(frames, limit - reader.run_out));
    append_samples(reader, reader.float_out.data(), size_t(kept * reader.channels));
    reader.run_out += kept;
    reader.float_out.clear();
    return true;
}

// Null input makes the resampler give up what it still holds. The run comes out at exactly
// resampled_length: the resize pads or cuts the tail to the frames still owed.
bool end_run(MP3Reader& reader) {
    const long long length = resampled_length(reader.run_in, reader.run_rate, reader.sample_rate);
    const long long tail = length - reader.run_out;
    reader.float_out.clear();
    if (tail > 0 && !resample(reader.resampler, nullptr, tail, reader.float_out)) return false;
    // A tail shorter than the rule asks is made up with silence.
    reader.float_out.resize(size_t(std::max(0LL, tail) * reader.channels), 0.0f);
    append_run_output(reader, length);
    drop_run(reader);
    return true;
}

bool feed_run(MP3Reader& reader) {
    if (reader.run_rate == 0) {
        reader.resampler = create_resampler(reader.frame_rate, reader.sample_rate, reader.channels,
                                            reader.options.resample_quality);
        if (reader.resampler == nullptr) return false;
        // Set only after the resampler exists, so a failed creation leaves no run open.
        reader.run_rate = reader.frame_rate;
    }
    to_float(reader, reader.float_in);
    const long long frames = (long long)reader.float_in.size() / reader.channels;
    // A frame that yields nothing: a null input would end the run.
    if (frames == 0) return true;
    reader.float_out.clear();
    if (!resample(reader.resampler, reader.float_in.data(), frames, reader.float_out)) return false;
    // Added before the limit is worked out, which covers the whole run so that roundings do not
    // pile up: ten frames of 1152 from 44100 to 48000 Hz allow 12539, not ten times 1254.
    reader.run_in += frames;
    return append_run_output(reader, resampled_length(reader.run_in, reader.run_rate, reader.sample_rate));
}

// A build without a resampler outputs every frame at its own frequency.
bool at_output_rate(const MP3Reader& reader) {
    return reader.frame_rate == reader.sample_rate || !resampling_available();
}

bool as_decoded(const MP3Reader& reader) {
    return at_output_rate(reader) && reader.decoded_format == reader.options.sample_format && reader.gain == 1.0;
}

bool stage_resampled(MP3Reader& reader) {
    reader.resampled.clear();
    // The old run ends before the new frame is added, to keep the output in time order. This also
    // covers a return to the output's own frequency.
    if (reader.run_rate != 0 && reader.run_rate != reader.frame_rate && !end_run(reader)) return false;
    if (as_decoded(reader)) {
        reader.resampled.insert(reader.resampled.end(), reader.frame, reader.frame + reader.frame_bytes);
    } else if (at_output_rate(reader)) {
        to_float(reader, reader.float_in);
        append_samples(reader, reader.float_in.data(), reader.float_in.size());
    } else if (!feed_run(reader)) {
        return false;
    }
    return true;
}

void stage_bytes(MP3Reader& reader) {
    reader.staged_resampled = true;
    reader.frame_bytes = int(reader.resampled.size());
    reader.frame_read = 0;
}

}  // namespace

int stage_output_rate(MP3Reader& reader) {
    reader.staged_resampled = false;
    // The frame can stay in reader.frame only when no run is open; otherwise the run's tail has to
    // go in front of it.
    if (reader.run_rate == 0 && as_decoded(reader)) return 0;
    try {
        if (!stage_resampled(reader)) return MP3_E_MEMORY;
    } catch (const std::bad_alloc&) {
        return MP3_E_MEMORY;
    }
    stage_bytes(reader);
    return 0;
}

// Returns 1 when a tail was staged and 0 when there is nothing more. The bytes staged before must
// have been read, as they are cleared here. A second call gives 0, the run being gone.
int finish_resampling(MP3Reader& reader) {
    if (reader.run_rate == 0) return 0;
    reader.resampled.clear();
    try {
        if (!end_run(reader)) return MP3_E_MEMORY;
    } catch (const std::bad_alloc&) {
        return MP3_E_MEMORY;
    }
    stage_bytes(reader);
    return reader.frame_bytes > 0 ? 1 : 0;
}

// Discards the tail without output, as a restart at another position needs; end_run takes the tail
// first.
void drop_run(MP3Reader& reader) {
    free_resampler(reader.resampler);
    reader.resampler = nullptr;
    reader.run_rate = 0;
    reader.run_in = 0;
    reader.run_out = 0;
}

// Concerns the stream as a whole, not the frame at hand.
bool resamples(const MP3Reader& reader) {
    return (reader.sample_rate != reader.first_frame.sample_rate || reader.rate_changes) && resampling_available();
}

long long resampled_length(long long samples, int rate, int output_rate) {
    if (rate == output_rate) return samples;
    // Half a sample up, in integers: exact for every length a stream has.
    return (samples * output_rate * 2 + rate) / (2LL * rate);
}

long long samples_clipped(const MP3Reader& reader) {
    MP3Totals totals{};
    measureMP3(&reader.ctx, &totals);
    // Samples clipped in the decoding plus those clipped in the rounding here, less the base.
    return totals.clipped_samples + reader.resample_clipped - reader.clipped_base;
}
