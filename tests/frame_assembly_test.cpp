#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/decoder_state.hpp"
#include "decoder/stream/frame_header.hpp"
#include "tests/support/captured_diagnostics.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/stream_builder.hpp"

namespace {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

constexpr int MONO_MPEG1_FRAME_BYTES = 2 * 1152;

Bytes repeat_frames(const Bytes& frame, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

struct Call {
    int result;
    int done;
};

struct FrameAssemblyTest : ::testing::Test {
    PreparedContext ctx;
    CapturedDiagnostics diagnostics{ctx.state()};
    Bytes output = Bytes(MP3_OUTPUT_SPACE_MIN);

    Call call(const Bytes& input) { return call(input.data(), int(input.size())); }
    Call call(const unsigned char* input = nullptr, int size = 0) {
        int done = -7;  // a call that decodes no frame leaves it alone
        const int result = decodeMP3(ctx.get(), input, size, output.data(), int(output.size()), &done);
        return {result, done};
    }
};

void expect_call(const Call& c, int result, int done) {
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.done, done);
}

TEST_F(FrameAssemblyTest, StreamStartingWithAHeaderDecodesOneFramePerCall) {
    expect_call(call(repeat_frames(silent_frame(mono_44100_128(), 413), 3)), MP3_DECODE_NEED_MORE, -7);
    for (int i = 0; i < 2; ++i) expect_call(call(), MP3_DECODE_OK, MONO_MPEG1_FRAME_BYTES);
    // The last frame is decoded once the bytes behind it tell where it ends.
    expect_call(call(), MP3_DECODE_NEED_MORE, -7);
    EXPECT_EQ(ctx->have_side_info, 1);
    EXPECT_EQ(ctx->have_main_data, 0);
    finishMP3(ctx.get());
    expect_call(call(), MP3_DECODE_OK, MONO_MPEG1_FRAME_BYTES);
    expect_call(call(), MP3_DECODE_NEED_MORE, -7);
    EXPECT_EQ(ctx->queued_bytes, 0);
    EXPECT_EQ(ctx->prev_body_size, 413);
}

TEST_F(FrameAssemblyTest, LeadingBytesAreKeptForTheReservoir) {
    // The first frame borrows 50 bytes, which only the skipped bytes can supply.
    Bytes stream(100, 0);
    const Bytes first = silent_frame(mono_44100_128(), 413, 50);
    stream.insert(stream.end(), first.begin(), first.end());
    const Bytes second = silent_frame(mono_44100_128(), 413);
    stream.insert(stream.end(), second.begin(), second.end());
    expect_call(call(stream), MP3_DECODE_OK, MONO_MPEG1_FRAME_BYTES);
    EXPECT_EQ(diagnostics.lines, Lines{"bitstream problem: resyncing... 100 bytes skipped from byte 0\n"});
    EXPECT_EQ(ctx->prev_body_size, 413);
    finishMP3(ctx.get());
    expect_call(call(), MP3_DECODE_OK, MONO_MPEG1_FRAME_BYTES);
}

TEST_F(FrameAssemblyTest, FrameFoundBySearchingWaitsForTheNextHeader) {
    const Bytes stream = repeat_frames(silent_frame(mono_44100_128(), 413), 2);
    const int skip = 10;
    const int frame_size = 417;
    Bytes start(skip, 0);
    start.insert(start.end(), stream.begin(), stream.begin() + frame_size + 3);
    expect_call(call(start), MP3_DECODE_NEED_MORE, -7);
    expect_call(call(), MP3_DECODE_NEED_MORE, -7);
    EXPECT_EQ(ctx->queued_bytes, skip + frame_size + 3);
    // The skipped bytes give the stream a reservoir, so the frame is decoded
    // as soon as the next header confirms it; its body is completed at once.
    diagnostics.lines.clear();
    expect_call(call(stream.data() + frame_size + 3, 1), MP3_DECODE_OK, MONO_MPEG1_FRAME_BYTES);
    EXPECT_EQ(diagnostics.lines, Lines{"bitstream problem: resyncing... 10 bytes skipped from byte 0\n"});
    EXPECT_EQ(ctx->have_header, 0);
    expect_call(call(stream.data() + frame_size + 4, frame_size - 4), MP3_DECODE_NEED_MORE, -7);
    finishMP3(ctx.get());
    expect_call(call(), MP3_DECODE_OK, MONO_MPEG1_FRAME_BYTES);
}

// A header at the very start of the input needs nothing behind it: the
// frame is taken once it is queued whole; like every frame, it is decoded
// once what lies behind it (here the end of the input) says where it ends.
TEST_F(FrameAssemblyTest, SingleFrameAtTheStartIsTakenWithoutAFollower) {
    HeaderFields f = mono_44100_128();
    f.bitrate_index = 1;  // 32 kbit/s at 48 kHz: 96-byte frames
    f.sampling_frequency = 1;
    const Bytes frame = silent_frame(f, 92);
    expect_call(call(frame.data(), 90), MP3_DECODE_NEED_MORE, -7);
    EXPECT_EQ(ctx->have_header, 0);
    expect_call(call(frame.data() + 90, 6), MP3_DECODE_NEED_MORE, -7);
    EXPECT_EQ(ctx->have_header, 1);
    expect_call(call(), MP3_DECODE_NEED_MORE, -7);
    EXPECT_EQ(finishMP3(ctx.get()), MP3_DECODE_OK);
    expect_call(call(), MP3_DECODE_OK, MONO_MPEG1_FRAME_BYTES);
    EXPECT_EQ(ctx->have_header, 0);
    EXPECT_EQ(ctx->queued_bytes, 0);
}

// A frame is decoded once the header behind it is queued: its side
// information is read as soon as it is there, its main data waits.
TEST_F(FrameAssemblyTest, PiecesEndingInsideAFrameOrItsFollowingHeader) {
    // 200 bits of main data: 25 bytes behind 17 bytes of side information.
    const Bytes frame = silent_frame(mono_44100_128(), 413, 0, 0x5A, 200);
    const Bytes stream = repeat_frames(frame, 3);
    const int frame_size = int(frame.size());
    expect_call(call(stream.data(), frame_size + 30), MP3_DECODE_NEED_MORE, -7);
    expect_call(call(), MP3_DECODE_OK, MONO_MPEG1_FRAME_BYTES);
    expect_call(call(), MP3_DECODE_NEED_MORE, -7);
    EXPECT_EQ(ctx->have_side_info, 1);
    EXPECT_EQ(ctx->main_data_bytes, 25);
    EXPECT_EQ(ctx->have_main_data, 0);
    const int sent = frame_size + 30;
    expect_call(call(stream.data() + sent, 2 * frame_size + 3 - sent), MP3_DECODE_NEED_MORE, -7);
    EXPECT_EQ(ctx->have_main_data, 0);   // three bytes of the next header do not tell
    expect_call(call(stream.data() + 2 * frame_size + 3, 1), MP3_DECODE_OK, MONO_MPEG1_FRAME_BYTES);
    EXPECT_EQ(ctx->have_header, 0);
    expect_call(call(stream.data() + 2 * frame_size + 4, frame_size - 4), MP3_DECODE_NEED_MORE, -7);
    finishMP3(ctx.get());
    expect_call(call(), MP3_DECODE_OK, MONO_MPEG1_FRAME_BYTES);
    expect_call(call(), MP3_DECODE_NEED_MORE, -7);
}

TEST_F(FrameAssemblyTest, FirstFrameBorrowingFromNothingProducesNoOutput) {
    const Bytes stream = [] {
        Bytes s = silent_frame(mono_44100_128(), 413, 10);
        const Bytes next = silent_frame(mono_44100_128(), 413, 10);
        s.insert(s.end(), next.begin(), next.end());
        return s;
    }();
    expect_call(call(stream), MP3_DECODE_NEED_MORE, -7);
    diagnostics.lines.clear();
    expect_call(call(), MP3_DECODE_OK, 0);
    EXPECT_EQ(diagnostics.lines, Lines{"Can't step back 10!\n"});
    EXPECT_EQ(ctx->prev_body_size, 413);
    finishMP3(ctx.get());
    expect_call(call(), MP3_DECODE_OK, MONO_MPEG1_FRAME_BYTES);
}

TEST_F(FrameAssemblyTest, TruncatedLastFrameProducesNothing) {
    Bytes stream = repeat_frames(silent_frame(mono_44100_128(), 413, 0, 0, 400), 2);
    stream.resize(stream.size() - 380);
    expect_call(call(stream), MP3_DECODE_NEED_MORE, -7);
    expect_call(call(), MP3_DECODE_OK, MONO_MPEG1_FRAME_BYTES);
    expect_call(call(), MP3_DECODE_NEED_MORE, -7);
}

// A stream whose bitrate changes from frame to frame: each change makes the
// decoder look for a frame start inside the frame, which must find none.
TEST(VariableBitrate, EveryFrameIsTakenWholeInAnyPieces) {
    const int bitrates[] = {9, 1, 14, 5, 11, 2, 13, 9, 3, 12};
    Bytes stream;
    for (int i = 0; i < 30; ++i) {
        HeaderFields f = mono_44100_128();
        f.bitrate_index = bitrates[i % 10];
        f.padding_bit = i % 3 == 0;
        const Bytes frame = silent_frame(f, body_size_of(f), 0, 0xFF);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    for (const size_t piece : {stream.size(), size_t(7), size_t(1)}) {
        SCOPED_TRACE(piece);
        const DecodeRun run = decode_stream(stream, [piece] { return piece; });
        EXPECT_EQ(run.frame_bytes, std::vector<int>(30, MONO_MPEG1_FRAME_BYTES));
        EXPECT_EQ(run.failures, 0);
    }
}

TEST_F(FrameAssemblyTest, RefusesTooLittleOutputSpaceWithoutQueueing) {
    const Bytes stream = silent_frame(mono_44100_128(), 413);
    int done = -7;
    EXPECT_EQ(decodeMP3(ctx.get(), stream.data(), int(stream.size()), output.data(), MP3_OUTPUT_SPACE_MIN - 1, &done),
              MP3_DECODE_FAILED);
    EXPECT_EQ(diagnostics.lines, Lines{"To less out space\n"});
    EXPECT_EQ(ctx->queued_bytes, 0);
    EXPECT_EQ(done, -7);
}

TEST_F(FrameAssemblyTest, RefusesANegativeInputSize) {
    const Bytes stream = silent_frame(mono_44100_128(), 413);
    expect_call(call(stream.data(), -5), MP3_DECODE_FAILED, -7);
    EXPECT_EQ(ctx->queued_bytes, 0);
}

struct SideInfoSizeCase {
    const char* name;
    MpegVersion version;
    int mode;
    int crc_present;
    int expected;
};

TEST(FrameAssembly, SideInformationSizes) {
    const SideInfoSizeCase cases[] = {
        {"MPEG-1 stereo", MpegVersion::MPEG1, 0, 0, 32},  {"MPEG-1 stereo, CRC", MpegVersion::MPEG1, 0, 1, 34},
        {"MPEG-1 mono", MpegVersion::MPEG1, 3, 0, 17},    {"MPEG-2 mono", MpegVersion::MPEG2, 3, 0, 9},
        {"MPEG-2 stereo", MpegVersion::MPEG2, 1, 0, 17}, {"MPEG-2.5 stereo, CRC", MpegVersion::MPEG25, 2, 1, 19},
    };
    for (const SideInfoSizeCase& c : cases) {
        PreparedContext ctx;
        HeaderFields f;
        f.version = c.version;
        f.mode = c.mode;
        f.crc_present = c.crc_present;
        f.bitrate_index = 8;
        // Two frames of the length the header gives: the second confirms the first.
        FrameHeader parsed{};
        parse_frame_header(ctx.state(), parsed, header_word(f));
        const Bytes stream = repeat_frames(silent_frame(f, parsed.body_size), 2);
        Bytes output(MP3_OUTPUT_SPACE_MIN);
        int done = 0;
        decodeMP3(ctx.get(), stream.data(), int(stream.size()), output.data(), int(output.size()), &done);
        EXPECT_EQ(ctx->have_header, 1) << c.name;
        EXPECT_EQ(ctx->side_info_bytes, c.expected) << c.name;
    }
}

// 48 kHz single-channel frames with bitrate_index 0.
HeaderFields free_format_mono() {
    HeaderFields f = mono_44100_128();
    f.bitrate_index = 0;
    f.sampling_frequency = 1;
    return f;
}

TEST_F(FrameAssemblyTest, FreeFormatLearnsTheLengthOnceAndDecodesTheLastFrame) {
    const Bytes stream = repeat_frames(silent_frame(free_format_mono(), 300, 0, 0x11, 100), 4);
    expect_call(call(stream), MP3_DECODE_NEED_MORE, -7);
    for (int i = 0; i < 4; ++i) {
        expect_call(call(), MP3_DECODE_OK, MONO_MPEG1_FRAME_BYTES);
        EXPECT_EQ(ctx->free_body_size, 300) << "frame " << i;
    }
    EXPECT_EQ(ctx->prev_body_size, 300);
    expect_call(call(), MP3_DECODE_NEED_MORE, -7);
}

TEST_F(FrameAssemblyTest, FreeFormatBodyLongerThanTheFrameBufferKeepsItsLastBytes) {
    const int body = 3500;
    Bytes first = silent_frame(free_format_mono(), body);
    for (int i = 4 + 17; i < int(first.size()); ++i) first[size_t(i)] = static_cast<unsigned char>(i % 127);
    Bytes stream = first;
    for (int i = 0; i < 2; ++i) {
        const Bytes next = silent_frame(free_format_mono(), body, 400);
        stream.insert(stream.end(), next.begin(), next.end());
    }
    expect_call(call(stream), MP3_DECODE_NEED_MORE, -7);
    diagnostics.lines.clear();
    expect_call(call(), MP3_DECODE_OK, MONO_MPEG1_FRAME_BYTES);
    EXPECT_TRUE(diagnostics.contains("fatal error.  MAXFRAMESIZE not large enough.\n"));
    EXPECT_EQ(ctx->prev_body_size, MAXFRAMESIZE);
    EXPECT_EQ(ctx->free_body_size, body);
    const unsigned char* held_end = ctx->frame_space[ctx->frame_space_index] + FRAME_BACK_ROOM + MAXFRAMESIZE;
    for (int i = 1; i <= 511; ++i) {
        ASSERT_EQ(held_end[-i], first[first.size() - size_t(i)]) << "byte " << i << " from the end";
    }
    expect_call(call(), MP3_DECODE_OK, MONO_MPEG1_FRAME_BYTES);
    expect_call(call(), MP3_DECODE_OK, MONO_MPEG1_FRAME_BYTES);
    EXPECT_EQ(ctx->prev_body_size, MAXFRAMESIZE);
}

TEST_F(FrameAssemblyTest, FrameWhoseMainDataOverrunsItsBodyIsConcealed) {
    // The second frame announces more main data than its body holds: its
    // side information is damaged. Reading on would swallow the third frame.
    Bytes stream = silent_frame(mono_44100_128(), 413);
    const Bytes greedy = silent_frame(mono_44100_128(), 413, 0, 0, 8 * 500);
    stream.insert(stream.end(), greedy.begin(), greedy.end());
    const Bytes tail = repeat_frames(silent_frame(mono_44100_128(), 413), 4);
    stream.insert(stream.end(), tail.begin(), tail.end());
    CapturedDiagnostics whole;
    const DecodeRun run = decode_whole(stream, [&whole](DecoderContext* c) { whole.attach(*c); });
    EXPECT_EQ(whole.lines, Lines{"main data overruns the frame: frame concealed\n"});
    EXPECT_EQ(run.frame_bytes, std::vector<int>(6, MONO_MPEG1_FRAME_BYTES));
}

}  // namespace

// A header that starts exactly where the previous frame ended is taken when
// the stream switches its channel mode or carries the reserved emphasis 2;
// a search after damage takes a change of channel count that the next
// header confirms, and passes headers with a reserved emphasis over.
struct BoundaryCase {
    const char* name;
    int mode;                 // of the middle frames
    int emphasis;             // of the middle frames
    bool after_damage;        // junk in front of the middle frames
    int expected_frames;      // MP3_DECODE_OK results in all
};

TEST(FrameBoundary, FramesWhereTheyMustBeAreTakenASearchFollowsTheChannelCount) {
    const BoundaryCase cases[] = {
        {"single channel to joint stereo", 1, 0, false, 9},
        {"single channel to dual channel", 2, 0, false, 9},
        {"reserved emphasis", 3, 2, false, 9},
        {"reserved emphasis behind junk", 3, 2, true, 6},
        {"stereo behind junk", 0, 0, true, 9},
    };
    for (const BoundaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderFields middle = mono_44100_128();
        middle.mode = c.mode;
        middle.emphasis = c.emphasis;
        Bytes stream = repeat_frames(silent_frame(mono_44100_128(), 413), 3);
        if (c.after_damage) stream.insert(stream.end(), 37, 0x11);
        const Bytes switched = repeat_frames(silent_frame(middle, 413), 3);
        stream.insert(stream.end(), switched.begin(), switched.end());
        const Bytes tail = repeat_frames(silent_frame(mono_44100_128(), 413), 3);
        stream.insert(stream.end(), tail.begin(), tail.end());

        PreparedContext ctx;
        redirectMP3(ctx.get(), nullptr, nullptr);
        Bytes output(MP3_OUTPUT_SPACE_MIN);
        int done = 0;
        int frames = decodeMP3(ctx.get(), stream.data(), int(stream.size()), output.data(), MP3_OUTPUT_SPACE_MIN,
                               &done) == MP3_DECODE_OK;
        finishMP3(ctx.get());
        while (decodeMP3(ctx.get(), nullptr, 0, output.data(), MP3_OUTPUT_SPACE_MIN, &done) == MP3_DECODE_OK) {
            const int channels = c.mode == 3 ? 1 : 2;
            const bool middle_frame = frames >= 3 && frames < 6;
            EXPECT_EQ(done, 2 * 1152 * (middle_frame ? channels : 1)) << "frame " << frames;
            ++frames;
        }
        EXPECT_EQ(frames, c.expected_frames);
    }
}
