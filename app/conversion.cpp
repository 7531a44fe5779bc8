#include "app/conversion.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/platform.hpp"
#include "app/rate_change.hpp"
#include "app/time_range.hpp"
#include "app/wav_tags.hpp"
#include "decoder/mp3decoder.h"

namespace {

// Room for three MPEG-1 stereo frames in every sample format: one write per
// three frames rather than one per frame.
size_t output_buffer_bytes(SampleFormat format) { return size_t(8 * 1024 * bytes_per_sample(format)); }

// The input as its readers see it. A regular file is read at each reader's
// own offset (positioned reads), so that the readers of a stream's ranges share one
// descriptor; anything else (standard input, a pipe) is read once, in
// sequence, and cannot seek.
struct InputFile {
    int fd = -1;
    bool seekable = false;
    long long size = -1;
    long long offset = 0;
    // The bytes the header walk read: the frames, and with them the
    // output's ranges and sizes, were placed on them. A file that ends in
    // front of them has lost what the output was to hold there, and a
    // conversion that went on would leave holes or a shorter stream than it
    // declared. -1 before the walk, and for an input read once.
    long long walked_bytes = -1;
    bool shrank = false;
    int error = 0;                 // errno of the read that failed
};

// Another reader's view of the same file, from its start.
InputFile another_view(const InputFile& input) {
    InputFile view = input;
    view.offset = 0;
    view.shrank = false;
    view.error = 0;
    return view;
}

InputFile input_of(int input_fd) {
    InputFile input;
    input.fd = input_fd;
    FileStatus status;
    input.seekable =
        input_fd != STANDARD_INPUT_FD && descriptor_status(input_fd, status) && status.type == FileType::regular;
    if (input.seekable) input.size = (long long)status.size;
    return input;
}

long long read_input(void* user, void* buffer, long long size) {
    InputFile& input = *static_cast<InputFile*>(user);
    for (;;) {
        const long long length = input.seekable ? read_file_at(input.fd, buffer, size_t(size), input.offset)
                                                : read_file(input.fd, buffer, size_t(size));
        if (length > 0) input.offset += length;
        if (length == 0 && input.offset < input.walked_bytes) {
            input.shrank = true;
            return -1;
        }
        if (length >= 0) return length;
        if (errno != EINTR) {
            input.error = errno;
            return -1;
        }
    }
}

int seek_input(void* user, long long offset) {
    static_cast<InputFile*>(user)->offset = offset;
    return 0;
}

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
    std::vector<unsigned char> buffer = std::vector<unsigned char>(output_buffer_bytes(settings.samples));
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
    uint64_t reported_bytes = 0;   // PCM already counted in the progress
    // A part of a stream decoded beside others writes its PCM at this
    // offset rather than in sequence; -1: in sequence.
    off_t write_at = -1;
};

WavFormat output_format(const Conversion& conversion, int channels, int sample_rate) {
    return {channels, sample_rate, conversion.settings.samples};
}

// The reader's options for the conversion's settings; `channels` 0: the
// stream's.
MP3ReaderOptions reader_options(const ConversionSettings& settings, int channels, DiagnosticTarget& target) {
    MP3ReaderOptions options{};
    options.sample_format = int(settings.samples);
    options.channels = channels != 0 ? channels : settings.channels;
    options.sample_rate = settings.sample_rate;
    options.resample_quality = settings.resample_quality;
    options.gapless = settings.gapless ? MP3_GAPLESS_ON : MP3_GAPLESS_OFF;
    options.ignore_crc = settings.ignore_crc ? 1 : 0;
    options.dither = int(settings.dither);
    options.dither_seed = DITHER_SEED;
    options.sink = forward_diagnostic;
    options.sink_data = &target;
    return options;
}

// Opens a reader of `input` with its diagnostics held back; a saved
// `index` stands in for the walk. 0 or an MP3_E_ code.
int open_reader(MP3Reader** reader, InputFile& input, const ConversionSettings& settings, int channels,
                DiagnosticTarget& target, const std::vector<unsigned char>* index) {
    target.holding = true;
    const MP3ReaderOptions options = reader_options(settings, channels, target);
    int result = openCallbacksMP3(reader, read_input, input.seekable ? seek_input : nullptr, &input, input.size,
                                  &options);
    if (result == 0 && index != nullptr) result = loadIndexMP3(*reader, index->data(), index->size());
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
            ? write_output(conversion.output, conversion.buffer.data(), conversion.used, conversion.result.problem)
            : write_output_at(conversion.output, conversion.write_at, conversion.buffer.data(), conversion.used,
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
        if (keep && conversion.buffer.size() - conversion.used < frame_size && !flush(conversion)) return false;
        unsigned char* at = conversion.buffer.data() + (keep ? conversion.used : 0);
        const long long room = (long long)((conversion.buffer.size() - (keep ? conversion.used : 0)) / frame_size);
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
// of its own over the same file that takes the walk's index, seeks to its
// range's first sample and writes its PCM where the range lies in the
// output. Every range is the exact slice of the whole decode, so the output
// is the one a single thread writes. Each thread holds a reader (about 60
// KiB with its input block), the index and an output buffer (16 KiB).

struct RangeWork {
    RangeWork(Conversion& whole_stream, const InputFile& file, const DiagnosticTarget& target,
              std::vector<SampleWindow> parts)
        : whole(whole_stream), input(file), diagnostics(target), ranges(std::move(parts)) {}
    Conversion& whole;
    const InputFile& input;
    const DiagnosticTarget& diagnostics;
    std::vector<SampleWindow> ranges;
    std::vector<unsigned char> index;   // the walk's, saved once for every range's reader
    std::atomic<size_t> next{0};
    std::mutex lock;                  // guards the totals below
    uint64_t pcm_bytes = 0;
    std::string problem;              // the first range's failure
    std::string problem_file;
    bool hole_left = false;           // a range but the last ended in front of its end
};

int frame_samples(const MP3Info& info) {
    if (info.layer == 1) return 384;
    return info.layer == 3 && info.version != 1 ? 576 : 1152;
}

// The ranges of the window to output, when it is worth cutting: a walked
// stream written to a seekable output, more than one core, more than one
// range. Dither is one noise sequence over the whole stream, which a seek
// would restart: a dithered stream is decoded in one piece. So is a
// resampled one, whose seeks decode from the stream's start.
std::vector<SampleWindow> output_ranges(const Conversion& conversion, const CoreBudget& cores) {
    if (cores.cores < 2 || !conversion.walked || conversion.info.samples == 0 || !conversion.output.seekable ||
        conversion.settings.dither != Dither::off || conversion.info.resampled)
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
void decode_range(RangeWork& work, const SampleWindow& range) {
    const Conversion& whole = work.whole;
    Conversion part{whole.output, whole.settings, whole.reporter, whole.input_name};
    part.result.format = whole.result.format;
    part.window = range;
    part.position = range.first;
    const long long frame_bytes = wav_block_align(whole.result.format);
    part.write_at = off_t(whole.header_bytes) + off_t((range.first - whole.window.first) * frame_bytes);
    InputFile input = another_view(work.input);
    DiagnosticTarget target = work.diagnostics;
    MP3Reader* reader = nullptr;
    int opened = open_reader(&reader, input, whole.settings, whole.result.format.channels, target, &work.index);
    if (opened == 0) opened = seekSampleMP3(reader, range.first);
    release_held(target, false);
    if (opened < 0) {
        note_reader_failure(part, input, opened);
    } else if (pass_samples(part, reader, input, range.end - range.first, true)) {
        flush(part);
    }
    closeMP3(reader);
    std::lock_guard<std::mutex> held(work.lock);
    work.hole_left = work.hole_left || (part.position < range.end && range.end < work.ranges.back().end);
    work.pcm_bytes += part.result.pcm_bytes;
    if (conversion_failed(part.result) && work.problem.empty()) {
        work.problem = part.result.problem;
        work.problem_file = part.result.problem_file;
    }
}

void decode_next_ranges(RangeWork& work, CoreBudget& cores) {
    for (size_t index = work.next++; index < work.ranges.size(); index = work.next++) decode_range(work, work.ranges[index]);
    wake_core_waiters(cores);
}

// The calling thread holds a core already; helpers join in as other cores
// come free, until every range is taken.
void decode_ranges(RangeWork& work, CoreBudget& cores) {
    std::vector<std::thread> helpers;
    for (int helper = 1; helper < cores.cores; ++helper) {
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
// on one core, by a new reader over what the ranges wrote, and the output
// cut to its length; the ranges have reported the stream's problems already.
void decode_in_one_piece(Conversion& conversion, const InputFile& file, const RangeWork& work) {
    conversion.result.pcm_bytes = 0;
    conversion.reported_bytes = 0;
    conversion.write_at = off_t(conversion.header_bytes);
    InputFile input = another_view(file);
    DiagnosticTarget target = work.diagnostics;
    target.decoder_silenced = true;
    MP3Reader* reader = nullptr;
    const int opened =
        open_reader(&reader, input, conversion.settings, conversion.result.format.channels, target, &work.index);
    if (opened < 0) {
        release_held(target, false);
        note_reader_failure(conversion, input, opened);
        return;
    }
    decode_window(conversion, reader, input, target);
    closeMP3(reader);
    if (!conversion_failed(conversion.result) &&
        !truncate_output(conversion.output, off_t(conversion.header_bytes + conversion.result.pcm_bytes),
                         conversion.result.problem))
        conversion.result.problem_file = conversion.output.name;
}

// Decodes the stream range by range; the WAV header goes first, with the
// sizes still unknown, and finish() rewrites it.
void convert_in_ranges(Conversion& conversion, MP3Reader* reader, const InputFile& input,
                       const DiagnosticTarget& diagnostics, std::vector<SampleWindow> ranges, CoreBudget& cores) {
    if (!flush(conversion)) return;
    RangeWork work(conversion, input, diagnostics, std::move(ranges));
    size_t size = 0;
    int saved = saveIndexMP3(reader, nullptr, &size);
    work.index.resize(size);
    if (saved == 0) saved = saveIndexMP3(reader, work.index.data(), &size);
    if (saved < 0) {
        note_reader_failure(conversion, input, saved);
        return;
    }
    decode_ranges(work, cores);
    conversion.result.pcm_bytes = work.pcm_bytes;
    conversion.result.problem = work.problem;
    conversion.result.problem_file = work.problem_file;
    if (work.hole_left && !conversion_failed(conversion.result)) decode_in_one_piece(conversion, input, work);
}

// Opens the stream's reader, which decodes its first frame, and has it
// describe the stream (a regular file is walked then): the output's format,
// its window and its length.
bool open_stream(Conversion& conversion, MP3Reader** reader, InputFile& input, DiagnosticTarget& target) {
    const int opened = open_reader(reader, input, conversion.settings, 0, target, nullptr);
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
}  // namespace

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

ConversionResult convert_stream(int input_fd, const std::string& input_name, OutputFile& output,
                                const ConversionSettings& settings, Reporter& reporter, CoreBudget& cores) {
    Conversion conversion{output, settings, reporter, input_name};
    conversion.result.format.samples = settings.samples;
    conversion.header_pending = !settings.raw;
    InputFile input = input_of(input_fd);
    const InputTags tags = read_input_tags(input_fd);
    if (conversion.header_pending && settings.tags) conversion.tag_chunks = wav_tag_chunks(input_fd, tags.get());
    DiagnosticTarget diagnostics{reporter, input_name};
    diagnostics.quiet = settings.quiet;
    diagnostics.read_once = !input.seekable;
    MP3Reader* reader = nullptr;
    if (!open_stream(conversion, &reader, input, diagnostics)) {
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
    if (!conversion_failed(conversion.result)) finish(conversion);
    return conversion.result;
}
