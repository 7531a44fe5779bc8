// A file source reads at 64-bit offsets: a sparse file beyond 4 GiB is read
// where its bytes lie, and its size is told in full.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "decoder/reader/reader_sources.hpp"
#include "tests/app/converter_run.hpp"

namespace {

struct ReaderSources : ScratchTest {};

TEST_F(ReaderSources, AFileIsReadBeyondFourGigabytes) {
    const long long marker_at = (9LL << 29) + 3;   // 4.5 GiB and 3 bytes
    const long long size = (5LL << 30) + 100;
    const fs::path path = dir / "sparse.mp3";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const unsigned char marker[] = {0xFF, 0xFB, 0x90, 0x64};
    const bool made = ftruncate(fd, off_t(size)) == 0 && pwrite(fd, marker, sizeof marker, off_t(marker_at)) == 4;
    close(fd);
    if (!made) GTEST_SKIP() << "this file system holds no sparse file of 5 GiB";
    ReaderSource source;
    ASSERT_EQ(open_file_source(source, path.c_str()), 0);
    EXPECT_TRUE(source.seekable);
    EXPECT_EQ(source.size, size);
    unsigned char block[8];
    const unsigned char* bytes = nullptr;
    ASSERT_EQ(read_source(source, marker_at - 2, block, sizeof block, &bytes), 8);
    EXPECT_EQ(Bytes(bytes, bytes + 8), (Bytes{0, 0, 0xFF, 0xFB, 0x90, 0x64, 0, 0}));
    EXPECT_EQ(read_source(source, size - 1, block, sizeof block, &bytes), 1);
    EXPECT_EQ(read_source(source, size, block, sizeof block, &bytes), 0);
    close_source(source);
}

}  // namespace
