// Streams that switch between single-channel and two-channel frames, made by
// joining shine fixtures of one sampling frequency (every encoder run starts
// with an empty bit reservoir, so the joins are legal): every frame of every
// part is decoded, each in its own channel count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/decode_driver.hpp"
#include "tests/support/fixtures.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

struct SwitchingCase {
    std::vector<std::string> parts;   // fixture files, joined in this order
};

// Frames of a part after the first carry the overlap and synthesis history
// of the part before them; from the third on they match decoding the part
// alone.
constexpr size_t FRAMES_WITH_HISTORY = 2;

const SwitchingCase SWITCHING_CASES[] = {
    {{"mpeg1_44100_mono_128.mp3", "mpeg1_44100_stereo_128.mp3", "mpeg1_44100_mono_128.mp3"}},
    {{"mpeg2_22050_stereo_64.mp3", "mpeg2_22050_mono_80.mp3"}},
    {{"mpeg2.5_8000_mono_16.mp3", "mpeg2.5_8000_stereo_32.mp3"}},
};

TEST(ChannelSwitching, EveryFrameOfEveryPartIsDecoded) {
    for (const SwitchingCase& c : SWITCHING_CASES) {
        Bytes joined;
        std::vector<DecodeRun> alone;
        for (const std::string& part : c.parts) {
            const Bytes bytes = read_file_bytes(fixture_path(part));
            ASSERT_FALSE(bytes.empty()) << part;
            joined.insert(joined.end(), bytes.begin(), bytes.end());
            alone.push_back(decode_whole(bytes));
        }
        const DecodeRun together = decode_stream(joined, [] { return size_t(777); });
        EXPECT_EQ(together.failures, 0);

        size_t frame = 0;
        size_t pcm_at = 0;
        for (size_t p = 0; p < alone.size(); ++p) {
            SCOPED_TRACE(c.parts[p]);
            size_t part_pcm_at = 0;
            for (size_t f = 0; f < alone[p].frame_bytes.size(); ++f, ++frame) {
                ASSERT_LT(frame, together.frame_bytes.size()) << "frame " << f << " lost";
                const int bytes = alone[p].frame_bytes[f];
                ASSERT_EQ(together.frame_bytes[frame], bytes) << "frame " << f;
                const bool comparable = p == 0 || f >= FRAMES_WITH_HISTORY;
                if (comparable) {
                    EXPECT_TRUE(std::equal(alone[p].pcm.begin() + std::ptrdiff_t(part_pcm_at),
                                           alone[p].pcm.begin() + std::ptrdiff_t(part_pcm_at + size_t(bytes)),
                                           together.pcm.begin() + std::ptrdiff_t(pcm_at)))
                        << "frame " << f;
                }
                part_pcm_at += size_t(bytes);
                pcm_at += size_t(bytes);
            }
        }
        EXPECT_EQ(frame, together.frame_bytes.size());
    }
}

}  // namespace
