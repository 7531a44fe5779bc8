// The reader's diagnostics: its sink receives the stream's problems as the
// converter prints them, at the same frames and bytes, from every host;
// without a sink nothing is printed and every one is counted.
#include <gtest/gtest.h>

#include <string>

#include "app/conversion.hpp"
#include "tests/reader/reader_hosts.hpp"

namespace {

struct PrintedLines {
    std::string text;
    long long count = 0;
};

void print_as_the_converter(void* data, const MP3Diagnostic* diagnostic) {
    auto& lines = *static_cast<PrintedLines*>(data);
    lines.text += diagnostic_line("in.mp3", *diagnostic) + "\n";
    ++lines.count;
}

struct ReaderDiagnostics : ScratchTest {};

TEST_F(ReaderDiagnostics, TheSinkReceivesWhatTheConverterPrints) {
    write_file(dir / "in.mp3", damaged_sample());
    const RunResult converted = run_converter(dir, {{"--raw", "in.mp3", "-"}, {}, true});
    ASSERT_EQ(converted.exit_code, 0);
    ASSERT_NE(converted.err, "");
    for (const Host host : EVERY_HOST) {
        SCOPED_TRACE(host_name(host));
        PrintedLines lines;
        MP3ReaderOptions options{};
        options.gapless = MP3_GAPLESS_OFF;
        options.sink = print_as_the_converter;
        options.sink_data = &lines;
        const auto hosted = open_hosted(host, damaged_sample(), dir / "in.mp3", &options);
        ASSERT_EQ(hosted->opened, 0);
        EXPECT_TRUE(read_to_end(hosted->reader, 4) == Bytes(converted.out.begin(), converted.out.end()));
        EXPECT_EQ(lines.text, converted.err);
        EXPECT_EQ(readerDiagnosticsMP3(hosted->reader), lines.count);
    }
}

// A first frame whose data is damaged is reported at the opening. The walk
// runs on the reader's own context while only that frame is decoded, and
// on one of its own once the reading has gone further: either way nothing
// is reported twice, and the samples are those of a reader never walked.
TEST_F(ReaderDiagnostics, AWalkAtAnyMomentReportsEachDiagnosticOnce) {
    Bytes stream = fixture_mp3("layer2_48000_stereo_192.mp2");
    stream[4] ^= 0xFF;   // the first frame's first allocation fields
    write_file(dir / "in.mp3", stream);
    PrintedLines unwalked;
    MP3ReaderOptions options{};
    options.sink = print_as_the_converter;
    options.sink_data = &unwalked;
    const auto reference = open_hosted(Host::memory, stream, dir / "in.mp3", &options);
    ASSERT_EQ(reference->opened, 0);
    const Bytes whole = read_to_end(reference->reader, 4);
    ASSERT_NE(unwalked.text.find("in.mp3: frame 1 (byte 0): "), std::string::npos) << unwalked.text;
    for (const long long read_first : {0LL, 5000LL}) {
        for (const Host host : SEEKING_HOSTS) {
            SCOPED_TRACE(std::string(host_name(host)) + ", walked after " + std::to_string(read_first) + " samples");
            PrintedLines lines;
            options.sink_data = &lines;
            const auto hosted = open_hosted(host, stream, dir / "in.mp3", &options);
            ASSERT_EQ(hosted->opened, 0);
            Bytes read(size_t(read_first * 4));
            if (read_first > 0) {
                ASSERT_EQ(readMP3(hosted->reader, read.data(), read_first), read_first);
            }
            MP3Info info{};
            ASSERT_EQ(infoMP3(hosted->reader, &info), 0);
            EXPECT_EQ(info.samples * 4, (long long)whole.size());
            const Bytes rest = read_to_end(hosted->reader, 4);
            read.insert(read.end(), rest.begin(), rest.end());
            EXPECT_TRUE(read == whole);
            EXPECT_EQ(lines.text, unwalked.text);
            EXPECT_EQ(readerDiagnosticsMP3(hosted->reader), unwalked.count);
        }
    }
}

TEST_F(ReaderDiagnostics, WithoutASinkNothingIsPrintedAndAllAreCounted) {
    write_file(dir / "in.mp3", damaged_sample());
    PrintedLines lines;
    MP3ReaderOptions counted{};
    MP3ReaderOptions printed{};
    printed.sink = print_as_the_converter;
    printed.sink_data = &lines;
    const auto reference = open_hosted(Host::memory, damaged_sample(), dir / "in.mp3", &printed);
    read_to_end(reference->reader, 4);
    ASSERT_GT(lines.count, 0);
    for (const Host host : EVERY_HOST) {
        SCOPED_TRACE(host_name(host));
        ::testing::internal::CaptureStderr();
        const auto hosted = open_hosted(host, damaged_sample(), dir / "in.mp3", &counted);
        read_to_end(hosted->reader, 4);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(readerDiagnosticsMP3(hosted->reader), lines.count);
    }
}

}  // namespace
