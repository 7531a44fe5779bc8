// Decodes one MP3 file with the installed library and prints the number of
// PCM bytes; used to check that an installed copy links and works.
#include <mp3decoder/mp3decoder.h>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) return 1;
    auto ctx = std::make_unique<DecoderContext>();
    prepareMP3(ctx.get());
    unsigned char block[4096];
    unsigned char pcm[MP3_OUTPUT_SPACE_MIN];
    long long total = 0;
    for (;;) {
        const int length = int(std::fread(block, 1, sizeof block, file));
        int done = 0;
        int result = decodeMP3(ctx.get(), block, length, pcm, sizeof pcm, &done);
        while (result == MP3_DECODE_OK) {
            total += done;
            result = decodeMP3(ctx.get(), nullptr, 0, pcm, sizeof pcm, &done);
        }
        if (result == MP3_DECODE_FAILED) return 1;
        if (length == 0) break;
    }
    // The last frame is decoded once the decoder knows the input ends behind it.
    finishMP3(ctx.get());
    int done = 0;
    while (decodeMP3(ctx.get(), nullptr, 0, pcm, sizeof pcm, &done) == MP3_DECODE_OK) total += done;
    std::fclose(file);
    releaseMP3(ctx.get());
    std::printf("%lld\n", total);
    return 0;
}
