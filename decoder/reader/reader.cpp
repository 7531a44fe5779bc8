// The reader's calls: open, describe, read, tell, close, and the names of
// its codes.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "decoder/context_state.hpp"
#include "decoder/frame_output.hpp"
#include "decoder/mp3decoder.h"
#include "decoder/reader/reader_input.hpp"
#include "decoder/reader/reader_resample.hpp"
#include "decoder/reader/reader_state.hpp"
#include "decoder/reader/reader_tags.hpp"
#include "decoder/reader/reader_walk.hpp"
#include "decoder/synthesis/pcm_output.hpp"

namespace {

// A later library may give meaning to the reserved fields; this one refuses
// what it cannot honour rather than ignore it.
bool reserved_options_zero(const MP3ReaderOptions& options) {
    // One nonzero reserved field is enough to make an open return MP3_E_ARGUMENT, before the input
    // is touched.
    for (const int field : options.reserved)
        if (field != 0) return false;
    return true;
}

// A gain is applied to the decoder's float samples, which dither cannot
// follow: dither is the decoder's, on its own 16-bit rounding.
bool gain_valid(const MP3ReaderOptions& options) {
    // The limit is the same for boosting and attenuating. Dither passes only with a gain of
    // exactly 0 dB; even a gain of 0.1 dB refuses it.
    return std::isfinite(options.gain_db) && options.gain_db >= -MP3_GAIN_MAX_DB &&
           options.gain_db <= MP3_GAIN_MAX_DB && (options.gain_db == 0.0 || options.dither == MP3_DITHER_OFF);
}

bool options_valid(const MP3ReaderOptions& options) {
    // A sample_rate of 0 asks for no particular output rate. Any other rate excludes dither, even
    // one that turns out to be the stream's own, since the options are judged before the input is
    // opened.
    return options.sample_format >= MP3_SAMPLES_S16 && options.sample_format <= MP3_SAMPLES_FLOAT &&
           options.channels >= 0 && options.channels <= 2 &&
           (options.gapless == 0 || options.gapless == MP3_GAPLESS_ON || options.gapless == MP3_GAPLESS_OFF) &&
           (options.ignore_crc == 0 || options.ignore_crc == 1) && options.dither >= MP3_DITHER_OFF &&
           options.dither <= MP3_DITHER_SHAPED &&
           (options.sample_rate == 0 || (options.sample_rate >= MP3_RATE_MIN && options.sample_rate <= MP3_RATE_MAX)) &&
           options.resample_quality >= MP3_RESAMPLE_HIGH && options.resample_quality <= MP3_RESAMPLE_QUICK &&
           (options.sample_rate == 0 || options.dither == MP3_DITHER_OFF) && options.dual_channel >= MP3_DUAL_MIX &&
           options.dual_channel <= MP3_DUAL_SECOND && gain_valid(options) &&
           (options.no_seek_index == 0 || options.no_seek_index == 1) && reserved_options_zero(options);
}

// Takes over `source` (closing it on failure) and decodes its first frame.
int open_reader(MP3Reader** opened, const ReaderSource& source, const MP3ReaderOptions* options) {
    // The nothrow form turns a lack of memory into MP3_E_MEMORY, so that no exception leaves the
    // library's calls from here.
    MP3Reader* reader = new (std::nothrow) MP3Reader;
    if (reader == nullptr) {
        // No reader exists yet to own the source, so it is closed here directly. The parameter is
        // const and close_source changes what it is given, hence the copy.
        ReaderSource unused = source;
        close_source(unused);
        return MP3_E_MEMORY;
    }
    // From here on the reader owns the source, and each later failure goes through closeMP3, which
    // closes it exactly once.
    reader->source = source;
    if (options != nullptr) reader->options = *options;
    // Two sample widths are kept because the decoder's format can differ from the caller's, as
    // when a gain needs float samples. readMP3 counts its output in sample_bytes.
    reader->sample_bytes = sample_bytes(reader->options.sample_format);
    reader->decoded_format = decoded_format(reader->options);
    reader->decoded_bytes = sample_bytes(reader->decoded_format);
    // Decibels of amplitude become a factor: 20 dB gives 10, -20 dB gives 0.1, and 0 dB gives
    // exactly 1.
    reader->gain = std::pow(10.0, reader->options.gain_db / 20.0);
    // A source in memory needs no block to read into; the other kinds do.
    if (source.kind != SourceKind::memory) {
        reader->block.reset(new (std::nothrow) unsigned char[size_t(READER_BLOCK_BYTES)]);
        if (reader->block == nullptr) {
            closeMP3(reader);
            return MP3_E_MEMORY;
        }
    }
    // A RIFF file's frames lie in its data chunk; its tags, like a bare
    // stream's, are read before the first frame, which their gapless figures concern.
    RiffStream riff;
    // The steps below share one result: each runs only while it is still 0, so the first error
    // skips the rest and is the one returned.
    int started = find_riff_stream(reader->source, riff);
    if (started == 0) started = read_reader_tags(*reader, riff);
    if (started == 0 && riff.found) narrow_source(reader->source, riff.data_offset, riff.data_bytes);
    // Only a bare stream is asked where its frames start. With a start of 100 in 1000 bytes the
    // source is narrowed to the 900 bytes from there on; a start of 0 leaves it whole.
    const long long start = started == 0 && !riff.found ? stream_start(*reader) : 0;
    if (start > 0) narrow_source(reader->source, start, reader->source.size - start);
    if (started == 0) started = start_stream(*reader);
    if (started < 0) {
        closeMP3(reader);
        return started;
    }
    *opened = reader;
    // The caller's pointer is set only now, so after any failure above it keeps the null that
    // open_arguments_valid stored.
    return 0;
}

// Every open refuses the same arguments, and leaves a null reader behind a failure.
bool open_arguments_valid(MP3Reader** reader, const MP3ReaderOptions* options) {
    // Cleared before the options are judged, so that refused options leave a null too. The open
    // calls test this function first in their conditions for the same reason: a null path must not
    // skip the clearing.
    if (reader != nullptr) *reader = nullptr;
    return reader != nullptr && (options == nullptr || options_valid(*options));
}

// Sample frames in one MPEG frame: 384 in Layer I, 576 in Layer III of any version but MPEG-1, and
// 1152 in the rest.
int frame_samples_of(const MP3Format& format) {
    if (format.layer == 1) return 384;
    return format.layer == 3 && format.mpeg_version != 1 ? 576 : 1152;
}

// kbit/s of `totals`' frames over their playing time.
int average_kbps(const MP3Totals& totals, int frame_samples) {
    // Both values are divisors, directly or through the seconds, so an empty count gives 0 kbit/s.
    if (totals.frames <= 0 || totals.sample_rate <= 0) return 0;
    const double seconds = double(totals.frames) * frame_samples / totals.sample_rate;
    // For example, 1000 frames of 1152 samples at 44100 Hz last 26.12 s; if they hold 417959
    // bytes, the result is 128.
    return int(std::lround(8.0 * double(totals.frame_bytes) / seconds / 1000.0));
}

// The first frame's bitrate where every frame has it, else the average.
void describe_bitrate(const MP3Reader& reader, const MP3Totals& totals, MP3Info& info) {
    info.bitrate_varies = totals.bitrate_varies;
    // A first frame whose bitrate is given as 0 has none to report, so the average stands in for
    // it even in a stream of constant bitrate.
    const bool one_bitrate = !totals.bitrate_varies && reader.first_frame.bitrate > 0;
    info.bitrate_kbps = one_bitrate ? reader.first_frame.bitrate : average_kbps(totals, frame_samples_of(reader.first_frame));
}

// Each run at one frequency by the resampler's length rule; without a
// resampler every frame is output as it is.
long long walked_output_length(const MP3Reader& reader) {
    const long long total = reader.index.totals.samples;
    if (!resamples(reader)) return total;
    // With no runs recorded, the whole stream counts as one run at the first frame's frequency.
    if (reader.rate_runs.empty()) return resampled_length(total, reader.first_frame.sample_rate, reader.sample_rate);
    long long length = 0;
    for (size_t i = 0; i < reader.rate_runs.size(); ++i) {
        // A run ends where the next begins, the last one at the total. With runs starting at 0 and
        // 44100 and a total of 92100, the lengths are 44100 and 48000, each converted from its own
        // rate before they are added.
        const long long end = i + 1 < reader.rate_runs.size() ? reader.rate_runs[i + 1].first_sample : total;
        length += resampled_length(end - reader.rate_runs[i].first_sample, reader.rate_runs[i].rate, reader.sample_rate);
    }
    return length;
}

// The length and size from the walk (or a loaded index); from an input read
// once, the estimate until its end, then what was read.
void describe_length(const MP3Reader& reader, MP3Info& info) {
    if (reader.walked) {
        info.samples = walked_output_length(reader);
        info.samples_exact = reader.rate_runs_lost ? 0 : 1;
        info.stream_bytes = reader.walked_bytes;
        describe_bitrate(reader, reader.index.totals, info);
        return;
    }
    // The estimate is in the stream's own sample frames and has to be converted to the output
    // rate, while position already counts output frames. A negative estimate is passed on as it
    // is, not run through the length rule.
    const long long estimate = estimated_samples(reader);
    info.samples = reader.at_end ? reader.position
                   : estimate < 0 ? estimate
                                  : resampled_length(estimate, reader.first_frame.sample_rate, reader.sample_rate);
    info.samples_exact = reader.at_end ? 1 : 0;
    info.stream_bytes = reader.at_end ? reader.input_offset : reader.source.size;
    // Without a walk the bitrate rests on what the decoder has counted so far, so it can change
    // between calls as more is read.
    MP3Totals totals;
    measureMP3(&reader.ctx, &totals);
    describe_bitrate(reader, totals, info);
}

// Bytes of `frames` sample frames of the output, where a buffer can hold them.
bool frames_fit(const MP3Reader& reader, long long frames) {
    // Needs the layout fixed first, as channels is part of the divisor. The sign is tested before
    // the cast, which would make a negative count huge. Dividing the limit rather than multiplying
    // the count keeps the check itself from overflowing, and readMP3's byte offsets rely on it.
    const long long frame_size = (long long)reader.channels * reader.sample_bytes;
    return frames >= 0 && (unsigned long long)frames <= std::min<unsigned long long>(LLONG_MAX, SIZE_MAX) / frame_size;
}

}  // namespace

int openFileMP3(MP3Reader** reader, const char* path, const MP3ReaderOptions* options) {
    if (!open_arguments_valid(reader, options) || path == nullptr) return MP3_E_ARGUMENT;
    ReaderSource source;
    // Opened only once the arguments have passed. On failure here there is no reader yet; on
    // success open_reader takes over the source, closing it if it fails.
    const int opened = open_file_source(source, path);
    if (opened < 0) return opened;
    return open_reader(reader, source, options);
}

int openMemoryMP3(MP3Reader** reader, const void* data, size_t size, const MP3ReaderOptions* options) {
    // A null pointer is accepted with a size of 0. Sizes are held as long long, so a larger size_t
    // is refused.
    if (!open_arguments_valid(reader, options) || (data == nullptr && size > 0) || size > (size_t)LLONG_MAX) {
        return MP3_E_ARGUMENT;
    }
    return open_reader(reader, memory_source(data, size), options);
}

int openCallbacksMP3(MP3Reader** reader, MP3ReadCallback read, MP3SeekCallback seek, void* user,
                     long long size_or_minus_1, const MP3ReaderOptions* options) {
    // A null seek callback is accepted, unlike a null read; -1 is the one negative size allowed.
    if (!open_arguments_valid(reader, options) || read == nullptr || size_or_minus_1 < -1) return MP3_E_ARGUMENT;
    return open_reader(reader, callback_source(read, seek, user, size_or_minus_1), options);
}

int infoMP3(MP3Reader* reader, MP3Info* info) {
    if (reader == nullptr || info == nullptr) return MP3_E_ARGUMENT;
    // A walk that was not possible is no error: it returns 0 with walked unset, and
    // describe_length then works from an estimate. The layout must be fixed before the output's
    // rate and channels are read below.
    int result = walk_stream(*reader);
    if (result == 0) result = fix_layout(*reader);
    if (result < 0) return result;
    // Filled in a local and copied at the end, so that a failed call leaves the caller's structure
    // untouched. Fields not set below, such as the delay and padding of a stream without a tag,
    // stay 0.
    MP3Info told{};
    told.version = reader->first_frame.mpeg_version;
    told.layer = reader->first_frame.layer;
    told.channel_mode = reader->first_frame.channel_mode;
    told.first_channels = reader->first_frame.channels;
    told.first_bitrate_kbps = reader->first_frame.bitrate;
    told.sample_rate = reader->sample_rate;
    told.channels = reader->channels;
    describe_length(*reader, told);
    MP3InfoTag tag;
    if (inspectMP3(&reader->ctx, &tag) && tag.has_delay_and_padding) {
        told.encoder_delay = tag.encoder_delay;
        told.encoder_padding = tag.encoder_padding;
    }
    told.seekable = reader->source.seekable ? 1 : 0;
    told.resampled = resamples(*reader) ? 1 : 0;
    *info = told;
    return 0;
}

long long readMP3(MP3Reader* reader, void* samples, long long frames) {
    if (reader == nullptr || samples == nullptr) return MP3_E_ARGUMENT;
    // Has to come before frames_fit, which divides by the size of an output frame.
    const int fixed = fix_layout(*reader);
    if (fixed < 0) return fixed;
    if (!frames_fit(*reader, frames)) return MP3_E_ARGUMENT;
    // A failure is kept: once decoding has failed, later reads return the same code instead of
    // trying again.
    if (reader->failure != 0) return reader->failure;
    report_rate_at_seek(*reader);
    const int frame_size = reader->channels * reader->sample_bytes;
    unsigned char* out = static_cast<unsigned char*>(samples);
    long long delivered = 0;
    while (delivered < frames && !reader->at_end) {
        // The staged samples are used up. The loop comes back here after each decoding, so a frame
        // that yields no samples is simply followed by the next.
        if (reader->frame_read == reader->frame_bytes) {
            int decoded = decode_frame(*reader);
            // At the end of the stream the resampler may still hold samples. They are staged like
            // a frame's, and at_end is set only when it has none left either.
            if (decoded == 0) decoded = finish_resampling(*reader);
            if (decoded < 0) reader->failure = decoded;
            if (decoded == 0) reader->at_end = true;
            if (decoded <= 0) break;
            continue;
        }
        const unsigned char* staged = reader->staged_resampled ? reader->resampled.data() : reader->frame;
        const long long held = (reader->frame_bytes - reader->frame_read) / frame_size;
        // A stereo 16-bit frame of 1152 sample frames takes 4608 bytes. A request for 2000 takes
        // all of it and 848 from the next, leaving 304 staged for the following call.
        const long long taken = std::min(held, frames - delivered);
        std::memcpy(out + delivered * frame_size, staged + reader->frame_read, size_t(taken * frame_size));
        reader->frame_read += int(taken * frame_size);
        delivered += taken;
    }
    reader->position += delivered;
    // Samples delivered before a failure are still returned by their count; the error then comes
    // from the next call.
    return delivered == 0 && reader->failure != 0 ? reader->failure : delivered;
}

long long tellMP3(const MP3Reader* reader) {
    if (reader == nullptr) return MP3_E_ARGUMENT;
    return reader->position;
}

int readerTotalsMP3(MP3Reader* reader, MP3Totals* totals, long long* untrimmed) {
    if (reader == nullptr) return MP3_E_ARGUMENT;
    const int walked = walk_stream(*reader);
    if (walked < 0) return walked;
    MP3Totals counted{};
    // The walk's figure covers the whole stream; without a walk it is replaced by the decoder's
    // count up to now. Either output pointer may be null.
    long long samples = reader->untrimmed_samples;
    if (reader->walked) {
        counted = reader->index.totals;
    } else {
        measureMP3(&reader->ctx, &counted);
        samples = untrimmed_samples(*state_of(&reader->ctx));
    }
    if (totals != nullptr) *totals = counted;
    if (untrimmed != nullptr) *untrimmed = samples;
    return 0;
}

// The walk's record of the first frame, which the decoding took too.
int readerInfoTagMP3(MP3Reader* reader, MP3InfoTag* tag) {
    if (reader == nullptr || tag == nullptr) return MP3_E_ARGUMENT;
    // Returns 1 with a tag and 0 without one; until there is a walk the decoder is asked instead.
    if (!reader->walked) return inspectMP3(&reader->ctx, tag);
    if (!reader->index.has_info_tag) return 0;
    *tag = reader->index.info_tag;
    return 1;
}

long long readerDiagnosticsMP3(const MP3Reader* reader) {
    if (reader == nullptr) return MP3_E_ARGUMENT;
    // The decoder's count includes the replayed diagnostics, so they are taken off again, and the
    // reader's own are added.
    return diagnosticCountMP3(&reader->ctx) + reader->own_diagnostics - reader->replayed_diagnostics;
}

long long clippedSamplesMP3(const MP3Reader* reader) {
    if (reader == nullptr) return MP3_E_ARGUMENT;
    return samples_clipped(*reader);
}

const char* errorTextMP3(int code) {
    // The texts are string literals: they stay valid for the life of the program and must not be
    // freed. An unlisted code gets a text too, never null.
    switch (code) {
        case 0: return "no error";
        case MP3_E_ARGUMENT: return "a null pointer, or an argument or option out of range";
        case MP3_E_OPEN: return "the file cannot be opened";
        case MP3_E_READ: return "reading the input failed";
        case MP3_E_SEEK: return "repositioning the input failed";
        case MP3_E_NOT_MPEG: return "the input holds no MPEG audio frame";
        case MP3_E_NOT_SEEKABLE: return "the input cannot be repositioned";
        case MP3_E_MEMORY: return "out of memory";
        case MP3_E_INDEX: return "the seek index is damaged, or of another stream or other options";
        case MP3_E_SPACE: return "the buffer is too small for the seek index";
        case MP3_E_NO_RESAMPLER: return "this build of the library cannot resample";
        case MP3_E_NO_LOUDNESS: return "this build of the library cannot measure loudness";
        default: return "unknown error";
    }
}

void closeMP3(MP3Reader* reader) {
    if (reader == nullptr) return;
    // open_reader also closes readers that are only partly set up, whose decoder context may not
    // be prepared yet; it is released only if it was. The rest is let go before the delete, as it
    // is reached through the reader.
    if (reader->ctx_prepared) releaseMP3(&reader->ctx);
    freeTagsMP3(reader->tags);
    close_source(reader->source);
    drop_run(*reader);
    delete reader;
}
