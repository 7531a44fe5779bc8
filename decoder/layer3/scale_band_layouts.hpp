// Scale-factor band boundaries and widths for the nine sampling frequencies.
#pragma once

#include <cstdint>

// One row of 72 entries: long_bounds[23], long_widths[22], short_bounds[14]
// (three times the one-window boundary, the windows being interleaved) and
// short_widths[13] (one window). The region starts of the side information
// index the row as one array and may run past long_bounds into long_widths.
struct ScaleBandLayout {
    int16_t values[72];

    const int16_t* long_bounds() const { return values; }
    const int16_t* long_widths() const { return values + 23; }
    const int16_t* short_bounds() const { return values + 45; }
    const int16_t* short_widths() const { return values + 59; }
};

extern const ScaleBandLayout scale_band_layouts[9];
