#include "app/conversion.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/input_file.hpp"
#include "app/loudness_gain.hpp"
#include "app/platform.hpp"
#include "app/rate_change.hpp"
#include "app/time_range.hpp"
#include "app/wav_tags.hpp"
#include "decoder/mp3decoder.h"

namespace {

// Room for three MPEG-1 stereo frames in every sample format: one write per
// three frames rather than one per frame.
size_t output_buffer_bytes(SampleFormat format) { return size_t(8 * 1024 * bytes_per_sample(format)); }

// Room for decoded samples, left as it comes: every byte written out was
// decoded into it first.
struct PcmBlock {
    explicit PcmBlock(size_t bytes = 0) : data(bytes > 0 ? new unsigned char[bytes] : nullptr), size(bytes) {}
    std::unique_ptr<unsigned char[]> data;
    size_t size;
};

// Where a reader's diagnostics go: to standard error, led by the input's
// name, unless --quiet silences them; a change of sampling frequency is
// warned of all the same. While a reader opens (it decodes the stream's
// first frame) they are held back: a reader that then seeks past that frame
// drops them, as the conversion outputs nothing of it.
struct DiagnosticTarget {
    DiagnosticTarget(Reporter& to, std::string name) : reporter(to), input_name(std::move(name)) {}
    Reporter& reporter;
    std::string input_name;
    bool quiet = false;
    bool read_once = false;        // the channel count is the first frame's, so a change is worth a note
    bool decoder_silenced = false; // the stream is decoded again: its problems are reported already
    int declared_rate = 0;         // the WAV's; 0 for raw output
    int output_channels = 0;
    bool holding = false;
    std::vector<std::string> held;
};

// Held lines are few (the diagnostics in front of a stream's first frame);
// should an input have more, they go out as they come from then on, so
// that memory stays bounded whatever the input.
constexpr size_t HELD_LINES_MAX = 1000;

// Ends the holding back: the held lines are printed, or dropped.
void release_held(DiagnosticTarget& target, bool print) {
    target.holding = false;
    if (print)
        for (const std::string& line : target.held) report_line(target.reporter, stderr, line);
    target.held.clear();
}

// The reader's text names the frequencies and the time of the change, and
// the rate the part is resampled to.
std::string rate_change_line(const DiagnosticTarget& target, const char* text) {
    RateChange change{};
    const int fields = std::sscanf(text, "the sampling frequency changes from %d Hz to %d Hz at %lf s: resampled to %d Hz",
                                   &change.from, &change.to, &change.at_seconds, &change.resampled_to);
    if (fields < 3) return {};
    if (fields == 4) return rate_change_note(target.input_name, change);
    return rate_change_warning(target.input_name, change, target.declared_rate);
}

std::string channel_note(const DiagnosticTarget& target) {
    const int output_channels = target.output_channels;
    return "mp3towav: note: " + target.input_name + ": the stream changes to " +
           std::to_string(3 - output_channels) + " channel(s); such frames are converted to " +
           std::to_string(output_channels);
}

void forward_diagnostic(void* sink_data, const MP3Diagnostic* diagnostic) {
    auto& target = *static_cast<DiagnosticTarget*>(sink_data);
    if (!target.decoder_silenced) count_diagnostic(target.reporter, target.input_name, diagnostic->code);
    std::string line;
    if (diagnostic->code == MP3_DIAG_RATE_KEPT) {
        line = rate_change_line(target, diagnostic->text);
        // A resampled part is a note, which quiet leaves out as it does every note.
        if (target.quiet && line.rfind("mp3towav: note: ", 0) == 0) return;
    } else if (target.quiet || target.decoder_silenced) {
        return;
    } else if (diagnostic->code == MP3_DIAG_CHANNELS_CONVERTED) {
        if (target.read_once) line = channel_note(target);
    } else {
        line = diagnostic_line(target.input_name, *diagnostic);
    }
    if (line.empty()) return;
    if (target.holding && target.held.size() == HELD_LINES_MAX) release_held(target, true);
    if (target.holding) {
        target.held.push_back(line);
    } else {
        report_line(target.reporter, stderr, line);
    }
}

struct Conversion {
    OutputFile& output;
    const ConversionSettings& settings;
    Reporter& reporter;
    std::string input_name;
    ConversionResult result = ConversionResult();
    // Decoded samples are collected here and written together.
    PcmBlock buffer = PcmBlock(output_buffer_bytes(settings.samples));
    size_t used = 0;
    // The WAV header goes out in front of the first write, once the stream's
    // format is known; its layout stays for the final header.
    bool header_pending = false;
    WavLayout layout = WavLayout();
    std::vector<unsigned char> tag_chunks = {};   // the input's tags, for the header (wav_tags.hpp)
    size_t header_bytes = 0;       // 0 for raw output
    bool walked = false;           // the input was walked: its length is known before decoding
    MP3Info info = MP3Info();      // the reader's description of the stream
    SampleWindow window = SampleWindow();   // the samples to output
    long long position = 0;        // samples per channel read so far, counted from the stream's start
    long long clipped = 0;         // samples clipped to the integer format's range (clippedSamplesMP3)
    uint64_t reported_bytes = 0;   // PCM already counted in the progress
    // A part of a stream decoded beside others writes its PCM at this
    // offset rather than in sequence; -1: in sequence.
    off_t write_at = -1;
};

WavFormat output_format(const Conversion& conversion, int channels, int sample_rate) {
    return {channels, sample_rate, conversion.settings.samples};
}

// The reader's options for the conversion's settings, diagnostics only
// counted; `channels` 0: the stream's. A reader that will not seek keeps
// no seek index.
MP3ReaderOptions decoding_options(const ConversionSettings& settings, int channels, bool seeks) {
    MP3ReaderOptions options{};
    options.no_seek_index = seeks ? 0 : 1;
    options.sample_format = int(settings.samples);
    options.channels = channels != 0 ? channels : settings.channels;
    options.sample_rate = settings.sample_rate;
    options.resample_quality = settings.resample_quality;
    options.dual_channel = settings.dual_channel;
    options.gapless = settings.gapless ? MP3_GAPLESS_ON : MP3_GAPLESS_OFF;
    options.ignore_crc = settings.ignore_crc ? 1 : 0;
    options.dither = int(settings.dither);
    options.dither_seed = DITHER_SEED;
    options.gain_db = settings.gain_db;
    return options;
}

MP3ReaderOptions reader_options(const ConversionSettings& settings, int channels, bool seeks, DiagnosticTarget& target) {
    MP3ReaderOptions options = decoding_options(settings, channels, seeks);
    options.sink = forward_diagnostic;
    options.sink_data = &target;
    return options;
}

// Opens a reader of `input` with its diagnostics held back; the index of
// `walked`, a reader of the same file that has walked it, stands in for the
// walk. 0 or an MP3_E_ code.
int open_reader(MP3Reader** reader, InputFile& input, const ConversionSettings& settings, int channels, bool seeks,
                DiagnosticTarget& target, const MP3Reader* walked) {
    target.holding = true;
    const MP3ReaderOptions options = reader_options(settings, channels, seeks, target);
    int result = open_input_reader(reader, input, options);
    if (result == 0 && walked != nullptr) result = copyIndexMP3(*reader, walked);
    return result;
}

// Why a reader's call failed, as the converter names it.
void note_reader_failure(Conversion& conversion, const InputFile& input, int code) {
    ConversionResult& result = conversion.result;
    result.problem_file = conversion.input_name;
    if (input.shrank) {
        result.problem = "read failed: the file shrank to fewer than the " + std::to_string(input.walked_bytes) +
                         " bytes it had when the conversion began";
    } else if (code == MP3_E_READ) {
        result.problem = std::string("read failed: ") + std::strerror(input.error);
    } else if (code == MP3_E_MEMORY) {
        result.decoder_refused = true;
        result.problem = "the decoder refused to go on (decodeMP3() failed)";
    } else {
        result.problem = std::string("decoding failed: ") + errorTextMP3(code);
    }
}

// The most PCM bytes the output will hold, where that is known: the window
// of a walked stream, or a --length. The walk counts the samples the decode
// outputs.
std::optional<uint64_t> most_pcm_bytes(const Conversion& conversion) {
    long long end = conversion.window.end;
    if (conversion.walked) end = end < 0 ? conversion.info.samples : std::min(end, conversion.info.samples);
    if (end < 0) return std::nullopt;
    return uint64_t(std::max(0LL, end - conversion.window.first)) * wav_block_align(conversion.result.format);
}

// The header with its sizes unknown. An output that may pass the RIFF
// limit and can be rewound gets the ds64 room, so that finish() can make it
// RF64; on a pipe the sizes stay unknown whatever the length. 16-bit output
// of unknown length (standard input) keeps the 44-byte header that 16-bit
// WAV files have always had and simple readers take for granted: the room
// would change every such file for the sake of the few beyond 4 GiB.
bool write_first_header(Conversion& conversion) {
    conversion.header_pending = false;
    const WavFormat& format = conversion.result.format;
    const uint64_t limit = conversion.settings.riff_size_limit;
    const std::optional<uint64_t> most_bytes = most_pcm_bytes(conversion);
    const bool classic_header = format.samples == SampleFormat::s16 && !most_bytes;
    conversion.layout = {format,
                         conversion.output.seekable && !classic_header && needs_ds64_room(format, most_bytes, limit),
                         conversion.tag_chunks.data(), conversion.tag_chunks.size()};
    conversion.header_bytes = wav_header_bytes(conversion.layout);
    const auto header = make_wav_header(conversion.layout, std::nullopt, limit);
    if (write_output(conversion.output, header.data(), header.size(), conversion.result.problem)) return true;
    conversion.result.problem_file = conversion.output.name;
    return false;
}

bool flush(Conversion& conversion) {
    if (conversion.header_pending && !write_first_header(conversion)) return false;
    const bool written =
        conversion.write_at < 0
            ? write_output(conversion.output, conversion.buffer.data.get(), conversion.used, conversion.result.problem)
            : write_output_at(conversion.output, conversion.write_at, conversion.buffer.data.get(), conversion.used,
                              conversion.result.problem);
    if (!written) {
        conversion.result.problem_file = conversion.output.name;
        return false;
    }
    if (conversion.write_at >= 0) conversion.write_at += off_t(conversion.used);
    conversion.used = 0;
    const uint64_t new_bytes = conversion.result.pcm_bytes - conversion.reported_bytes;
    report_audio(conversion.reporter, playing_seconds(new_bytes, conversion.result.format));
    conversion.reported_bytes = conversion.result.pcm_bytes;
    return true;
}

// Reads `count` samples per channel, or to the end when it is negative,
// into the output; `keep` false: dropped (those in front of --start where
// the reader cannot seek). False when the conversion failed.
bool pass_samples(Conversion& conversion, MP3Reader* reader, const InputFile& input, long long count, bool keep) {
    const size_t frame_size = size_t(wav_block_align(conversion.result.format));
    while (count != 0) {
        if (keep && conversion.buffer.size - conversion.used < frame_size && !flush(conversion)) return false;
        unsigned char* at = conversion.buffer.data.get() + (keep ? conversion.used : 0);
        const long long room = (long long)((conversion.buffer.size - (keep ? conversion.used : 0)) / frame_size);
        const long long read = readMP3(reader, at, count < 0 ? room : std::min(room, count));
        if (read < 0) {
            note_reader_failure(conversion, input, int(read));
            return false;
        }
        if (read == 0) break;
        conversion.position += read;
        if (count > 0) count -= read;
        if (!keep) continue;
        conversion.used += size_t(read) * frame_size;
        conversion.result.pcm_bytes += uint64_t(read) * frame_size;
    }
    return true;
}

// Decodes the window into the output. With --start on a walked file the
// reader goes straight to the start's sample; the diagnostics of the first
// frame, which its opening decoded, are then dropped. A start beyond the
// walk's end leaves nothing to read. Where the reader cannot seek (standard
// input), the samples in front of the start are decoded and dropped.
void decode_window(Conversion& conversion, MP3Reader* reader, const InputFile& input, DiagnosticTarget& target) {
    const long long first = conversion.window.first;
    const bool seeked = first > 0 && conversion.walked && seekSampleMP3(reader, first) == 0;
    release_held(target, !seeked);
    conversion.position = seeked ? tellMP3(reader) : 0;
    if (seeked && conversion.position < first) return;
    if (!seeked && !pass_samples(conversion, reader, input, first, false)) return;
    const long long end = conversion.window.end;
    pass_samples(conversion, reader, input, end < 0 ? -1 : std::max(0LL, end - conversion.position), true);
    conversion.clipped += std::max(0LL, clippedSamplesMP3(reader));
}

// A stream in which the decoder found no frame at all (a picture, a text, an
// empty file) fails, unless its header-only output is wanted: then it is
// only reported.
void note_no_frames(Conversion& conversion) {
    const char* const problem = "no MPEG audio frames found";
    if (conversion.settings.keep_frameless) {
        report_problem(conversion.reporter, conversion.input_name, problem);
        return;
    }
    conversion.result.problem = problem;
    conversion.result.problem_file = conversion.input_name;
}

// A --start at or beyond the stream's end leaves the output empty, which is
// worth a warning, but the conversion itself did what was asked.
void check_start_within_stream(Conversion& conversion) {
    if (!conversion.settings.start) return;
    const long long stream_samples = conversion.walked ? conversion.info.samples : conversion.position;
    if (conversion.window.first < stream_samples) return;
    const int rate = conversion.result.format.sample_rate;
    report_line(conversion.reporter, stderr,
                "mp3towav: warning: " + conversion.input_name + ": --start " +
                    clock_time(conversion.window.first, rate) + " lies at or beyond the end of the stream (" +
                    clock_time(stream_samples, rate) + "); the output is empty");
}

// Samples beyond full scale are worth one warning per input; its count
// would differ between one core and several, whose ranges each decode a few
// frames in front of their start, so the warning names none.
void warn_of_clipping(const Conversion& conversion) {
    if (conversion.clipped == 0) return;
    report_line(conversion.reporter, stderr,
                "mp3towav: warning: " + conversion.input_name + ": samples beyond full scale were clipped to the " +
                    std::to_string(8 * bytes_per_sample(conversion.settings.samples)) +
                    "-bit range (--float keeps them)");
}

// Writes what is left and, where the output can be rewound, the padding
// byte behind PCM of odd length and the header with the final sizes (RF64
// beyond the RIFF limit).
void finish(Conversion& conversion) {
    if (!flush(conversion) || conversion.settings.raw || !conversion.output.seekable) return;
    const uint64_t data_bytes = conversion.result.pcm_bytes;
    if (!conversion.layout.ds64_room &&
        needs_ds64_room(conversion.result.format, data_bytes, conversion.settings.riff_size_limit)) {
        report_line(conversion.reporter, stderr,
                    "mp3towav: warning: " + conversion.output.name + ": " + std::to_string(data_bytes) +
                        " bytes of PCM pass what the WAV size fields hold, and 16-bit output from standard input "
                        "has no room for RF64: the sizes are declared unknown (0xFFFFFFFF)");
    }
    const unsigned char padding = 0;
    const auto header = make_wav_header(conversion.layout, data_bytes, conversion.settings.riff_size_limit);
    std::string& problem = conversion.result.problem;
    const bool written =
        write_output_at(conversion.output, off_t(conversion.header_bytes + data_bytes), &padding,
                        size_t(wav_padding_bytes(data_bytes)), problem) &&
        rewrite_start(conversion.output, header.data(), header.size(), problem);
    if (!written) conversion.result.problem_file = conversion.output.name;
}

// One long stream on several cores: its output is cut into ranges of
// range_seconds (30 s) that threads decode side by side, each with a reader
// of its own over the same file that takes the walk's index from the
// stream's own reader in memory, seeks to its range's first sample and
// writes its PCM where the range lies in the output. Every range is the
// exact slice of the whole decode, so the output is the one a single thread
// writes. Each thread holds a reader (about 60 KiB with its input block),
// the index and an output block (RANGE_WRITE_BYTES).

// The PCM of a range goes out in blocks of this size. The writes into one
// file take that file's lock in the kernel one at a time, and a thread that
// waits for it spins: with blocks of 16 KiB, eight threads spent more CPU
// in that lock than in decoding. Blocks of 1 MiB make the writes few enough
// to meet rarely; larger ones gained nothing more.
constexpr size_t RANGE_WRITE_BYTES = 1024 * 1024;

struct RangeWork {
    RangeWork(Conversion& whole_stream, const MP3Reader* reader, const InputFile& file,
              const DiagnosticTarget& target, std::vector<SampleWindow> parts)
        : whole(whole_stream), walked(reader), input(file), diagnostics(target), ranges(std::move(parts)) {}
    Conversion& whole;
    const MP3Reader* walked;          // the stream's reader, whose index every range's reader takes
    const InputFile& input;
    const DiagnosticTarget& diagnostics;
    std::vector<SampleWindow> ranges;
    std::atomic<size_t> next{0};
    std::mutex lock;                  // guards the totals below
    uint64_t pcm_bytes = 0;
    long long clipped = 0;
    std::string problem;              // the first range's failure
    std::string problem_file;
    bool hole_left = false;           // a range but the last ended in front of its end
};

int frame_samples(const MP3Info& info) {
    if (info.layer == 1) return 384;
    return info.layer == 3 && info.version != 1 ? 576 : 1152;
}

// The ranges of the window to output, when it is worth cutting: a walked
// stream written to a seekable output, more than one core for it, more
// than one range. Dither is one noise sequence over the whole stream, which
// a seek would restart: a dithered stream is decoded in one piece. So is a
// resampled one, whose seeks decode from the stream's start.
// Whether the settings let the stream be decoded in ranges, before it is
// described.
bool may_split(const Conversion& conversion, const CoreBudget& cores) {
    return cores.stream_cores >= 2 && conversion.output.seekable && conversion.settings.dither == Dither::off;
}

std::vector<SampleWindow> output_ranges(const Conversion& conversion, const CoreBudget& cores) {
    if (!may_split(conversion, cores) || !conversion.walked || conversion.info.samples == 0 || conversion.info.resampled)
        return {};
    const long long total = conversion.info.samples;
    const long long end = conversion.window.end < 0 ? total : std::min(conversion.window.end, total);
    // Ranges of whole frames, so that no frame but at a window's edges is
    // decoded by two threads (its diagnostics would be printed twice).
    const long long frame = frame_samples(conversion.info);
    const long long range = (long long)conversion.settings.range_seconds * conversion.info.sample_rate / frame * frame;
    if (end - conversion.window.first <= range) return {};
    std::vector<SampleWindow> ranges;
    for (long long first = conversion.window.first; first < end;) {
        const long long next = std::min((first / range + 1) * range, end);
        ranges.push_back({first, next});
        first = next;
    }
    return ranges;
}

// A range's reader opens on the stream's first frame: what that reports
// belongs to the range that holds it, so the opening's diagnostics are
// dropped once the reader has gone to its range.
void decode_range(RangeWork& work, const SampleWindow& range, PcmBlock& block) {
    const Conversion& whole = work.whole;
    Conversion part{whole.output, whole.settings, whole.reporter, whole.input_name, ConversionResult(), std::move(block)};
    part.result.format = whole.result.format;
    part.window = range;
    part.position = range.first;
    const long long frame_bytes = wav_block_align(whole.result.format);
    part.write_at = off_t(whole.header_bytes) + off_t((range.first - whole.window.first) * frame_bytes);
    InputFile input = another_view(work.input);
    DiagnosticTarget target = work.diagnostics;
    MP3Reader* reader = nullptr;
    int opened = open_reader(&reader, input, whole.settings, whole.result.format.channels, true, target, work.walked);
    if (opened == 0) opened = seekSampleMP3(reader, range.first);
    release_held(target, false);
    if (opened < 0) {
        note_reader_failure(part, input, opened);
    } else if (pass_samples(part, reader, input, range.end - range.first, true)) {
        flush(part);
    }
    const long long clipped = reader != nullptr ? std::max(0LL, clippedSamplesMP3(reader)) : 0;
    closeMP3(reader);
    block = std::move(part.buffer);
    std::lock_guard<std::mutex> held(work.lock);
    work.clipped += clipped;
    work.hole_left = work.hole_left || (part.position < range.end && range.end < work.ranges.back().end);
    work.pcm_bytes += part.result.pcm_bytes;
    if (conversion_failed(part.result) && work.problem.empty()) {
        work.problem = part.result.problem;
        work.problem_file = part.result.problem_file;
    }
}

// The thread's output block, made when it takes its first range, serves
// each range it takes.
void decode_next_ranges(RangeWork& work, CoreBudget& cores) {
    PcmBlock block;
    for (size_t index = work.next++; index < work.ranges.size(); index = work.next++) {
        if (block.size == 0) block = PcmBlock(RANGE_WRITE_BYTES);
        decode_range(work, work.ranges[index], block);
    }
    wake_core_waiters(cores);
}

// The calling thread holds a core already; helpers, one for each other
// range at most, join in as other cores come free, until every range is
// taken.
void decode_ranges(RangeWork& work, CoreBudget& cores) {
    std::vector<std::thread> helpers;
    const size_t helper_count = std::min(size_t(cores.stream_cores), work.ranges.size()) - 1;
    for (size_t helper = 0; helper < helper_count; ++helper) {
        helpers.emplace_back([&work, &cores] {
            if (!take_core(cores, [&work] { return work.next.load() < work.ranges.size(); })) return;
            decode_next_ranges(work, cores);
            give_back_core(cores);
        });
    }
    decode_next_ranges(work, cores);
    for (std::thread& helper : helpers) helper.join();
}

// A range that reaches the end of the input in front of its own end leaves
// a hole in the output: a damaged stream in which the decode from a seek
// point took other frames than the decode from the start, against which the
// walk placed the ranges. The window is then decoded again in one piece, as
// on one core, by a new reader over what the ranges wrote; the ranges have
// reported the stream's problems already.
void decode_in_one_piece(Conversion& conversion, const InputFile& file, const RangeWork& work) {
    conversion.result.pcm_bytes = 0;
    conversion.reported_bytes = 0;
    conversion.clipped = 0;
    conversion.write_at = off_t(conversion.header_bytes);
    InputFile input = another_view(file);
    DiagnosticTarget target = work.diagnostics;
    target.decoder_silenced = true;
    MP3Reader* reader = nullptr;
    const int opened =
        open_reader(&reader, input, conversion.settings, conversion.result.format.channels, true, target, work.walked);
    if (opened < 0) {
        release_held(target, false);
        note_reader_failure(conversion, input, opened);
        return;
    }
    decode_window(conversion, reader, input, target);
    closeMP3(reader);
}

// Decodes the stream range by range; the WAV header goes first, with the
// sizes still unknown, and finish() rewrites it. The output's room is
// reserved in front, and it is cut where its PCM ends: behind a hole's
// repair, and in front of room that no PCM took.
void convert_in_ranges(Conversion& conversion, MP3Reader* reader, const InputFile& input,
                       const DiagnosticTarget& diagnostics, std::vector<SampleWindow> ranges, CoreBudget& cores) {
    if (!flush(conversion)) return;
    const bool reserved =
        reserve_output(conversion.output, off_t(conversion.header_bytes + most_pcm_bytes(conversion).value_or(0)));
    RangeWork work(conversion, reader, input, diagnostics, std::move(ranges));
    decode_ranges(work, cores);
    conversion.result.pcm_bytes = work.pcm_bytes;
    conversion.clipped = work.clipped;
    conversion.result.problem = work.problem;
    conversion.result.problem_file = work.problem_file;
    const bool repaired = work.hole_left && !conversion_failed(conversion.result);
    if (repaired) decode_in_one_piece(conversion, input, work);
    if ((repaired || reserved) && !conversion_failed(conversion.result) &&
        !truncate_output(conversion.output, off_t(conversion.header_bytes + conversion.result.pcm_bytes),
                         conversion.result.problem))
        conversion.result.problem_file = conversion.output.name;
}

// The chunks of the input's tags for the output's header. A reader that can
// reposition its input has read them at its open; standard input, which it
// reads once, may still be a regular file, which holds them at its start.
std::vector<unsigned char> header_tag_chunks(MP3Reader* reader, const InputFile& input) {
    if (input.seekable) {
        const MP3Tags* tags = nullptr;
        tagsMP3(reader, &tags);
        return wav_tag_chunks(input.fd, tags);
    }
    const InputTags tags = read_input_tags(input.fd);
    return wav_tag_chunks(input.fd, tags.get());
}

// Opens the stream's reader, which reads the input's tags and decodes its
// first frame, and has it describe the stream (a regular file is walked
// then): the output's format, its window and its length. Its seek index is
// kept for --start and ranges.
bool open_stream(Conversion& conversion, MP3Reader** reader, InputFile& input, DiagnosticTarget& target,
                 const CoreBudget& cores) {
    const bool seeks = conversion.settings.start || may_split(conversion, cores);
    const int opened = open_reader(reader, input, conversion.settings, 0, seeks, target, nullptr);
    if (opened == 0 && conversion.header_pending && conversion.settings.tags)
        conversion.tag_chunks = header_tag_chunks(*reader, input);
    int described = opened == 0 ? infoMP3(*reader, &conversion.info) : opened;
    if (described < 0) {
        release_held(target, true);
        if (described == MP3_E_NOT_MPEG && !input.shrank) {
            note_no_frames(conversion);
        } else {
            note_reader_failure(conversion, input, described);
        }
        return false;
    }
    const MP3Info& info = conversion.info;
    conversion.result.kind = {info.version, info.layer};
    conversion.walked = input.seekable;
    conversion.result.format = output_format(conversion, info.channels, info.sample_rate);
    conversion.window = sample_window(conversion.settings.start, conversion.settings.length, info.sample_rate);
    target.declared_rate = conversion.settings.raw ? 0 : info.sample_rate;
    target.output_channels = info.channels;
    if (input.seekable) {
        // The stream is what the walk read: the later readers of the file
        // (the ranges) take that for its size, as the saved index does,
        // also when the file grew between its opening and the walk.
        input.walked_bytes = info.stream_bytes;
        input.size = info.stream_bytes;
        if (conversion.settings.after_walk) conversion.settings.after_walk(input.fd);
    }
    return true;
}
ConversionResult convert_with(int input_fd, const std::string& input_name, OutputFile& output,
                              const ConversionSettings& settings, Reporter& reporter, CoreBudget& cores) {
    Conversion conversion{output, settings, reporter, input_name};
    conversion.result.format.samples = settings.samples;
    conversion.header_pending = !settings.raw;
    InputFile input = input_of(input_fd);
    DiagnosticTarget diagnostics{reporter, input_name};
    diagnostics.quiet = settings.quiet;
    diagnostics.read_once = !input.seekable;
    MP3Reader* reader = nullptr;
    if (!open_stream(conversion, &reader, input, diagnostics, cores)) {
        closeMP3(reader);
        if (!conversion_failed(conversion.result)) finish(conversion);
        return conversion.result;
    }
    std::vector<SampleWindow> ranges = output_ranges(conversion, cores);
    if (ranges.empty()) {
        decode_window(conversion, reader, input, diagnostics);
    } else {
        release_held(diagnostics, false);
        convert_in_ranges(conversion, reader, input, diagnostics, std::move(ranges), cores);
    }
    closeMP3(reader);
    if (!conversion_failed(conversion.result)) check_start_within_stream(conversion);
    if (!conversion_failed(conversion.result)) warn_of_clipping(conversion);
    if (!conversion_failed(conversion.result)) finish(conversion);
    return conversion.result;
}

// --normalize: the stream is measured in full (gapless, rate and channels as
// the conversion has them; --start and --length aside, so that a slice
// takes the gain of the whole), then converted with the rule's gain. A
// stream without frames is converted as it is, which reports it.
ConversionResult convert_normalized(int input_fd, const std::string& input_name, OutputFile& output,
                                    const ConversionSettings& settings, Reporter& reporter, CoreBudget& cores) {
    MP3Loudness measured{};
    const int result = measure_loudness(input_fd, settings, measured);
    ConversionSettings normalized = settings;
    if (result == 0) {
        const NormalizingGain gain = normalizing_gain(*settings.normalize_lufs, measured);
        const std::string note = normalizing_note(input_name, *settings.normalize_lufs, measured, gain);
        if (!note.empty() && !settings.quiet) report_line(reporter, stderr, note);
        normalized.gain_db = gain.gain_db;
    } else if (result != MP3_E_NOT_MPEG) {
        ConversionResult failed;
        failed.problem_file = input_name;
        failed.problem = result == MP3_E_NOT_SEEKABLE
                             ? "--normalize reads the input twice, which only a regular file allows"
                             : std::string("measuring the loudness failed: ") + errorTextMP3(result);
        return failed;
    }
    return convert_with(input_fd, input_name, output, normalized, reporter, cores);
}

}  // namespace

int measure_loudness(int input_fd, const ConversionSettings& settings, MP3Loudness& loudness) {
    InputFile input = input_of(input_fd);
    if (!input.seekable) return MP3_E_NOT_SEEKABLE;
    // Float samples: the measure sees what lies beyond full scale, which
    // a normalising gain below 0 dB brings back.
    MP3ReaderOptions options = decoding_options(settings, 0, false);
    options.sample_format = MP3_SAMPLES_FLOAT;
    options.dither = MP3_DITHER_OFF;
    MP3Reader* reader = nullptr;
    int result = open_input_reader(&reader, input, options);
    if (result == 0) result = loudnessMP3(reader, &loudness);
    closeMP3(reader);
    return result;
}

bool conversion_failed(const ConversionResult& result) { return !result.problem.empty(); }

long read_block(int input_fd, unsigned char* block, size_t size) {
    for (;;) {
        const long long length = read_file(input_fd, block, size);
        if (length >= 0 || errno != EINTR) return long(length);
    }
}

std::string diagnostic_line(const std::string& input_name, const MP3Diagnostic& diagnostic) {
    std::string text = diagnostic.text;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (diagnostic.frame <= 0) return input_name + ": " + text;
    return input_name + ": frame " + std::to_string(diagnostic.frame) + " (byte " +
           std::to_string(diagnostic.byte_offset) + "): " + text;
}

double playing_seconds(uint64_t pcm_bytes, const WavFormat& format) {
    return double(pcm_bytes / wav_block_align(format)) / format.sample_rate;
}

StreamKind first_frame_kind(int input_fd) {
    InputFile input = input_of(input_fd);
    MP3Reader* reader = nullptr;
    MP3Info info{};
    const bool found = open_first_frame_reader(&reader, input) == 0 && infoMP3(reader, &info) == 0;
    closeMP3(reader);
    return found ? StreamKind{info.version, info.layer} : StreamKind{};
}

ConversionResult convert_stream(int input_fd, const std::string& input_name, OutputFile& output,
                                const ConversionSettings& settings, Reporter& reporter, CoreBudget& cores) {
    if (settings.normalize_lufs) return convert_normalized(input_fd, input_name, output, settings, reporter, cores);
    return convert_with(input_fd, input_name, output, settings, reporter, cores);
}
