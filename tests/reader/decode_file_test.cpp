// decodeFileMP3: the whole file in one block from malloc, as a reader reads
// it, from a regular file and from a pipe, whose length is known only at its
// end; nothing behind a failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "tests/reader/reader_hosts.hpp"

namespace {

// Checks the one-call decoder against a reader opened on the same bytes in memory with the same
// options, so both sides make the same choices of format and trimming. The first test runs both
// sample formats through a regular file and a pipe and compares samples, count and info. The
// second starts from outputs that hold other values, so that clearing them on failure shows, and
// then passes null arguments.
struct DecodeFile : ScratchTest {};

TEST_F(DecodeFile, GivesWhatAReaderReads) {
    const Bytes stream = sample_mp3();
    write_file(dir / "in.mp3", stream);
    const fs::path fifo = dir / "pipe.mp3";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const int format : {MP3_SAMPLES_S16, MP3_SAMPLES_FLOAT}) {
        for (const bool from_pipe : {false, true}) {
            SCOPED_TRACE(std::string(from_pipe ? "pipe" : "file") + ", format " + std::to_string(format));
            MP3ReaderOptions options{};
            options.sample_format = format;
            const auto hosted = open_hosted(Host::memory, stream, dir / "in.mp3", &options);
            const long long frame_bytes = frame_bytes_of(hosted->reader, format);
            const Bytes expected = read_to_end(hosted->reader, frame_bytes);
            std::thread writer;
            // Opening a pipe to read waits until a writer opens it, and a pipe holds only a
            // limited amount, so the writing needs a thread of its own beside the decoding.
            if (from_pipe) writer = std::thread([&] { write_file(fifo, stream); });
            void* samples = nullptr;
            long long frames = -1;
            MP3Info info{};
            const int result = decodeFileMP3((from_pipe ? fifo : dir / "in.mp3").c_str(), &options, &samples, &frames, &info);
            // Joined before the first ASSERT: a failed one returns from the test, and destroying a
            // thread still joinable ends the whole program.
            if (writer.joinable()) writer.join();
            ASSERT_EQ(result, 0) << errorTextMP3(result);
            ASSERT_NE(samples, nullptr);
            EXPECT_EQ(frames * frame_bytes, (long long)expected.size());
            const auto* bytes = static_cast<const unsigned char*>(samples);
            EXPECT_TRUE(Bytes(bytes, bytes + frames * frame_bytes) == expected);
            EXPECT_EQ(info.samples, frames);
            EXPECT_EQ(info.samples_exact, 1);
            EXPECT_EQ(info.seekable, from_pipe ? 0 : 1);
            std::free(samples);
        }
    }
}

TEST_F(DecodeFile, LeavesNothingBehindAFailure) {
    // The letter x is 0x78, so no 0xFF byte that could begin a frame header occurs.
    write_file(dir / "text.mp3", Bytes(3000, 'x'));
    struct Failure {
        fs::path path;
        int expected;
    };
    for (const Failure& failure : {Failure{dir / "missing.mp3", MP3_E_OPEN}, Failure{dir / "text.mp3", MP3_E_NOT_MPEG}}) {
        long long frames = 7;
        void* samples = &frames;   // anything but null
        EXPECT_EQ(decodeFileMP3(failure.path.c_str(), nullptr, &samples, &frames, nullptr), failure.expected);
        EXPECT_EQ(samples, nullptr);
        EXPECT_EQ(frames, 0);
    }
    long long frames = 0;
    void* samples = nullptr;
    // This file gave MP3_E_NOT_MPEG above, so MP3_E_ARGUMENT shows that the null pointer decides
    // before the content does.
    EXPECT_EQ(decodeFileMP3((dir / "text.mp3").c_str(), nullptr, nullptr, &frames, nullptr), MP3_E_ARGUMENT);
    EXPECT_EQ(decodeFileMP3((dir / "text.mp3").c_str(), nullptr, &samples, nullptr, nullptr), MP3_E_ARGUMENT);
    EXPECT_EQ(decodeFileMP3(nullptr, nullptr, &samples, &frames, nullptr), MP3_E_ARGUMENT);
}

}  // namespace
