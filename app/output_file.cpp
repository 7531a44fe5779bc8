#include "app/output_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/command_line.hpp"

namespace {

namespace fs = std::filesystem;

// A temporary file that exists now.
struct TemporaryEntry {
    std::string path;
    TemporaryEntry* next = nullptr;
};

// The temporary files that exist now, which a signal's handler removes. The
// handler runs in whichever thread the signal interrupts and must never wait
// for that thread, so the list and the temporaries' names change only in a
// thread that blocks those signals, and only by system calls and pointer
// updates, which take no lock a thread could hold when interrupted (malloc's
// included). Never destroyed: a handler may still use it while the process
// is returning from main.
struct Temporaries {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;   // held while the list or a name changes
    TemporaryEntry* first = nullptr;
};

Temporaries registry;

// The signals that remove the temporaries; none until
// remove_temporaries_on_signals.
sigset_t removal_signals;

void hold(Temporaries& temporaries) {
    while (temporaries.busy.test_and_set(std::memory_order_acquire)) sched_yield();
}

// Runs `change` on the registry, held, with the removal signals blocked in
// this thread.
template <typename Change>
auto with_temporaries(Change change) {
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &removal_signals, &previous);
    hold(registry);
    const auto result = change(registry);
    registry.busy.clear(std::memory_order_release);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

// Takes the entry of `path` out of the list, for deleting once the registry
// is let go.
TemporaryEntry* take_entry(Temporaries& temporaries, const std::string& path) {
    for (TemporaryEntry** link = &temporaries.first; *link != nullptr; link = &(*link)->next) {
        TemporaryEntry* const entry = *link;
        if (entry->path == path) {
            *link = entry->next;
            return entry;
        }
    }
    return nullptr;
}

// The registry stays held until the process ends: no temporary file appears
// after the removal, and none is renamed half-way.
void remove_temporaries_and_exit(int number) {
    hold(registry);
    for (const TemporaryEntry* entry = registry.first; entry != nullptr; entry = entry->next) unlink(entry->path.c_str());
    _exit(128 + number);
}

// Creates a new file whose name is `pattern` with its last six characters
// replaced by random letters and digits. Unlike mkstemp, which makes files
// readable by their owner only, it lets open(2) give the mode of any new
// file under the process's umask, so the converted file needs no chmod.
// Allocates nothing.
int create_unique_file(std::string& pattern) {
    static const char SYMBOLS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr int SYMBOL_COUNT = sizeof SYMBOLS - 1;
    constexpr int RANDOM_CHARACTERS = 6;
    constexpr int ATTEMPTS = 100;
    const size_t first = pattern.size() - RANDOM_CHARACTERS;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        uint64_t bits = 0;
        if (getrandom(&bits, sizeof bits, 0) != ssize_t(sizeof bits)) return -1;
        for (int i = 0; i < RANDOM_CHARACTERS; ++i) {
            pattern[first + i] = SYMBOLS[bits % SYMBOL_COUNT];
            bits /= SYMBOL_COUNT;
        }
        const int fd = open(pattern.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

std::string system_problem(const char* operation, int error_number) {
    return std::string(operation) + ": " + std::strerror(error_number);
}

// Writes all `count` bytes at `position`, or at the current position when it
// is negative; write(2) may take fewer bytes than offered.
bool write_fully(int fd, const unsigned char* bytes, size_t count, off_t position, std::string& problem) {
    while (count > 0) {
        const ssize_t written = position < 0 ? write(fd, bytes, count) : pwrite(fd, bytes, count, position);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            problem = system_problem("write failed", written < 0 ? errno : EIO);
            return false;
        }
        bytes += written;
        count -= size_t(written);
        if (position >= 0) position += written;
    }
    return true;
}

bool same_regular_file(const struct stat& a, const struct stat& b) {
    return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The header can be rewritten when the output can be rewound, and not in
// append mode, where every write goes to the end.
void find_start(OutputFile& output) {
    const off_t position = lseek(output.fd, 0, SEEK_CUR);
    const int flags = fcntl(output.fd, F_GETFL);
    output.seekable = position >= 0 && flags >= 0 && (flags & O_APPEND) == 0;
    output.start = output.seekable ? position : 0;
}

OpenOutcome open_in_place(const std::string& path, OutputFile& output, std::string& problem) {
    output.fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (output.fd < 0) {
        problem = system_problem("cannot open", errno);
        return OpenOutcome::failed;
    }
    output.own_fd = true;
    find_start(output);
    return OpenOutcome::opened;
}

// A temporary file beside `final_path`, hidden and named after it.
OpenOutcome create_temporary(const std::string& final_path, OutputFile& output, std::string& problem) {
    const fs::path target(final_path);
    auto entry = std::make_unique<TemporaryEntry>();
    entry->path = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    TemporaryEntry* const made = entry.get();
    int error = 0;
    output.fd = with_temporaries([&entry, &error](Temporaries& temporaries) {
        const int fd = create_unique_file(entry->path);
        error = errno;
        if (fd >= 0) {
            entry->next = temporaries.first;
            temporaries.first = entry.release();
        }
        return fd;
    });
    if (output.fd < 0) {
        problem = system_problem("cannot create", error);
        return OpenOutcome::failed;
    }
    output.own_fd = true;
    output.final_path = final_path;
    output.temporary_path = made->path;
    output.seekable = true;
    return OpenOutcome::opened;
}

// Where an explicitly named output that is a symbolic link points: the file
// written is the link's target, and the link stays.
std::string resolved_path(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

}  // namespace

OpenOutcome open_output(const std::string& name, bool replace_existing, int input_fd, OutputFile& output,
                        std::string& problem) {
    output = OutputFile{};
    struct stat input_status;
    const bool input_known = fstat(input_fd, &input_status) == 0;
    struct stat existing;
    if (name == STANDARD_STREAM) {
        output.name = "standard output";
        if (input_known && fstat(STDOUT_FILENO, &existing) == 0 && same_regular_file(input_status, existing)) {
            problem = "is the input; not written";
            return OpenOutcome::refused;
        }
        output.fd = STDOUT_FILENO;
        find_start(output);
        return OpenOutcome::opened;
    }
    output.name = name;
    if (stat(name.c_str(), &existing) == 0 && input_known && same_regular_file(input_status, existing)) {
        problem = "is the input; not written";
        return OpenOutcome::refused;
    }
    struct stat link_status;
    if (lstat(name.c_str(), &link_status) != 0) return create_temporary(name, output, problem);
    if (!replace_existing) {
        problem = "exists; not replaced without -f (--force)";
        return OpenOutcome::refused;
    }
    if (stat(name.c_str(), &existing) != 0) return create_temporary(name, output, problem);
    if (S_ISDIR(existing.st_mode)) {
        problem = system_problem("cannot create", EISDIR);
        return OpenOutcome::failed;
    }
    if (!S_ISREG(existing.st_mode)) return open_in_place(name, output, problem);
    return create_temporary(resolved_path(name), output, problem);
}

bool write_output(OutputFile& output, const unsigned char* bytes, size_t count, std::string& problem) {
    return write_fully(output.fd, bytes, count, -1, problem);
}

bool write_output_at(OutputFile& output, off_t offset, const unsigned char* bytes, size_t count, std::string& problem) {
    return write_fully(output.fd, bytes, count, output.start + offset, problem);
}

bool rewrite_start(OutputFile& output, const unsigned char* bytes, size_t count, std::string& problem) {
    return write_fully(output.fd, bytes, count, output.start, problem);
}

bool reserve_output(OutputFile& output, off_t length) {
#ifdef FALLOC_FL_KEEP_SIZE
    if (output.temporary_path.empty()) return false;
    (void)fallocate(output.fd, FALLOC_FL_KEEP_SIZE, output.start, length);
    return true;
#else
    (void)output;
    (void)length;
    return false;
#endif
}

bool truncate_output(OutputFile& output, off_t length, std::string& problem) {
    struct stat status;
    if (fstat(output.fd, &status) != 0 || !S_ISREG(status.st_mode)) return true;
    if (ftruncate(output.fd, output.start + length) == 0) return true;
    problem = system_problem("truncate failed", errno);
    return false;
}

bool commit_output(OutputFile& output, std::string& problem) {
    // close reports write errors that a file system defers (NFS, quotas).
    if (output.own_fd && close(output.fd) != 0) {
        output.own_fd = false;
        problem = system_problem("close failed", errno);
        discard_output(output);
        return false;
    }
    output.own_fd = false;
    if (output.temporary_path.empty()) return true;
    int rename_error = 0;
    const std::unique_ptr<TemporaryEntry> entry(with_temporaries([&output, &rename_error](Temporaries& temporaries) {
        if (rename(output.temporary_path.c_str(), output.final_path.c_str()) != 0) {
            rename_error = errno;
            unlink(output.temporary_path.c_str());
        }
        return take_entry(temporaries, output.temporary_path);
    }));
    output.temporary_path.clear();
    if (rename_error != 0) problem = system_problem("cannot rename the temporary file", rename_error);
    return rename_error == 0;
}

void discard_output(OutputFile& output) {
    if (output.own_fd) close(output.fd);
    output.own_fd = false;
    if (output.temporary_path.empty()) return;
    const std::unique_ptr<TemporaryEntry> entry(with_temporaries([&output](Temporaries& temporaries) {
        unlink(output.temporary_path.c_str());
        return take_entry(temporaries, output.temporary_path);
    }));
    output.temporary_path.clear();
}

void remove_temporaries_on_signals() {
    sigemptyset(&removal_signals);
    const int numbers[] = {SIGINT, SIGTERM, SIGHUP};
    for (const int number : numbers) {
        // A signal ignored on entry (a background job's SIGINT) stays ignored.
        struct sigaction action;
        if (sigaction(number, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) sigaddset(&removal_signals, number);
    }
    struct sigaction removal {};
    removal.sa_handler = remove_temporaries_and_exit;
    removal.sa_mask = removal_signals;
    for (const int number : numbers) {
        if (sigismember(&removal_signals, number) == 1) sigaction(number, &removal, nullptr);
    }
}

void ignore_broken_pipes() { signal(SIGPIPE, SIG_IGN); }
