// What the converter asks of the operating system, with a POSIX side
// (platform_posix.cpp) and a Windows side (platform_windows.cpp); the other
// units of the converter call nothing of the system but this and the C and
// C++ standard libraries.
//
// Files are the C runtime's descriptors on both systems. Path names are
// UTF-8 on both: the Windows side hands them to the wide-character
// interface as UTF-16. Calls that fail return -1 (or false) and leave the
// reason in errno, for strerror.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int STANDARD_INPUT_FD = 0;
constexpr int STANDARD_OUTPUT_FD = 1;
constexpr int STANDARD_ERROR_FD = 2;

enum class FileType { regular, folder, link, other };

// Two statuses with equal identities are one file, whatever names lead to it.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t index = 0;
};

struct FileStatus {
    FileType type = FileType::other;
    uint64_t size = 0;
    FileIdentity identity;
    int64_t modified_seconds = 0;     // since 1970-01-01 UTC
    long modified_nanoseconds = 0;
};

// The status of what `path` names, behind any symbolic link.
bool path_status(const std::string& path, FileStatus& status);
// The same, of a symbolic link itself (type link).
bool link_status(const std::string& path, FileStatus& status);
bool descriptor_status(int fd, FileStatus& status);
bool same_identity(const FileIdentity& a, const FileIdentity& b);

int open_for_reading(const std::string& path);
// An existing file, written in place (a device, a FIFO).
int open_for_writing(const std::string& path);
// A new file, made only where no file of that name exists (errno EEXIST
// otherwise), readable and writable, with the mode of any new file.
int create_new_file(const std::string& path);
// A file emptied, or made where none exists.
int create_emptied_file(const std::string& path);
// Reports a write error that a file system defers (NFS, quotas).
int close_file(int fd);

// As read(2) and write(2): they may transfer fewer bytes than asked, and 0
// bytes read is the end. The positioned ones, as pread(2) and pwrite(2),
// leave the descriptor's position alone, also while other threads read or
// write the same descriptor.
long long read_file(int fd, void* bytes, size_t count);
long long read_file_at(int fd, void* bytes, size_t count, long long offset);
long long write_file(int fd, const void* bytes, size_t count);
long long write_file_at(int fd, const void* bytes, size_t count, long long offset);

// The descriptor's position where its bytes can be rewritten later (a
// file, a device that seeks), or -1 (a pipe, a terminal, a file opened for
// appending).
long long rewritable_position(int fd);
bool truncate_file(int fd, long long length);

// Reserves room for `length` bytes from `offset` on without changing the
// file's size, so that writes there need not find room as they come (many
// threads writing one file contend for that); true where room was asked
// for, false where the system has no such call (the writes find it then).
bool reserve_file_space(int fd, long long offset, long long length);

// Gives the file `from` the name `to`, replacing a file of that name.
bool replace_file(const std::string& from, const std::string& to);
bool remove_file(const std::string& path);
// A new folder; errno EEXIST where the name is taken.
bool make_folder(const std::string& path);
// The file a path leads to, links followed, as an absolute path; `path`
// itself where that cannot be found.
std::string resolved_path(const std::string& path);

// 64 bits from the system's source of randomness; false when it gives none.
// Allocates nothing.
bool random_bits(uint64_t& bits);

// Whether `text` matches the shell wildcard `pattern` (*, ?, [set]); with
// `slash_separates`, no wildcard matches a '/'.
bool matches_wildcards(const std::string& pattern, const std::string& text, bool slash_separates);

bool is_terminal(int fd);
// The processors the process may run on: at least 1.
unsigned usable_processors();

// The program's arguments as UTF-8, the program's name first.
std::vector<std::string> program_arguments(int argc, char** argv);

// Standard input and output carry bytes as they are (Windows would turn
// line ends into CR LF and stop at a Ctrl-Z), and a terminal shows the
// progress line's control sequences.
void prepare_standard_streams();

// Writes UTF-8 `text` to a standard stream; a console shows it in its own
// characters.
void write_text(std::FILE* stream, const std::string& text);

// Interruptions: Ctrl-C and its kin (POSIX: SIGINT, SIGTERM and SIGHUP,
// each unless it was ignored at the program's start; Windows: Ctrl-C,
// Ctrl-Break and the console window's closing). From a call of
// `on_interruption` on, an interruption calls `handler` with the exit
// status the process ends with: 128 + the signal's number (Windows: 130 for
// Ctrl-C and Ctrl-Break, 129 for the closing, as SIGINT and SIGHUP). The
// handler runs in whichever thread the interruption takes (Windows: a
// thread of its own), so it may call only what allocates nothing and takes
// no lock, and must end the process with `end_process_now`. Call it before
// starting any thread: the threads inherit what it set up.
using InterruptionHandler = void (*)(int exit_status);
void on_interruption(InterruptionHandler handler);

// While one lives, no interruption's handler runs in this thread (POSIX:
// the signals are blocked here). Code that holds a lock the handler takes
// holds it inside one of these, so the handler never waits for the thread
// it interrupted.
class InterruptionsHeld {
public:
    InterruptionsHeld();
    ~InterruptionsHeld();
    InterruptionsHeld(const InterruptionsHeld&) = delete;
    InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

private:
    alignas(8) unsigned char previous_[128];
};

[[noreturn]] void end_process_now(int status);

// From now on a write to a pipe whose reader has gone fails with EPIPE
// instead of ending the process: the output it was written to fails (and
// leaves no temporary file), and a line for standard error is lost without
// failing the conversion it reports on.
void ignore_broken_pipes();
