// Offsets are 64-bit on every platform, so that a file beyond 2 GiB is read
// and repositioned like any other.
#define _FILE_OFFSET_BITS 64

#include "decoder/reader/file_access.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "decoder/mp3decoder.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <string>

namespace {

// Empty where `path` is not valid UTF-8.
std::wstring wide_path(const char* path) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(size_t(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), length) != length) return {};
    wide.resize(size_t(length) - 1);
    return wide;
}

}  // namespace

int open_file_for_reading(const char* path, OpenedFile& file) {
    file = OpenedFile{};
    const std::wstring wide = wide_path(path);
    if (wide.empty()) return MP3_E_OPEN;
    // Binary mode: the C library's text mode would drop carriage returns.
    const int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return MP3_E_OPEN;
    struct _stat64 status;
    if (_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) == _S_IFDIR) {
        _close(fd);
        return MP3_E_OPEN;
    }
    file.fd = fd;
    file.seekable = (status.st_mode & _S_IFMT) == _S_IFREG;
    file.size = file.seekable ? (long long)status.st_size : -1;
    return 0;
}

// Windows has no positioned read on a C library descriptor: a reader's
// descriptor is its own, so moving it first is as good.
long long read_file_at(const OpenedFile& file, long long offset, unsigned char* block, long long capacity) {
    if (file.seekable && _lseeki64(file.fd, offset, SEEK_SET) != offset) return MP3_E_READ;
    const int count = _read(file.fd, block, unsigned(std::min(capacity, (long long)INT_MAX)));
    return count >= 0 ? count : MP3_E_READ;
}

void close_file(OpenedFile& file) {
    if (file.fd >= 0) _close(file.fd);
    file.fd = -1;
}

#else
#include <unistd.h>

static_assert(sizeof(off_t) >= 8, "file offsets must be 64-bit");

int open_file_for_reading(const char* path, OpenedFile& file) {
    file = OpenedFile{};
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return MP3_E_OPEN;
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        return MP3_E_OPEN;
    }
    file.fd = fd;
    file.seekable = S_ISREG(status.st_mode);
    file.size = file.seekable ? (long long)status.st_size : -1;
    return 0;
}

long long read_file_at(const OpenedFile& file, long long offset, unsigned char* block, long long capacity) {
    for (;;) {
        const ssize_t count = file.seekable ? pread(file.fd, block, size_t(capacity), off_t(offset))
                                            : read(file.fd, block, size_t(capacity));
        if (count >= 0) return count;
        if (errno != EINTR) return MP3_E_READ;
    }
}

void close_file(OpenedFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
}
#endif
