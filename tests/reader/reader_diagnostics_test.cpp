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
