// The cores a run of the converter may keep busy (-j N), shared by the
// conversions of several inputs and by the ranges one long input is cut into.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

struct CoreBudget {
    explicit CoreBudget(int count) : cores(count), free_cores(count) {}
    const int cores;            // -j N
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
