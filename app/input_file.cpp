/*
 * Feeds the decoder library through callbacks whose user data is an InputFile. The seekable flag
 * set by input_of decides both how read_input reads and whether a seek callback is handed over.
 */
#include "app/input_file.hpp"

#include <cerrno>

#include "app/platform.hpp"

namespace {

long long read_input(void* user, void* buffer, long long size) {
    InputFile& input = *static_cast<InputFile*>(user);
    for (;;) {
        const long long length = input.seekable ? read_file_at(input.fd, buffer, size_t(size), input.offset)
                                                : read_file(input.fd, buffer, size_t(size));
        if (length > 0) input.offset += length;
        // With walked_bytes at 1000, an end of file at offset 800 is a failure; at offset 1000, or
        // with walked_bytes at -1, it is a normal end.
        if (length == 0 && input.offset < input.walked_bytes) {
            input.shrank = true;
            return -1;
        }
        if (length >= 0) return length;
        if (errno != EINTR) {
            input.error = errno;
            return -1;
        }
    }
}

int seek_input(void* user, long long offset) {
    // No system call: the next positioned read starts here, and the shared descriptor's own offset
    // is left alone.
    static_cast<InputFile*>(user)->offset = offset;
    return 0;
}

}  // namespace

InputFile input_of(int input_fd) {
    InputFile input;
    input.fd = input_fd;
    FileStatus status;
    input.seekable =
        input_fd != STANDARD_INPUT_FD && descriptor_status(input_fd, status) && status.type == FileType::regular;
    if (input.seekable) input.size = (long long)status.size;
    return input;
}

InputFile another_view(const InputFile& input) {
    InputFile view = input;
    // walked_bytes is kept, so this view also notices a file that has shrunk since the walk.
    view.offset = 0;
    view.shrank = false;
    view.error = 0;
    return view;
}

int open_input_reader(MP3Reader** reader, InputFile& input, const MP3ReaderOptions& options) {
    return openCallbacksMP3(reader, read_input, input.seekable ? seek_input : nullptr, &input, input.size, &options);
}

int open_first_frame_reader(MP3Reader** reader, InputFile& input) {
    return openCallbacksMP3(reader, read_input, nullptr, &input, input.size, nullptr);
}
