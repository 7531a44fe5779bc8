/* reader_whole_file: the C reader's time to read a file whole into memory,
 * as decodeFileMP3 does it (open, the walk for the exact length, one block
 * of that size, the read to the end), for bench/python_reader.py to set the
 * Python package's read() against. Prints the seconds of the best of RUNS
 * decodes and the sample frames read.
 *
 *   reader_whole_file FILE [FORMAT [RUNS]]    FORMAT: 0 16-bit (default), 2 32-bit, 3 float
 */
#define _POSIX_C_SOURCE 199309L
#include <mp3decoder/mp3decoder.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    return (double)at.tv_sec + (double)at.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
    MP3ReaderOptions options = {0};
    void* samples;
    long long frames = 0;
    double best = -1;
    int runs, run;
    if (argc < 2) {
        fprintf(stderr, "usage: reader_whole_file FILE [FORMAT [RUNS]]\n");
        return 2;
    }
    options.sample_format = argc > 2 ? atoi(argv[2]) : MP3_SAMPLES_S16;
    runs = argc > 3 ? atoi(argv[3]) : 1;
    for (run = 0; run < runs; ++run) {
        const double start = now();
        const int result = decodeFileMP3(argv[1], &options, &samples, &frames, NULL);
        const double seconds = now() - start;
        if (result < 0) {
            fprintf(stderr, "%s: %s\n", argv[1], errorTextMP3(result));
            return 1;
        }
        free(samples);
        if (best < 0 || seconds < best) best = seconds;
    }
    printf("%.6f %lld\n", best, frames);
    return 0;
}
