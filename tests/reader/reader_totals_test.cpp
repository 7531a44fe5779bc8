// What a reader's walk counted (readerTotalsMP3, readerInfoTagMP3) and the
// first frame's channels and bitrate in MP3Info: the figures a walk through
// the push interface gives, on every host and in both gapless modes, the
// untrimmed samples beside the trimmed ones; from an input read once,
// those of the decode; from a saved index, the walk's without the
// untrimmed count.
#include <gtest/gtest.h>

#include <string>

#include "tests/reader/reader_hosts.hpp"
#include "tests/support/decode_driver.hpp"

namespace {

size_t walk_piece() { return 4096; }

WalkRun push_walk(const Bytes& stream, bool gapless) {
    return walk_stream(stream, walk_piece, gapless ? gapless_setup : no_setup);
}

// The push interface's first decoded frame, as a reader's first frame is.
MP3Format first_frame_format(const Bytes& stream) {
    MP3Format first{};
    bool found = false;
    feed_stream(
        stream.data(), stream.size(), [&stream] { return stream.size(); },
        [&](DecoderContext& ctx, int result, int, const std::vector<unsigned char>&) {
            if (!found && result == MP3_DECODE_OK) found = describeMP3(&ctx, &first) == 1;
        },
        no_setup);
    return first;
}

// Every figure of the totals but the clipped samples, which a walk does not count.
void expect_counted_alike(const MP3Totals& counted, const MP3Totals& walked) {
    EXPECT_EQ(counted, walked);
    EXPECT_EQ(counted.frame_bytes, walked.frame_bytes);
    EXPECT_EQ(counted.bitrate_varies, walked.bitrate_varies);
}

void expect_same_tag(MP3Reader* reader, const WalkRun& walk) {
    MP3InfoTag tag{};
    ASSERT_EQ(readerInfoTagMP3(reader, &tag), walk.have_tag);
    if (!walk.have_tag) return;
    EXPECT_EQ(tag.has_frame_count, walk.tag.has_frame_count);
    EXPECT_EQ(tag.frame_count, walk.tag.frame_count);
    EXPECT_EQ(tag.has_byte_count, walk.tag.has_byte_count);
    EXPECT_EQ(tag.byte_count, walk.tag.byte_count);
    EXPECT_EQ(tag.has_delay_and_padding, walk.tag.has_delay_and_padding);
    EXPECT_EQ(tag.encoder_delay, walk.tag.encoder_delay);
    EXPECT_EQ(tag.encoder_padding, walk.tag.encoder_padding);
}

struct ReaderTotals : ScratchTest, ::testing::WithParamInterface<ReaderStream> {};

TEST_P(ReaderTotals, AreThoseOfAWalkOnEveryHost) {
    const Bytes& stream = GetParam().bytes;
    write_file(dir / "in.mp3", stream);
    const WalkRun untrimmed = push_walk(stream, false);
    const MP3Format first = first_frame_format(stream);
    for (const bool gapless : {false, true}) {
        const WalkRun walk = gapless ? push_walk(stream, true) : untrimmed;
        MP3ReaderOptions options{};
        options.gapless = gapless ? MP3_GAPLESS_ON : MP3_GAPLESS_OFF;
        for (const Host host : EVERY_HOST) {
            SCOPED_TRACE(std::string(host_name(host)) + (gapless ? ", gapless" : ", every frame"));
            const auto hosted = open_hosted(host, stream, dir / "in.mp3", &options);
            ASSERT_EQ(hosted->opened, 0);
            MP3Reader* reader = hosted->reader;
            // An input read once is counted as it is decoded.
            if (!host_seeks(host)) read_to_end(reader, frame_bytes_of(reader, MP3_SAMPLES_S16));
            MP3Totals totals{};
            long long samples = -2;
            ASSERT_EQ(readerTotalsMP3(reader, &totals, &samples), 0);
            expect_counted_alike(totals, walk.totals);
            EXPECT_EQ(samples, untrimmed.totals.samples);
            expect_same_tag(reader, walk);
            MP3Info info{};
            ASSERT_EQ(infoMP3(reader, &info), 0);
            EXPECT_EQ(info.first_channels, first.channels);
            EXPECT_EQ(info.first_bitrate_kbps, first.bitrate);
            EXPECT_EQ(info.channel_mode, first.channel_mode);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ReaderTotals, ::testing::ValuesIn(reader_streams()), reader_stream_name);

// A saved index holds the walk's totals and the Info tag, not the samples
// before trimming; a reader that takes it walks nothing.
TEST_F(ScratchTest, ASavedIndexGivesTheTotalsButNotTheUntrimmedSamples) {
    const Bytes stream = tagged_fixture_mp3();
    for (const int gapless : {MP3_GAPLESS_ON, MP3_GAPLESS_OFF}) {
        SCOPED_TRACE(gapless == MP3_GAPLESS_ON ? "gapless" : "every frame");
        MP3ReaderOptions options{};
        options.gapless = gapless;
        const auto walked = open_hosted(Host::memory, stream, dir / "in.mp3", &options);
        ASSERT_EQ(walked->opened, 0);
        size_t size = 0;
        ASSERT_EQ(saveIndexMP3(walked->reader, nullptr, &size), 0);
        Bytes index(size);
        ASSERT_EQ(saveIndexMP3(walked->reader, index.data(), &size), 0);
        const auto loaded = open_hosted(Host::callbacks, stream, dir / "in.mp3", &options);
        ASSERT_EQ(loaded->opened, 0);
        ASSERT_EQ(loadIndexMP3(loaded->reader, index.data(), index.size()), 0);
        const long long read_at_load = loaded->input.bytes_read;
        MP3Totals from_walk{}, from_index{};
        long long untrimmed_walked = 0, untrimmed_loaded = 0;
        ASSERT_EQ(readerTotalsMP3(walked->reader, &from_walk, &untrimmed_walked), 0);
        ASSERT_EQ(readerTotalsMP3(loaded->reader, &from_index, &untrimmed_loaded), 0);
        EXPECT_EQ(loaded->input.bytes_read, read_at_load) << "the loaded index stands in for the walk";
        expect_counted_alike(from_index, from_walk);
        EXPECT_EQ(untrimmed_walked, push_walk(stream, false).totals.samples);
        EXPECT_EQ(untrimmed_loaded, -1);
        expect_same_tag(loaded->reader, push_walk(stream, gapless == MP3_GAPLESS_ON));
        EXPECT_EQ(readerTotalsMP3(loaded->reader, nullptr, nullptr), 0);
    }
}

}  // namespace
