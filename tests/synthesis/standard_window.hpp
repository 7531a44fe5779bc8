// Test helper: the synthesis window D[i] of ISO/IEC 11172-3 Table 3-B.3 with
// the standard's own signs, recovered from the base curve that the table
// generator computes the decoder's window from.
#pragma once

#include "tools/standard_coefficients.hpp"

// The base curve holds D[k] * (-1)^floor(k/64) for k = 0..256; the second
// half of the window mirrors the first, D[512 - i] = +-D[i].
inline double standard_window_coefficient(int i) {
    const double base = i <= 256 ? synth_window_base[i] : synth_window_base[512 - i];
    return (i / 64) % 2 == 0 ? base : -base;
}
