// reader_memory: the memory a reader from memory takes beside the host's
// buffer. Joins copies of FILE (the sample by default) into a stream of
// MINUTES (60) in a buffer, then reads it whole through openMemoryMP3
// (infoMP3, whose walk records the index, readMP3 to the end, a seek back
// to the middle and a read there) and prints how far the resident size rose
// above what it was with the buffer filled.
//
//   reader_memory [MINUTES] [FILE]
#include <mp3decoder/mp3decoder.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr long long READ_FRAMES = 4096;

Bytes read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "%s: cannot open\n", path.c_str());
        std::exit(1);
    }
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60;
    if (minutes <= 0) {
        std::fprintf(stderr, "usage: reader_memory [MINUTES] [FILE]\n");
        return 2;
    }
    return measure_memory(minutes, read_file(argc > 2 ? argv[2] : MP3_DEFAULT_SAMPLE));
}
