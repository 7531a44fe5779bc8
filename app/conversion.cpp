#include "app/conversion.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/rate_change.hpp"
#include "app/time_range.hpp"
#include "app/wav_tags.hpp"
#include "decoder/mp3decoder.h"

namespace {

// Room for three MPEG-1 stereo frames in every sample format: one write per
// three frames rather than one per frame.
size_t output_buffer_bytes(SampleFormat format) { return size_t(8 * 1024 * bytes_per_sample(format)); }

struct DiagnosticTarget {
    Reporter& reporter;
    std::string input_name;
};

void forward_diagnostic(void* sink_data, const MP3Diagnostic* diagnostic) {
    auto& target = *static_cast<DiagnosticTarget*>(sink_data);
    report_line(target.reporter, stderr, diagnostic_line(target.input_name, *diagnostic));
}

// Where a decoding context's diagnostics go: to `target`, unless --quiet
// silences them.
void direct_diagnostics(DecoderContext* ctx, const ConversionSettings& settings, DiagnosticTarget& target) {
    if (settings.quiet) {
        redirectMP3(ctx, nullptr, nullptr);
    } else {
        redirectMP3(ctx, forward_diagnostic, &target);
    }
}

struct Conversion {
    OutputFile& output;
    const ConversionSettings& settings;
    Reporter& reporter;
    std::string input_name;
    ConversionResult result = ConversionResult();
    // Not zeroed here: prepareMP3 clears what the decoder uses of it.
    std::unique_ptr<DecoderContext> ctx = std::unique_ptr<DecoderContext>(new DecoderContext);
    // Decoded frames are collected here and written together.
    std::vector<unsigned char> buffer = std::vector<unsigned char>(output_buffer_bytes(settings.samples));
    size_t used = 0;
    // The WAV header goes out in front of the first write, once the first
    // frame has told the format; its layout stays for the final header.
    bool header_pending = false;
    WavLayout layout = WavLayout();
    std::vector<unsigned char> tag_chunks = {};   // the input's tags, for the header (wav_tags.hpp)
    std::optional<MP3Gapless> itunes_gapless = std::nullopt;   // their iTunes figures, for --gapless
    size_t header_bytes = 0;       // 0 for raw output
    bool format_known = false;
    bool walked = false;           // the input was walked: its frames are known before decoding
    int walked_channels = 0;       // the stream's largest channel count, when the input could be walked
    SampleWindow window = SampleWindow();   // the samples to output, once the sampling frequency is known
    bool window_known = false;
    long long position = 0;        // samples per channel decoded so far, counted from the stream's start
    MP3Totals walk_totals = MP3Totals();   // frames 0 when the input was not walked
    off_t walked_bytes = -1;       // the input's bytes the walk read; -1 when it was not walked
    // Where the walk found the frames, for going straight to --start. Left
    // uninitialised: the decoder writes the entries it records, and a short
    // stream touches only the first pages.
    std::unique_ptr<MP3SeekPoint[]> seek_points = nullptr;
    MP3SeekIndex seek_index = MP3SeekIndex();
    bool layout_noted = false;     // the note on converted frames is printed once
    RateTrack rates = RateTrack(); // the frames' sampling frequencies, for the warning when it changes
    uint64_t reported_bytes = 0;   // PCM already counted in the progress
    // A part of a stream decoded beside others reads its input and writes
    // its PCM at these offsets rather than in sequence; -1: in sequence.
    off_t read_at = -1;
    off_t write_at = -1;
};

WavFormat output_format(const Conversion& conversion, int channels, int sample_rate) {
    return {channels, sample_rate, conversion.settings.samples};
}

// The most PCM bytes the output will hold, where that is known: the window
// of a walked stream, or a --length. The walk counts the samples the decode
// outputs.
std::optional<uint64_t> most_pcm_bytes(const Conversion& conversion) {
    long long end = conversion.window_known ? conversion.window.end : -1;
    if (conversion.walked) {
        const long long total = conversion.walk_totals.samples;
        end = end < 0 ? total : std::min(end, total);
    }
    if (end < 0) return std::nullopt;
    const long long first = conversion.window_known ? conversion.window.first : 0;
    return uint64_t(std::max(0LL, end - first)) * wav_block_align(conversion.result.format);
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

void prepare_decoder(Conversion& conversion) {
    const ConversionSettings& settings = conversion.settings;
    prepareMP3(conversion.ctx.get());
    formatMP3(conversion.ctx.get(), int(settings.samples));
    if (settings.dither != Dither::off) ditherMP3(conversion.ctx.get(), int(settings.dither), DITHER_SEED);
    if (settings.ignore_crc) ignoreCrcMP3(conversion.ctx.get());
    if (settings.gapless) trimMP3(conversion.ctx.get());
    if (settings.gapless && conversion.itunes_gapless) trimByMP3(conversion.ctx.get(), &*conversion.itunes_gapless);
}

// Entries of the seek index recorded for --start and for decoding parts of
// a stream side by side, 32 bytes each: the
// spacing doubles as the stream grows, and 4096 keep an entry every 64
// frames or closer for an hour of MPEG-1 audio.
constexpr int SEEK_POINTS = 4096;

// The shortest frame of any layer and version, 24 bytes (MPEG-2 Layer III at
// 8 kbit/s and 24 kHz): a short file's index needs no more entries than
// frames fit in it, and so comes from the heap rather than a mapping of its
// own.
constexpr off_t SHORTEST_FRAME_BYTES = 24;

// Walks the frame headers of a stream in a named regular file before
// decoding it: its largest channel count, so that a stream switching
// between one and two channels gets one layout, its length and sampling
// frequency, which place --start and --length, and an index of where its
// frames lie. Returns the channel count; 0 when the input
// cannot be read twice, -1 when it cannot be rewound after the walk. A read
// error is left to the decoding to report.
int walk_stream(Conversion& conversion, int input_fd) {
    struct stat status;
    if (input_fd == STDIN_FILENO || fstat(input_fd, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    DecoderContext* ctx = conversion.ctx.get();
    redirectMP3(ctx, nullptr, nullptr);   // the decode reports the stream's problems
    const int capacity = int(std::min<off_t>(SEEK_POINTS, status.st_size / SHORTEST_FRAME_BYTES + 1));
    conversion.seek_points.reset(new MP3SeekPoint[size_t(capacity)]);
    conversion.seek_index.points = conversion.seek_points.get();
    conversion.seek_index.capacity = capacity;
    indexMP3(ctx, &conversion.seek_index);
    unsigned char block[INPUT_BLOCK_BYTES];
    conversion.walked_bytes = 0;
    for (long length; (length = read_block(input_fd, block, sizeof block)) > 0;) {
        conversion.walked_bytes += off_t(length);
        if (walkMP3(ctx, block, int(length)) == MP3_DECODE_FAILED) break;
    }
    finishMP3(ctx);
    walkMP3(ctx, nullptr, 0);
    MP3Totals totals{};
    measureMP3(ctx, &totals);
    releaseMP3(ctx);
    prepare_decoder(conversion);
    conversion.walked = true;
    conversion.walk_totals = totals;
    if (totals.frames > 0) {
        conversion.window = sample_window(conversion.settings.start, conversion.settings.length, totals.sample_rate);
        conversion.window_known = true;
    }
    if (conversion.settings.after_walk) conversion.settings.after_walk(input_fd);
    return lseek(input_fd, 0, SEEK_SET) == 0 ? totals.max_channels : -1;
}

// With --start on a walked file the decoder goes straight to the start's
// sample: it takes the frames in front of it from the nearest entry of the
// index without output, and the input is read on from where that entry's
// frame lies. The WAV then declares the stream's format as the walk found
// it, which also holds when the start lies beyond the end and nothing is
// decoded. Where the decoder cannot seek, the samples in front of the start
// are decoded and dropped. False when the input cannot be repositioned.
// A walk that took no audio frame (an Info frame alone, which in gapless
// mode counts no channels, or one followed by a frame cut short) has no
// format to declare: such a stream is decoded from its start, which finds
// the format in its first frame.
bool seek_to_start(Conversion& conversion, int input_fd) {
    if (conversion.walk_totals.max_channels == 0 || conversion.seek_index.count == 0 || !conversion.window_known ||
        conversion.window.first <= 0)
        return true;
    long long byte_offset = 0;
    if (!seekMP3(conversion.ctx.get(), &conversion.seek_index, conversion.window.first, &byte_offset)) return true;
    conversion.position = conversion.window.first;
    conversion.result.format = output_format(conversion, conversion.walk_totals.max_channels,
                                             conversion.walk_totals.sample_rate);
    conversion.format_known = true;
    return lseek(input_fd, off_t(byte_offset), SEEK_SET) == off_t(byte_offset);
}

// The WAV's format: the first decoded frame's sampling frequency, and the
// stream's largest channel count where it was walked, else the first frame's.
void note_format(Conversion& conversion, const MP3Format& frame) {
    if (conversion.format_known) return;
    const int channels = conversion.walked_channels > 0 ? conversion.walked_channels : frame.channels;
    conversion.result.format = output_format(conversion, channels, frame.sample_rate);
    conversion.format_known = true;
    if (!conversion.window_known) {
        conversion.window = sample_window(conversion.settings.start, conversion.settings.length, frame.sample_rate);
        conversion.window_known = true;
    }
}

uint64_t little_endian(const unsigned char* bytes, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) value |= uint64_t(bytes[i]) << (8 * i);
    return value;
}

void store_little_endian(unsigned char* bytes, int width, uint64_t value) {
    for (int i = 0; i < width; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The mean of two samples of `format` at `left` and `right`, into `mean`:
// integers rounded down, as an arithmetic shift does.
void store_mean(unsigned char* mean, const unsigned char* left, const unsigned char* right, SampleFormat format) {
    const int width = bytes_per_sample(format);
    if (format == SampleFormat::float32) {
        float a, b;
        const uint32_t a_bits = uint32_t(little_endian(left, 4));
        const uint32_t b_bits = uint32_t(little_endian(right, 4));
        std::memcpy(&a, &a_bits, 4);
        std::memcpy(&b, &b_bits, 4);
        const float value = (a + b) * 0.5f;
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        store_little_endian(mean, 4, bits);
        return;
    }
    const uint64_t sign = uint64_t(1) << (8 * width - 1);
    auto value_at = [&](const unsigned char* at) { return int64_t(little_endian(at, width) ^ sign) - int64_t(sign); };
    store_little_endian(mean, width, uint64_t((value_at(left) + value_at(right)) >> 1));
}

// Brings a frame's `bytes` of PCM at `pcm` into the output's channel count:
// a single channel goes to both, two channels are averaged. Returns the
// frame's bytes in the output's layout.
int convert_layout(unsigned char* pcm, int bytes, int frame_channels, int output_channels, SampleFormat format) {
    if (frame_channels == output_channels) return bytes;
    const int width = bytes_per_sample(format);
    const int frames = bytes / (width * frame_channels);
    if (frame_channels == 1) {
        // From the last sample back, so that every sample is read before
        // the doubled ones behind it are written over it.
        for (int i = frames - 1; i >= 0; --i) {
            std::memmove(pcm + (2 * i + 1) * width, pcm + i * width, size_t(width));
            std::memmove(pcm + 2 * i * width, pcm + i * width, size_t(width));
        }
        return 2 * frames * width;
    }
    for (int i = 0; i < frames; ++i) store_mean(pcm + i * width, pcm + 2 * i * width, pcm + (2 * i + 1) * width, format);
    return frames * width;
}

// A frame whose channel count differs from the output's is converted; from
// standard input, where the stream could not be walked, that is worth a note.
int fit_layout(Conversion& conversion, const MP3Format& frame, int produced) {
    const int output_channels = conversion.result.format.channels;
    if (frame.channels != output_channels && conversion.walked_channels == 0 && !conversion.layout_noted &&
        !conversion.settings.quiet) {
        report_line(conversion.reporter, stderr,
                    "mp3towav: note: " + conversion.input_name + ": the stream changes to " +
                        std::to_string(frame.channels) + " channel(s); such frames are converted to " +
                        std::to_string(output_channels));
        conversion.layout_noted = true;
    }
    return convert_layout(conversion.buffer.data() + conversion.used, produced, frame.channels, output_channels,
                          conversion.settings.samples);
}

// A frame at another sampling frequency than the one before it is written
// all the same, so nothing is lost, but the WAV plays it at the declared rate.
void note_rate(Conversion& conversion, const MP3Format& frame, int produced) {
    const int frame_bytes = frame.channels * bytes_per_sample(conversion.settings.samples);
    const auto change = follow_frame_rate(conversion.rates, frame.sample_rate, produced / frame_bytes);
    if (!change) return;
    const int declared_rate = conversion.settings.raw ? 0 : conversion.result.format.sample_rate;
    report_line(conversion.reporter, stderr, rate_change_warning(conversion.input_name, *change, declared_rate));
}

// Keeps of a frame's `produced` bytes, in the output's layout, the samples
// inside the window: those in front of --start are dropped where the decoder
// did not seek (standard input), those behind --length always.
int keep_window(Conversion& conversion, int produced) {
    const int frame_bytes = int(wav_block_align(conversion.result.format));
    const long long count = produced / frame_bytes;
    const KeptSamples kept = kept_samples(conversion.window, conversion.position, count);
    conversion.position += count;
    unsigned char* pcm = conversion.buffer.data() + conversion.used;
    if (kept.skip > 0 && kept.count > 0)
        std::memmove(pcm, pcm + kept.skip * frame_bytes, size_t(kept.count * frame_bytes));
    return int(kept.count * frame_bytes);
}

// The output is complete: the input behind --length is neither read nor decoded.
bool window_filled(const Conversion& conversion) {
    return conversion.window_known && window_ended(conversion.window, conversion.position);
}

// One decodeMP3 call. Returns false when the decoder can do nothing more
// with the queued input or the conversion failed.
bool decode_step(Conversion& conversion, const unsigned char* input, int input_size) {
    if (conversion.buffer.size() - conversion.used < frame_output_space(conversion.settings.samples) &&
        !flush(conversion))
        return false;
    int produced = 0;
    const int result = decodeMP3(conversion.ctx.get(), input, input_size, conversion.buffer.data() + conversion.used,
                                 int(conversion.buffer.size() - conversion.used), &produced);
    if (result != MP3_DECODE_OK && result != MP3_DECODE_NEED_MORE) {
        conversion.result.decoder_refused = true;
        conversion.result.problem = "the decoder refused to go on (decodeMP3() failed)";
        conversion.result.problem_file = conversion.input_name;
        return false;
    }
    MP3Format frame;
    if (result == MP3_DECODE_OK && describeMP3(conversion.ctx.get(), &frame)) {
        note_format(conversion, frame);
        note_rate(conversion, frame, produced);
        produced = keep_window(conversion, fit_layout(conversion, frame, produced));
    }
    conversion.used += size_t(produced);
    conversion.result.pcm_bytes += uint64_t(produced);
    return result == MP3_DECODE_OK || produced > 0;
}

// Decodes what the queued input holds.
void drain(Conversion& conversion) {
    while (!conversion_failed(conversion.result) && !window_filled(conversion) && decode_step(conversion, nullptr, 0)) {
    }
}

long read_input(Conversion& conversion, int input_fd, unsigned char* block, size_t size) {
    if (conversion.read_at < 0) return read_block(input_fd, block, size);
    for (;;) {
        const ssize_t length = pread(input_fd, block, size, conversion.read_at);
        if (length >= 0) conversion.read_at += length;
        if (length >= 0 || errno != EINTR) return long(length);
    }
}

// The walk placed the frames, and with them the output's ranges and sizes,
// on the bytes it read: a file that ends in front of them now has lost what
// the output was to hold there, and a conversion that went on would leave
// holes or a shorter stream than it declared.
bool input_shrank(const Conversion& conversion, int input_fd) {
    if (conversion.walked_bytes < 0) return false;
    const off_t end = conversion.read_at >= 0 ? conversion.read_at : lseek(input_fd, 0, SEEK_CUR);
    return end < conversion.walked_bytes;
}

void decode_input(Conversion& conversion, int input_fd, const std::string& input_name) {
    unsigned char block[INPUT_BLOCK_BYTES];
    for (;;) {
        const long length = read_input(conversion, input_fd, block, sizeof block);
        if (length < 0) {
            conversion.result.problem = std::string("read failed: ") + std::strerror(errno);
            conversion.result.problem_file = input_name;
            return;
        }
        if (length == 0 && input_shrank(conversion, input_fd)) {
            conversion.result.problem = "read failed: the file shrank to fewer than the " +
                                        std::to_string(conversion.walked_bytes) +
                                        " bytes it had when the conversion began";
            conversion.result.problem_file = input_name;
            return;
        }
        if (length == 0) break;
        // The call that queues the block may end on a phase boundary (the
        // stream's first header) with nothing produced, so draining always
        // follows it.
        decode_step(conversion, block, int(length));
        drain(conversion);
        if (conversion_failed(conversion.result) || window_filled(conversion)) return;
    }
    // The last frame of the stream is taken once the decoder knows that the
    // input ends behind it.
    finishMP3(conversion.ctx.get());
    drain(conversion);
}

// A stream in which the decoder found no frame at all (a picture, a text, an
// empty file) fails, unless its header-only output is wanted: then it is
// only reported.
void check_frames_found(Conversion& conversion) {
    MP3Totals totals{};
    measureMP3(conversion.ctx.get(), &totals);
    if (totals.frames > 0 || conversion.walk_totals.frames > 0) return;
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
    if (!conversion.settings.start || !conversion.window_known) return;
    const long long stream_samples =
        conversion.walk_totals.frames > 0 ? conversion.walk_totals.samples : conversion.position;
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
// range_seconds (30 s) that threads decode side by side, each seeking to its
// range's first sample, decoding the frames in front of it without output
// as any seek does, and writing its PCM where the range lies in the
// output. Every range is the exact slice of the whole decode, so the output
// is the one a single thread writes. Each thread holds a decoder context
// (about 30 KiB), its input block and output buffer (16 KiB each) and the
// queued input (at most about 30 KiB).

struct RangeWork {
    RangeWork(Conversion& whole_stream, int fd, DiagnosticTarget& target, std::vector<SampleWindow> parts)
        : whole(whole_stream), input_fd(fd), diagnostics(target), ranges(std::move(parts)) {}
    Conversion& whole;
    int input_fd;
    DiagnosticTarget& diagnostics;
    std::vector<SampleWindow> ranges;
    std::atomic<size_t> next{0};
    std::mutex lock;                  // guards the totals below
    uint64_t pcm_bytes = 0;
    std::string problem;              // the first range's failure
    std::string problem_file;
    bool hole_left = false;           // a range but the last ended in front of its end
};

// The ranges of the window to output, when it is worth cutting: a walked
// stream written to a seekable output, more than one core, more than one
// range. Dither is one noise sequence over the whole stream, which a seek
// would restart: a dithered stream is decoded in one piece.
std::vector<SampleWindow> output_ranges(const Conversion& conversion, const CoreBudget& cores) {
    if (cores.cores < 2 || conversion.walk_totals.frames == 0 || !conversion.output.seekable ||
        conversion.settings.dither != Dither::off)
        return {};
    const long long end = conversion.window.end < 0 ? conversion.walk_totals.samples
                                                    : std::min(conversion.window.end, conversion.walk_totals.samples);
    // Ranges of whole frames, so that no frame but at a window's edges is
    // decoded by two threads (its diagnostics would be printed twice).
    const long long frame = std::max(1, conversion.seek_index.first_frame_samples);
    const long long range =
        (long long)conversion.settings.range_seconds * conversion.walk_totals.sample_rate / frame * frame;
    if (end - conversion.window.first <= range) return {};
    std::vector<SampleWindow> ranges;
    for (long long first = conversion.window.first; first < end;) {
        const long long next = std::min((first / range + 1) * range, end);
        ranges.push_back({first, next});
        first = next;
    }
    return ranges;
}

void decode_range(RangeWork& work, const SampleWindow& range) {
    const Conversion& whole = work.whole;
    Conversion part{whole.output, whole.settings, whole.reporter, whole.input_name};
    part.result.format = whole.result.format;
    part.format_known = true;
    part.walked_channels = whole.walked_channels;
    part.walked_bytes = whole.walked_bytes;
    part.itunes_gapless = whole.itunes_gapless;
    part.window = range;
    part.window_known = true;
    part.position = range.first;
    const long long frame_bytes = wav_block_align(whole.result.format);
    part.write_at = off_t(whole.header_bytes) + off_t((range.first - whole.window.first) * frame_bytes);
    prepare_decoder(part);
    direct_diagnostics(part.ctx.get(), whole.settings, work.diagnostics);
    long long byte_offset = 0;
    seekMP3(part.ctx.get(), &whole.seek_index, range.first, &byte_offset);
    part.read_at = off_t(byte_offset);
    decode_input(part, work.input_fd, whole.input_name);
    if (!conversion_failed(part.result)) flush(part);
    releaseMP3(part.ctx.get());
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
// on one core, over what the ranges wrote, and the output cut to its length;
// the ranges have reported the stream's problems already.
void decode_in_one_piece(Conversion& conversion, int input_fd) {
    releaseMP3(conversion.ctx.get());
    prepare_decoder(conversion);
    redirectMP3(conversion.ctx.get(), nullptr, nullptr);
    conversion.position = 0;
    conversion.result.pcm_bytes = 0;
    conversion.reported_bytes = 0;
    conversion.write_at = off_t(conversion.header_bytes);
    if (lseek(input_fd, 0, SEEK_SET) != 0 || !seek_to_start(conversion, input_fd)) {
        conversion.result.problem = std::string("seek failed: ") + std::strerror(errno);
        conversion.result.problem_file = conversion.input_name;
        return;
    }
    decode_input(conversion, input_fd, conversion.input_name);
    if (!conversion_failed(conversion.result) &&
        !truncate_output(conversion.output, off_t(conversion.header_bytes + conversion.result.pcm_bytes),
                         conversion.result.problem))
        conversion.result.problem_file = conversion.output.name;
}

// Decodes the stream range by range; the WAV header goes first, with the
// sizes still unknown, and finish() rewrites it.
void convert_in_ranges(Conversion& conversion, int input_fd, DiagnosticTarget& diagnostics,
                       std::vector<SampleWindow> ranges, CoreBudget& cores) {
    conversion.result.format = output_format(conversion, conversion.walk_totals.max_channels,
                                             conversion.walk_totals.sample_rate);
    conversion.format_known = true;
    if (!flush(conversion)) return;
    RangeWork work(conversion, input_fd, diagnostics, std::move(ranges));
    decode_ranges(work, cores);
    conversion.result.pcm_bytes = work.pcm_bytes;
    conversion.result.problem = work.problem;
    conversion.result.problem_file = work.problem_file;
    if (work.hole_left && !conversion_failed(conversion.result)) decode_in_one_piece(conversion, input_fd);
}
}  // namespace

bool conversion_failed(const ConversionResult& result) { return !result.problem.empty(); }

long read_block(int input_fd, unsigned char* block, size_t size) {
    for (;;) {
        const ssize_t length = read(input_fd, block, size);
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
    const InputTags tags = read_input_tags(input_fd);
    if (conversion.header_pending && settings.tags) conversion.tag_chunks = wav_tag_chunks(input_fd, tags.get());
    conversion.itunes_gapless = itunes_gapless_of(tags.get());
    DiagnosticTarget diagnostics{reporter, input_name};
    prepare_decoder(conversion);
    conversion.walked_channels = walk_stream(conversion, input_fd);
    direct_diagnostics(conversion.ctx.get(), settings, diagnostics);
    if (conversion.walked_channels < 0 || !seek_to_start(conversion, input_fd)) {
        conversion.result.problem = std::string("seek failed: ") + std::strerror(errno);
        conversion.result.problem_file = input_name;
        releaseMP3(conversion.ctx.get());
        return conversion.result;
    }
    std::vector<SampleWindow> ranges = output_ranges(conversion, cores);
    if (ranges.empty()) {
        decode_input(conversion, input_fd, input_name);
    } else {
        convert_in_ranges(conversion, input_fd, diagnostics, std::move(ranges), cores);
    }
    if (!conversion_failed(conversion.result)) check_frames_found(conversion);
    if (!conversion_failed(conversion.result)) check_start_within_stream(conversion);
    if (!conversion_failed(conversion.result)) finish(conversion);
    releaseMP3(conversion.ctx.get());
    return conversion.result;
}
