// Shared by the conversion fuzz target and tests/app/conversion_fuzz_test.cpp:
// how a fuzz input splits into the converter's settings and a stream, the
// conversion of that stream from a file in memory into a file in memory, on
// one core or several, and the checks on what the conversion wrote (also
// against the same conversion on one core).
//
// Input layout: SETTINGS_BYTES bytes of settings, then the stream.
//   byte 0      flags: 1 --gapless, 2 --raw, 4 --start, 8 --length,
//               16 --ignore-crc, 32 -q, 64 the file shrinks after the walk,
//               128 hours-long times rather than seconds
//   byte 1      bits 0-1 the sample format (16, 24, 32 bits, float),
//               bits 2-3 the cores less one, bits 4-5 the seconds of a
//               range less one, bits 6-7 the level: 1 --normalize -16;
//               for 16 bits 2 and 3 the dither (tpdf, shaped), for the
//               other formats 2 --gain 40 (integers clip), 3 --gain -30
//   bytes 2-5   --start: whole seconds (byte 2), the fraction (bytes 3-5)
//   bytes 6-9   --length, alike
//   bytes 10-11 where the shrinking file is cut, in 65536ths of its size
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/conversion.hpp"
#include "app/core_budget.hpp"
#include "app/output_file.hpp"
#include "app/reporter.hpp"
#include "app/time_range.hpp"
#include "app/wav_header.hpp"

constexpr size_t SETTINGS_BYTES = 12;

struct FuzzConversion {
    ConversionSettings settings;
    int cores = 1;
    std::optional<uint64_t> shrink_to;   // the input's size once it is walked; none: it stays whole
    const uint8_t* stream = nullptr;
    size_t stream_size = 0;
};

// The longest time --start and --length take: 999999999:59:59.999999999.
constexpr long long LONGEST_TIME_SECONDS = 999999999LL * 3600 + 59 * 60 + 59;

// Seconds up to 255 at a resolution finer than any sampling period, or
// spread over every time the command line takes.
inline TimeValue fuzz_time(const uint8_t* bytes, bool hours_long) {
    const long long fraction = static_cast<long long>(bytes[1]) << 16 | bytes[2] << 8 | bytes[3];
    TimeValue time;
    time.seconds =
        hours_long ? (static_cast<long long>(bytes[0]) << 24 | fraction) * (LONGEST_TIME_SECONDS >> 32) : bytes[0];
    time.nanoseconds = fraction * 59 % 1000000000;
    return time;
}

// False when the input is too short to hold its settings.
inline bool split_conversion_input(const uint8_t* data, size_t size, FuzzConversion& input) {
    if (size < SETTINGS_BYTES) return false;
    const uint8_t flags = data[0];
    const uint8_t choices = data[1];
    ConversionSettings& settings = input.settings;
    settings.gapless = flags & 1;
    settings.raw = flags & 2;
    if (flags & 4) settings.start = fuzz_time(data + 2, flags & 128);
    if (flags & 8) settings.length = fuzz_time(data + 6, flags & 128);
    settings.ignore_crc = flags & 16;
    settings.quiet = flags & 32;
    const SampleFormat formats[] = {SampleFormat::s16, SampleFormat::s24, SampleFormat::s32, SampleFormat::float32};
    settings.samples = formats[choices & 3];
    input.cores = 1 + (choices >> 2 & 3);
    settings.range_seconds = 1 + (choices >> 4 & 3);
    const int level = choices >> 6;
    const Dither dithers[] = {Dither::off, Dither::off, Dither::tpdf, Dither::shaped};
    if (settings.samples == SampleFormat::s16) settings.dither = dithers[level];
    if (level == 1) settings.normalize_lufs = -16.0;
    if (level >= 2 && settings.samples != SampleFormat::s16) settings.gain_db = level == 2 ? 40.0 : -30.0;
    input.stream = data + SETTINGS_BYTES;
    input.stream_size = size - SETTINGS_BYTES;
    if (flags & 64) input.shrink_to = uint64_t(input.stream_size) * (uint64_t(data[10]) << 8 | data[11]) >> 16;
    return true;
}

struct ConversionRun {
    ConversionResult result;
    std::vector<unsigned char> output;   // every byte written
};

// A file that lives in memory only, holding `bytes`; -1 when none can be made.
inline int memory_file(const char* name, const uint8_t* bytes, size_t size) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return -1;
    for (size_t at = 0; at < size;) {
        const ssize_t written = pwrite(fd, bytes + at, size - at, off_t(at));
        if (written <= 0) {
            close(fd);
            return -1;
        }
        at += size_t(written);
    }
    return fd;
}

inline std::vector<unsigned char> file_bytes(int fd) {
    std::vector<unsigned char> bytes;
    unsigned char block[65536];
    for (ssize_t length; (length = pread(fd, block, sizeof block, off_t(bytes.size()))) > 0;)
        bytes.insert(bytes.end(), block, block + length);
    return bytes;
}

// Converts the input's stream as the program converts a file: walked, then
// decoded (in ranges side by side on several cores) into a seekable output.
inline std::optional<ConversionRun> run_conversion(FuzzConversion input) {
    const int input_fd = memory_file("fuzz input", input.stream, input.stream_size);
    const int output_fd = memory_file("fuzz output", nullptr, 0);
    std::optional<ConversionRun> run;
    if (input_fd >= 0 && output_fd >= 0) {
        if (input.shrink_to) {
            const off_t size = off_t(*input.shrink_to);
            input.settings.after_walk = [size](int fd) { (void)!ftruncate(fd, size); };
        }
        OutputFile output;
        output.name = "fuzz output";
        output.fd = output_fd;
        output.seekable = true;
        Reporter reporter;
        CoreBudget cores(input.cores);
        take_core(cores, [] { return true; });
        run = ConversionRun{convert_stream(input_fd, "fuzz input", output, input.settings, reporter, cores), {}};
        give_back_core(cores);
        run->output = file_bytes(output_fd);
    }
    if (input_fd >= 0) close(input_fd);
    if (output_fd >= 0) close(output_fd);
    return run;
}

inline uint32_t little_endian_32(const std::vector<unsigned char>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// What is wrong with a WAV output of `pcm_bytes` in `format`; null when
// nothing is: RIFF/WAVE whose chunks end where the file ends, a fmt chunk
// of the format, and the data chunk last, as long as the PCM and its pad byte.
inline const char* wav_violation(const std::vector<unsigned char>& wav, uint64_t pcm_bytes, const WavFormat& format) {
    if (wav.size() < 12 || little_endian_32(wav, 4) != wav.size() - 8) return "the RIFF size is not the file's";
    size_t at = 12;
    bool format_seen = false;
    while (wav.size() - at >= 8) {
        const uint32_t size = little_endian_32(wav, at + 4);
        const bool data = std::equal(wav.begin() + long(at), wav.begin() + long(at) + 4, "data");
        if (std::equal(wav.begin() + long(at), wav.begin() + long(at) + 4, "fmt ") && size >= 16) {
            const unsigned channels = wav[at + 10] | wav[at + 11] << 8;
            if (channels != unsigned(format.channels) || little_endian_32(wav, at + 12) != uint32_t(format.sample_rate))
                return "the fmt chunk declares another format than the conversion's";
            format_seen = true;
        }
        if (data) {
            if (size != pcm_bytes) return "the data chunk's size is not the PCM's";
            if (wav.size() - at - 8 != pcm_bytes + wav_padding_bytes(pcm_bytes))
                return "the data chunk does not end where the file ends";
            return format_seen ? nullptr : "no fmt chunk in front of the data chunk";
        }
        at += 8 + size_t(size) + size % 2;
    }
    return "no data chunk";
}

// What is wrong with a conversion of `input`; null when nothing is.
inline const char* conversion_violation(const FuzzConversion& input, const ConversionRun& run) {
    const ConversionResult& result = run.result;
    if (result.decoder_refused) return "the decoder refused a call of the converter";
    if (conversion_failed(result)) {
        if (result.problem_file != "fuzz input") return "a failure names another file than the input";
        const bool frameless = result.problem == "no MPEG audio frames found";
        const bool shrunk = input.shrink_to && result.problem.find("the file shrank") != std::string::npos;
        return frameless || shrunk ? nullptr : "the conversion of a file in memory failed";
    }
    const WavFormat& format = result.format;
    if (format.channels < 1 || format.channels > 2 || format.sample_rate <= 0) return "the format is out of range";
    if (result.pcm_bytes % wav_block_align(format) != 0) return "the PCM holds a partial sample frame";
    const uint64_t samples = result.pcm_bytes / wav_block_align(format);
    if (input.settings.length && samples > uint64_t(time_to_samples(*input.settings.length, format.sample_rate)))
        return "the output is longer than --length";
    if (input.settings.raw) return run.output.size() == result.pcm_bytes ? nullptr : "raw output is not the PCM";
    return wav_violation(run.output, result.pcm_bytes, format);
}

// What is wrong with a conversion of `input` on several cores, `run`, next
// to the same conversion on one core; null when nothing is. Ranges side by
// side must write the single core's bytes. A file that shrinks once walked
// is left out: the cores read it at different moments and fail or not by
// where the cut falls against their ranges.
inline const char* parallel_violation(const FuzzConversion& input, const ConversionRun& run) {
    if (input.cores == 1 || input.shrink_to) return nullptr;
    FuzzConversion single = input;
    single.cores = 1;
    const std::optional<ConversionRun> single_run = run_conversion(single);
    if (!single_run) return nullptr;
    if (conversion_failed(run.result) != conversion_failed(single_run->result))
        return "several cores and one core differ in failing";
    return run.output == single_run->output ? nullptr : "several cores write other bytes than one core";
}
