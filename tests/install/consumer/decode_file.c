/* Decodes one MPEG audio file with the installed library's reader from C
 * and writes its PCM headerless: decode_file_c INPUT OUTPUT [s16|s24|s32|float].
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

static size_t sample_bytes(int format) {
    return format == MP3_SAMPLES_S16 ? 2 : format == MP3_SAMPLES_S24 ? 3 : 4;
}

int main(int argc, char** argv) {
    static unsigned char pcm[4096 * 2 * 4];
    MP3ReaderOptions options = {0};
    MP3Reader* reader = NULL;
    MP3Info info;
    FILE* out;
    long long frames, total = 0;
    size_t frame_bytes;
    if (argc < 3) return 2;
    if (versionNumberMP3() / 10000 != MP3DECODER_VERSION_MAJOR) return 3;
    options.sample_format = format_named(argc > 3 ? argv[3] : "s16");
    if (openFileMP3(&reader, argv[1], &options) < 0 || infoMP3(reader, &info) < 0) return 1;
    out = fopen(argv[2], "wb");
    if (out == NULL) return 1;
    frame_bytes = (size_t)info.channels * sample_bytes(options.sample_format);
    while ((frames = readMP3(reader, pcm, 4096)) > 0) {
        if (fwrite(pcm, frame_bytes, (size_t)frames, out) != (size_t)frames) return 1;
        total += frames * (long long)frame_bytes;
    }
    closeMP3(reader);
    if (fclose(out) != 0 || frames < 0) return 1;
    printf("%lld\n", total);
    return 0;
}
