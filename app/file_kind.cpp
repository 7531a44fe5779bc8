#include "app/file_kind.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "app/platform.hpp"


const char* const STANDARD_STREAM = "-";

namespace {

bool starts_with(const unsigned char* bytes, size_t count, const char* text, size_t at = 0) {
    const size_t length = std::strlen(text);
    // The length test comes first, so memcmp stays inside the buffer: "WAVE" at 8 needs count to
    // be at least 12.
    return count >= at + length && std::memcmp(bytes + at, text, length) == 0;
}

bool is_wav(const unsigned char* bytes, size_t count) {
    return (starts_with(bytes, count, "RIFF") || starts_with(bytes, count, "RF64")) &&
           starts_with(bytes, count, "WAVE", 8);
}

uint32_t little_endian(const unsigned char* bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// The format tag of the fmt chunk among the first `count` bytes of a WAV
// file (the sub-format's for WAVE_FORMAT_EXTENSIBLE); 0 when it lies beyond them.
uint32_t wav_format_tag(const unsigned char* bytes, size_t count) {
    constexpr uint32_t EXTENSIBLE = 0xFFFE;
    for (size_t at = 12; at + 8 <= count;) {
        const uint32_t size = little_endian(bytes + at + 4, 4);
        if (starts_with(bytes, count, "fmt ", at) && at + 8 + 2 <= count) {
            const uint32_t tag = little_endian(bytes + at + 8, 2);
            if (tag != EXTENSIBLE) return tag;
            return size >= 40 && at + 8 + 26 <= count ? little_endian(bytes + at + 8 + 24, 2) : 0;
        }
        if (size > count) return 0;
        at += 8 + size + (size & 1);
    }
    return 0;
}

// MPEG audio in a WAV file is an input like a bare stream, never an old output.
bool is_mpeg_wav(const unsigned char* bytes, size_t count) {
    const uint32_t tag = wav_format_tag(bytes, count);
    return tag == 0x0050 || tag == 0x0055;
}

// The 11 sync bits of an MPEG audio frame header (ISO/IEC 11172-3 and
// 13818-3, with MPEG-2.5's extension), followed by fields that hold none of
// their reserved or forbidden values: version, layer, bitrate index and
// sampling frequency. Free format (bitrate index 0) counts as audio.
bool is_frame_header(const unsigned char* bytes, size_t count) {
    // FF FB 90 00 passes: version 3, layer 1, bitrate index 9, sampling frequency 0.
    if (count < 4 || bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return false;
    const int version = (bytes[1] >> 3) & 3;
    const int layer = (bytes[1] >> 1) & 3;
    const int bitrate_index = bytes[2] >> 4;
    const int sampling_frequency = (bytes[2] >> 2) & 3;
    return version != 1 && layer != 0 && bitrate_index != 15 && sampling_frequency != 3;
}

bool status_of(const std::string& name, FileStatus& status) {
    if (name == STANDARD_STREAM) return descriptor_status(STANDARD_INPUT_FD, status);
    return path_status(name, status);
}

// Up to FILE_KIND_BYTES first bytes of a regular file; fewer when it is
// shorter or cannot be read.
size_t read_start(const std::string& name, unsigned char* bytes) {
    const int fd = open_for_reading(name);
    if (fd < 0) return 0;
    size_t count = 0;
    while (count < FILE_KIND_BYTES) {
        const long long length = read_file(fd, bytes + count, FILE_KIND_BYTES - count);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) break;
        count += size_t(length);
    }
    close_file(fd);
    return count;
}

}  // namespace

std::string lowercase_extension(const std::string& name) {
    std::string extension = std::filesystem::u8path(name).extension().u8string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    return extension;
}

bool has_mpeg_audio_extension(const std::string& name) {
    const std::string extension = lowercase_extension(name);
    return extension == ".mp1" || extension == ".mp2" || extension == ".mpa" || extension == ".mp3";
}

FileKind content_kind(const unsigned char* bytes, size_t count) {
    if (is_wav(bytes, count)) return is_mpeg_wav(bytes, count) ? FileKind::mpeg_audio : FileKind::wav;
    if (starts_with(bytes, count, "ID3") || is_frame_header(bytes, count)) return FileKind::mpeg_audio;
    return FileKind::other;
}

FileKind file_kind(const std::string& name) {
    if (name == STANDARD_STREAM) return FileKind::special;
    FileStatus status;
    if (!path_status(name, status)) return FileKind::absent;
    if (status.type == FileType::folder) return FileKind::folder;
    if (status.type != FileType::regular) return FileKind::special;
    unsigned char bytes[FILE_KIND_BYTES];
    return content_kind(bytes, read_start(name, bytes));
}

bool same_file(const std::string& a, const std::string& b) {
    FileStatus first;
    FileStatus second;
    return status_of(a, first) && status_of(b, second) && same_identity(first.identity, second.identity);
}
