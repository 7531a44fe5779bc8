/* reader_whole_file: the C reader's time to read a file whole into memory,
 * as decodeFileMP3 does it (open, the walk for the exact length, one block
 * of that size, the read to the end), for bench/python_reader.py to set the
 * Python package's read() against. Prints, of RUNS decodes, the least wall
 * time and the least user time in seconds, and the sample frames read: the
 * system time (the kernel's page faults on the block) varies with the
 * kernel's state of memory, and other work on a shared machine stretches
 * wall time, so the decoding's own work is the user time.
 *
 *   reader_whole_file FILE [FORMAT [RUNS]]    FORMAT: 0 16-bit (default), 2 32-bit, 3 float
 */
#define _DEFAULT_SOURCE
#define _POSIX_C_SOURCE 199309L
#include <mp3decoder/mp3decoder.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

static double seconds_of(struct timeval time) { return (double)time.tv_sec + (double)time.tv_usec * 1e-6; }

static double wall_seconds(void) {
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    return (double)at.tv_sec + (double)at.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
    MP3ReaderOptions options = {0};
    void* samples;
    long long frames = 0;
    double best_wall = -1, best_user = -1;
    int runs, run;
    if (argc < 2) {
        fprintf(stderr, "usage: reader_whole_file FILE [FORMAT [RUNS]]\n");
        return 2;
    }
    options.sample_format = argc > 2 ? atoi(argv[2]) : MP3_SAMPLES_S16;
    runs = argc > 3 ? atoi(argv[3]) : 1;
    for (run = 0; run < runs; ++run) {
        struct rusage before, after;
        double user, wall = wall_seconds();
        int result;
        getrusage(RUSAGE_SELF, &before);
        result = decodeFileMP3(argv[1], &options, &samples, &frames, NULL);
        getrusage(RUSAGE_SELF, &after);
        wall = wall_seconds() - wall;
        if (result < 0) {
            fprintf(stderr, "%s: %s\n", argv[1], errorTextMP3(result));
            return 1;
        }
        free(samples);
        user = seconds_of(after.ru_utime) - seconds_of(before.ru_utime);
        if (best_wall < 0 || wall < best_wall) best_wall = wall;
        if (best_user < 0 || user < best_user) best_user = user;
    }
    printf("%.6f %.6f %lld\n", best_wall, best_user, frames);
    return 0;
}
