// Gapless mode: a crafted Info frame with a LAME tag in front of a shine
// fixture. The gapless output is the slice of the plain decoding that the
// tag's delay and padding leave, however the input is cut; tags that cannot
// be trusted change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decoder/stream/frame_header.hpp"
#include "tests/support/captured_diagnostics.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/tagged_fixtures.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int DECODER_DELAY = 529;

struct Feeding {
    const char* name;
    std::function<size_t()> next_piece;
};

std::vector<Feeding> feedings() {
    return {{"whole", [] { return size_t(1) << 30; }},
            {"1-byte pieces", [] { return size_t(1); }},
            {"7-byte pieces", [] { return size_t(7); }},
            {"4096-byte pieces", [] { return size_t(4096); }}};
}

struct GaplessCase {
    const char* fixture;
    int delay;
    int padding;
};

TEST(Gapless, YieldsTheSliceThatDelayAndPaddingLeave) {
    const GaplessCase cases[] = {
        {"mpeg1_44100_stereo_128.mp3", 576, 1000},
        {"mpeg1_48000_mono_32.mp3", 1500, 2900},   // both cuts reach beyond one frame
        {"mpeg2_22050_stereo_64.mp3", 576, 529},   // padding = the decoder's delay: nothing cut at the end
        {"mpeg2.5_8000_mono_16.mp3", 0, 100},      // padding below it: nothing cut at the end either
    };
    for (const GaplessCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        const FixtureRecord f = fixture_record(c.fixture);
        const Bytes stream = tagged_stream(f, lame_tag(f, c.delay, c.padding));
        const DecodeRun plain = decode_whole(stream);
        ASSERT_EQ(int(plain.frame_bytes.size()), f.frame_count + 1);

        const int sample_bytes = 2 * f.channels;
        // Padding below the decoder's delay counts as that delay: nothing is cut at the end.
        const long long samples =
            (long long)f.frame_count * samples_per_frame(f) - c.delay - std::max(c.padding, DECODER_DELAY);
        const size_t first = size_t(plain.frame_bytes[0] + (c.delay + DECODER_DELAY) * sample_bytes);
        ASSERT_LE(first + size_t(samples * sample_bytes), plain.pcm.size());
        const Bytes expected(plain.pcm.begin() + long(first), plain.pcm.begin() + long(first + samples * sample_bytes));

        for (const Feeding& feeding : feedings()) {
            SCOPED_TRACE(feeding.name);
            const DecodeRun gapless = decode_stream(stream, feeding.next_piece, gapless_setup);
            EXPECT_TRUE(gapless.pcm == expected) << gapless.pcm.size() << " bytes, expected " << expected.size();
            ASSERT_EQ(gapless.frame_bytes.size(), plain.frame_bytes.size());
            EXPECT_EQ(gapless.frame_bytes[0], 0);  // the Info frame
            EXPECT_EQ(gapless.totals.frames, f.frame_count + 1);
            EXPECT_EQ(gapless.totals.samples, samples);
            // The walk in gapless mode tells that length without decoding.
            const WalkRun walk = walk_stream(stream, feeding.next_piece, gapless_setup);
            EXPECT_EQ(walk.totals.samples, samples);
            EXPECT_EQ(walk.have_tag, 1);
            EXPECT_EQ(walk.tag.encoder_delay, c.delay);
            EXPECT_EQ(walk.tag.encoder_padding, c.padding);
        }
    }
}

TEST(Gapless, InfoFrameWithoutLameTagIsDroppedAlone) {
    const FixtureRecord f = fixture_record("mpeg2_24000_mono_32.mp3");
    InfoTagFields tag = lame_tag(f, 0, 0);
    tag.lame_tag = false;
    const Bytes stream = tagged_stream(f, tag);
    const DecodeRun plain = decode_whole(stream);
    const DecodeRun gapless = decode_whole(stream, gapless_setup);
    ASSERT_FALSE(plain.frame_bytes.empty());
    EXPECT_TRUE(gapless.pcm == Bytes(plain.pcm.begin() + plain.frame_bytes[0], plain.pcm.end()));
}

struct UntrustedTagCase {
    const char* name;
    InfoTagFields tag;
    const char* diagnostic;   // the start of the line reported
};

TEST(Gapless, UntrustedTagsChangeNothing) {
    const FixtureRecord f = fixture_record("mpeg1_32000_stereo_128.mp3");
    InfoTagFields bad_checksum = lame_tag(f, 576, 1000);
    bad_checksum.checksum_error = 0x100;
    InfoTagFields too_long = lame_tag(f, 4000, 4000);
    too_long.frame_count = 3;
    InfoTagFields with_audio = lame_tag(f, 576, 1000);
    with_audio.part2_3_length = 8 * 100;
    const UntrustedTagCase cases[] = {
        {"wrong checksum", bad_checksum, "Info tag ignored: LAME tag checksum "},
        {"delay and padding beyond the stream", too_long, "Info tag ignored: encoder delay 4000 and padding 4000 "},
        {"frame count 0", lame_tag(FixtureRecord{}, 576, 1000), "Info tag ignored: it counts 0 frames\n"},
        {"tag in a frame with audio", with_audio, "Info tag ignored: its frame carries audio\n"},
    };
    for (const UntrustedTagCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = tagged_stream(f, c.tag);
        // The tag is read, and reported, in either mode.
        CapturedDiagnostics diagnostics[2];
        const DecodeRun plain = decode_whole(stream, [&diagnostics](DecoderContext* ctx) { diagnostics[0].attach(*ctx); });
        const DecodeRun gapless = decode_whole(stream, [&diagnostics](DecoderContext* ctx) {
            trimMP3(ctx);
            diagnostics[1].attach(*ctx);
        });
        EXPECT_EQ(gapless.frame_bytes, plain.frame_bytes);
        EXPECT_TRUE(gapless.pcm == plain.pcm);
        for (const CapturedDiagnostics& d : diagnostics) {
            ASSERT_EQ(d.lines.size(), 1u);
            EXPECT_EQ(d.lines[0].rfind(c.diagnostic, 0), 0u) << d.lines[0];
        }
    }
}

// trimMP3 is taken until the first frame is: the call that queues the
// stream's first block stops at its first header.
TEST(Gapless, ModeIsSetBeforeTheFirstFrameOnly) {
    const FixtureRecord f = fixture_record("mpeg1_44100_mono_128.mp3");
    const Bytes stream = tagged_stream(f, lame_tag(f, 576, 1000));
    Bytes output(MP3_OUTPUT_SPACE_MIN);
    int done = 0;
    for (const bool first_frame_taken : {false, true}) {
        SCOPED_TRACE(first_frame_taken ? "after the first frame" : "after the first block");
        PreparedContext ctx;
        CapturedDiagnostics diagnostics(*ctx.get());
        ASSERT_EQ(decodeMP3(ctx.get(), stream.data(), int(stream.size()), output.data(), MP3_OUTPUT_SPACE_MIN, &done),
                  MP3_DECODE_NEED_MORE);
        if (first_frame_taken) {
            ASSERT_EQ(decodeMP3(ctx.get(), nullptr, 0, output.data(), MP3_OUTPUT_SPACE_MIN, &done), MP3_DECODE_OK);
        }
        EXPECT_EQ(trimMP3(ctx.get()), first_frame_taken ? 0 : 1);
        EXPECT_EQ(diagnostics.contains("trimMP3 refused: the stream's first frame is taken\n"), first_frame_taken);
        finishMP3(ctx.get());
        long long samples = 0;
        while (decodeMP3(ctx.get(), nullptr, 0, output.data(), MP3_OUTPUT_SPACE_MIN, &done) == MP3_DECODE_OK) samples += done / 2;
        const long long all = (long long)f.frame_count * 1152;
        EXPECT_EQ(samples, first_frame_taken ? all : all - 576 - 1000);
    }
}

}  // namespace
