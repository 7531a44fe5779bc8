// Input that is not a clean Layer III stream: bytes that hold no frame, a
// second stream of another format behind the first, ID3v2 tags in front,
// frames that only the end of the input confirms. The decoder must keep its
// queue bounded, output no frame it did not confirm, skip tags by their
// declared size, and decode the same however the input is cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "decoder/context_state.hpp"
#include "decoder/stream/frame_header.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/protected_streams.hpp"
#include "tests/support/stream_builder.hpp"
#include "tests/support/tag_bytes.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string SAMPLE_PATH = std::string(MP3_SOURCE_DIR) + "/sounds/music.mp3";

// ---------------------------------------------------------------------------
// Queue bound

constexpr size_t HOSTILE_BYTES = size_t(1) << 20;

Bytes random_bytes(std::mt19937& rng, size_t count) {
    Bytes out(count);
    for (auto& byte : out) byte = static_cast<unsigned char>(rng());
    return out;
}

void put_word(Bytes& out, size_t pos, uint32_t word) {
    for (int k = 0; k < 4; ++k) out[pos + size_t(k)] = static_cast<unsigned char>(word >> (24 - 8 * k));
}

// Random bytes with plausible headers of several streams sprinkled in, some
// of them in pairs at their frame's distance, so that the search confirms
// frames of nonsense as well as rejecting lone headers.
Bytes random_with_headers() {
    std::mt19937 rng(20240611);
    HeaderFields mono_free;
    mono_free.mode = 3;
    mono_free.bitrate_index = 0;
    HeaderFields mpeg2;
    mpeg2.version = MpegVersion::MPEG2;
    mpeg2.bitrate_index = 8;
    const HeaderFields fields[] = {HeaderFields{}, mono_free, mpeg2};
    Bytes out = random_bytes(rng, HOSTILE_BYTES);
    PreparedContext ctx;
    for (size_t pos = 0, i = 0; pos + 2 * MAXFRAMESIZE + 8 < out.size(); pos += 100 + rng() % 4000, ++i) {
        const uint32_t word = header_word(fields[i % std::size(fields)]);
        put_word(out, pos, word);
        FrameHeader header{};
        parse_frame_header(ctx.state(), header, word);
        const size_t distance = header.body_size > 0 ? size_t(4 + header.body_size) : 400 + rng() % 2000;
        if (i % 2 == 0) put_word(out, pos + distance, word);
    }
    return out;
}

struct BoundCase {
    const char* name;
    Bytes (*make)();
};

// Protected frames whose words go wrong after right ones: a failing frame
// is judged by the frames behind it, at the largest frames of the tables
// (Layer II at 384 kbit/s and 32 kHz) and in free format.
Bytes largest_frames_going_wrong() {
    const ProtectedStream s = load_protected({"layer2", "layer2_32000_dual_384_crc.mp2", 0, 0}, LONG_PROTECTED_FRAMES);
    return with_crc_words_inverted_from(s, 10);
}

Bytes free_format_going_wrong() {
    const ProtectedStream s = load_protected({"layer2", "layer2_48000_stereo_free192_crc.mp2", 0, 0}, LONG_PROTECTED_FRAMES);
    return with_crc_words_inverted_from(s, 10);
}

const BoundCase BOUND_CASES[] = {
    {"zeros", [] { return Bytes(HOSTILE_BYTES, 0x00); }},
    {"0xFF", [] { return Bytes(HOSTILE_BYTES, 0xFF); }},
    {"random bytes with headers", random_with_headers},
    {"largest protected frames going wrong", largest_frames_going_wrong},
    {"free-format protected frames going wrong", free_format_going_wrong},
};

constexpr size_t BOUND_PIECES[] = {SIZE_MAX, 1, 7, 4096};

// Feeds `stream` in pieces of `piece`, checking after every call that the
// queue holds no more than a drained context may plus the piece just handed
// over, and no more than a drained context may once a call without input
// has done all it can.
DecodeRun decode_checking_the_bound(const Bytes& stream, size_t piece, std::string& violation) {
    DecodeRun run;
    size_t last_piece = 0;
    bool piece_call = false;
    feed_stream(
        stream.data(), stream.size(),
        [&] {
            last_piece = std::min(piece, stream.size());
            piece_call = true;
            return piece;
        },
        [&](DecoderContext& ctx, int result, int done, const Bytes& output) {
            const bool drained = !piece_call && result == MP3_DECODE_NEED_MORE;
            const size_t limit = MP3_QUEUE_DRAINED_MAX + (drained ? 0 : last_piece);
            if (size_t(state_of(&ctx)->queued_bytes) > limit && violation.empty()) {
                violation = std::to_string(state_of(&ctx)->queued_bytes) + " bytes queued, limit " + std::to_string(limit);
            }
            piece_call = false;
            if (result == MP3_DECODE_FAILED) ++run.failures;
            if (result != MP3_DECODE_OK) return;
            run.frame_bytes.push_back(done);
            run.pcm.insert(run.pcm.end(), output.begin(), output.begin() + done);
        });
    return run;
}

TEST(QueueBound, HoldsWhateverTheInputAndHoweverItIsCut) {
    for (const BoundCase& c : BOUND_CASES) {
        const Bytes stream = c.make();
        ::testing::internal::CaptureStderr();
        std::string whole_violation;
        const DecodeRun whole = decode_checking_the_bound(stream, SIZE_MAX, whole_violation);
        EXPECT_EQ(whole_violation, "") << c.name << ", whole";
        for (size_t piece : BOUND_PIECES) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            std::string violation;
            const DecodeRun run = decode_checking_the_bound(stream, piece, violation);
            EXPECT_EQ(violation, "");
            EXPECT_EQ(run.failures, 0);
            EXPECT_EQ(run.frame_bytes, whole.frame_bytes);
            EXPECT_TRUE(run.pcm == whole.pcm);
        }
        ::testing::internal::GetCapturedStderr();
    }
}

// ---------------------------------------------------------------------------
// False synchronisation

constexpr int SAMPLE_FRAME_BYTES = 4608;   // 44.1 kHz stereo MPEG-1
constexpr int OTHER_STREAM_COPIES = 20;

// The sample (44.1 kHz stereo) followed by copies of a 48 kHz single-channel
// stream: the search after the sample's last frame passes over thousands of
// header words of the sample's format inside the other stream's data.
TEST(FalseSync, NoFrameOfTheSamplesFormatComesFromAnotherStream) {
    const Bytes sample = read_file_bytes(SAMPLE_PATH);
    const Bytes other = read_file_bytes(fixture_path("mpeg1_48000_mono_128.mp3"));
    ASSERT_FALSE(sample.empty());
    ASSERT_FALSE(other.empty());
    Bytes stream = sample;
    for (int i = 0; i < OTHER_STREAM_COPIES; ++i) append(stream, other);

    ::testing::internal::CaptureStderr();
    const DecodeRun alone = decode_whole(sample);
    const DecodeRun both = decode_whole(stream);
    const DecodeRun both_in_pieces = decode_stream(stream, [] { return size_t(1000); });
    ::testing::internal::GetCapturedStderr();
    ASSERT_GT(alone.frame_bytes.size(), 500u);
    ASSERT_GE(both.frame_bytes.size(), alone.frame_bytes.size());
    EXPECT_TRUE(std::equal(alone.pcm.begin(), alone.pcm.end(), both.pcm.begin()));
    const std::vector<int> after(both.frame_bytes.begin() + std::ptrdiff_t(alone.frame_bytes.size()),
                                 both.frame_bytes.end());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_NE(after[i], SAMPLE_FRAME_BYTES) << "frame " << i << " after the sample";
    }
    EXPECT_EQ(both_in_pieces.frame_bytes, both.frame_bytes);
    EXPECT_TRUE(both_in_pieces.pcm == both.pcm);
}

// ---------------------------------------------------------------------------
// ID3v2 tags

constexpr size_t PICTURE_BYTES = 300 * 1024;

// A picture of pseudo-random bytes with a few silent frames of the sample's
// format in it: anything searching inside the tag takes them for audio.
Bytes picture_with_frames() {
    std::mt19937 rng(77);
    Bytes picture = random_bytes(rng, PICTURE_BYTES);
    const Bytes frame = silent_frame(HeaderFields{}, 413);
    for (size_t pos = 5000; pos + 3 * frame.size() < picture.size(); pos += 50000) {
        for (size_t k = 0; k < 3; ++k) {
            std::copy(frame.begin(), frame.end(), picture.begin() + std::ptrdiff_t(pos + k * frame.size()));
        }
    }
    return picture;
}

struct TagCase {
    const char* name;
    int version;
    bool footer;
};

const TagCase TAG_CASES[] = {
    {"v2.3", 3, false},
    {"v2.4", 4, false},
    {"v2.4 with footer", 4, true},
};

const std::function<size_t()> TAG_FEEDS[] = {
    [] { return SIZE_MAX; },
    [] { return size_t(7); },
    [] { return size_t(4096); },
};

// Offsets of the sample's frame starts, from the lengths their headers give.
std::vector<size_t> frame_starts(const Bytes& stream) {
    PreparedContext ctx;
    std::vector<size_t> starts;
    for (size_t pos = 0; pos + 4 <= stream.size();) {
        starts.push_back(pos);
        FrameHeader header{};
        const uint32_t word = uint32_t(stream[pos]) << 24 | uint32_t(stream[pos + 1]) << 16 |
                              uint32_t(stream[pos + 2]) << 8 | stream[pos + 3];
        parse_frame_header(ctx.state(), header, word);
        pos += size_t(4 + header.body_size);
    }
    return starts;
}

TEST(Id3v2Tags, AreSkippedAtTheStartAndWhereAFrameEnds) {
    const Bytes sample = read_file_bytes(SAMPLE_PATH);
    ASSERT_FALSE(sample.empty());
    ::testing::internal::CaptureStderr();
    const DecodeRun alone = decode_whole(sample);
    const std::vector<size_t> starts = frame_starts(sample);
    ASSERT_GT(starts.size(), 100u);
    const size_t middle = starts[starts.size() / 2];
    const Bytes picture = picture_with_frames();
    for (const TagCase& c : TAG_CASES) {
        const Bytes tag = id3v2_tag(c.version, c.footer, picture);
        Bytes in_front = tag;
        append(in_front, sample);
        Bytes inside(sample.begin(), sample.begin() + std::ptrdiff_t(middle));
        append(inside, tag);
        inside.insert(inside.end(), sample.begin() + std::ptrdiff_t(middle), sample.end());
        for (const auto& next_piece : TAG_FEEDS) {
            for (const Bytes* stream : {&in_front, &inside}) {
                SCOPED_TRACE(std::string(c.name) + (stream == &in_front ? ", in front" : ", where a frame ends"));
                const DecodeRun run = decode_stream(*stream, next_piece);
                EXPECT_EQ(run.failures, 0);
                EXPECT_EQ(run.frame_bytes, alone.frame_bytes);
                EXPECT_TRUE(run.pcm == alone.pcm);
            }
        }
    }
    ::testing::internal::GetCapturedStderr();
}

TEST(Id3v2Tags, ATagLongerThanTheInputEndsTheStream) {
    const Bytes sample = read_file_bytes(SAMPLE_PATH);
    Bytes stream = id3v2_tag(4, false, picture_with_frames(), uint32_t(sample.size()) + 1);
    append(stream, sample);
    for (const auto& next_piece : TAG_FEEDS) {
        const DecodeRun run = decode_stream(stream, next_piece);
        EXPECT_EQ(run.failures, 0);
        EXPECT_TRUE(run.frame_bytes.empty());
    }
}

// ---------------------------------------------------------------------------
// End of input

Bytes frames(int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) append(out, silent_frame(mono_44100_128(), 413));
    return out;
}

struct EndCase {
    const char* name;
    Bytes (*make)();
    int frames_before_the_end;   // decoded while more input may come
    int frames_in_all;           // decoded once finishMP3 marked the end
};

const EndCase END_CASES[] = {
    {"a single frame", [] { return frames(1); }, 0, 1},
    {"a single free-format frame",
     [] {
         HeaderFields f = mono_44100_128();
         f.bitrate_index = 0;
         return silent_frame(f, 300);
     },
     1, 1},   // a free-format frame's length comes later: it is decoded at once
    {"a last frame behind damage",
     [] {
         Bytes stream = frames(2);
         append(stream, Bytes(50, 0x5A));
         append(stream, frames(1));
         return stream;
     },
     1, 3},
};

int decoded_frames(DecoderContext* ctx, const Bytes* input) {
    Bytes output(MP3_OUTPUT_SPACE_MIN);
    int frames_decoded = 0;
    int done = 0;
    if (input != nullptr) {
        decodeMP3(ctx, input->data(), int(input->size()), output.data(), MP3_OUTPUT_SPACE_MIN, &done);
    }
    while (decodeMP3(ctx, nullptr, 0, output.data(), MP3_OUTPUT_SPACE_MIN, &done) == MP3_DECODE_OK) ++frames_decoded;
    return frames_decoded;
}

TEST(EndOfInput, ConfirmsTheLastFrame) {
    for (const EndCase& c : END_CASES) {
        SCOPED_TRACE(c.name);
        PreparedContext ctx;
        ::testing::internal::CaptureStderr();
        const Bytes stream = c.make();
        const int before = decoded_frames(ctx.get(), &stream);
        EXPECT_EQ(before, c.frames_before_the_end);
        EXPECT_EQ(finishMP3(ctx.get()), MP3_DECODE_OK);
        EXPECT_EQ(before + decoded_frames(ctx.get(), nullptr), c.frames_in_all);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(int(decode_whole(stream).frame_bytes.size()), c.frames_in_all);
    }
}

}  // namespace
