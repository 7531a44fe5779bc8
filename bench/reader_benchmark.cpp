// reader_benchmark: the reader against the push interface it stands on, and
// the memory a reader from memory takes beside the host's buffer.
//
//   reader_benchmark --only push|reader|reader_info [FILE]
//       decodes FILE (the sample by default, two channels), held in memory,
//       once, gapless: with the push interface's host loop (blocks of 16 KiB,
//       drained after each), with openMemoryMP3 and readMP3 into a buffer of
//       4096 sample frames, or the same behind infoMP3, whose walk tells the
//       exact length; prints the PCM bytes and a checksum of them, the same
//       for all three.
//       bench/reader_instructions.sh counts the instructions of each under
//       callgrind.
//   reader_benchmark --memory [MINUTES] [FILE]
//       joins copies of FILE into a stream of MINUTES (60) in a buffer,
//       then reads it whole through a reader from memory (walk, read to the
//       end, a seek back to the middle and a read there) and prints how far
//       the resident size rose above what it was with the buffer filled.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "decoder/mp3decoder.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int INPUT_BLOCK_BYTES = 16 * 1024;
constexpr long long READ_FRAMES = 4096;

Bytes read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "%s: cannot open\n", path.c_str());
        std::exit(1);
    }
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// What a host does with the samples, kept cheap beside decoding them: a
// checksum of 8-byte words (every count here is a multiple of 8), rotated
// so that their order counts.
struct Output {
    unsigned long long bytes = 0;
    uint64_t checksum = 0;
    void take(const unsigned char* pcm, size_t count) {
        for (size_t i = 0; i + 8 <= count; i += 8) {
            uint64_t word;
            std::memcpy(&word, pcm + i, 8);
            checksum = ((checksum << 7) | (checksum >> 57)) ^ word;
        }
        bytes += count;
    }
};

// The host loop of docs/library.md: a block, then calls without input until
// none decodes a frame; at the end finishMP3 and the same.
__attribute__((noinline)) void decode_with_push(const Bytes& stream, Output& output) {
    DecoderContext* ctx = allocateMP3();
    trimMP3(ctx);   // the reader's default
    static unsigned char pcm[MP3_OUTPUT_SPACE_MIN];
    int done = 0;
    size_t at = 0;
    int length;
    do {
        length = int(std::min<size_t>(INPUT_BLOCK_BYTES, stream.size() - at));
        if (length == 0) finishMP3(ctx);
        if (decodeMP3(ctx, length > 0 ? stream.data() + at : nullptr, length, pcm, sizeof pcm, &done) == MP3_DECODE_OK)
            output.take(pcm, size_t(done));
        while (decodeMP3(ctx, nullptr, 0, pcm, sizeof pcm, &done) == MP3_DECODE_OK) output.take(pcm, size_t(done));
        at += size_t(length);
    } while (length > 0);
    freeMP3(ctx);
}

// readMP3 to the end with the defaults; the sample has two channels, which
// its first frame tells, so nothing but the reading is measured.
__attribute__((noinline)) void decode_with_reader(const Bytes& stream, Output& output) {
    MP3Reader* reader = nullptr;
    if (openMemoryMP3(&reader, stream.data(), stream.size(), nullptr) != 0) return;
    static short pcm[2 * READ_FRAMES];
    for (long long frames; (frames = readMP3(reader, pcm, READ_FRAMES)) > 0;) {
        output.take(reinterpret_cast<const unsigned char*>(pcm), size_t(frames) * 4);
    }
    closeMP3(reader);
}

// The same with the defaults and infoMP3 first, which walks the stream for
// its exact length and the channel count.
__attribute__((noinline)) void decode_with_reader_info(const Bytes& stream, Output& output) {
    MP3Reader* reader = nullptr;
    if (openMemoryMP3(&reader, stream.data(), stream.size(), nullptr) != 0) return;
    static short pcm[2 * READ_FRAMES];
    MP3Info info;
    infoMP3(reader, &info);
    for (long long frames; (frames = readMP3(reader, pcm, READ_FRAMES)) > 0;) {
        output.take(reinterpret_cast<const unsigned char*>(pcm), size_t(frames) * 2 * size_t(info.channels));
    }
    closeMP3(reader);
}

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

// Resets the peak resident size to the present one (Linux 4.0 on).
void reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

int measure_memory(double minutes, const Bytes& sample) {
    MP3Info info;
    MP3Reader* probe = nullptr;
    if (openMemoryMP3(&probe, sample.data(), sample.size(), nullptr) != 0 || infoMP3(probe, &info) != 0) return 1;
    closeMP3(probe);
    const double sample_seconds = double(info.samples) / info.sample_rate;
    const size_t copies = size_t(minutes * 60 / sample_seconds + 0.5);
    Bytes stream;
    stream.reserve(copies * sample.size());
    for (size_t i = 0; i < copies; ++i) stream.insert(stream.end(), sample.begin(), sample.end());
    reset_peak();
    const long before = status_kib("VmRSS:");
    MP3Reader* reader = nullptr;
    if (openMemoryMP3(&reader, stream.data(), stream.size(), nullptr) != 0 || infoMP3(reader, &info) != 0) return 1;
    static short pcm[2 * READ_FRAMES];
    long long read = 0;
    for (long long frames; (frames = readMP3(reader, pcm, READ_FRAMES)) > 0;) read += frames;
    seekSampleMP3(reader, info.samples / 2);
    read += readMP3(reader, pcm, READ_FRAMES);
    const long peak = status_kib("VmHWM:");
    closeMP3(reader);
    std::printf("stream: %.1f minutes, %zu bytes in the host's buffer, %lld sample frames read\n",
                double(info.samples) / info.sample_rate / 60, stream.size(), read);
    std::printf("resident with the buffer filled: %ld KiB; peak while reading: %ld KiB; growth: %ld KiB\n", before,
                peak, peak - before);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--only" &&
        (args[1] == "push" || args[1] == "reader" || args[1] == "reader_info")) {
        const Bytes stream = read_file(args.size() > 2 ? args[2] : MP3_DEFAULT_SAMPLE);
        Output output;
        if (args[1] == "push") decode_with_push(stream, output);
        if (args[1] == "reader") decode_with_reader(stream, output);
        if (args[1] == "reader_info") decode_with_reader_info(stream, output);
        std::printf("%s: %llu PCM bytes, checksum %016llx\n", args[1].c_str(), output.bytes,
                    (unsigned long long)output.checksum);
        return 0;
    }
    if (!args.empty() && args[0] == "--memory") {
        const double minutes = args.size() > 1 ? std::atof(args[1].c_str()) : 60;
        return measure_memory(minutes, read_file(args.size() > 2 ? args[2] : MP3_DEFAULT_SAMPLE));
    }
    std::fprintf(stderr, "usage: reader_benchmark --only push|reader|reader_info [FILE]\n       reader_benchmark --memory [MINUTES] [FILE]\n");
    return 2;
}
