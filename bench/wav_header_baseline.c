/* wav_header_baseline: the least a converter process does. It reads INPUT to
 * its end in 16 KiB blocks and writes a 44-byte WAV header (44.1 kHz stereo,
 * no data) to OUTPUT, decoding nothing. bench/startup_benchmark.sh times
 * mp3towav on a short stream against it, so that the difference is what our
 * process costs beyond the kernel's and the C library's share.
 *
 *   wav_header_baseline INPUT OUTPUT
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static void put_le(unsigned char* at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: wav_header_baseline INPUT OUTPUT\n");
        return 2;
    }
    FILE* input = fopen(argv[1], "rb");
    if (input == NULL) {
        perror(argv[1]);
        return 1;
    }
    unsigned char block[16384];
    while (fread(block, 1, sizeof block, input) == sizeof block) {
    }
    fclose(input);

    unsigned char header[44] = {0};
    memcpy(header, "RIFF", 4);
    put_le(header + 4, 36, 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    put_le(header + 16, 16, 4);
    put_le(header + 20, 1, 2);
    put_le(header + 22, 2, 2);
    put_le(header + 24, 44100, 4);
    put_le(header + 28, 44100 * 4, 4);
    put_le(header + 32, 4, 2);
    put_le(header + 34, 16, 2);
    memcpy(header + 36, "data", 4);
    FILE* output = fopen(argv[2], "wb");
    if (output == NULL || fwrite(header, 1, sizeof header, output) != sizeof header || fclose(output) != 0) {
        perror(argv[2]);
        return 1;
    }
    return 0;
}
