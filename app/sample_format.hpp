// The sample formats and dither the converter writes, as the decoder
// produces them (formatMP3, ditherMP3), and the bytes they take.
#pragma once

#include <cstddef>

#include "decoder/mp3decoder.h"

// Every format carries the synthesis' value at the scale of 16-bit output:
// 24-bit samples 256 times it, 32-bit 65536 times it, float that value / 32768.
enum class SampleFormat {
    s16 = MP3_SAMPLES_S16,
    s24 = MP3_SAMPLES_S24,       // 3 bytes packed, low byte first
    s32 = MP3_SAMPLES_S32,
    float32 = MP3_SAMPLES_FLOAT, // IEEE 754 single precision, full scale 1.0, not clipped
};

enum class Dither {
    off = MP3_DITHER_OFF,
    tpdf = MP3_DITHER_TPDF,       // triangular noise of +-1 unit before rounding
    shaped = MP3_DITHER_SHAPED,   // the same with first-order noise shaping
};

// The noise is one pseudo-random sequence from this seed, so that a
// conversion with dither gives the same bytes every time.
constexpr unsigned DITHER_SEED = 0x6d703377;

constexpr int bytes_per_sample(SampleFormat format) {
    return format == SampleFormat::s16 ? 2 : format == SampleFormat::s24 ? 3 : 4;
}

// What decodeMP3 needs free in the output buffer for one frame.
constexpr size_t frame_output_space(SampleFormat format) {
    return size_t(MP3_FRAME_SAMPLES_MAX) * size_t(bytes_per_sample(format));
}
