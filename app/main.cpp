// mp3towav: converts sounds/music.mp3 into the 16-bit PCM WAV file
// sounds/music.wav and reports the size, playing time and elapsed time.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/wav_header.hpp"
#include "decoder/mp3decoder.hpp"

namespace {

const char* const INPUT_PATH = "sounds/music.mp3";
const char* const OUTPUT_PATH = "sounds/music.wav";

// Input is read and decoded in blocks, so memory stays bounded whatever the
// file size.
constexpr size_t INPUT_BLOCK_BYTES = 64 * 1024;

// Format declared when nothing is decoded.
constexpr WavFormat DEFAULT_FORMAT = {2, 44100};

[[noreturn]] void fail_file(const char* path, const char* what) {
    std::fprintf(stderr, "%s: %s failed\n", path, what);
    std::exit(1);
}

uint64_t monotonic_milliseconds() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct Conversion {
    std::FILE* output = nullptr;
    int64_t pcm_bytes = 0;
    bool format_known = false;
    WavFormat format = DEFAULT_FORMAT;
    std::vector<unsigned char> pcm = std::vector<unsigned char>(OUTPUT_SPACE_MIN);
};

void write_bytes(Conversion& conversion, const unsigned char* bytes, size_t count) {
    if (count > 0 && std::fwrite(bytes, 1, count, conversion.output) != count) fail_file(OUTPUT_PATH, "write");
}

// The format of the first decoded frame is the format of the file.
void note_format(Conversion& conversion, const DecoderContext& ctx) {
    if (conversion.format_known) return;
    MP3Format format;
    if (!describeMP3(&ctx, &format)) return;
    conversion.format.channels = format.channels;
    conversion.format.sample_rate = format.sample_rate;
    conversion.format_known = true;
}

// One decodeMP3 call; writes what it produced. Returns false when the
// decoder can do nothing more with the queued input.
bool decode_step(Conversion& conversion, DecoderContext& ctx, const unsigned char* input, int input_size) {
    int produced = 0;
    const int result =
        decodeMP3(&ctx, input, input_size, conversion.pcm.data(), int(conversion.pcm.size()), &produced);
    if (result != DECODE_OK && result != DECODE_NEED_MORE) {
        std::printf("decodeMP3() failed\n");
        std::exit(1);
    }
    if (result == DECODE_OK) note_format(conversion, ctx);
    write_bytes(conversion, conversion.pcm.data(), size_t(produced));
    conversion.pcm_bytes += produced;
    return result == DECODE_OK || produced > 0;
}

void decode_file(Conversion& conversion, DecoderContext& ctx, std::FILE* input) {
    std::vector<unsigned char> block(INPUT_BLOCK_BYTES);
    for (;;) {
        const size_t length = std::fread(block.data(), 1, block.size(), input);
        if (length < block.size() && std::ferror(input)) fail_file(INPUT_PATH, "read");
        if (length == 0) break;
        // The call that queues the block may end on a phase boundary (the
        // stream's first header) with nothing produced, so draining always
        // follows it.
        decode_step(conversion, ctx, block.data(), int(length));
        while (decode_step(conversion, ctx, nullptr, 0)) {
        }
    }
    // The frames still queued, the last one taken because the input ends there.
    finishMP3(&ctx);
    while (decode_step(conversion, ctx, nullptr, 0)) {
    }
}

void finish_wav(Conversion& conversion) {
    const auto header = make_wav_header(conversion.format, conversion.pcm_bytes);
    if (std::fseek(conversion.output, 0, SEEK_SET) != 0) fail_file(OUTPUT_PATH, "seek");
    write_bytes(conversion, header.data(), header.size());
    if (std::fclose(conversion.output) != 0) fail_file(OUTPUT_PATH, "close");
    conversion.output = nullptr;
}

}  // namespace

int main() {
    auto ctx = std::make_unique<DecoderContext>();
    const uint64_t start_ms = monotonic_milliseconds();

    std::FILE* input = std::fopen(INPUT_PATH, "rb");
    if (input == nullptr) {
        std::printf("fopen() failed\n");
        return 1;
    }
    Conversion conversion;
    conversion.output = std::fopen(OUTPUT_PATH, "wb");
    if (conversion.output == nullptr) {
        std::printf("fopen() failed\n");
        return 1;
    }
    const auto placeholder = make_wav_header(DEFAULT_FORMAT, 0);
    write_bytes(conversion, placeholder.data(), placeholder.size());

    prepareMP3(ctx.get());
    decode_file(conversion, *ctx, input);
    if (std::fclose(input) != 0) fail_file(INPUT_PATH, "close");
    finish_wav(conversion);

    const int64_t frames = conversion.pcm_bytes / (2 * conversion.format.channels);
    std::printf("Total byte decoded: %" PRId64 "\n", conversion.pcm_bytes);
    std::printf("Duration %.2f sec\n", double(frames) / conversion.format.sample_rate);
    std::printf("Time %.2f sec\n", double(monotonic_milliseconds() - start_ms) * 0.001);
    releaseMP3(ctx.get());
    return 0;
}
