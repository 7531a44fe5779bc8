// The input as the library's readers see it, through their read and seek
// callbacks: the conversion's, its ranges' and --info's. A regular file is
// read at each reader's own offset (positioned reads), so that the readers of a
// stream's ranges share one descriptor; anything else (standard input, a
// pipe) is read once, in sequence, and cannot seek.
#pragma once

#include "decoder/mp3decoder.h"

struct InputFile {
    int fd = -1;
    bool seekable = false;
    long long size = -1;
    long long offset = 0;
    // The bytes the header walk read: the frames, and with them the
    // output's ranges and sizes, were placed on them. A file that ends in
    // front of them has lost what the output was to hold there, and a
    // conversion that went on would leave holes or a shorter stream than it
    // declared. -1 before the walk, and for an input read once.
    long long walked_bytes = -1;
    bool shrank = false;
    int error = 0;                 // errno of the read that failed
};

// The input open at `input_fd`; standard input is read once even where it
// is a regular file, from where its offset stands.
InputFile input_of(int input_fd);

// Another reader's view of the same file, from its start.
InputFile another_view(const InputFile& input);

// Opens a reader of `input` through read and seek callbacks that take
// `input` as their user data: it must stay where it is until closeMP3.
// 0 or an MP3_E_ code.
int open_input_reader(MP3Reader** reader, InputFile& input, const MP3ReaderOptions& options);

// Opens a reader that reads `input` once (a file from its start), and no
// further than its first frame asks: for what that frame tells (infoMP3
// gives no walked length then). 0 or an MP3_E_ code.
int open_first_frame_reader(MP3Reader** reader, InputFile& input);
