// Scale-factor band boundaries and widths for the nine sampling frequencies.
// Defined here, not in a source file, so that the tables derived from them
// (the band maps and subband limits) can be built at compile time.
#pragma once

#include <cstdint>

// One row of 72 entries: long_bounds[23], long_widths[22], short_bounds[14]
// (three times the one-window boundary, the windows being interleaved) and
// short_widths[13] (one window). The region starts of the side information
// index the row as one array and may run past long_bounds into long_widths.
struct ScaleBandLayout {
    int16_t values[72];

    constexpr const int16_t* long_bounds() const { return values; }
    constexpr const int16_t* long_widths() const { return values + 23; }
    constexpr const int16_t* short_bounds() const { return values + 45; }
    constexpr const int16_t* short_widths() const { return values + 59; }
};

constexpr ScaleBandLayout make_scale_band_layout(const int (&long_bounds)[23], const int (&short_bounds)[14]) {
    ScaleBandLayout layout{};
    for (int k = 0; k < 23; ++k) layout.values[k] = int16_t(long_bounds[k]);
    for (int k = 0; k < 22; ++k) layout.values[23 + k] = int16_t(long_bounds[k + 1] - long_bounds[k]);
    for (int k = 0; k < 14; ++k) layout.values[45 + k] = int16_t(3 * short_bounds[k]);
    for (int k = 0; k < 13; ++k) layout.values[59 + k] = int16_t(short_bounds[k + 1] - short_bounds[k]);
    return layout;
}

// ISO/IEC 13818-3, 16 kHz.
inline constexpr ScaleBandLayout scale_band_layout_16000 = make_scale_band_layout(
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192});

// ISO/IEC 11172-3 Table B.8 (44.1, 48, 32 kHz) and ISO/IEC 13818-3 (22.05, 24, 16 kHz);
// MPEG-2.5 at 11.025 and 12 kHz uses the 16 kHz bands.
// Rows: 44.1, 48, 32, 22.05, 24, 16, 11.025, 12, 8 kHz.
inline constexpr ScaleBandLayout scale_band_layouts[9] = {
    // 44100 Hz
    make_scale_band_layout(
        {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
        {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192}),
    // 48000 Hz
    make_scale_band_layout(
        {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
        {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192}),
    // 32000 Hz
    make_scale_band_layout(
        {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
        {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192}),
    // 22050 Hz
    make_scale_band_layout(
        {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
        {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192}),
    // 24000 Hz
    make_scale_band_layout(
        {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
        {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192}),
    scale_band_layout_16000,
    scale_band_layout_16000,
    scale_band_layout_16000,
    // 8000 Hz: the bands of the MPEG-2.5 rate, which neither standard tabulates.
    make_scale_band_layout(
        {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
        {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192}),
};
