#include "app/output_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/command_line.hpp"
#include "app/platform.hpp"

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

void hold(Temporaries& temporaries) {
    while (temporaries.busy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}

// Runs `change` on the registry, held, with the interruptions held off in
// this thread.
template <typename Change>
auto with_temporaries(Change change) {
    const InterruptionsHeld held;
    hold(registry);
    const auto result = change(registry);
    registry.busy.clear(std::memory_order_release);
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
void remove_temporaries_and_exit(int exit_status) {
    hold(registry);
    for (const TemporaryEntry* entry = registry.first; entry != nullptr; entry = entry->next) remove_file(entry->path);
    end_process_now(exit_status);
}

// Creates a new file whose name is `pattern` with its last six characters
// replaced by random letters and digits. Unlike mkstemp, which makes files
// readable by their owner only, it gives the mode of any new file under
// the process's umask, so the converted file needs no chmod. Allocates
// nothing.
int create_unique_file(std::string& pattern) {
    static const char SYMBOLS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr int SYMBOL_COUNT = sizeof SYMBOLS - 1;
    constexpr int RANDOM_CHARACTERS = 6;
    constexpr int ATTEMPTS = 100;
    const size_t first = pattern.size() - RANDOM_CHARACTERS;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        uint64_t bits = 0;
        if (!random_bits(bits)) return -1;
        for (int i = 0; i < RANDOM_CHARACTERS; ++i) {
            pattern[first + i] = SYMBOLS[bits % SYMBOL_COUNT];
            bits /= SYMBOL_COUNT;
        }
        const int fd = create_new_file(pattern);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

std::string system_problem(const char* operation, int error_number) {
    return std::string(operation) + ": " + std::strerror(error_number);
}

// Writes all `count` bytes at `position`, or at the current position when it
// is negative; a write may take fewer bytes than offered.
bool write_fully(int fd, const unsigned char* bytes, size_t count, off_t position, std::string& problem) {
    while (count > 0) {
        const long long written =
            position < 0 ? write_file(fd, bytes, count) : write_file_at(fd, bytes, count, position);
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

bool same_regular_file(const FileStatus& a, const FileStatus& b) {
    return a.type == FileType::regular && b.type == FileType::regular && same_identity(a.identity, b.identity);
}

// The header can be rewritten when the output can be rewound, and not in
// append mode, where every write goes to the end.
void find_start(OutputFile& output) {
    const long long position = rewritable_position(output.fd);
    output.seekable = position >= 0;
    output.start = output.seekable ? off_t(position) : 0;
}

OpenOutcome open_in_place(const std::string& path, OutputFile& output, std::string& problem) {
    output.fd = open_for_writing(path);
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
    const fs::path target = fs::u8path(final_path);
    auto entry = std::make_unique<TemporaryEntry>();
    entry->path = (target.parent_path() / fs::u8path("." + target.filename().u8string() + ".XXXXXX")).u8string();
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

}  // namespace

OpenOutcome open_output(const std::string& name, bool replace_existing, int input_fd, OutputFile& output,
                        std::string& problem) {
    output = OutputFile{};
    FileStatus input_status;
    const bool input_known = descriptor_status(input_fd, input_status);
    FileStatus existing;
    if (name == STANDARD_STREAM) {
        output.name = "standard output";
        if (input_known && descriptor_status(STANDARD_OUTPUT_FD, existing) && same_regular_file(input_status, existing)) {
            problem = "is the input; not written";
            return OpenOutcome::refused;
        }
        output.fd = STANDARD_OUTPUT_FD;
        find_start(output);
        return OpenOutcome::opened;
    }
    output.name = name;
    if (path_status(name, existing) && input_known && same_regular_file(input_status, existing)) {
        problem = "is the input; not written";
        return OpenOutcome::refused;
    }
    FileStatus link;
    if (!link_status(name, link)) return create_temporary(name, output, problem);
    if (!replace_existing) {
        problem = "exists; not replaced without -f (--force)";
        return OpenOutcome::refused;
    }
    if (!path_status(name, existing)) return create_temporary(name, output, problem);
    if (existing.type == FileType::folder) {
        problem = system_problem("cannot create", EISDIR);
        return OpenOutcome::failed;
    }
    if (existing.type != FileType::regular) return open_in_place(name, output, problem);
    // An explicitly named output that is a symbolic link: the file written
    // is the link's target, and the link stays.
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
    if (output.temporary_path.empty()) return false;
    return reserve_file_space(output.fd, output.start, length);
}

bool truncate_output(OutputFile& output, off_t length, std::string& problem) {
    FileStatus status;
    if (!descriptor_status(output.fd, status) || status.type != FileType::regular) return true;
    if (truncate_file(output.fd, output.start + length)) return true;
    problem = system_problem("truncate failed", errno);
    return false;
}

bool commit_output(OutputFile& output, std::string& problem) {
    // close reports write errors that a file system defers (NFS, quotas).
    if (output.own_fd && close_file(output.fd) != 0) {
        output.own_fd = false;
        problem = system_problem("close failed", errno);
        discard_output(output);
        return false;
    }
    output.own_fd = false;
    if (output.temporary_path.empty()) return true;
    int rename_error = 0;
    const std::unique_ptr<TemporaryEntry> entry(with_temporaries([&output, &rename_error](Temporaries& temporaries) {
        if (!replace_file(output.temporary_path, output.final_path)) {
            rename_error = errno;
            remove_file(output.temporary_path);
        }
        return take_entry(temporaries, output.temporary_path);
    }));
    output.temporary_path.clear();
    if (rename_error != 0) problem = system_problem("cannot rename the temporary file", rename_error);
    return rename_error == 0;
}

void discard_output(OutputFile& output) {
    if (output.own_fd) close_file(output.fd);
    output.own_fd = false;
    if (output.temporary_path.empty()) return;
    const std::unique_ptr<TemporaryEntry> entry(with_temporaries([&output](Temporaries& temporaries) {
        remove_file(output.temporary_path);
        return take_entry(temporaries, output.temporary_path);
    }));
    output.temporary_path.clear();
}

void remove_temporaries_on_signals() { on_interruption(remove_temporaries_and_exit); }
