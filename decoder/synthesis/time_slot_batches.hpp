// How the synthesis runs the 18 time slots of a granule side by side.
#pragma once

#include <cstddef>

// Lanes of a batch of time slots: at most 16, so that a batch never spans
// more than a granule.
constexpr size_t MAX_SLOT_LANES = 16;

// Calls run(first_slot) for batches of `lanes` consecutive time slots that
// cover slots 0..17. The last batch ends at slot 17 and may repeat slots of
// the one before; its lanes compute the same values again, so no narrower
// vector is needed for the rest.
template <typename Run>
inline void for_each_slot_batch(size_t lanes, Run run) {
    for (size_t first = 0;; first += lanes) {
        const size_t batch = first + lanes > 18 ? 18 - lanes : first;
        run(batch);
        if (batch + lanes == 18) return;
    }
}
