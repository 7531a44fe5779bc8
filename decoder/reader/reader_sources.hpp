// Where a reader's bytes come from: a file, the host's buffer in memory, or
// the host's callbacks. Every read names the stream offset it starts at, so
// that the header walk, the saved index's checks and the decoding share one
// source, each reading where it is; a source that cannot be repositioned
// only serves reads that continue where the last one ended.
#pragma once

#include "decoder/mp3decoder.h"
#include "decoder/reader/file_access.hpp"

enum class SourceKind { file, memory, callbacks };

struct ReaderSource {
    SourceKind kind = SourceKind::memory;
    OpenedFile file;                      // file: what openFileMP3 opened
    const unsigned char* data = nullptr;  // memory: the host's bytes
    MP3ReadCallback read = nullptr;       // callbacks
    MP3SeekCallback seek = nullptr;
    void* user = nullptr;
    long long size = -1;                  // bytes of the stream; -1: unknown
    long long base = 0;                   // where the stream begins in the file or the callbacks' input (a RIFF
                                          // file's data chunk); every offset here counts from it
    bool bounded = false;                 // reads stop at `size` (narrow_source), not at the input's end
    bool seekable = false;
    long long position = 0;               // where a read without repositioning continues
};

// Opens the file at `path`: a regular file can be repositioned, anything
// else (a pipe, a terminal) is read once. 0 or MP3_E_OPEN.
int open_file_source(ReaderSource& source, const char* path);
ReaderSource memory_source(const void* data, size_t size);
ReaderSource callback_source(MP3ReadCallback read, MP3SeekCallback seek, void* user, long long size);
void close_source(ReaderSource& source);

// Narrows a source that can be repositioned to the `size` bytes from
// `offset` on (from its present start): the stream inside a container.
void narrow_source(ReaderSource& source, long long offset, long long size);

// Reads at most `capacity` bytes from stream offset `offset` on. *bytes
// receives where they lie: in the host's buffer for a memory source, in
// `block` otherwise. Returns their count, 0 at the end of the stream, or
// MP3_E_READ, MP3_E_SEEK, MP3_E_NOT_SEEKABLE.
long long read_source(ReaderSource& source, long long offset, unsigned char* block, long long capacity,
                      const unsigned char** bytes);
