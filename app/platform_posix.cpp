// The POSIX side of the converter's platform layer (Linux and other POSIX
// systems).
#include "app/platform.hpp"

#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// stat and fstat follow links, so FileType::link comes up only through link_status. Devices, FIFOs
// and sockets all end as FileType::other.
FileType type_of(mode_t mode) {
    if (S_ISREG(mode)) return FileType::regular;
    if (S_ISDIR(mode)) return FileType::folder;
    if (S_ISLNK(mode)) return FileType::link;
    return FileType::other;
}

// Runs only after a successful stat call, so a failed status request leaves the caller's
// FileStatus as it was.
void fill_status(const struct stat& from, FileStatus& status) {
    status.type = type_of(from.st_mode);
    status.size = uint64_t(from.st_size);
    status.identity = {uint64_t(from.st_dev), uint64_t(from.st_ino)};
    status.modified_seconds = int64_t(from.st_mtim.tv_sec);
    status.modified_nanoseconds = long(from.st_mtim.tv_nsec);
}

// The signals that interrupt; none until on_interruption.
sigset_t interruption_signals;
// Set before any signal is routed to handle_signal, which calls it without a null check.
InterruptionHandler interruption_handler = nullptr;

// The shell's convention for a process ended by a signal: SIGINT (2) gives 130, SIGTERM (15) gives
// 143.
void handle_signal(int number) { interruption_handler(128 + number); }

// The constructor and destructor copy sizeof(sigset_t) bytes into and out of previous_; a larger
// set would overrun the member.
static_assert(sizeof(sigset_t) <= 128, "InterruptionsHeld keeps the previous signal mask in its room");

}  // namespace

bool path_status(const std::string& path, FileStatus& status) {
    struct stat found;
    if (stat(path.c_str(), &found) != 0) return false;
    fill_status(found, status);
    return true;
}

// lstat stops at the link, so a link whose target is gone still has a status here, while
// path_status fails on it.
bool link_status(const std::string& path, FileStatus& status) {
    struct stat found;
    if (lstat(path.c_str(), &found) != 0) return false;
    fill_status(found, status);
    return true;
}

bool descriptor_status(int fd, FileStatus& status) {
    struct stat found;
    if (fstat(fd, &found) != 0) return false;
    fill_status(found, status);
    return true;
}

// Inode numbers are unique only within one file system, so the device has to match as well.
bool same_identity(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.index == b.index; }

int open_for_reading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int open_for_writing(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CLOEXEC); }

// O_EXCL makes the check and the creation one atomic step, and a symbolic link of that name, even
// a dangling one, counts as taken. The umask narrows 0666: with 022 the file gets 0644.
int create_new_file(const std::string& path) { return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }

int create_emptied_file(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int close_file(int fd) { return close(fd); }

long long read_file(int fd, void* bytes, size_t count) { return read(fd, bytes, count); }

long long read_file_at(int fd, void* bytes, size_t count, long long offset) {
    return pread(fd, bytes, count, off_t(offset));
}

long long write_file(int fd, const void* bytes, size_t count) { return write(fd, bytes, count); }

long long write_file_at(int fd, const void* bytes, size_t count, long long offset) {
    return pwrite(fd, bytes, count, off_t(offset));
}

// Seeking by 0 reads the position without moving it and fails on a pipe. Append mode needs its own
// test: such a file does seek, yet its writes go to the end.
long long rewritable_position(int fd) {
    const off_t position = lseek(fd, 0, SEEK_CUR);
    const int flags = fcntl(fd, F_GETFL);
    return position >= 0 && flags >= 0 && (flags & O_APPEND) == 0 ? (long long)position : -1;
}

bool truncate_file(int fd, long long length) { return ftruncate(fd, off_t(length)) == 0; }

bool reserve_file_space(int fd, long long offset, long long length) {
#ifdef FALLOC_FL_KEEP_SIZE
    (void)fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(length));
    // True even if fallocate failed, because a failed call may have reserved part of the range.
    return true;
#else
    (void)fd;
    (void)offset;
    (void)length;
    return false;
#endif
}

// rename swaps the name atomically, so others see either the old file or the complete new one.
// Both paths must be on one file system.
bool replace_file(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool remove_file(const std::string& path) { return unlink(path.c_str()) == 0; }

bool make_folder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

std::string resolved_path(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool random_bits(uint64_t& bits) { return getrandom(&bits, sizeof bits, 0) == ssize_t(sizeof bits); }

bool matches_wildcards(const std::string& pattern, const std::string& text, bool slash_separates) {
    // Without FNM_PATHNAME, "*.wav" matches "a/b.wav"; with it, the star stops at the slash.
    return fnmatch(pattern.c_str(), text.c_str(), slash_separates ? FNM_PATHNAME : 0) == 0;
}

bool is_terminal(int fd) { return isatty(fd) == 1; }

// The processors the process may run on, which taskset and a container's
// limits narrow; asking costs one system call, where counting the online
// processors reads a sysfs file at every start.
unsigned usable_processors() {
    cpu_set_t allowed;
    // The call fails where the kernel's processor mask is larger than cpu_set_t; the count then
    // comes from hardware_concurrency, which may return 0 for unknown.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return unsigned(std::max(1, CPU_COUNT(&allowed)));
    const unsigned processors = std::thread::hardware_concurrency();
    return processors > 0 ? processors : 1;
}

std::vector<std::string> program_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void prepare_standard_streams() {}

void write_text(std::FILE* stream, const std::string& text) { std::fputs(text.c_str(), stream); }

void on_interruption(InterruptionHandler handler) {
    interruption_handler = handler;
    sigemptyset(&interruption_signals);
    const int numbers[] = {SIGINT, SIGTERM, SIGHUP};
    // The first pass only collects the signals, because each handler installed in the second needs
    // the complete set as its mask.
    for (const int number : numbers) {
        // A signal ignored on entry (a background job's SIGINT) stays ignored.
        struct sigaction action;
        if (sigaction(number, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
            sigaddset(&interruption_signals, number);
    }
    struct sigaction interruption {};
    interruption.sa_handler = handle_signal;
    // While one of these signals is handled, the others stay blocked in that thread, so a second
    // one cannot interrupt the handler halfway.
    interruption.sa_mask = interruption_signals;
    for (const int number : numbers) {
        if (sigismember(&interruption_signals, number) == 1) sigaction(number, &interruption, nullptr);
    }
}

InterruptionsHeld::InterruptionsHeld() {
    sigset_t previous;
    // The mask belongs to this thread alone: another thread may still take the signal, and one
    // that no thread accepts stays pending.
    pthread_sigmask(SIG_BLOCK, &interruption_signals, &previous);
    std::memcpy(previous_, &previous, sizeof previous);
}

InterruptionsHeld::~InterruptionsHeld() {
    sigset_t previous;
    std::memcpy(&previous, previous_, sizeof previous);
    // Restoring the earlier mask, rather than unblocking the signals, lets holds nest: the end of
    // an inner one keeps the outer one's block. A signal left pending may be delivered here.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// _exit may be called from a signal handler; it runs no atexit functions or static destructors and
// flushes no stdio buffers.
void end_process_now(int status) { _exit(status); }

void ignore_broken_pipes() { signal(SIGPIPE, SIG_IGN); }

