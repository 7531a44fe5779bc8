// The context's public services besides decoding: the format of the frame
// decoded last, and where diagnostics go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/decoder_state.hpp"
#include "tests/support/captured_diagnostics.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/stream_builder.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// Every fixture's first decoded frame reports the fixture's format.
TEST(DescribeMP3, ReportsTheFormatOfTheFrameDecodedLast) {
    const std::vector<FixtureRecord> fixtures = layer3_fixtures();
    ASSERT_FALSE(fixtures.empty()) << "no fixture manifest";
    for (const FixtureRecord& f : fixtures) {
        SCOPED_TRACE(f.file);
        const Bytes stream = read_file_bytes(fixture_path(f.file));
        PreparedContext ctx;
        MP3Format format{};
        EXPECT_EQ(describeMP3(ctx.get(), &format), 0);
        Bytes output(MP3_OUTPUT_SPACE_MIN);
        int done = 0;
        int result = decodeMP3(ctx.get(), stream.data(), int(stream.size()), output.data(), MP3_OUTPUT_SPACE_MIN, &done);
        if (result != MP3_DECODE_OK) result = decodeMP3(ctx.get(), nullptr, 0, output.data(), MP3_OUTPUT_SPACE_MIN, &done);
        ASSERT_EQ(result, MP3_DECODE_OK);
        ASSERT_EQ(describeMP3(ctx.get(), &format), 1);
        EXPECT_EQ(format.channels, f.channels);
        EXPECT_EQ(format.sample_rate, f.sample_rate);
        EXPECT_EQ(format.bitrate, f.free_format ? 0 : f.bitrate_kbps);
        EXPECT_EQ(format.mpeg_version, mpeg_version_number(f));
        EXPECT_EQ(format.channel_mode == MP3_SINGLE_CHANNEL, f.channels == 1);
    }
}

// A stream with junk between two runs of frames: the decoder resynchronises.
Bytes damaged_stream() {
    HeaderFields mono;
    mono.mode = 3;
    mono.mode_extension = 0;
    Bytes stream;
    const Bytes frame = silent_frame(mono, 413);
    for (int i = 0; i < 3; ++i) stream.insert(stream.end(), frame.begin(), frame.end());
    // 0x55 alternates set and clear bits, so no run of eleven set bits, and thus no sync word, can
    // arise inside the junk.
    stream.insert(stream.end(), 50, 0x55);
    for (int i = 0; i < 3; ++i) stream.insert(stream.end(), frame.begin(), frame.end());
    return stream;
}

TEST(RedirectMP3, DiagnosticsReachTheHostsSinkAndNotStandardError) {
    const Bytes stream = damaged_stream();
    PreparedContext ctx;
    CapturedDiagnostics diagnostics(ctx.state());
    Bytes output(MP3_OUTPUT_SPACE_MIN);
    ::testing::internal::CaptureStderr();
    int done = 0;
    decodeMP3(ctx.get(), stream.data(), int(stream.size()), output.data(), MP3_OUTPUT_SPACE_MIN, &done);
    finishMP3(ctx.get());
    while (decodeMP3(ctx.get(), nullptr, 0, output.data(), MP3_OUTPUT_SPACE_MIN, &done) == MP3_DECODE_OK) {
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(diagnostics.contains("bitstream problem: resyncing... 50 bytes skipped from byte 1251\n"));
}

// Where diagnostics point: the stream offset counts every byte handed over,
// an ID3v2 tag's too, and the frames are numbered from 1.
constexpr int MONO_FRAME = 417;   // header and 413 body bytes
// Ten header bytes, whose last four hold the size in 7-bit groups (0, 0, 0, 20), then 20 zero
// bytes. A frame placed behind the tag therefore starts at byte 30.
const Bytes TAG_OF_30_BYTES = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0,   0,   0,   0, 0, 0, 0, 0, 0, 0};

// 144 * 128000 / 44100 is 417.96, cut to 417 without padding: 4 header bytes and 413 of body. A
// nonzero main_data_begin in a stream's first frame points back to reservoir bytes that were never
// sent.
Bytes mono_frame(int main_data_begin = 0) { return silent_frame(mono_44100_128(), 413, main_data_begin); }

// A frame whose first granule announces 511 big values, more than the 288
// pairs of a granule: the 9-bit field starts at bit 30 of the MPEG-1
// single-channel side information, behind main_data_begin, private_bits,
// scfsi and part2_3_length.
Bytes mono_frame_with_too_many_big_values() {
    Bytes frame = mono_frame();
    // Side information starts behind the 4 header bytes. Bits 30 and 31 are the low two of its
    // byte 3, and the other seven are the top of its byte 4, so all nine are set, giving 511. The
    // lowest bit of byte 4 belongs to the next field and is kept.
    frame[4 + 3] |= 0x03;
    frame[4 + 4] |= 0xFE;
    return frame;
}

// One bit of the sync word cleared.
Bytes frame_with_damaged_sync() {
    Bytes frame = mono_frame();
    // 0x20 is the last of the eleven sync bits. Version, layer and frame length stay intact, so
    // the next frame still starts 417 bytes further on.
    frame[1] &= 0xDF;
    return frame;
}

// Single-channel frames at 48 kHz, 128 kbit/s: 384 bytes each.
Bytes at_48000_frames(int count) {
    HeaderFields f = mono_44100_128();
    // Index 1 is 48000 Hz in MPEG-1. 144 * 128000 / 48000 is exactly 384, which leaves 380 bytes
    // behind the header.
    f.sampling_frequency = 1;
    Bytes frames;
    for (int i = 0; i < count; ++i) {
        const Bytes frame = silent_frame(f, 380);
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    return frames;
}

Bytes concatenated(const std::vector<Bytes>& parts) {
    Bytes stream;
    for (const Bytes& part : parts) stream.insert(stream.end(), part.begin(), part.end());
    return stream;
}

// The expected list is complete and in order: a diagnostic too many, too few or out of place fails
// the case.
struct PositionCase {
    const char* name;
    Bytes stream;
    std::vector<CapturedDiagnostic> expected;
};

std::vector<PositionCase> position_cases() {
    const Bytes frame = mono_frame();
    const Bytes junk(50, 0x55);
    return {
        // Junk behind a frame looks like bytes cut away from its end.
        {"JunkBetweenRuns",
         concatenated({frame, frame, frame, junk, frame, frame, frame}),
         {{MP3_DIAG_FRAME_LENGTH, 3, 2 * MONO_FRAME,
           "frame length does not match its header: the stream's next header lies 50 bytes behind its end\n"},
          {MP3_DIAG_RESYNC, 4, 3 * MONO_FRAME, "bitstream problem: resyncing... 50 bytes skipped from byte 1251\n"}}},
        {"JunkLongerThanTheSearchKeeps",
         concatenated({frame, frame, Bytes(4000, 0x55), frame, frame}),
         {{MP3_DIAG_RESYNC, 3, 2 * MONO_FRAME, "bitstream problem: resyncing... 4000 bytes skipped from byte 834\n"}}},
        {"JunkBehindATag",
         concatenated({TAG_OF_30_BYTES, junk, frame, frame, frame}),
         {{MP3_DIAG_RESYNC, 1, 30, "bitstream problem: resyncing... 50 bytes skipped from byte 30\n"}}},
        {"ReservoirMissingBehindATag",
         concatenated({TAG_OF_30_BYTES, mono_frame(10), frame, frame}),
         {{MP3_DIAG_RESERVOIR_MISSING, 1, 30, "Can't step back 10!\n"}}},
        {"DamagedThirdFrame",
         concatenated({frame, frame, mono_frame_with_too_many_big_values(), frame}),
         {{MP3_DIAG_BIG_VALUES_TOO_LARGE, 3, 2 * MONO_FRAME, "big_values too large! 511\n"}}},
        // The concealed frame counts, and its bytes are its own, not skipped.
        {"DamagedHeaderOfTheThirdFrame",
         concatenated({frame, frame, frame_with_damaged_sync(), frame, frame}),
         {{MP3_DIAG_HEADER_CONCEALED, 3, 2 * MONO_FRAME, "damaged frame header: frame concealed\n"}}},
        {"JunkBehindTheLastFrame",
         concatenated({frame, frame, junk}),
         {{MP3_DIAG_BYTES_SKIPPED, 3, 2 * MONO_FRAME,
           "50 bytes skipped from byte 834 to the end of the input: no frame starts in them\n"}}},
        {"FramesBehindTheFirstUnreadable",
         concatenated({frame, frame_with_damaged_sync(), frame_with_damaged_sync()}),
         {{MP3_DIAG_BYTES_SKIPPED, 2, MONO_FRAME,
           "834 bytes skipped from byte 417 to the end of the input: no frame starts in them\n"}}},
        {"StreamChange",
         concatenated({frame, frame, at_48000_frames(4)}),
         {{MP3_DIAG_STREAM_CHANGE, 3, 2 * MONO_FRAME, "stream changes to MPEG-1 Layer III, 48000 Hz, 1 channel(s)\n"}}},
    };
}

TEST(RedirectMP3, DiagnosticsNameTheirCodeFrameAndByte) {
    for (const PositionCase& c : position_cases()) {
        // Positions must not depend on how the input is cut. Single bytes split every header and
        // tag, 100 bytes spread a frame over several calls, and the last size hands over
        // everything at once.
        for (const size_t piece : {size_t(1), size_t(100), c.stream.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            CapturedDiagnostics diagnostics;
            decode_stream(c.stream, [piece] { return piece; },
                          [&diagnostics](DecoderContext* ctx) { diagnostics.attach(*ctx); });
            EXPECT_EQ(diagnostics.records, c.expected);
        }
    }
}

// What the decoder prints is its host's choice: a prepared context has no
// sink, prints nothing and counts its diagnostics, as many as a sink would
// receive; a null sink counts as well, and prepareMP3 starts anew.
TEST(RedirectMP3, WithoutASinkNothingIsPrintedAndEveryDiagnosticIsCounted) {
    const Bytes stream = damaged_stream();
    CapturedDiagnostics received;
    decode_whole(stream, [&received](DecoderContext* c) { received.attach(*c); });
    ASSERT_FALSE(received.lines.empty());
    const long long expected = (long long)received.lines.size();
    PreparedContext ctx;
    Bytes output(MP3_OUTPUT_SPACE_MIN);
    int done = 0;
    auto decode_all = [&] {
        ::testing::internal::CaptureStderr();
        decodeMP3(ctx.get(), stream.data(), int(stream.size()), output.data(), MP3_OUTPUT_SPACE_MIN, &done);
        finishMP3(ctx.get());
        while (decodeMP3(ctx.get(), nullptr, 0, output.data(), MP3_OUTPUT_SPACE_MIN, &done) == MP3_DECODE_OK) {
        }
        return ::testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(decode_all(), "");
    EXPECT_EQ(diagnosticCountMP3(ctx.get()), expected);
    releaseMP3(ctx.get());
    EXPECT_EQ(diagnosticCountMP3(ctx.get()), 0) << "a released context counts nothing";
    prepareMP3(ctx.get());
    EXPECT_EQ(diagnosticCountMP3(ctx.get()), 0);
    redirectMP3(ctx.get(), nullptr, nullptr);
    EXPECT_EQ(decode_all(), "");
    EXPECT_EQ(diagnosticCountMP3(ctx.get()), expected);
    EXPECT_EQ(diagnosticCountMP3(nullptr), 0);
}

// A seek starts the stream anew but not the count: the frames decoded again
// report again, those it passes over nothing.
TEST(RedirectMP3, TheCountGoesOnAcrossSeeks) {
    const Bytes stream = damaged_stream();
    CapturedDiagnostics received;
    decode_whole(stream, [&received](DecoderContext* c) { received.attach(*c); });
    const long long once = (long long)received.lines.size();
    ASSERT_GT(once, 0);
    PreparedContext ctx;
    Bytes output(MP3_OUTPUT_SPACE_MIN);
    auto decode_from = [&](long long offset) {
        int done = 0;
        decodeMP3(ctx.get(), stream.data() + offset, int(stream.size() - size_t(offset)), output.data(),
                  MP3_OUTPUT_SPACE_MIN, &done);
        finishMP3(ctx.get());
        while (decodeMP3(ctx.get(), nullptr, 0, output.data(), MP3_OUTPUT_SPACE_MIN, &done) == MP3_DECODE_OK) {
        }
    };
    decode_from(0);
    long long offset = -1;
    ASSERT_EQ(seekMP3(ctx.get(), nullptr, 0, &offset), 1);
    decode_from(offset);
    EXPECT_EQ(diagnosticCountMP3(ctx.get()), 2 * once);
    ASSERT_EQ(seekMP3(ctx.get(), nullptr, 5 * 1152, &offset), 1);   // behind the junk: nothing to report
    decode_from(offset);
    EXPECT_EQ(diagnosticCountMP3(ctx.get()), 2 * once);
}

}  // namespace
