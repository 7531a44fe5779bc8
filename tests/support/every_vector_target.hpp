// Test helper: runs a check once on every vector target this machine runs,
// the portable fallback included, for the stages whose code differs by
// target.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "decoder/vector/vector_target.hpp"

template <typename Check>
void on_every_vector_target(Check check) {
    struct BestTargetAgain {
        ~BestTargetAgain() { force_vector_target(0); }
    } restore;
    for (int64_t target : runnable_vector_targets()) {
        SCOPED_TRACE(vector_target_name(target));
        ASSERT_TRUE(force_vector_target(target));
        check();
    }
}
