/*
 * Decides whether a file is a finished WAV or RF64 by walking its chunks and comparing the
 * declared sizes with the size on disk, then hashes the PCM it located. The walk yields a
 * PcmPlace, whose offset and byte count the checksum uses after opening the path again. Reads name
 * their own offset, so no step relies on the descriptor's position.
 */
#include "app/existing_output.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/platform.hpp"
#include "app/sha256.hpp"

namespace {

// Chunk walks stop after this many chunks: our own header has at most four
// in front of the PCM, and a forged file must not keep the walk going.
constexpr int CHUNKS_MAX = 64;

// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would
// overflow a signed int.
uint32_t le32(const unsigned char* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint64_t le64(const unsigned char* b) { return uint64_t(le32(b)) | uint64_t(le32(b + 4)) << 32; }

uint16_t le16(const unsigned char* b) { return uint16_t(b[0] | b[1] << 8); }

// Loops over short reads until `count` bytes have arrived. Reaching the end of the file first is a
// failure, so callers never use a partly filled buffer.
bool read_at(int fd, uint64_t offset, unsigned char* bytes, size_t count) {
    while (count > 0) {
        const long long length = read_file_at(fd, bytes, count, (long long)offset);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) return false;
        bytes += length;
        count -= size_t(length);
        offset += uint64_t(length);
    }
    return true;
}

// The sizes that RF64's ds64 chunk (EBU Tech 3306) holds in place of the
// 32-bit fields.
struct Ds64 {
    uint64_t riff_size = 0;
    uint64_t data_size = 0;
};

std::optional<PcmPlace> walk_chunks(int fd, uint64_t file_size) {
    unsigned char header[12];
    if (!read_at(fd, 0, header, sizeof header) || std::memcmp(header + 8, "WAVE", 4) != 0) return std::nullopt;
    const bool rf64 = std::memcmp(header, "RF64", 4) == 0;
    if (!rf64 && std::memcmp(header, "RIFF", 4) != 0) return std::nullopt;
    uint64_t riff_size = le32(header + 4);
    Ds64 ds64;
    PcmPlace place;
    uint64_t at = 12;
    // Needs room for a whole chunk head of 8 bytes; running out of file before a data chunk ends
    // in nullopt.
    for (int chunk = 0; chunk < CHUNKS_MAX && at + 8 <= file_size; ++chunk) {
        unsigned char head[8];
        if (!read_at(fd, at, head, sizeof head)) return std::nullopt;
        uint64_t size = le32(head + 4);
        const uint64_t body = at + 8;
        if (std::memcmp(head, "ds64", 4) == 0 && rf64) {
            unsigned char sizes[16];
            if (size < sizeof sizes || !read_at(fd, body, sizes, sizeof sizes)) return std::nullopt;
            ds64 = {le64(sizes), le64(sizes + 8)};
            riff_size = ds64.riff_size;
        } else if (std::memcmp(head, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < sizeof fmt || !read_at(fd, body, fmt, sizeof fmt)) return std::nullopt;
            place.channels = le16(fmt + 2);
            place.sample_rate = int(le32(fmt + 4));
            place.block_align = le16(fmt + 12);
        } else if (std::memcmp(head, "data", 4) == 0) {
            // The size comes from a ds64 chunk met earlier in the walk; without one it is 0.
            if (rf64) size = ds64.data_size;
            const uint64_t end = body + size + size % 2;
            // With a 44-byte header, 9 bytes of 3-byte frames end at 44 + 9 + 1 = 54, so riff_size
            // must be 46. The block_align test comes before the modulo, which would otherwise
            // divide by zero when no fmt chunk preceded the data.
            const bool complete = riff_size + 8 == file_size && end == file_size && place.block_align > 0 &&
                                  size % uint64_t(place.block_align) == 0;
            if (!complete) return std::nullopt;
            place.offset = body;
            place.bytes = size;
            return place;
        }
        // Chunks start at even offsets, so an odd size skips one pad byte.
        at = body + size + size % 2;
    }
    return std::nullopt;
}

}  // namespace

std::optional<PcmPlace> complete_output(const std::string& path, bool raw) {
    const int fd = open_for_reading(path);
    if (fd < 0) return std::nullopt;
    FileStatus status;
    std::optional<PcmPlace> place;
    if (descriptor_status(fd, status) && status.type == FileType::regular) {
        // Raw output has no header to check, so any regular file is accepted, even an empty one.
        place = raw ? std::optional<PcmPlace>(PcmPlace{0, status.size}) : walk_chunks(fd, status.size);
    }
    close_file(fd);
    return place;
}

bool newer_than(const std::string& output, const std::string& input) {
    FileStatus out;
    FileStatus in;
    // A missing file on either side counts as not newer.
    if (!path_status(output, out) || !path_status(input, in)) return false;
    if (out.modified_seconds != in.modified_seconds) return out.modified_seconds > in.modified_seconds;
    return out.modified_nanoseconds >= in.modified_nanoseconds;
}

std::string pcm_checksum(const std::string& path, const PcmPlace& place) {
    const int fd = open_for_reading(path);
    if (fd < 0) return {};
    Sha256 hash;
    start_sha256(hash);
    std::vector<unsigned char> block(64 * 1024);
    bool read = true;
    for (uint64_t done = 0; read && done < place.bytes;) {
        // The last block is cut to what remains: 100000 bytes are read as 65536 and then 34464.
        const size_t count = size_t(std::min<uint64_t>(block.size(), place.bytes - done));
        read = read_at(fd, place.offset + done, block.data(), count);
        if (read) feed_sha256(hash, block.data(), count);
        done += count;
    }
    close_file(fd);
    // Zero PCM bytes still give a digest; only a failure returns the empty string.
    return read ? finish_sha256(hash) : std::string();
}
