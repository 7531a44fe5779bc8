// Runs the mp3towav program in a scratch directory holding sounds/music.mp3.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/decode_driver.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t le32(const Bytes& b, size_t offset) {
    return uint32_t(b[offset]) | uint32_t(b[offset + 1]) << 8 | uint32_t(b[offset + 2]) << 16 |
           uint32_t(b[offset + 3]) << 24;
}

uint16_t le16(const Bytes& b, size_t offset) { return uint16_t(b[offset] | b[offset + 1] << 8); }

struct RunResult {
    int exit_code;
    std::string out;
    std::string err;
};

struct ConverterTest : ::testing::Test {
    fs::path dir;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / (std::string("mp3towav_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "sounds");
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path input() const { return dir / "sounds" / "music.mp3"; }
    fs::path output() const { return dir / "sounds" / "music.wav"; }

    RunResult run() const {
        const std::string command = "cd '" + dir.string() + "' && '" MP3TOWAV_PATH "' > stdout.txt 2> stderr.txt";
        const int status = std::system(command.c_str());
        RunResult r;
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const Bytes out = read_file(dir / "stdout.txt");
        const Bytes err = read_file(dir / "stderr.txt");
        r.out.assign(out.begin(), out.end());
        r.err.assign(err.begin(), err.end());
        return r;
    }
};

void expect_header(const Bytes& wav, uint32_t data_bytes, int channels, uint32_t sample_rate) {
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), data_bytes + 36);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le16(wav, 20), 1u);
    EXPECT_EQ(le16(wav, 22), channels);
    EXPECT_EQ(le32(wav, 24), sample_rate);
    EXPECT_EQ(le32(wav, 28), sample_rate * 2 * uint32_t(channels));
    EXPECT_EQ(le16(wav, 32), 2 * channels);
    EXPECT_EQ(le16(wav, 34), 16u);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(le32(wav, 40), data_bytes);
    EXPECT_EQ(wav.size(), size_t(data_bytes) + 44);
}

TEST_F(ConverterTest, EmptyInputGivesAHeaderOnly) {
    write_file(input(), {});
    const RunResult r = run();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find("Time ")), "Total byte decoded: 0\nDuration 0.00 sec\n");
    EXPECT_NE(r.out.find("Time "), std::string::npos);
    expect_header(read_file(output()), 0, 2, 44100);
}

TEST_F(ConverterTest, MissingInputFails) {
    const RunResult r = run();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "fopen() failed\n");
    EXPECT_FALSE(fs::exists(output()));
}

TEST_F(ConverterTest, UncreatableOutputFails) {
    write_file(input(), {});
    fs::create_directory(output());
    const RunResult r = run();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "fopen() failed\n");
}

TEST_F(ConverterTest, FailedWriteIsReportedAndNotCountedAsSuccess) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
    write_file(input(), read_file(MP3_SOURCE_DIR "/sounds/music.mp3"));
    fs::create_symlink("/dev/full", output());
    const RunResult r = run();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("sounds/music.wav"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Total byte decoded"), std::string::npos);
}

TEST_F(ConverterTest, SampleConvertsLikeOneWholeDecodeCall) {
    const Bytes mp3 = read_file(MP3_SOURCE_DIR "/sounds/music.mp3");
    ASSERT_GT(mp3.size(), 64u * 1024) << "the sample must span several input blocks";
    write_file(input(), mp3);
    const RunResult r = run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const DecodeRun whole = decode_whole(mp3);
    const Bytes wav = read_file(output());
    expect_header(wav, uint32_t(whole.pcm.size()), 2, 44100);
    EXPECT_TRUE(std::equal(whole.pcm.begin(), whole.pcm.end(), wav.begin() + 44));
    char expected[128];
    std::snprintf(expected, sizeof expected, "Total byte decoded: %zu\nDuration %.2f sec\n", whole.pcm.size(),
                  double(whole.pcm.size() / 4) / 44100.0);
    EXPECT_EQ(r.out.substr(0, r.out.find("Time ")), expected);
    int64_t energy = 0;
    for (size_t i = 44; i + 1 < wav.size(); i += 2) {
        const int sample = int16_t(le16(wav, i));
        energy += int64_t(sample) * sample;
    }
    EXPECT_GT(energy / int64_t(whole.pcm.size() / 2), 1000) << "the sample must not decode to silence";
}

TEST_F(ConverterTest, InputBeyondTenMebibytesIsDecodedEntirely) {
    const Bytes mp3 = read_file(MP3_SOURCE_DIR "/sounds/music.mp3");
    const size_t copies = (11u << 20) / mp3.size() + 1;
    {
        std::ofstream out(input(), std::ios::binary);
        for (size_t i = 0; i < copies; ++i) out.write(reinterpret_cast<const char*>(mp3.data()), std::streamsize(mp3.size()));
    }
    ASSERT_GT(fs::file_size(input()), 10u << 20);
    const RunResult r = run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const size_t one_copy = decode_whole(mp3).pcm.size();
    const Bytes wav = read_file(output());
    // Each copy decodes as the original does, give or take the first frame,
    // whose reservoir is the previous copy's end.
    EXPECT_GE(wav.size() - 44, (copies * one_copy));
    EXPECT_LE(wav.size() - 44, copies * one_copy + copies * 4608);
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
}

}  // namespace
