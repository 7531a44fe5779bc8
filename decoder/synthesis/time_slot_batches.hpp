// How the synthesis runs the time slots of a granule (18) or of a Layer I
// frame (12) side by side.
#pragma once

#include <cstddef>

// Lanes of a batch of time slots: at most 16, so that a batch never spans
// more than a granule.
constexpr size_t MAX_SLOT_LANES = 16;

// The lane cap for a run of SLOTS time slots: a batch never spans more than
// the run, so the 12 slots of a Layer I frame take at most 8 lanes. Each lane
// computes its slot exactly as one lane of any width would.
template <size_t SLOTS>
constexpr size_t max_slot_lanes() {
    static_assert(SLOTS >= 8, "a batch of 8 lanes must fit");
    return SLOTS >= MAX_SLOT_LANES ? MAX_SLOT_LANES : 8;
}

// Calls run(first_slot) for batches of `lanes` (at most SLOTS) consecutive
// time slots that cover slots 0..SLOTS-1. The last batch ends at slot
// SLOTS-1 and may repeat slots of the one before; its lanes compute the same
// values again, so no narrower vector is needed for the rest.
template <size_t SLOTS, typename Run>
inline void for_each_slot_batch_of(size_t lanes, Run run) {
    for (size_t first = 0;; first += lanes) {
        const size_t batch = first + lanes > SLOTS ? SLOTS - lanes : first;
        run(batch);
        if (batch + lanes == SLOTS) return;
    }
}
