/* paired_cpu_time: the CPU time of one process of each of two commands, run
 * in pairs RUNS times, the order within a pair alternating, so that a change
 * in the machine's load falls on both alike. A process's CPU time is its user
 * plus system time as wait4 reports it (the kernel's exact run time, split by
 * its sampling), which stays put on a busy machine where wall time does not.
 * Standard input, output and error of the commands are /dev/null.
 *
 *   paired_cpu_time [--remove PATH] RUNS COMMAND [ARG...] -- BASELINE [ARG...]
 *
 * --remove PATH deletes PATH before every run, outside the time measured, so
 * that each run writes a new file, as a conversion of a new input does: the
 * file system's work of deleting an older output stays out.
 *
 * Prints the median and mean of each side in milliseconds and the ratio of
 * the medians, COMMAND over BASELINE.
 */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static double seconds_of(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

/* Runs the command to its end and returns its CPU seconds; exits when it
 * cannot run or fails, since a failing process measures nothing. posix_spawn
 * shares this process's memory until the exec, so the child's time holds
 * no copying of ours. */
static double cpu_seconds_of_run(char** command, const char* removed) {
    if (removed != NULL) unlink(removed);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    }
    pid_t child = 0;
    const int error = posix_spawnp(&child, command[0], &actions, NULL, command, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        fprintf(stderr, "%s: %s\n", command[0], strerror(error));
        exit(1);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) {
        perror("wait4");
        exit(1);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed (status %d)\n", command[0], status);
        exit(1);
    }
    return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

static int by_value(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static double median_of(double* values, int count) {
    qsort(values, (size_t)count, sizeof *values, by_value);
    return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

static double mean_of(const double* values, int count) {
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += values[i];
    return sum / count;
}

int main(int argc, char** argv) {
    const char* removed = NULL;
    if (argc > 2 && strcmp(argv[1], "--remove") == 0) {
        removed = argv[2];
        argv += 2;
        argc -= 2;
    }
    int separator = 0;
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) separator = i;
    }
    const int runs = argc > 1 ? atoi(argv[1]) : 0;
    if (runs < 1 || separator < 3 || separator == argc - 1) {
        fprintf(stderr, "usage: paired_cpu_time [--remove PATH] RUNS COMMAND [ARG...] -- BASELINE [ARG...]\n");
        return 2;
    }
    argv[separator] = NULL;
    char** commands[2] = {argv + 2, argv + separator + 1};
    double* seconds[2] = {malloc(sizeof(double) * (size_t)runs), malloc(sizeof(double) * (size_t)runs)};
    if (seconds[0] == NULL || seconds[1] == NULL) return 1;

    for (int side = 0; side < 2; ++side) cpu_seconds_of_run(commands[side], removed); /* page cache, not counted */
    for (int run = 0; run < runs; ++run) {
        const int first = run % 2;
        seconds[first][run] = cpu_seconds_of_run(commands[first], removed);
        seconds[1 - first][run] = cpu_seconds_of_run(commands[1 - first], removed);
    }

    double medians[2];
    for (int side = 0; side < 2; ++side) {
        const double mean = mean_of(seconds[side], runs);
        medians[side] = median_of(seconds[side], runs);
        printf("%-8s median %.3f ms, mean %.3f ms over %d runs: %s\n", side == 0 ? "command" : "baseline",
               medians[side] * 1e3, mean * 1e3, runs, commands[side][0]);
    }
    printf("command/baseline %.2f (medians)\n", medians[0] / medians[1]);
    free(seconds[0]);
    free(seconds[1]);
    return 0;
}
