// The RIFF/WAVE header in front of the PCM: the 44-byte PCM header of
// 16-bit samples, WAVE_FORMAT_EXTENSIBLE for 24-bit, 32-bit and float
// samples (float with a fact chunk), the chunks of the input's tags, and RF64 (EBU Tech 3306) for an output
// whose sizes pass what the 32-bit RIFF fields hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/sample_format.hpp"

struct WavFormat {
    int channels;
    int sample_rate;
    SampleFormat samples = SampleFormat::s16;
};

// Bytes of one sample frame: one sample of every channel.
uint32_t wav_block_align(const WavFormat& format);

// The largest RIFF size a plain WAV file declares: 0xFFFFFFFF stands for
// an unknown length in a stream that cannot be rewound, and in RF64 for
// "the ds64 chunk holds the size".
constexpr uint64_t RIFF_SIZE_MAX = 0xFFFFFFFE;

// Size written into the 32-bit size fields when the length is unknown
// (the header goes out before the data and cannot be patched) or held by
// the ds64 chunk; common WAV readers then read the data up to the end.
constexpr uint32_t WAV_UNKNOWN_SIZE = 0xFFFFFFFF;

struct WavLayout {
    WavFormat format;
    // A JUNK chunk of the ds64 chunk's size right behind "WAVE", which the
    // final header turns into ds64 when the file passes the RIFF limit.
    bool ds64_room = false;
    // Chunks of the input's tags (app/wav_tags.hpp) between the fmt (and
    // fact) chunk and the data chunk, where every WAV reader passes over
    // what it does not know: `tag_chunk_bytes` bytes at `tag_chunks`,
    // which the caller keeps while it uses the layout; none by default.
    const unsigned char* tag_chunks = nullptr;
    size_t tag_chunk_bytes = 0;
};

size_t wav_header_bytes(const WavLayout& layout);

// RIFF chunks are padded to an even size: the byte behind PCM of odd length.
inline uint64_t wav_padding_bytes(uint64_t data_bytes) { return data_bytes % 2; }

// Whether an output of at most `most_data_bytes` of PCM (none: unknown)
// may pass `riff_size_limit` and so needs the ds64 room.
bool needs_ds64_room(const WavFormat& format, std::optional<uint64_t> most_data_bytes, uint64_t riff_size_limit);

// The header for `data_bytes` of PCM (none: unknown). A file whose RIFF
// size passes `riff_size_limit` becomes RF64 when the layout has the ds64
// room; without it its sizes are declared unknown.
std::vector<unsigned char> make_wav_header(const WavLayout& layout, std::optional<uint64_t> data_bytes,
                                           uint64_t riff_size_limit);
