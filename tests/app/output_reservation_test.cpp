// The room a conversion in ranges reserves for its output: only in its own
// temporary file, never changing the file's size, and freed where the
// output is cut behind fewer bytes than were reserved.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/output_file.hpp"
#include "tests/app/converter_run.hpp"

namespace {

constexpr off_t RESERVED_BYTES = 8 << 20;

struct stat status_of(int fd) {
    struct stat status {};
    EXPECT_EQ(fstat(fd, &status), 0);
    return status;
}

using OutputReservation = ScratchTest;

TEST_F(OutputReservation, RoomNotTakenIsFreedByTheCutAndTheSizeNeverChanges) {
    const std::string input = (dir / "in.mp3").string();
    write_file(input, Bytes(16, 0));
    const int input_fd = open(input.c_str(), O_RDONLY);
    OutputFile output;
    std::string problem;
    ASSERT_EQ(open_output((dir / "out.wav").string(), false, input_fd, output, problem), OpenOutcome::opened) << problem;
    const unsigned char bytes[4096] = {1};
    ASSERT_TRUE(write_output(output, bytes, sizeof bytes, problem)) << problem;
    EXPECT_TRUE(reserve_output(output, RESERVED_BYTES));
    EXPECT_EQ(status_of(output.fd).st_size, off_t(sizeof bytes));
    if (off_t(status_of(output.fd).st_blocks) * 512 < RESERVED_BYTES) {
        discard_output(output);
        close(input_fd);
        GTEST_SKIP() << "the file system of " << dir << " reserves no room";
    }
    ASSERT_TRUE(truncate_output(output, sizeof bytes, problem)) << problem;
    EXPECT_EQ(status_of(output.fd).st_size, off_t(sizeof bytes));
    EXPECT_LT(off_t(status_of(output.fd).st_blocks) * 512, RESERVED_BYTES / 2);
    ASSERT_TRUE(commit_output(output, problem)) << problem;
    close(input_fd);
    EXPECT_EQ(read_file(dir / "out.wav"), Bytes(bytes, bytes + sizeof bytes));
}

// An output written in place (standard output, a device) is never given
// room: its size and blocks are the user's.
TEST_F(OutputReservation, AnOutputWrittenInPlaceReservesNothing) {
    const std::string input = (dir / "in.mp3").string();
    write_file(input, Bytes(16, 0));
    const int input_fd = open(input.c_str(), O_RDONLY);
    OutputFile output;
    std::string problem;
    ASSERT_EQ(open_output("/dev/null", true, input_fd, output, problem), OpenOutcome::opened) << problem;
    EXPECT_FALSE(reserve_output(output, RESERVED_BYTES));
    EXPECT_TRUE(commit_output(output, problem)) << problem;
    close(input_fd);
}

}  // namespace
