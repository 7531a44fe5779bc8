// The cores a run of the converter may keep busy (-j N), shared by the
// conversions of several inputs and by the ranges one long input is cut into.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

// Without -j, one stream's ranges take at most this many cores. The writes
// into one output go through the kernel one at a time, so beyond about
// eight threads decoding one stream they wait for one another and the
// stream is done no sooner (measured in docs/performance.md); other inputs
// keep the rest of the cores busy.
constexpr int DEFAULT_STREAM_CORES = 8;

struct CoreBudget {
    // `per_stream` 0: a stream may take every core.
    explicit CoreBudget(int count, int per_stream = 0)
        : cores(count), stream_cores(per_stream > 0 && per_stream < count ? per_stream : count), free_cores(count) {}
    const int cores;            // -j N
    const int stream_cores;     // the most that decode the ranges of one stream side by side
    std::mutex lock;
    std::condition_variable freed;
    int free_cores;
};

// Takes a core, waiting while every core is busy. Returns false without
// one as soon as `still_wanted` turns false (checked whenever a core is freed).
bool take_core(CoreBudget& budget, const std::function<bool()>& still_wanted);

void give_back_core(CoreBudget& budget);

// Wakes the waiters of take_core to check `still_wanted` again: call it
// after changing what that checks.
void wake_core_waiters(CoreBudget& budget);
