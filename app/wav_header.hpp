// The 44-byte RIFF/WAVE header of 16-bit PCM output and the sizes it declares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int WAV_HEADER_BYTES = 44;

// Header bytes after the RIFF size field that the RIFF size counts besides
// the data: "WAVE", the 24-byte format chunk and the data chunk's 8 bytes.
constexpr uint32_t WAV_RIFF_OVERHEAD = WAV_HEADER_BYTES - 8;

// Size written into both size fields when the header goes out before the
// length is known and cannot be patched (a pipe); common WAV readers then
// read the data up to the end of the stream.
constexpr uint32_t WAV_UNKNOWN_SIZE = 0xFFFFFFFF;

struct WavFormat {
    int channels;
    int sample_rate;
};

struct WavSizes {
    uint32_t riff;     // the RIFF chunk's size field
    uint32_t data;     // the data chunk's size field
    bool capped;       // the PCM is longer than the fields can declare
};

inline uint32_t wav_block_align(const WavFormat& format) { return uint32_t(2 * format.channels); }

// The size fields for `data_bytes` bytes of PCM. Beyond what 32 bits hold the
// data size is the largest whole number of sample frames whose RIFF size
// still fits, so a reader never sees half a frame.
inline WavSizes wav_sizes(const WavFormat& format, uint64_t data_bytes) {
    const uint64_t block_align = wav_block_align(format);
    const uint64_t fitting = UINT32_MAX - WAV_RIFF_OVERHEAD;
    const uint64_t largest = fitting - fitting % block_align;
    const bool capped = data_bytes > largest;
    const uint32_t data = uint32_t(capped ? largest : data_bytes);
    return {data + WAV_RIFF_OVERHEAD, data, capped};
}

inline WavSizes unknown_wav_sizes() { return {WAV_UNKNOWN_SIZE, WAV_UNKNOWN_SIZE, false}; }

inline std::array<unsigned char, WAV_HEADER_BYTES> make_wav_header(const WavFormat& format, const WavSizes& sizes) {
    std::array<unsigned char, WAV_HEADER_BYTES> header{};
    auto put_text = [&header](int offset, const char* text) {
        for (int i = 0; i < 4; ++i) header[size_t(offset + i)] = static_cast<unsigned char>(text[i]);
    };
    auto put_number = [&header](int offset, uint32_t value, int width) {
        for (int i = 0; i < width; ++i) header[size_t(offset + i)] = static_cast<unsigned char>(value >> (8 * i));
    };
    const uint32_t block_align = wav_block_align(format);
    put_text(0, "RIFF");
    put_number(4, sizes.riff, 4);
    put_text(8, "WAVE");
    put_text(12, "fmt ");
    put_number(16, 16, 4);
    put_number(20, 1, 2);  // wFormatTag: PCM
    put_number(22, uint32_t(format.channels), 2);
    put_number(24, uint32_t(format.sample_rate), 4);
    put_number(28, uint32_t(format.sample_rate) * block_align, 4);
    put_number(32, block_align, 2);
    put_number(34, 16, 2);  // wBitsPerSample
    put_text(36, "data");
    put_number(40, sizes.data, 4);
    return header;
}
