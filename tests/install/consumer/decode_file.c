/* Decodes one MPEG audio file with the installed library from C and writes
 * its PCM headerless: decode_file_c INPUT OUTPUT [s16|s24|s32|float].
 * Prints the number of PCM bytes; used to check that the public header is C
 * and that an installed copy decodes as the converter does. */
#include <mp3decoder/mp3decoder.h>

#include <stdio.h>
#include <string.h>

static int format_named(const char* name) {
    if (strcmp(name, "s24") == 0) return MP3_SAMPLES_S24;
    if (strcmp(name, "s32") == 0) return MP3_SAMPLES_S32;
    if (strcmp(name, "float") == 0) return MP3_SAMPLES_FLOAT;
    return MP3_SAMPLES_S16;
}

/* Calls without input until the decoder needs more; writes what it yields. */
static int drain(DecoderContext* ctx, unsigned char* pcm, FILE* out, long long* total) {
    int done = 0;
    int result;
    while ((result = decodeMP3(ctx, NULL, 0, pcm, MP3_OUTPUT_SPACE_MAX, &done)) == MP3_DECODE_OK) {
        if (fwrite(pcm, 1, (size_t)done, out) != (size_t)done) return 0;
        *total += done;
    }
    return result != MP3_DECODE_FAILED;
}

int main(int argc, char** argv) {
    static unsigned char block[4096];
    static unsigned char pcm[MP3_OUTPUT_SPACE_MAX];
    if (argc < 3) return 2;
    if (versionNumberMP3() / 10000 != MP3DECODER_VERSION_MAJOR || contextSizeMP3() != sizeof(DecoderContext)) return 3;
    FILE* in = fopen(argv[1], "rb");
    FILE* out = fopen(argv[2], "wb");
    DecoderContext* ctx = allocateMP3();
    if (in == NULL || out == NULL || ctx == NULL) return 1;
    if (!formatMP3(ctx, format_named(argc > 3 ? argv[3] : "s16"))) return 1;
    long long total = 0;
    size_t length;
    while ((length = fread(block, 1, sizeof block, in)) > 0) {
        int done = 0;
        int result = decodeMP3(ctx, block, (int)length, pcm, MP3_OUTPUT_SPACE_MAX, &done);
        if (result == MP3_DECODE_FAILED) return 1;
        if (result == MP3_DECODE_OK) {
            fwrite(pcm, 1, (size_t)done, out);
            total += done;
        }
        if (!drain(ctx, pcm, out, &total)) return 1;
    }
    /* The last frame is decoded once the decoder knows the input ends behind it. */
    finishMP3(ctx);
    if (!drain(ctx, pcm, out, &total)) return 1;
    freeMP3(ctx);
    fclose(in);
    if (fclose(out) != 0) return 1;
    printf("%lld\n", total);
    return 0;
}
