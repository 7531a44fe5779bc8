// The 44-byte RIFF/WAVE header of 16-bit PCM output.
#pragma once

#include <array>
#include <cstdint>

constexpr int WAV_HEADER_BYTES = 44;

struct WavFormat {
    int channels;
    int sample_rate;
};

// The header for `data_bytes` bytes of samples; sizes beyond the 32-bit
// fields are capped.
inline std::array<unsigned char, WAV_HEADER_BYTES> make_wav_header(const WavFormat& format, int64_t data_bytes) {
    std::array<unsigned char, WAV_HEADER_BYTES> header{};
    auto put_text = [&header](int offset, const char* text) {
        for (int i = 0; i < 4; ++i) header[size_t(offset + i)] = static_cast<unsigned char>(text[i]);
    };
    auto put_number = [&header](int offset, uint32_t value, int width) {
        for (int i = 0; i < width; ++i) header[size_t(offset + i)] = static_cast<unsigned char>(value >> (8 * i));
    };
    const int64_t max_data = int64_t(UINT32_MAX) - 36;
    const uint32_t data = uint32_t(data_bytes < max_data ? data_bytes : max_data);
    const uint32_t block_align = uint32_t(2 * format.channels);
    put_text(0, "RIFF");
    put_number(4, data + 36, 4);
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
    put_number(40, data, 4);
    return header;
}
