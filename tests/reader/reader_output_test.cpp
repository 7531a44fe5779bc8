// The table of hosts: a reader opened on a file, on memory and on callbacks
// with and without a seek callback, on every fixture and conformance stream,
// in every sample format, with the channel count left to it or forced to 1
// or 2, gapless and not, reads to the end what the converter writes with
// the same options, byte for byte; where the options force a channel count
// the converter has no option for, its output brought to it by the layout
// rule. Its description tells the layout, and the exact length it reads.
#include <gtest/gtest.h>

#include <string>

#include "tests/reader/reader_hosts.hpp"

namespace {

const int SAMPLE_FORMATS[] = {MP3_SAMPLES_S16, MP3_SAMPLES_S24, MP3_SAMPLES_S32, MP3_SAMPLES_FLOAT};

struct ReaderOutput : ScratchTest, ::testing::WithParamInterface<ReaderStream> {};

TEST_P(ReaderOutput, EveryHostReadsTheConvertersOutput) {
    const ReaderStream& stream = GetParam();
    write_file(dir / "in.mp3", stream.bytes);
    const int first = first_frame_channels(stream.bytes);
    const int most = most_channels(stream.bytes);
    for (const bool gapless : {true, false}) {
        for (const int format : SAMPLE_FORMATS) {
            const Bytes from_file = converter_raw(dir, "in.mp3", {format, gapless, false});
            const Bytes from_stdin = converter_raw(dir, "in.mp3", {format, gapless, true});
            for (const int channels : {0, 1, 2}) {
                for (const Host host : EVERY_HOST) {
                    SCOPED_TRACE(std::string(host_name(host)) + ", format " + std::to_string(format) + ", channels " +
                                 std::to_string(channels) + (gapless ? ", gapless" : ", every frame"));
                    MP3ReaderOptions options{};
                    options.sample_format = format;
                    options.channels = channels;
                    options.gapless = gapless ? MP3_GAPLESS_ON : MP3_GAPLESS_OFF;
                    const auto hosted = open_hosted(host, stream.bytes, dir / "in.mp3", &options);
                    ASSERT_EQ(hosted->opened, 0) << errorTextMP3(hosted->opened);
                    const int expected_channels = channels != 0 ? channels : host_seeks(host) ? most : first;
                    const Bytes expected = channels == 0 ? (host_seeks(host) ? from_file : from_stdin)
                                                         : to_channels(from_file, most, channels, format);
                    MP3Info before{};
                    ASSERT_EQ(infoMP3(hosted->reader, &before), 0);
                    EXPECT_EQ(before.channels, expected_channels);
                    EXPECT_EQ(before.samples_exact, host_seeks(host) ? 1 : 0);
                    EXPECT_EQ(before.seekable, host_seeks(host) ? 1 : 0);
                    const long long frame_bytes = frame_bytes_of(hosted->reader, format);
                    const Bytes read = read_to_end(hosted->reader, frame_bytes);
                    EXPECT_EQ(read.size(), expected.size());
                    EXPECT_TRUE(read == expected) << "the reader's samples differ from the converter's";
                    const long long frames = (long long)read.size() / frame_bytes;
                    MP3Info after{};
                    ASSERT_EQ(infoMP3(hosted->reader, &after), 0);
                    EXPECT_EQ(after.samples_exact, 1);
                    EXPECT_EQ(after.samples, frames);
                    if (host_seeks(host)) {
                        EXPECT_EQ(before.samples, frames);
                    }
                    EXPECT_EQ(tellMP3(hosted->reader), frames);
                    EXPECT_EQ(after.stream_bytes, (long long)stream.bytes.size());
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ReaderOutput, ::testing::ValuesIn(reader_streams()), reader_stream_name);

}  // namespace
