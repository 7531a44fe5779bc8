// Where one conversion's bytes go. A new or regular file is written under a
// temporary name in its folder and renamed over its final name only when the
// conversion succeeded, so a failed or interrupted conversion leaves no
// partial file and an existing file as it was. Standard output and special
// files (a device, a FIFO) are written in place: renaming over them would
// replace the device node or the FIFO instead of writing to it.
#pragma once

#include <sys/types.h>

#include <string>

struct OutputFile {
    std::string name;             // as the user named it, for messages
    std::string final_path;       // what the temporary file becomes; empty when written in place
    std::string temporary_path;
    int fd = -1;
    bool own_fd = false;          // false for standard output, which stays open
    bool seekable = false;        // the header can be rewritten at the end
    off_t start = 0;              // offset of the first byte written
};

enum class OpenOutcome {
    opened,
    refused,    // the output is the input, or exists and may not be replaced
    failed,     // the system could not open or create it
};

// Opens `name` (STANDARD_STREAM: standard output). An existing file is
// replaced only when `replace_existing`. An output that is the file read
// through `input_fd` (also through a link) is refused before anything is
// written. On failure `problem` says why.
OpenOutcome open_output(const std::string& name, bool replace_existing, int input_fd, OutputFile& output,
                        std::string& problem);

// Writes all `count` bytes at the current position.
bool write_output(OutputFile& output, const unsigned char* bytes, size_t count, std::string& problem);

// Writes all `count` bytes `offset` bytes behind the first byte written, in
// a seekable output, leaving the current position alone: conversions of
// parts of one stream write their PCM side by side.
bool write_output_at(OutputFile& output, off_t offset, const unsigned char* bytes, size_t count, std::string& problem);

// Writes `count` bytes at the first byte written (the header's place).
bool rewrite_start(OutputFile& output, const unsigned char* bytes, size_t count, std::string& problem);

// Reserves the disk space of a temporary output that is to grow to
// `length` bytes behind its first byte, leaving its size as it is, so that
// the writes of ranges side by side find their blocks allocated rather than
// each allocating its own as it goes. A file system without reservations
// and a failure leave the writes to allocate (and fail) as they would have;
// any other output is left alone. Whether room may have been reserved
// (also in part, by a reservation that failed): the output is then to be
// cut to its length at the end (truncate_output), which frees the room no
// byte took.
bool reserve_output(OutputFile& output, off_t length);

// Cuts a seekable output to `length` bytes behind its first byte, where it
// is a regular file, and frees the room reserved behind them; a device
// keeps its size.
bool truncate_output(OutputFile& output, off_t length, std::string& problem);

// Closes the output and gives the temporary file its final name.
bool commit_output(OutputFile& output, std::string& problem);

// Closes the output and removes the temporary file.
void discard_output(OutputFile& output);

// From now on an interruption (SIGINT, SIGTERM and SIGHUP; on Windows
// Ctrl-C, Ctrl-Break and the console's closing) removes the temporary files
// and ends the process with status 128 + the signal's number, whichever
// thread it interrupts. Call it before starting any thread: the threads
// read the set of signals it handles.
void remove_temporaries_on_signals();
