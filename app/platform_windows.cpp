// The Windows side of the converter's platform layer, for MinGW-w64's C
// runtime. Files are opened through the wide-character interface with every
// sharing mode, so that other programs may read a file while it is
// converted and a temporary file can be removed while a thread still writes
// it (it goes when the last handle closes), and handed to the C runtime as
// descriptors in binary mode.
#define _CRT_RAND_S  // rand_s
#include "app/platform.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/wildcard_match.hpp"

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Windows counts file times in 100 ns from 1601-01-01 UTC.
constexpr int64_t TICKS_PER_SECOND = 10000000;
constexpr int64_t TICKS_BEFORE_1970 = 116444736000000000LL;
// One transfer of ReadFile or WriteFile moves at most a DWORD's bytes.
constexpr size_t TRANSFER_MAX = size_t(1) << 30;

int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        default: return EIO;
    }
}

// Sets errno from the last failure of the system's interface; returns `result`.
template <typename Result>
Result failed(Result result) {
    errno = errno_of(GetLastError());
    return result;
}

std::wstring utf16_of(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(std::max(length, 0)), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

std::string utf8_of(const wchar_t* wide, size_t count) {
    if (count == 0) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, int(count), nullptr, 0, nullptr, nullptr);
    std::string text(size_t(std::max(length, 0)), '\0');
    if (length > 0) WideCharToMultiByte(CP_UTF8, 0, wide, int(count), text.data(), length, nullptr, nullptr);
    return text;
}

// A path for the wide-character calls. Paths longer than the classic limit
// (MAX_PATH, less the room CreateDirectoryW keeps for a file's name) are
// made absolute and given the "\\?\" prefix, which lifts the limit and
// takes the path literally, so its separators become backslashes.
std::wstring system_path(const std::string& path) {
    constexpr size_t CLASSIC_LIMIT = MAX_PATH - 12;
    std::wstring wide = utf16_of(path);
    if (wide.size() < CLASSIC_LIMIT || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return wide;
    std::wstring full(length, L'\0');
    full.resize(GetFullPathNameW(wide.c_str(), length, full.data(), nullptr));
    std::replace(full.begin(), full.end(), L'/', L'\\');
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool on_disk(HANDLE handle) { return GetFileType(handle) == FILE_TYPE_DISK; }

// ReadFile and WriteFile at an offset move the handle's position, which
// pread and pwrite leave alone. Positioned transfers therefore put the
// position back, and sequential transfers on files wait for them, under
// this lock; pipes and consoles have no position and go unlocked, so a
// read that waits for a pipe holds nobody up.
std::mutex position_lock;

template <typename Transfer>
long long at_offset(int fd, long long offset, Transfer transfer) {
    const HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) return failed(-1LL);
    std::lock_guard<std::mutex> guard(position_lock);
    LARGE_INTEGER saved;
    if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &saved, FILE_CURRENT)) return failed(-1LL);
    OVERLAPPED place{};
    place.Offset = DWORD(uint64_t(offset));
    place.OffsetHigh = DWORD(uint64_t(offset) >> 32);
    DWORD moved = 0;
    const bool done = transfer(handle, &place, moved);
    const DWORD error = GetLastError();
    SetFilePointerEx(handle, saved, nullptr, FILE_BEGIN);
    if (done) return (long long)moved;
    if (error == ERROR_HANDLE_EOF) return 0;
    errno = errno_of(error);
    return -1;
}

template <typename Transfer>
long long in_sequence(int fd, Transfer transfer) {
    const HANDLE handle = handle_of(fd);
    if (handle != INVALID_HANDLE_VALUE && on_disk(handle)) {
        std::lock_guard<std::mutex> guard(position_lock);
        return transfer();
    }
    return transfer();
}

void fill_status(const BY_HANDLE_FILE_INFORMATION& info, bool link_itself, FileStatus& status) {
    if (link_itself && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        status.type = FileType::link;
    } else {
        status.type = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileType::folder : FileType::regular;
    }
    status.size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    status.identity = {info.dwVolumeSerialNumber, uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    const int64_t ticks = int64_t(uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime);
    const int64_t since_1970 = ticks - TICKS_BEFORE_1970;
    status.modified_seconds = since_1970 / TICKS_PER_SECOND;
    status.modified_nanoseconds = long(since_1970 % TICKS_PER_SECOND * 100);
}

// A pipe, a console or a device other than a disk file has no identity
// (both fields 0) and no size.
bool status_of_handle(HANDLE handle, bool link_itself, FileStatus& status) {
    status = FileStatus{};
    if (!on_disk(handle)) return true;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return failed(false);
    fill_status(info, link_itself, status);
    return true;
}

// Folders open too (backup semantics), so that their status can be read.
HANDLE open_handle(const std::string& path, DWORD access, DWORD disposition, DWORD flags = 0) {
    return CreateFileW(system_path(path).c_str(), access, SHARE_ALL, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

bool status_of_path(const std::string& path, bool link_itself, FileStatus& status) {
    const HANDLE handle =
        open_handle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, link_itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    if (handle == INVALID_HANDLE_VALUE) return failed(false);
    const bool known = status_of_handle(handle, link_itself, status);
    CloseHandle(handle);
    return known;
}

int descriptor_of(HANDLE handle, int flags) {
    if (handle == INVALID_HANDLE_VALUE) return failed(-1);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) CloseHandle(handle);
    return fd;
}

// Whether the handle may only append (a shell's ">>"): then every write goes
// to the end, and a header cannot be rewritten in place.
bool appends_only(HANDLE handle) {
    PUBLIC_OBJECT_BASIC_INFORMATION basic{};
    if (NtQueryObject(handle, ObjectBasicInformation, &basic, sizeof basic, nullptr) != 0) return false;
    return (basic.GrantedAccess & FILE_WRITE_DATA) == 0 && (basic.GrantedAccess & FILE_APPEND_DATA) != 0;
}

InterruptionHandler interruption_handler = nullptr;

BOOL WINAPI handle_console_event(DWORD event) {
    constexpr int INTERRUPTED = 128 + 2;   // as SIGINT
    constexpr int HUNG_UP = 128 + 1;       // as SIGHUP
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) interruption_handler(INTERRUPTED);
    if (event == CTRL_CLOSE_EVENT) interruption_handler(HUNG_UP);
    return FALSE;
}

}  // namespace

bool path_status(const std::string& path, FileStatus& status) { return status_of_path(path, false, status); }

bool link_status(const std::string& path, FileStatus& status) { return status_of_path(path, true, status); }

bool descriptor_status(int fd, FileStatus& status) {
    const HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    return status_of_handle(handle, false, status);
}

bool same_identity(const FileIdentity& a, const FileIdentity& b) {
    const bool known = (a.device | a.index) != 0 && (b.device | b.index) != 0;
    return known && a.device == b.device && a.index == b.index;
}

int open_for_reading(const std::string& path) { return descriptor_of(open_handle(path, GENERIC_READ, OPEN_EXISTING), _O_RDONLY); }

int open_for_writing(const std::string& path) { return descriptor_of(open_handle(path, GENERIC_WRITE, OPEN_EXISTING), 0); }

int create_new_file(const std::string& path) {
    return descriptor_of(open_handle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW), 0);
}

int create_emptied_file(const std::string& path) {
    return descriptor_of(open_handle(path, GENERIC_WRITE, CREATE_ALWAYS), 0);
}

int close_file(int fd) { return _close(fd); }

long long read_file(int fd, void* bytes, size_t count) {
    return in_sequence(fd, [&] { return (long long)_read(fd, bytes, unsigned(std::min(count, TRANSFER_MAX))); });
}

long long read_file_at(int fd, void* bytes, size_t count, long long offset) {
    return at_offset(fd, offset, [&](HANDLE handle, OVERLAPPED* place, DWORD& moved) {
        return ReadFile(handle, bytes, DWORD(std::min(count, TRANSFER_MAX)), &moved, place) != 0;
    });
}

long long write_file(int fd, const void* bytes, size_t count) {
    return in_sequence(fd, [&] { return (long long)_write(fd, bytes, unsigned(std::min(count, TRANSFER_MAX))); });
}

long long write_file_at(int fd, const void* bytes, size_t count, long long offset) {
    return at_offset(fd, offset, [&](HANDLE handle, OVERLAPPED* place, DWORD& moved) {
        return WriteFile(handle, bytes, DWORD(std::min(count, TRANSFER_MAX)), &moved, place) != 0;
    });
}

long long rewritable_position(int fd) {
    const HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE || !on_disk(handle) || appends_only(handle)) return -1;
    std::lock_guard<std::mutex> guard(position_lock);
    LARGE_INTEGER position;
    return SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT) ? (long long)position.QuadPart : -1;
}

// Sets the end without moving the position.
bool truncate_file(int fd, long long length) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    return SetFileInformationByHandle(handle_of(fd), FileEndOfFileInfo, &end, sizeof end) ? true : failed(false);
}

// Windows gives a file room through its allocation size only from the
// start and for the whole file; writes find their room as they come.
bool reserve_file_space(int, long long, long long) { return false; }

bool replace_file(const std::string& from, const std::string& to) {
    return MoveFileExW(system_path(from).c_str(), system_path(to).c_str(), MOVEFILE_REPLACE_EXISTING) ? true
                                                                                                       : failed(false);
}

bool remove_file(const std::string& path) { return DeleteFileW(system_path(path).c_str()) ? true : failed(false); }

bool make_folder(const std::string& path) {
    return CreateDirectoryW(system_path(path).c_str(), nullptr) ? true : failed(false);
}

std::string resolved_path(const std::string& path) {
    const HANDLE handle = open_handle(path, 0, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return path;
    const DWORD length = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    std::wstring resolved(length, L'\0');
    const DWORD written =
        length > 0 ? GetFinalPathNameByHandleW(handle, resolved.data(), length, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)
                   : 0;
    CloseHandle(handle);
    return written > 0 && written < length ? utf8_of(resolved.data(), written) : path;
}

bool random_bits(uint64_t& bits) {
    unsigned int low = 0;
    unsigned int high = 0;
    if (rand_s(&low) != 0 || rand_s(&high) != 0) return false;
    bits = uint64_t(high) << 32 | low;
    return true;
}

// Windows has no fnmatch: the converter's own matcher.
bool matches_wildcards(const std::string& pattern, const std::string& text, bool slash_separates) {
    return match_shell_wildcards(pattern, text, slash_separates);
}

// A console, not any character device: the C runtime's _isatty says yes to
// NUL as well.
bool is_terminal(int fd) {
    DWORD mode = 0;
    return GetConsoleMode(handle_of(fd), &mode) != 0;
}

// Within one processor group the process's affinity mask tells which it
// may run on; across groups, every active processor.
unsigned usable_processors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0 && process != system) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    return std::max<unsigned>(1, GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
}

// argv holds the arguments in the system's narrow code page, which cannot
// carry every character of a file's name: they are taken from the wide
// command line instead.
std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** const wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(utf8_of(wide[i], std::wcslen(wide[i])));
    LocalFree(wide);
    return arguments;
}

void prepare_standard_streams() {
    for (const int fd : {STANDARD_INPUT_FD, STANDARD_OUTPUT_FD, STANDARD_ERROR_FD}) _setmode(fd, _O_BINARY);
    constexpr DWORD VIRTUAL_TERMINAL = 0x0004;   // ENABLE_VIRTUAL_TERMINAL_PROCESSING
    const HANDLE error = handle_of(STANDARD_ERROR_FD);
    DWORD mode = 0;
    if (GetConsoleMode(error, &mode)) SetConsoleMode(error, mode | VIRTUAL_TERMINAL);
}

void write_text(std::FILE* stream, const std::string& text) {
    const HANDLE handle = handle_of(_fileno(stream));
    DWORD mode = 0;
    if (!GetConsoleMode(handle, &mode)) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    std::fflush(stream);
    const std::wstring wide = utf16_of(text);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &written, nullptr);
}

void on_interruption(InterruptionHandler handler) {
    interruption_handler = handler;
    SetConsoleCtrlHandler(handle_console_event, TRUE);
}

// The console's events come in a thread of their own, which never
// interrupts this one: nothing to hold.
InterruptionsHeld::InterruptionsHeld() : previous_{} {}

InterruptionsHeld::~InterruptionsHeld() = default;

// No library's clean-up runs, as with _exit on POSIX: a thread ended half-way
// may hold the locks that clean-up would take.
void end_process_now(int status) {
    TerminateProcess(GetCurrentProcess(), UINT(status));
    _exit(status);
}

// Windows has no SIGPIPE: a write to a pipe whose reader has gone fails
// with EPIPE anyway.
void ignore_broken_pipes() {}
