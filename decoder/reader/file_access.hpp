// The operating system's side of a reader's file source: a descriptor of
// the C library, opened from a UTF-8 path (on Windows through the
// wide-character interface, so that every path name opens) and read at an
// offset where the file can be repositioned.
#pragma once

struct OpenedFile {
    int fd = -1;
    bool seekable = false;  // a regular file; a pipe or a terminal is read once
    long long size = -1;    // bytes of a regular file; -1 for the others
};

// 0, or MP3_E_OPEN where the path names no file that can be read (a folder
// included).
int open_file_for_reading(const char* path, OpenedFile& file);

// Reads at most `capacity` bytes: from `offset` on in a seekable file, the
// next ones in the others. Their count, 0 at the end, or MP3_E_READ.
long long read_file_at(const OpenedFile& file, long long offset, unsigned char* block, long long capacity);

void close_file(OpenedFile& file);
