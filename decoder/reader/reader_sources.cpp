// Offsets are 64-bit on every platform, so that a file beyond 2 GiB is read
// and repositioned like any other.
#define _FILE_OFFSET_BITS 64

#include "decoder/reader/reader_sources.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

static_assert(sizeof(off_t) >= 8, "file offsets must be 64-bit");

namespace {

long long read_file(ReaderSource& source, long long offset, unsigned char* block, long long capacity) {
    for (;;) {
        const ssize_t count = source.seekable ? pread(source.fd, block, size_t(capacity), off_t(source.base + offset))
                                              : read(source.fd, block, size_t(capacity));
        if (count >= 0) return count;
        if (errno != EINTR) return MP3_E_READ;
    }
}

long long read_callbacks(ReaderSource& source, unsigned char* block, long long capacity) {
    const long long count = source.read(source.user, block, capacity);
    // More than was asked for would have been written past the block.
    if (count < 0 || count > capacity) return MP3_E_READ;
    return count;
}

// A source that is read once serves only the read that continues it; the
// callbacks are repositioned where a read starts elsewhere.
int reposition(ReaderSource& source, long long offset) {
    if (offset == source.position || source.kind == SourceKind::memory) return 0;
    if (!source.seekable) return MP3_E_NOT_SEEKABLE;
    if (source.kind == SourceKind::callbacks && source.seek(source.user, source.base + offset) != 0) return MP3_E_SEEK;
    source.position = offset;
    return 0;
}

}  // namespace

int open_file_source(ReaderSource& source, const char* path) {
    source = ReaderSource{};
    source.kind = SourceKind::file;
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
    source.fd = fd;
    source.seekable = S_ISREG(status.st_mode);
    source.size = source.seekable ? (long long)status.st_size : -1;
    return 0;
}

ReaderSource memory_source(const void* data, size_t size) {
    ReaderSource source;
    source.kind = SourceKind::memory;
    source.data = static_cast<const unsigned char*>(data);
    source.size = (long long)size;
    source.seekable = true;
    return source;
}

ReaderSource callback_source(MP3ReadCallback read, MP3SeekCallback seek, void* user, long long size) {
    ReaderSource source;
    source.kind = SourceKind::callbacks;
    source.read = read;
    source.seek = seek;
    source.user = user;
    source.size = size;
    source.seekable = seek != nullptr;
    return source;
}

void close_source(ReaderSource& source) {
    if (source.kind == SourceKind::file && source.fd >= 0) close(source.fd);
    source.fd = -1;
}

void narrow_source(ReaderSource& source, long long offset, long long size) {
    if (source.kind == SourceKind::memory) {
        source.data += offset;
    } else {
        source.base += offset;
        source.position -= offset;
    }
    source.size = size;
    source.bounded = true;
}

long long read_source(ReaderSource& source, long long offset, unsigned char* block, long long capacity,
                      const unsigned char** bytes) {
    if (source.kind == SourceKind::memory) {
        *bytes = source.data + std::min(offset, source.size);
        return std::max(0LL, std::min(capacity, source.size - offset));
    }
    const int repositioned = reposition(source, offset);
    if (repositioned != 0) return repositioned;
    *bytes = block;
    if (source.bounded) capacity = std::max(0LL, std::min(capacity, source.size - offset));
    if (capacity == 0) return 0;
    const long long count = source.kind == SourceKind::file ? read_file(source, offset, block, capacity)
                                                            : read_callbacks(source, block, capacity);
    if (count > 0) source.position += count;
    return count;
}
