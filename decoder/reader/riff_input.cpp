/*
 * Locates MPEG audio inside a RIFF WAVE source by stepping from chunk header to chunk header,
 * noting where the audio and ID3 bytes lie without reading them. find_riff_stream clears the
 * result, checks the file header and walks the chunks, with format_of reading the format tag on
 * the way. Both get their bytes through read_bytes, which joins short reads, and a negative code
 * from the source ends the walk and goes back to the caller.
 */
#include "decoder/reader/riff_input.hpp"

#include <cstdint>
#include <cstring>

namespace {

constexpr uint16_t FORMAT_MPEG = 0x0050;          // Layers I and II
constexpr uint16_t FORMAT_MPEG_LAYER3 = 0x0055;
constexpr uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
constexpr int EXTENSIBLE_FORMAT_BYTES = 40;       // the sub-format GUID's first two bytes at 24
constexpr int CHUNK_HEADER_BYTES = 8;
constexpr int RIFF_HEADER_BYTES = 12;             // "RIFF", size, "WAVE"

// A hostile file of empty chunks would otherwise cost one read per 8 bytes.
constexpr int CHUNKS_MAX = 1024;

uint32_t little_endian(const unsigned char* bytes, int count) {
    uint32_t value = 0;
    // Runs from the last byte down, so that the first ends up lowest: 55 00 gives 0x0055.
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

bool is_mpeg_format(uint16_t tag) { return tag == FORMAT_MPEG || tag == FORMAT_MPEG_LAYER3; }

// The fmt chunk's format tag, the sub-format's for WAVE_FORMAT_EXTENSIBLE.
long long format_of(ReaderSource& source, long long body, uint32_t size, uint16_t& format) {
    unsigned char fields[EXTENSIBLE_FORMAT_BYTES];
    const long long wanted = size < uint32_t(EXTENSIBLE_FORMAT_BYTES) ? size : EXTENSIBLE_FORMAT_BYTES;
    const long long read = read_bytes(source, body, fields, wanted);
    if (read < 0) return read;
    format = read >= 2 ? uint16_t(little_endian(fields, 2)) : 0;
    // An extensible header with fewer than 40 bytes read counts as format 0, which is_mpeg_format
    // refuses.
    if (format == FORMAT_EXTENSIBLE) format = read == EXTENSIBLE_FORMAT_BYTES ? uint16_t(little_endian(fields + 24, 2)) : 0;
    return 0;
}

}  // namespace

long long read_bytes(ReaderSource& source, long long offset, unsigned char* into, long long count) {
    long long filled = 0;
    while (filled < count) {
        const unsigned char* bytes = nullptr;
        const long long read = read_source(source, offset + filled, into + filled, count - filled, &bytes);
        if (read < 0) return read;
        if (read == 0) break;
        // read_source may point to bytes held elsewhere instead of filling the space given; only
        // then is a copy needed.
        if (bytes != into + filled) std::memcpy(into + filled, bytes, size_t(read));
        filled += read;
    }
    return filled;
}

int find_riff_stream(ReaderSource& source, RiffStream& riff) {
    riff = RiffStream{};
    if (!source.seekable || source.size < RIFF_HEADER_BYTES) return 0;
    unsigned char header[RIFF_HEADER_BYTES];
    const long long read = read_bytes(source, 0, header, RIFF_HEADER_BYTES);
    if (read < 0) return int(read);
    if (read < RIFF_HEADER_BYTES || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) {
        return 0;
    }
    uint16_t format = 0;
    bool has_data = false;
    long long at = RIFF_HEADER_BYTES;
    for (int chunk = 0; chunk < CHUNKS_MAX && at + CHUNK_HEADER_BYTES <= source.size; ++chunk) {
        unsigned char fields[CHUNK_HEADER_BYTES];
        const long long got = read_bytes(source, at, fields, CHUNK_HEADER_BYTES);
        if (got < 0) return int(got);
        const uint32_t size = little_endian(fields + 4, 4);
        const long long body = at + CHUNK_HEADER_BYTES;
        // The loop condition keeps body within the source, so the difference is never negative. In
        // a source of 1000 bytes, a chunk with its body at 900 that claims 500 is held to 100.
        const long long held = size < uint64_t(source.size - body) ? (long long)size : source.size - body;
        if (std::memcmp(fields, "fmt ", 4) == 0) {
            const long long result = format_of(source, body, size, format);
            if (result < 0) return int(result);
        } else if (std::memcmp(fields, "data", 4) == 0 && !has_data) {
            has_data = true;
            riff.data_offset = body;
            // A file written as a stream leaves the size 0 or all ones: the data runs to the end.
            riff.data_bytes = size == 0 || size == 0xFFFFFFFFu ? source.size - body : held;
        } else if (std::memcmp(fields, "id3 ", 4) == 0 || std::memcmp(fields, "ID3 ", 4) == 0) {
            riff.id3_offset = body;
            riff.id3_bytes = held;
        }
        // A body of 5 bytes at 20 puts the next header at 26; even an empty chunk moves the walk
        // on by its 8 header bytes.
        at = body + held + (held & 1);   // chunks are padded to an even size
    }
    // Decided only after the walk, so the fmt chunk may also stand behind the data chunk.
    riff.found = has_data && is_mpeg_format(format);
    return 0;
}
