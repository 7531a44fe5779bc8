// mp3towav without arguments: sounds/music.mp3 into sounds/music.wav, as the
// converter has always worked.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "tests/app/converter_run.hpp"

namespace {

// Runs the converter with an empty argument list in a scratch directory and judges it from
// outside, by its exit status, its two output streams and what then lies at the output path. A
// test first puts what it needs under sounds, then runs the converter once and compares. Where
// audio is expected, the reference is decoded_pcm of the sample, so no stored samples are needed.
struct ConverterTest : ScratchTest {
    void SetUp() override {
        ScratchTest::SetUp();
        fs::create_directories(dir / "sounds");
    }
    fs::path input() const { return dir / "sounds" / "music.mp3"; }
    fs::path output() const { return dir / "sounds" / "music.wav"; }
    // This run hides the base's, hence the qualified call.
    RunResult run() const { return ScratchTest::run({}); }
};

TEST_F(ConverterTest, EmptyInputGivesAHeaderOnly) {
    write_file(input(), {});
    const RunResult r = run();
    EXPECT_EQ(r.exit_code, 0);
    // Only the text before "Time " is compared. Without that word find gives npos and substr the
    // whole output, so the next check asks for the word itself.
    EXPECT_EQ(r.out.substr(0, r.out.find("Time ")), "Total byte decoded: 0\nDuration 0.00 sec\n");
    EXPECT_NE(r.out.find("Time "), std::string::npos);
    EXPECT_EQ(r.err, "mp3towav: sounds/music.mp3: no MPEG audio frames found\n");
    // With no frame to take a format from, the header still has to say two channels at 44100 Hz.
    expect_complete_wav(parse_wav(read_file(output())), {}, 2, 44100);
}

// Files in the working directory are data, never code: libraries named as
// the program's own, which the dynamic loader could not even load, leave
// the conversion as it is.
TEST_F(ConverterTest, LoadsNoLibraryFromTheWorkingDirectory) {
    for (const char* library : {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1", "libmp3decoder.so.4"}) {
        write_file(dir / library, {});
    }
    write_file(input(), sample_mp3());
    const RunResult r = run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::optional<Wav> wav = parse_wav(read_file(output()));
    ASSERT_TRUE(wav.has_value());
    EXPECT_TRUE(wav->data == decoded_pcm(sample_mp3()));
}

TEST_F(ConverterTest, MissingInputFails) {
    const RunResult r = run();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "fopen() failed\n");
    EXPECT_EQ(r.err, "mp3towav: sounds/music.mp3: cannot open: " + std::string(std::strerror(ENOENT)) + "\n");
    EXPECT_FALSE(fs::exists(output()));
}

TEST_F(ConverterTest, UncreatableOutputFails) {
    write_file(input(), sample_mp3());
    // A directory in the output's place makes opening it for writing fail with EISDIR, whatever
    // the user's permissions.
    fs::create_directory(output());
    const RunResult r = run();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "fopen() failed\n");
    EXPECT_NE(r.err.find("sounds/music.wav: cannot create: " + std::string(std::strerror(EISDIR))), std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_directory(output()));
    EXPECT_EQ(directory_entries(dir / "sounds"), (std::vector<std::string>{"music.mp3", "music.wav"}));
}

TEST_F(ConverterTest, FailedWriteIsReportedAndNotCountedAsSuccess) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
    write_file(input(), sample_mp3());
    // /dev/full can be opened but refuses each write for lack of space, so the failure comes after
    // the output was opened, unlike in the test above.
    fs::create_symlink("/dev/full", output());
    const RunResult r = run();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("sounds/music.wav"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Total byte decoded"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(output()));
}

TEST_F(ConverterTest, SampleConvertsLikeOneWholeDecodeCall) {
    const Bytes mp3 = sample_mp3();
    ASSERT_GT(mp3.size(), 16u * 1024) << "the sample must span several input blocks";
    write_file(input(), mp3);
    const RunResult r = run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Bytes pcm = decoded_pcm(mp3);
    const auto wav = parse_wav(read_file(output()));
    expect_complete_wav(wav, pcm, 2, 44100);
    char expected[128];
    // A stereo 16-bit sample pair takes 4 bytes: 176400 bytes are 44100 pairs, printed as 1.00
    // sec.
    std::snprintf(expected, sizeof expected, "Total byte decoded: %zu\nDuration %.2f sec\n", pcm.size(),
                  double(pcm.size() / 4) / 44100.0);
    EXPECT_EQ(r.out.substr(0, r.out.find("Time ")), expected);
    // Two silent outputs would also compare equal, so the mean square must exceed 1000, an
    // amplitude of about 32. The sum needs 64 bits: two full-scale squares of 2^30 already
    // overflow an int.
    int64_t energy = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const int sample = int16_t(pcm[i] | pcm[i + 1] << 8);
        energy += int64_t(sample) * sample;
    }
    EXPECT_GT(energy / int64_t(pcm.size() / 2), 1000) << "the sample must not decode to silence";
}

TEST_F(ConverterTest, ExistingOutputIsReplaced) {
    write_file(input(), sample_mp3());
    write_file(output(), Bytes(100, 7));
    ASSERT_EQ(run().exit_code, 0);
    expect_complete_wav(parse_wav(read_file(output())), decoded_pcm(sample_mp3()), 2, 44100);
}

TEST_F(ConverterTest, InputBeyondTenMebibytesIsDecodedEntirely) {
    const Bytes mp3 = sample_mp3();
    // Rounding down and adding one gives more than 11 MiB for any sample size: 20000 bytes give
    // 576 + 1 copies, 11540000 bytes against 11534336.
    const size_t copies = (11u << 20) / mp3.size() + 1;
    {
        // The block closes the stream, so that all bytes are in the file before its size is taken
        // and the converter reads it.
        std::ofstream out(input(), std::ios::binary);
        for (size_t i = 0; i < copies; ++i) out.write(reinterpret_cast<const char*>(mp3.data()), std::streamsize(mp3.size()));
    }
    ASSERT_GT(fs::file_size(input()), 10u << 20);
    const RunResult r = run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const size_t one_copy = decoded_pcm(mp3).size();
    const auto wav = parse_wav(read_file(output()));
    ASSERT_TRUE(wav.has_value());
    // Each copy decodes as the original does, give or take the first frame,
    // whose reservoir is the previous copy's end.
    EXPECT_GE(wav->data.size(), copies * one_copy);
    // 4608 bytes are 1152 samples of two 16-bit channels, so each copy may add one frame at most.
    EXPECT_LE(wav->data.size(), copies * one_copy + copies * 4608);
    EXPECT_EQ(wav->data_size, wav->data.size());
}

}  // namespace
