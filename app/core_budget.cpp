/*
 * Counts free cores under a mutex; a taker sleeps until one is free or it is no longer wanted, and
 * the other functions wake sleepers to look again.
 */
#include "app/core_budget.hpp"

bool take_core(CoreBudget& budget, const std::function<bool()>& still_wanted) {
    std::unique_lock<std::mutex> held(budget.lock);
    // still_wanted runs with the lock held, so it must not call back into this budget.
    budget.freed.wait(held, [&] { return budget.free_cores > 0 || !still_wanted(); });
    // The wait also ends for a caller that gave up; a core free at that moment stays in the
    // budget.
    if (budget.free_cores == 0 || !still_wanted()) return false;
    --budget.free_cores;
    return true;
}

void give_back_core(CoreBudget& budget) {
    {
        std::lock_guard<std::mutex> held(budget.lock);
        ++budget.free_cores;
    }
    budget.freed.notify_all();
}

void wake_core_waiters(CoreBudget& budget) {
    // Taking the lock orders the change before any waiter's next check.
    { std::lock_guard<std::mutex> held(budget.lock); }
    budget.freed.notify_all();
}
