// Several streams decoded at the same time, each with its own context on its
// own thread, must come out exactly as when each is decoded alone. Run under
// ThreadSanitizer by the test script, this also catches any state that
// contexts share.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/decode_driver.hpp"
#include "tests/support/fixtures.hpp"

namespace {

struct ConcurrentStream {
    std::string version;
    int channels;
    size_t piece_size;   // each thread cuts its input differently
};

// MPEG-1, 2 and 2.5, mono and stereo, at their middle bitrate.
const ConcurrentStream STREAMS[] = {
    {"mpeg1", 2, 1}, {"mpeg1", 1, 4096}, {"mpeg2", 2, 333}, {"mpeg2", 1, 17}, {"mpeg2.5", 2, 64}, {"mpeg2.5", 1, 1000},
};

// The first fixture of the version and channel count, by the manifest's order.
std::vector<unsigned char> fixture_stream(const ConcurrentStream& wanted) {
    for (const FixtureRecord& record : layer3_fixtures()) {
        if (record.version == wanted.version && record.channels == wanted.channels && !record.free_format) {
            return read_file_bytes(fixture_path(record.file));
        }
    }
    return {};
}

TEST(ConcurrentDecoding, EachContextDecodesAsIfAlone) {
    std::vector<std::vector<unsigned char>> streams;
    std::vector<DecodeRun> alone;
    for (const ConcurrentStream& s : STREAMS) {
        streams.push_back(fixture_stream(s));
        ASSERT_FALSE(streams.back().empty()) << s.version << " " << s.channels << " channel(s): no fixture";
        alone.push_back(decode_whole(streams.back()));
        ASSERT_FALSE(alone.back().pcm.empty());
    }

    constexpr int ROUNDS = 5;  // several rounds, so contexts are prepared while others decode
    std::vector<std::vector<DecodeRun>> together(streams.size(), std::vector<DecodeRun>(ROUNDS));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < streams.size(); ++i) {
        threads.emplace_back([&, i] {
            const size_t piece = STREAMS[i].piece_size;
            for (DecodeRun& run : together[i]) run = decode_stream(streams[i], [piece] { return piece; });
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (size_t i = 0; i < streams.size(); ++i) {
        for (const DecodeRun& run : together[i]) {
            EXPECT_EQ(run.frame_bytes, alone[i].frame_bytes) << STREAMS[i].version << " " << STREAMS[i].channels;
            EXPECT_TRUE(run.pcm == alone[i].pcm) << STREAMS[i].version << " " << STREAMS[i].channels;
        }
    }
}

// Readers of the same file from several threads at once, each reading it
// whole and seeking back into it: every one reads what one reader alone does.
TEST(ConcurrentDecoding, ReadersOfOneFileReadAsIfAlone) {
    const std::string file = fixture_path("mpeg1_44100_stereo_128.mp3");
    auto read_whole = [&file](long long seek_to) {
        std::vector<short> pcm;
        MP3Reader* reader = nullptr;
        if (openFileMP3(&reader, file.c_str(), nullptr) != 0) return pcm;
        if (seek_to >= 0 && seekSampleMP3(reader, seek_to) != 0) pcm.push_back(1);
        short block[2 * 1000];
        for (long long frames; (frames = readMP3(reader, block, 1000)) > 0;) pcm.insert(pcm.end(), block, block + 2 * frames);
        closeMP3(reader);
        return pcm;
    };
    const std::vector<short> alone = read_whole(-1);
    ASSERT_FALSE(alone.empty());
    const long long middle = (long long)alone.size() / 4;
    const std::vector<short> tail(alone.begin() + 2 * middle, alone.end());
    std::vector<std::vector<short>> together(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < together.size(); ++i) {
        threads.emplace_back([&, i] { together[i] = read_whole(i % 2 == 0 ? -1 : middle); });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < together.size(); ++i) EXPECT_TRUE(together[i] == (i % 2 == 0 ? alone : tail)) << "reader " << i;
}

}  // namespace
