// The context's public services besides decoding: the format of the frame
// decoded last, and where diagnostics go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/mp3decoder.hpp"
#include "tests/support/captured_diagnostics.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/stream_builder.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// Every fixture's first decoded frame reports the fixture's format.
TEST(DescribeMP3, ReportsTheFormatOfTheFrameDecodedLast) {
    const std::vector<FixtureRecord> fixtures = read_fixture_manifest();
    ASSERT_FALSE(fixtures.empty()) << "no fixture manifest";
    for (const FixtureRecord& f : fixtures) {
        SCOPED_TRACE(f.file);
        const Bytes stream = read_file_bytes(fixture_path(f.file));
        PreparedContext ctx;
        MP3Format format{};
        EXPECT_EQ(describeMP3(ctx.get(), &format), 0);
        Bytes output(OUTPUT_SPACE_MIN);
        int done = 0;
        int result = decodeMP3(ctx.get(), stream.data(), int(stream.size()), output.data(), OUTPUT_SPACE_MIN, &done);
        if (result != DECODE_OK) result = decodeMP3(ctx.get(), nullptr, 0, output.data(), OUTPUT_SPACE_MIN, &done);
        ASSERT_EQ(result, DECODE_OK);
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
    stream.insert(stream.end(), 50, 0x55);
    for (int i = 0; i < 3; ++i) stream.insert(stream.end(), frame.begin(), frame.end());
    return stream;
}

TEST(RedirectMP3, DiagnosticsReachTheHostsSinkAndNotStandardError) {
    const Bytes stream = damaged_stream();
    PreparedContext ctx;
    CapturedDiagnostics diagnostics(*ctx.get());
    Bytes output(OUTPUT_SPACE_MIN);
    ::testing::internal::CaptureStderr();
    int done = 0;
    decodeMP3(ctx.get(), stream.data(), int(stream.size()), output.data(), OUTPUT_SPACE_MIN, &done);
    finishMP3(ctx.get());
    while (decodeMP3(ctx.get(), nullptr, 0, output.data(), OUTPUT_SPACE_MIN, &done) == DECODE_OK) {
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(diagnostics.contains("bitstream problem: resyncing...\n"));
}

TEST(RedirectMP3, NullSinkSilencesAndPrepareRestoresStandardError) {
    const Bytes stream = damaged_stream();
    PreparedContext ctx;
    Bytes output(OUTPUT_SPACE_MIN);
    int done = 0;
    auto decode_all = [&] {
        ::testing::internal::CaptureStderr();
        decodeMP3(ctx.get(), stream.data(), int(stream.size()), output.data(), OUTPUT_SPACE_MIN, &done);
        finishMP3(ctx.get());
        while (decodeMP3(ctx.get(), nullptr, 0, output.data(), OUTPUT_SPACE_MIN, &done) == DECODE_OK) {
        }
        return ::testing::internal::GetCapturedStderr();
    };
    redirectMP3(ctx.get(), nullptr, nullptr);
    EXPECT_EQ(decode_all(), "");
    releaseMP3(ctx.get());
    prepareMP3(ctx.get());
    EXPECT_NE(decode_all().find("bitstream problem: resyncing...\n"), std::string::npos);
}

}  // namespace
