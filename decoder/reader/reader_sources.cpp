/*
 * Serves reads at a named stream offset from a file, memory or callbacks through one record,
 * ReaderSource. An opening function fills the record, narrow_source may then move its start into a
 * container, and read_source fetches the bytes. For files and callbacks the shared state is
 * `position`, where the last read ended: a read that starts elsewhere needs a source that can be
 * repositioned.
 */
#include "decoder/reader/reader_sources.hpp"

#include <algorithm>

namespace {

long long read_callbacks(ReaderSource& source, unsigned char* block, long long capacity) {
    const long long count = source.read(source.user, block, capacity);
    // More than was asked for would have been written past the block.
    if (count < 0 || count > capacity) return MP3_E_READ;
    return count;
}

// A source that is read once serves only the read that continues it; the
// callbacks are repositioned where a read starts elsewhere.
int reposition(ReaderSource& source, long long offset) {
    // A read that continues passes even on a pipe: after 8192 bytes from offset 0, offset 8192 is
    // served, while offset 0 is refused.
    if (offset == source.position || source.kind == SourceKind::memory) return 0;
    if (!source.seekable) return MP3_E_NOT_SEEKABLE;
    // The callback gets an offset in its own input, hence `base`; a file gets the same sum in
    // read_file_at. A failed seek leaves `position` as it was.
    if (source.kind == SourceKind::callbacks && source.seek(source.user, source.base + offset) != 0) return MP3_E_SEEK;
    source.position = offset;
    return 0;
}

}  // namespace

int open_file_source(ReaderSource& source, const char* path) {
    source = ReaderSource{};
    source.kind = SourceKind::file;
    const int opened = open_file_for_reading(path, source.file);
    if (opened != 0) return opened;
    source.seekable = source.file.seekable;
    source.size = source.file.size;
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
    // Only a file is opened here; the buffer and the callbacks stay the host's.
    if (source.kind == SourceKind::file) close_file(source.file);
}

void narrow_source(ReaderSource& source, long long offset, long long size) {
    if (source.kind == SourceKind::memory) {
        source.data += offset;
    } else {
        // The sum of `base` and `position` stays the same, so the input itself does not move: with
        // 44 bytes read and an offset of 44, `position` becomes 0 and the stream's first read
        // continues without a seek.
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
        // At or past the end the count is 0 rather than negative, and *bytes is held at the
        // buffer's end.
        return std::max(0LL, std::min(capacity, source.size - offset));
    }
    const int repositioned = reposition(source, offset);
    if (repositioned != 0) return repositioned;
    *bytes = block;
    // With a size of 10000, a read at 8192 gets at most 1808 bytes, so what follows the stream in
    // its container is not taken for audio.
    if (source.bounded) capacity = std::max(0LL, std::min(capacity, source.size - offset));
    if (capacity == 0) return 0;
    const long long count = source.kind == SourceKind::file ? read_file_at(source.file, source.base + offset, block, capacity)
                                                            : read_callbacks(source, block, capacity);
    if (count > 0) source.position += count;
    return count;
}
