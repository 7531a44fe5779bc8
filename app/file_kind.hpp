// What a name on the command line stands for, judged by its extension, by the
// file system and by the file's first bytes: whether the converter may write
// over it.
#pragma once

#include <cstddef>
#include <string>

// The name that stands for standard input as INPUT and standard output as OUTPUT.
extern const char* const STANDARD_STREAM;

enum class FileKind {
    absent,       // no such file (a dangling symbolic link included)
    folder,
    special,      // a device, FIFO or socket: written in place, never read to tell
    wav,          // RIFF or RF64 with the form type WAVE
    mpeg_audio,   // an ID3v2 tag or a plausible MPEG audio frame header at its start, or a RIFF WAVE
                  // file of MPEG audio (format tag 0x0050 or 0x0055, also as WAVE_FORMAT_EXTENSIBLE)
    other,        // any other regular file, an empty or unreadable one included
};

// The first bytes a judgement reads: the RIFF header's form type ends at
// 12, and the fmt chunk of a WAV file lies within these, behind a bext
// chunk (602 bytes and its texts) too.
constexpr size_t FILE_KIND_BYTES = 4096;

// The extension of the last component of `name` (".mp3" of "a/b.MP3"), in
// lower case; empty when it has none.
std::string lowercase_extension(const std::string& name);

// Whether `name` ends in an extension that MPEG audio files carry: .mp1,
// .mp2, .mpa or .mp3, in any case.
bool has_mpeg_audio_extension(const std::string& name);

// The kind of a regular file that starts with `count` bytes at `bytes`.
FileKind content_kind(const unsigned char* bytes, size_t count);

// The kind of the file `name` names (STANDARD_STREAM included: special).
FileKind file_kind(const std::string& name);

// Whether two names (STANDARD_STREAM: what standard input reads) are one
// file, also through a link.
bool same_file(const std::string& a, const std::string& b);
