// decode_benchmark: decodes one MP3 file held in memory many times, with this
// project's decoder and, for comparison, with libmad (Debian's libmad0-dev,
// through its mad_stream/mad_frame/mad_synth API), and reports the time per
// run, the realtime factor, the speed ratio and the peak memory of a decoder
// path. `--only walk` times this project's header walk (walkMP3) instead,
// which counts the frames without decoding them, and `--only reader` the
// reader (openMemoryMP3, readMP3 to the end), which stands on the same
// decoder.
//
//   decode_benchmark [--only ours|libmad|walk|reader] [--runs N] [--target NAME] [--format F] [FILE]
//   decode_benchmark --formats [--runs N] [--target NAME] [FILE]
//   decode_benchmark --frameless [--runs N] [FILE]
//
// --format F (s16, s24, s32, float) makes our decoder output that sample
// format (16-bit by default); --formats times our decoder in every format,
// the runs alternating, and gives each against 16-bit output.
//
// --frameless measures our decoder's throughput in MB/s on 100 MB of input
// that holds no frame (zero bytes; free-format header words packed closer
// than a frame, each of which the search must reject), and on 100 MB of
// pseudo-random bytes, against its throughput on the valid stream FILE.
//
// Our decoder runs its vector kernels on the best target the machine
// supports (the report names it); --target NAME (AVX3, AVX2, SSE4, SSSE3,
// SCALAR, ...: any supported target, in any case) makes it use that one.
//
// Both decoders produce interleaved 16-bit PCM into a buffer in memory;
// libmad's 28-bit fixed-point samples are rounded and clipped to 16 bits
// without dithering, so the two sides do comparable work. Each run is timed
// alone with steady_clock and the best run counts: on a shared machine the
// fastest run is the one least disturbed by other processes.
#include <mad.h>
#include <strings.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decoder/mp3decoder.h"
#include "decoder/vector/vector_target.hpp"

namespace {

// The converter reads its input in blocks of this size; the benchmark feeds
// our decoder the same way.
constexpr size_t INPUT_BLOCK_BYTES = 64 * 1024;

// Without --runs, each decoder runs about this long in total.
constexpr double TARGET_SECONDS_PER_DECODER = 2.0;
constexpr int MIN_RUNS = 3;


enum class Which { BOTH, OURS, LIBMAD, WALK, READER, FORMATS, FRAMELESS };

struct SampleFormat {
    const char* name;
    int format;       // MP3_SAMPLES_ constant
    int bytes;        // per sample
};

constexpr SampleFormat SAMPLE_FORMATS[] = {
    {"s16", MP3_SAMPLES_S16, 2},
    {"s24", MP3_SAMPLES_S24, 3},
    {"s32", MP3_SAMPLES_S32, 4},
    {"float", MP3_SAMPLES_FLOAT, 4},
};

struct Options {
    Which which = Which::BOTH;
    int runs = 0;  // 0: chosen from a calibration run
    std::string target;  // empty: the best one the machine supports
    SampleFormat format = SAMPLE_FORMATS[0];
    std::string path = MP3_DEFAULT_SAMPLE;
};

struct DecodeResult {
    int64_t samples = 0;  // samples over all channels
    int channels = 0;
    int sample_rate = 0;
};

struct Timing {
    std::vector<double> seconds;  // one entry per run
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: decode_benchmark [--only ours|libmad|walk|reader | --formats | --frameless] [--runs N] [--target NAME]"
                 " [--format s16|s24|s32|float] [FILE]\n");
    std::exit(2);
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--only" && i + 1 < argc) {
            const std::string name = argv[++i];
            if (name == "ours") {
                options.which = Which::OURS;
            } else if (name == "libmad") {
                options.which = Which::LIBMAD;
            } else if (name == "walk") {
                options.which = Which::WALK;
            } else if (name == "reader") {
                options.which = Which::READER;
            } else {
                usage();
            }
        } else if (arg == "--frameless") {
            options.which = Which::FRAMELESS;
        } else if (arg == "--formats") {
            options.which = Which::FORMATS;
        } else if (arg == "--format" && i + 1 < argc) {
            const std::string name = argv[++i];
            const auto known = std::find_if(std::begin(SAMPLE_FORMATS), std::end(SAMPLE_FORMATS),
                                            [&name](const SampleFormat& f) { return name == f.name; });
            if (known == std::end(SAMPLE_FORMATS)) usage();
            options.format = *known;
        } else if (arg == "--runs" && i + 1 < argc) {
            options.runs = std::atoi(argv[++i]);
            if (options.runs < 1) usage();
        } else if (arg == "--target" && i + 1 < argc) {
            options.target = argv[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            options.path = arg;
        } else {
            usage();
        }
    }
    return options;
}

// Makes the decoder run on the named target, if one is named, and returns
// the target it runs on.
int64_t choose_target(const std::string& name) {
    if (!name.empty()) {
        int64_t wanted = 0;
        for (int64_t target : runnable_vector_targets()) {
            if (strcasecmp(vector_target_name(target), name.c_str()) == 0) wanted = target;
        }
        if (wanted == 0) {
            std::fprintf(stderr, "target %s is not supported here; supported:", name.c_str());
            for (int64_t target : runnable_vector_targets()) {
                std::fprintf(stderr, " %s", vector_target_name(target));
            }
            std::fprintf(stderr, "\n");
            std::exit(2);
        }
        force_vector_target(wanted);
    }
    return current_vector_target();
}

std::vector<unsigned char> read_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "%s: cannot open\n", path.c_str());
        std::exit(1);
    }
    std::vector<unsigned char> bytes;
    unsigned char block[INPUT_BLOCK_BYTES];
    size_t length = 0;
    while ((length = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + length);
    std::fclose(file);
    return bytes;
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct OurDecode {
    DecoderContext* ctx;
    std::vector<unsigned char>& pcm;
    bool keep_all;
    int sample_bytes;
    size_t written = 0;
    DecodeResult result;
};

// One decodeMP3 call; false when it neither decoded a frame nor produced
// bytes, so that draining stops.
bool our_decode_step(OurDecode& run, const unsigned char* input, int input_size) {
    const int space = MP3_FRAME_SAMPLES_MAX * run.sample_bytes;
    if (run.pcm.size() < run.written + size_t(space)) {
        run.pcm.resize(std::max(run.pcm.size() * 2, run.written + space));
    }
    int produced = 0;
    const int status = decodeMP3(run.ctx, input, input_size, run.pcm.data() + run.written, space, &produced);
    if (status == MP3_DECODE_FAILED) {
        std::fprintf(stderr, "decodeMP3() failed\n");
        std::exit(1);
    }
    if (status == MP3_DECODE_OK && run.result.sample_rate == 0) {
        MP3Format format;
        describeMP3(run.ctx, &format);
        run.result.channels = format.channels;
        run.result.sample_rate = format.sample_rate;
    }
    run.result.samples += produced / run.sample_bytes;
    if (run.keep_all) run.written += size_t(produced);
    return status == MP3_DECODE_OK || produced > 0;
}

// Decodes the whole stream as the converter drives the decoder: queue a
// block, then call without input until a call neither decodes a frame nor
// produces bytes. With `keep_all` the PCM accumulates in `pcm`; otherwise
// every frame overwrites the first frame's bytes, so that only the decoder's
// own memory grows. Kept out of line, and free of lambdas whose names would
// contain its own, so that callgrind can count it alone.
__attribute__((noinline)) DecodeResult decode_with_ours(const std::vector<unsigned char>& mp3,
                                                         std::vector<unsigned char>& pcm, bool keep_all,
                                                         const SampleFormat& format = SAMPLE_FORMATS[0]) {
    auto ctx = std::make_unique<DecoderContext>();
    prepareMP3(ctx.get());
    // libmad reports nothing either; damaged input would otherwise time the terminal.
    redirectMP3(ctx.get(), nullptr, nullptr);
    formatMP3(ctx.get(), format.format);
    OurDecode run{ctx.get(), pcm, keep_all, format.bytes, 0, DecodeResult{}};
    for (size_t pos = 0; pos < mp3.size(); pos += INPUT_BLOCK_BYTES) {
        const size_t length = std::min(INPUT_BLOCK_BYTES, mp3.size() - pos);
        our_decode_step(run, mp3.data() + pos, int(length));
        while (our_decode_step(run, nullptr, 0)) {
        }
    }
    finishMP3(ctx.get());
    while (our_decode_step(run, nullptr, 0)) {
    }
    releaseMP3(ctx.get());
    return run.result;
}

// The header walk over the stream, fed in the converter's blocks. Kept out of
// line for callgrind, as decode_with_ours.
__attribute__((noinline)) DecodeResult walk_with_ours(const std::vector<unsigned char>& mp3) {
    auto ctx = std::make_unique<DecoderContext>();
    prepareMP3(ctx.get());
    for (size_t pos = 0; pos < mp3.size(); pos += INPUT_BLOCK_BYTES) {
        const size_t length = std::min(INPUT_BLOCK_BYTES, mp3.size() - pos);
        if (walkMP3(ctx.get(), mp3.data() + pos, int(length)) == MP3_DECODE_FAILED) {
            std::fprintf(stderr, "walkMP3() failed\n");
            std::exit(1);
        }
    }
    MP3Totals totals;
    measureMP3(ctx.get(), &totals);
    releaseMP3(ctx.get());
    return DecodeResult{totals.samples * totals.max_channels, totals.max_channels, totals.sample_rate};
}

// The reader from memory, read to the end into `pcm` in the channels of
// the header walk `walked` (the largest count, so that the reader need not
// walk for it), every frame in full as decode_with_ours decodes them. Kept
// out of line for callgrind, as decode_with_ours.
__attribute__((noinline)) DecodeResult decode_with_reader(const std::vector<unsigned char>& mp3,
                                                           std::vector<unsigned char>& pcm, const SampleFormat& format,
                                                           const DecodeResult& walked) {
    const int channels = walked.channels;
    MP3ReaderOptions options{};
    options.sample_format = format.format;
    options.channels = channels;
    options.gapless = MP3_GAPLESS_OFF;
    MP3Reader* reader = nullptr;
    if (openMemoryMP3(&reader, mp3.data(), mp3.size(), &options) != 0) {
        std::fprintf(stderr, "openMemoryMP3() failed\n");
        std::exit(1);
    }
    const size_t frame_bytes = size_t(channels * format.bytes);
    long long frames = 0;
    for (long long read; (read = readMP3(reader, pcm.data() + size_t(frames) * frame_bytes,
                                         (long long)(pcm.size() / frame_bytes) - frames)) > 0;) {
        frames += read;
    }
    closeMP3(reader);
    return DecodeResult{frames * channels, channels, walked.sample_rate};
}

// A PCM buffer that holds the whole stream's output in any format, so that no
// decode run, the first included, counts the growth of the benchmark's own
// buffer.
std::vector<unsigned char> pcm_buffer_for(const std::vector<unsigned char>& mp3) {
    const DecodeResult walked = walk_with_ours(mp3);
    return std::vector<unsigned char>(size_t(walked.samples + MP3_FRAME_SAMPLES_MAX) * 4);
}

// libmad's samples carry MAD_F_FRACBITS fraction bits; 16-bit PCM keeps the
// top 15 of them, rounded to nearest and clipped to [-1, 1).
int16_t libmad_sample_to_pcm(mad_fixed_t sample) {
    constexpr int DROPPED_BITS = MAD_F_FRACBITS + 1 - 16;
    sample += mad_fixed_t(1) << (DROPPED_BITS - 1);
    sample = std::clamp<mad_fixed_t>(sample, -MAD_F_ONE, MAD_F_ONE - 1);
    return int16_t(sample >> DROPPED_BITS);
}

// `padded` is the stream followed by MAD_BUFFER_GUARD zero bytes, which
// libmad needs to decode the last frame of a buffer. The PCM is always kept,
// written the way the converter writes it: interleaved, native byte order.
__attribute__((noinline)) DecodeResult decode_with_libmad(const std::vector<unsigned char>& padded,
                                                           std::vector<unsigned char>& pcm) {
    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    mad_stream_buffer(&stream, padded.data(), padded.size());
    DecodeResult result;
    size_t written = 0;
    for (;;) {
        if (mad_frame_decode(&frame, &stream) != 0) {
            if (MAD_RECOVERABLE(stream.error)) continue;
            break;
        }
        mad_synth_frame(&synth, &frame);
        const mad_pcm& out = synth.pcm;
        if (result.sample_rate == 0) {
            result.sample_rate = int(out.samplerate);
            result.channels = out.channels;
        }
        const size_t bytes = size_t(out.length) * out.channels * 2;
        if (pcm.size() < written + bytes) pcm.resize(std::max(pcm.size() * 2, written + bytes));
        int16_t* dest = reinterpret_cast<int16_t*>(pcm.data() + written);
        for (unsigned i = 0; i < out.length; ++i) {
            for (unsigned ch = 0; ch < out.channels; ++ch) *dest++ = libmad_sample_to_pcm(out.samples[ch][i]);
        }
        written += bytes;
        result.samples += int64_t(out.length) * out.channels;
    }
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
    return result;
}

template <typename Decode>
double timed_run(Decode decode) {
    const auto start = std::chrono::steady_clock::now();
    decode();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double best(const Timing& timing) { return *std::min_element(timing.seconds.begin(), timing.seconds.end()); }

double median(Timing timing) {
    std::sort(timing.seconds.begin(), timing.seconds.end());
    return timing.seconds[timing.seconds.size() / 2];
}

double audio_seconds(const DecodeResult& result) {
    if (result.sample_rate == 0 || result.channels == 0) return 0.0;
    return double(result.samples) / result.channels / result.sample_rate;
}

void print_timing(const char* name, const Timing& timing, const DecodeResult& result) {
    const double seconds = best(timing);
    std::printf("%-7s %.5f s/run (median %.5f s over %zu runs), realtime factor %.1f\n", name, seconds,
                median(timing), timing.seconds.size(), audio_seconds(result) / seconds);
}

void print_stream(const Options& options, size_t file_bytes, const DecodeResult& result) {
    std::printf("file: %s (%zu bytes), %d Hz, %d channel(s), %.2f s of audio\n", options.path.c_str(), file_bytes,
                result.sample_rate, result.channels, audio_seconds(result));
    std::printf("our vector target: %s\n", vector_target_name(choose_target(options.target)));
}

int runs_for(const Options& options, double calibration_seconds) {
    if (options.runs > 0) return options.runs;
    const int runs = int(std::ceil(TARGET_SECONDS_PER_DECODER / std::max(calibration_seconds, 1e-6)));
    return std::max(runs, MIN_RUNS);
}

// How far libmad's output lies from ours: both decode the same frames, so
// the sample counts should agree and the values differ by rounding only.
void print_output_check(const std::vector<unsigned char>& ours, const DecodeResult& ours_result,
                        const std::vector<unsigned char>& libmad, const DecodeResult& libmad_result) {
    if (ours_result.samples != libmad_result.samples) {
        std::printf("output check: sample counts differ (ours %lld, libmad %lld)\n",
                    static_cast<long long>(ours_result.samples), static_cast<long long>(libmad_result.samples));
        return;
    }
    int max_difference = 0;
    int64_t differing = 0;
    for (int64_t i = 0; i < ours_result.samples; ++i) {
        int16_t a = 0;
        int16_t b = 0;
        std::memcpy(&a, ours.data() + 2 * i, 2);
        std::memcpy(&b, libmad.data() + 2 * i, 2);
        const int difference = std::abs(int(a) - int(b));
        max_difference = std::max(max_difference, difference);
        if (difference != 0) ++differing;
    }
    std::printf("output check: both produced %lld samples; %lld differ, max |difference| %d\n",
                static_cast<long long>(ours_result.samples), static_cast<long long>(differing), max_difference);
}

std::vector<unsigned char> with_libmad_guard(const std::vector<unsigned char>& mp3) {
    std::vector<unsigned char> padded = mp3;
    padded.resize(mp3.size() + MAD_BUFFER_GUARD, 0);
    return padded;
}

const char* label_of(Which which) {
    switch (which) {
        case Which::WALK: return "walk";
        case Which::READER: return "reader";
        case Which::LIBMAD: return "libmad";
        default: return "ours";
    }
}

// One decoder alone, e.g. under callgrind; the peak memory is that
// decoder's path because the other never runs.
int run_one(const Options& options, const std::vector<unsigned char>& mp3) {
    const long rss_before = peak_rss_kib();
    const std::vector<unsigned char> padded = with_libmad_guard(mp3);
    std::vector<unsigned char> pcm = options.which == Which::WALK ? std::vector<unsigned char>() : pcm_buffer_for(mp3);
    const DecodeResult walked = options.which == Which::READER ? walk_with_ours(mp3) : DecodeResult{};
    DecodeResult result;
    auto decode = [&] {
        switch (options.which) {
            case Which::WALK: result = walk_with_ours(mp3); break;
            case Which::READER: result = decode_with_reader(mp3, pcm, options.format, walked); break;
            case Which::LIBMAD: result = decode_with_libmad(padded, pcm); break;
            default: result = decode_with_ours(mp3, pcm, true, options.format); break;
        }
    };
    Timing timing;
    timing.seconds.push_back(timed_run(decode));
    const int runs = runs_for(options, timing.seconds.front());
    for (int i = 1; i < runs; ++i) timing.seconds.push_back(timed_run(decode));
    print_stream(options, mp3.size(), result);
    print_timing(label_of(options.which), timing, result);
    std::printf("peak memory (ru_maxrss): %ld KiB, %ld KiB before decoding (PCM buffer of %zu KiB included)\n",
                peak_rss_kib(), rss_before, pcm.size() / 1024);
    return 0;
}

int run_both(const Options& options, const std::vector<unsigned char>& mp3) {
    // Our decoder runs first and alone, writing each frame over the previous
    // one, so the peak covers its tables, context and input queue and
    // nothing libmad or the benchmark's PCM buffers use.
    std::vector<unsigned char> frame_pcm;
    const long rss_before = peak_rss_kib();
    decode_with_ours(mp3, frame_pcm, false);
    const long rss_ours = peak_rss_kib();

    const std::vector<unsigned char> padded = with_libmad_guard(mp3);
    std::vector<unsigned char> ours_pcm = pcm_buffer_for(mp3);
    std::vector<unsigned char> libmad_pcm = pcm_buffer_for(mp3);
    DecodeResult ours;
    DecodeResult libmad;
    auto decode_ours = [&] { ours = decode_with_ours(mp3, ours_pcm, true); };
    auto decode_libmad = [&] { libmad = decode_with_libmad(padded, libmad_pcm); };

    // Calibration runs, which also warm the caches, are not counted. The
    // decoders then alternate so that a burst of load elsewhere on the
    // machine hits both alike.
    const double calibration = (timed_run(decode_ours) + timed_run(decode_libmad)) / 2;
    const int runs = runs_for(options, calibration);
    Timing ours_timing;
    Timing libmad_timing;
    for (int i = 0; i < runs; ++i) {
        ours_timing.seconds.push_back(timed_run(decode_ours));
        libmad_timing.seconds.push_back(timed_run(decode_libmad));
    }

    print_stream(options, mp3.size(), ours);
    print_timing("ours", ours_timing, ours);
    print_timing("libmad", libmad_timing, libmad);
    const double ratio = best(libmad_timing) / best(ours_timing);
    std::printf("speed ratio (libmad time / our time): %.2f, ours is %s\n", ratio,
                ratio >= 1.0 ? "faster" : "slower");
    std::printf("peak memory of our decoder path (ru_maxrss): %ld KiB, %+ld KiB over the %ld KiB before decoding; "
                "sizeof(DecoderContext) = %zu bytes\n",
                rss_ours, rss_ours - rss_before, rss_before, sizeof(DecoderContext));
    print_output_check(ours_pcm, ours, libmad_pcm, libmad);
    return 0;
}

// Our decoder in every sample format, the runs alternating between the
// formats so that the machine's load hits all alike.
int run_formats(const Options& options, const std::vector<unsigned char>& mp3) {
    constexpr size_t COUNT = std::size(SAMPLE_FORMATS);
    std::vector<unsigned char> pcm = pcm_buffer_for(mp3);
    DecodeResult results[COUNT];
    Timing timings[COUNT];
    double calibration = 0.0;
    for (size_t f = 0; f < COUNT; ++f) {
        calibration += timed_run([&] { results[f] = decode_with_ours(mp3, pcm, true, SAMPLE_FORMATS[f]); }) / COUNT;
    }
    const int runs = runs_for(options, calibration);
    for (int i = 0; i < runs; ++i) {
        for (size_t f = 0; f < COUNT; ++f) {
            timings[f].seconds.push_back(
                timed_run([&] { results[f] = decode_with_ours(mp3, pcm, true, SAMPLE_FORMATS[f]); }));
        }
    }
    print_stream(options, mp3.size(), results[0]);
    for (size_t f = 0; f < COUNT; ++f) {
        print_timing(SAMPLE_FORMATS[f].name, timings[f], results[f]);
        std::printf("        time against s16: best %.3f, median %.3f\n", best(timings[f]) / best(timings[0]),
                    median(timings[f]) / median(timings[0]));
    }
    return 0;
}

constexpr size_t FRAMELESS_BYTES = 100 * 1000 * 1000;
constexpr int FRAMELESS_RUNS = 3;

// Best throughput of our decoder on `input`, in MB/s (10^6 bytes).
double our_throughput(const std::vector<unsigned char>& input, int runs) {
    std::vector<unsigned char> frame_pcm;
    Timing timing;
    for (int i = 0; i < runs; ++i) {
        timing.seconds.push_back(timed_run([&] { decode_with_ours(input, frame_pcm, false); }));
    }
    return double(input.size()) / 1e6 / best(timing);
}

std::vector<unsigned char> pseudo_random_bytes(size_t count) {
    std::vector<unsigned char> bytes(count);
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (auto& byte : bytes) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        byte = static_cast<unsigned char>(state >> 56);
    }
    return bytes;
}

// Runs of free-format header words of every stream, packed closer than a
// frame, one run of each stream per stretch longer than the farthest a
// free-format frame reaches: every word is a candidate, none is confirmed.
std::vector<unsigned char> packed_free_format_headers(size_t count) {
    constexpr size_t STRETCH = 6000;
    // MPEG-1, MPEG-2, MPEG-2.5 header bytes 1 and the shortest frame (the
    // lowest bitrate at the highest sampling frequency) of each.
    constexpr unsigned char VERSION_BYTES[3] = {0xFB, 0xF3, 0xE3};
    constexpr size_t SHORTEST_FRAME[3] = {96, 24, 48};
    std::vector<unsigned char> bytes(count, 0);
    for (size_t stretch = 0; stretch + STRETCH <= count; stretch += STRETCH) {
        size_t pos = stretch;
        for (int version = 0; version < 3; ++version) {
            for (unsigned frequency = 0; frequency < 3; ++frequency) {
                for (unsigned mode : {0u, 3u}) {
                    const size_t run_end = pos + SHORTEST_FRAME[version] - 4;
                    for (; pos + 4 <= run_end; pos += 4) {
                        bytes[pos] = 0xFF;
                        bytes[pos + 1] = VERSION_BYTES[version];
                        bytes[pos + 2] = static_cast<unsigned char>(frequency << 2);
                        bytes[pos + 3] = static_cast<unsigned char>(mode << 6);
                    }
                    pos = run_end + 4;
                }
            }
        }
    }
    return bytes;
}

int run_frameless(const Options& options, const std::vector<unsigned char>& mp3) {
    const int runs = options.runs > 0 ? options.runs : FRAMELESS_RUNS;
    const double valid = our_throughput(mp3, std::max(runs, MIN_RUNS) * 10);
    std::printf("valid stream %s (%zu bytes): %.1f MB/s\n", options.path.c_str(), mp3.size(), valid);
    const double zeros = our_throughput(std::vector<unsigned char>(FRAMELESS_BYTES, 0), runs);
    std::printf("%zu MB of zero bytes: %.1f MB/s\n", FRAMELESS_BYTES / 1000000, zeros);
    const double random = our_throughput(pseudo_random_bytes(FRAMELESS_BYTES), runs);
    std::printf("%zu MB of pseudo-random bytes: %.1f MB/s\n", FRAMELESS_BYTES / 1000000, random);
    const double packed = our_throughput(packed_free_format_headers(FRAMELESS_BYTES), runs);
    std::printf("%zu MB of packed free-format header words: %.1f MB/s\n", FRAMELESS_BYTES / 1000000, packed);
    std::printf("input without frames is %s than the valid stream\n",
                std::min({zeros, random, packed}) >= valid ? "no slower" : "SLOWER");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    choose_target(options.target);
    const std::vector<unsigned char> mp3 = read_file(options.path);
    if (options.which == Which::FRAMELESS) return run_frameless(options, mp3);
    if (options.which == Which::FORMATS) return run_formats(options, mp3);
    return options.which == Which::BOTH ? run_both(options, mp3) : run_one(options, mp3);
}
