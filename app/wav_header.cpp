#include "app/wav_header.hpp"

#include <array>

namespace {

constexpr size_t RIFF_HEADER_BYTES = 12;     // "RIFF", its size, "WAVE"
constexpr size_t CHUNK_HEADER_BYTES = 8;     // a chunk's name and size
constexpr uint32_t PCM_FMT_BYTES = 16;
constexpr uint32_t EXTENSIBLE_FMT_BYTES = 40;
constexpr uint32_t FACT_BYTES = 4;
// riffSize, dataSize and sampleCount of 64 bits each, and the length of
// the table of other chunks' sizes, which stays empty.
constexpr uint32_t DS64_BYTES = 28;

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
// The extension behind the 16 bytes of a PCM fmt chunk: valid bits, channel
// mask and the SubFormat GUID.
constexpr uint16_t EXTENSION_BYTES = 22;
constexpr uint32_t SPEAKER_FRONT_LEFT_RIGHT = 0x3;
constexpr uint32_t SPEAKER_FRONT_CENTER = 0x4;

// KSDATAFORMAT_SUBTYPE_PCM (00000001-0000-0010-8000-00aa00389b71) and
// _IEEE_FLOAT (00000003-...) share all but the first field, which is stored
// low byte first like the next two; the last eight bytes are stored as they read.
constexpr uint32_t SUBTYPE_PCM = 1;
constexpr uint32_t SUBTYPE_IEEE_FLOAT = 3;
constexpr std::array<unsigned char, 12> SUBTYPE_GUID_TAIL = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                             0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct HeaderWriter {
    std::vector<unsigned char> bytes;

    void text(const char* four) { bytes.insert(bytes.end(), four, four + 4); }
    void number(uint64_t value, int width) {
        for (int i = 0; i < width; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
    void chunk(const char* name, uint32_t size) {
        text(name);
        number(size, 4);
    }
};

bool extensible(const WavFormat& format) { return format.samples != SampleFormat::s16; }

// Float data carries a fact chunk with its count of sample frames.
bool has_fact(const WavFormat& format) { return format.samples == SampleFormat::float32; }

void write_fmt(HeaderWriter& out, const WavFormat& format) {
    const uint32_t block_align = wav_block_align(format);
    const int container_bits = 8 * bytes_per_sample(format.samples);
    out.chunk("fmt ", extensible(format) ? EXTENSIBLE_FMT_BYTES : PCM_FMT_BYTES);
    out.number(extensible(format) ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM, 2);
    out.number(uint32_t(format.channels), 2);
    out.number(uint32_t(format.sample_rate), 4);
    out.number(uint32_t(format.sample_rate) * block_align, 4);
    out.number(block_align, 2);
    out.number(uint32_t(container_bits), 2);
    if (!extensible(format)) return;
    out.number(EXTENSION_BYTES, 2);
    out.number(uint32_t(container_bits), 2);   // every bit of the container is valid
    out.number(format.channels == 1 ? SPEAKER_FRONT_CENTER : SPEAKER_FRONT_LEFT_RIGHT, 4);
    out.number(format.samples == SampleFormat::float32 ? SUBTYPE_IEEE_FLOAT : SUBTYPE_PCM, 4);
    out.bytes.insert(out.bytes.end(), SUBTYPE_GUID_TAIL.begin(), SUBTYPE_GUID_TAIL.end());
}

// What the header declares, each field as written.
struct DeclaredSizes {
    bool rf64;
    uint32_t riff;
    uint32_t data;
    uint32_t sample_frames;   // the fact chunk's
    uint64_t riff64;          // the ds64 chunk's fields
    uint64_t data64;
    uint64_t sample_frames64;
};

DeclaredSizes declared_sizes(const WavLayout& layout, std::optional<uint64_t> data_bytes, uint64_t riff_size_limit) {
    const DeclaredSizes unknown{false, WAV_UNKNOWN_SIZE, WAV_UNKNOWN_SIZE, WAV_UNKNOWN_SIZE, 0, 0, 0};
    if (!data_bytes) return unknown;
    const uint64_t riff = wav_header_bytes(layout) - CHUNK_HEADER_BYTES + *data_bytes + wav_padding_bytes(*data_bytes);
    const uint64_t frames = *data_bytes / wav_block_align(layout.format);
    if (riff <= riff_size_limit) return {false, uint32_t(riff), uint32_t(*data_bytes), uint32_t(frames), 0, 0, 0};
    if (!layout.ds64_room) return unknown;
    return {true, WAV_UNKNOWN_SIZE, WAV_UNKNOWN_SIZE, WAV_UNKNOWN_SIZE, riff, *data_bytes, frames};
}

}  // namespace

uint32_t wav_block_align(const WavFormat& format) {
    return uint32_t(format.channels * bytes_per_sample(format.samples));
}

size_t wav_header_bytes(const WavLayout& layout) {
    const WavFormat& format = layout.format;
    size_t bytes = RIFF_HEADER_BYTES + CHUNK_HEADER_BYTES +
                   (extensible(format) ? EXTENSIBLE_FMT_BYTES : PCM_FMT_BYTES) + CHUNK_HEADER_BYTES;
    if (layout.ds64_room) bytes += CHUNK_HEADER_BYTES + DS64_BYTES;
    if (has_fact(format)) bytes += CHUNK_HEADER_BYTES + FACT_BYTES;
    return bytes + layout.tag_chunk_bytes;
}

bool needs_ds64_room(const WavFormat& format, std::optional<uint64_t> most_data_bytes, uint64_t riff_size_limit) {
    if (!most_data_bytes) return true;
    const uint64_t riff = wav_header_bytes({format, false, nullptr, 0}) - CHUNK_HEADER_BYTES + *most_data_bytes +
                          wav_padding_bytes(*most_data_bytes);
    return riff > riff_size_limit;
}

std::vector<unsigned char> make_wav_header(const WavLayout& layout, std::optional<uint64_t> data_bytes,
                                           uint64_t riff_size_limit) {
    const DeclaredSizes sizes = declared_sizes(layout, data_bytes, riff_size_limit);
    HeaderWriter out;
    out.text(sizes.rf64 ? "RF64" : "RIFF");
    out.number(sizes.riff, 4);
    out.text("WAVE");
    if (layout.ds64_room) {
        out.chunk(sizes.rf64 ? "ds64" : "JUNK", DS64_BYTES);
        out.number(sizes.riff64, 8);
        out.number(sizes.data64, 8);
        out.number(sizes.sample_frames64, 8);
        out.number(0, 4);
    }
    write_fmt(out, layout.format);
    if (has_fact(layout.format)) {
        out.chunk("fact", FACT_BYTES);
        out.number(sizes.sample_frames, 4);
    }
    out.bytes.insert(out.bytes.end(), layout.tag_chunks, layout.tag_chunks + layout.tag_chunk_bytes);
    out.chunk("data", sizes.data);
    return out.bytes;
}
