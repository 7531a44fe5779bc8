// mp3towav with standard input and output, raw PCM, several files at once
// and the decoder's diagnostics.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "app/conversion.hpp"
#include "decoder/stream/crc_check.hpp"
#include "tests/app/converter_run.hpp"
#include "tests/support/captured_diagnostics.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/stream_builder.hpp"

namespace {

// Set by hand in each row, the value has to agree with that row's args and stdout_pipe: the switch
// in the test goes by it alone to decide where the PCM is looked for and how much of the header
// can be checked.
enum class Expect {
    wav_file,           // out.wav, a complete WAV
    patched_stdout,     // standard output is a file: the header is rewritten with the sizes
    unknown_stdout,     // standard output is a pipe: both sizes 0xFFFFFFFF
    raw_stdout,         // headerless PCM on standard output
};

struct StreamCase : NamedCase {
    std::vector<std::string> args;
    bool from_stdin;
    bool stdout_pipe;
    Expect expect;
};

// Four rows write a WAV and differ in whether the program can go back to the header once the
// length is known: it can in out.wav and in a redirected file, but not in a pipe. The raw row has
// no header to go back to.
const StreamCase STREAM_CASES[] = {
    {"StdinToFile", {"-", "out.wav"}, true, false, Expect::wav_file},
    {"FileToStdoutFile", {"in.mp3", "-"}, false, false, Expect::patched_stdout},
    {"FileToPipe", {"in.mp3", "-"}, false, true, Expect::unknown_stdout},
    {"StdinToPipe", {"-", "-"}, true, true, Expect::unknown_stdout},
    {"RawToPipe", {"--raw", "-", "-"}, true, true, Expect::raw_stdout},
};

// ScratchTest brings the directory and the test base class, WithParamInterface adds nothing but
// the parameter. TestWithParam could not be used here, as it would bring a second copy of the test
// base class.
struct StandardStreams : ScratchTest, ::testing::WithParamInterface<StreamCase> {};

// The expected PCM is the library's own decode of the same bytes, so each route through the
// program has to match it bit for bit, not merely in length.
TEST_P(StandardStreams, CarryTheSamePcmAsAFile) {
    const StreamCase& c = GetParam();
    const Bytes mp3 = sample_mp3();
    write_file(dir / "in.mp3", mp3);
    // in.mp3 is written for every row, but it becomes standard input only where the row asks for
    // it; the other rows pass an empty path and open the file by name.
    const RunResult r = run_converter(dir, {c.args, c.from_stdin ? dir / "in.mp3" : fs::path(), c.stdout_pipe});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Bytes pcm = decoded_pcm(mp3);
    switch (c.expect) {
        case Expect::wav_file:
            expect_complete_wav(parse_wav(read_file(dir / "out.wav")), pcm, 2, 44100);
            // The summary is looked for in this row because the audio goes to out.wav and leaves
            // standard output free for text. Its total counts the PCM alone, without the header.
            EXPECT_NE(r.out.find("Total byte decoded: " + std::to_string(pcm.size())), std::string::npos) << r.out;
            break;
        case Expect::patched_stdout:
            expect_complete_wav(parse_wav(r.out), pcm, 2, 44100);
            break;
        // The complete-WAV check does not suit a pipe, whose header declares 0xFFFFFFFF for both
        // sizes whatever follows. The fields are therefore compared one by one, and the data is
        // taken as all that comes after the header. The braces keep the local wav out of the next
        // case label's scope.
        case Expect::unknown_stdout: {
            const auto wav = parse_wav(r.out);
            ASSERT_TRUE(wav.has_value());
            EXPECT_EQ(wav->riff_size, 0xFFFFFFFFu);
            EXPECT_EQ(wav->data_size, 0xFFFFFFFFu);
            EXPECT_EQ(wav->channels, 2);
            EXPECT_EQ(wav->sample_rate, 44100u);
            EXPECT_TRUE(wav->data == pcm) << "the pipe carries " << wav->data.size() << " bytes after the header";
            break;
        }
        // All of standard output is compared, so a header or a line of text mixed into the samples
        // would fail here.
        case Expect::raw_stdout:
            EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == pcm);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Converter, StandardStreams, ::testing::ValuesIn(STREAM_CASES), CaseName());

struct ConverterStreams : ScratchTest {};

// No output name is given to the raw run, so this also checks that in.mp3 becomes in.raw beside
// it. Both runs read the same input, and the WAV's data part has to equal the raw file byte for
// byte.
TEST_F(ConverterStreams, RawIsTheDataOfTheWav) {
    write_file(dir / "in.mp3", sample_mp3());
    ASSERT_EQ(run({"in.mp3", "x.wav"}).exit_code, 0);
    ASSERT_EQ(run({"--raw", "in.mp3"}).exit_code, 0);
    const auto wav = parse_wav(read_file(dir / "x.wav"));
    ASSERT_TRUE(wav.has_value());
    // Without this, two empty outputs would count as equal and the comparison below would prove
    // nothing.
    ASSERT_GT(wav->data.size(), 0u);
    EXPECT_TRUE(read_file(dir / "in.raw") == wav->data);
}

// The one-job files are compared with the library's decode and the four-job files with the one-job
// files, header included. Together the two comparisons show that both runs are right and that
// conversions running side by side do not disturb each other.
TEST_F(ConverterStreams, OneJobAndFourJobsWriteTheSameFiles) {
    // The inputs differ in sampling rate, channel count and bit rate, so state leaking from one
    // conversion into another would change a header or the samples.
    const std::vector<std::string> fixtures = {"mpeg1_44100_stereo_128.mp3", "mpeg1_48000_mono_32.mp3",
                                               "mpeg2_24000_stereo_64.mp3",  "mpeg2_16000_mono_8.mp3",
                                               "mpeg2.5_11025_stereo_32.mp3", "free_48000_mono.mp3"};
    std::vector<std::string> inputs;
    for (size_t i = 0; i < fixtures.size(); ++i) {
        inputs.push_back("in" + std::to_string(i) + ".mp3");
        write_file(dir / inputs.back(), fixture_mp3(fixtures[i]));
    }
    // Each run gets its own directory, created beforehand, so the second run cannot overwrite the
    // files of the first and both sets are there to compare.
    for (const char* jobs : {"1", "4"}) {
        fs::create_directory(dir / ("jobs" + std::string(jobs)));
        std::vector<std::string> args = {"-j", jobs, "-d", "jobs" + std::string(jobs)};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const RunResult r = run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "") << "no status line when standard error is not a terminal";
        // One line for each input and one for the total: six inputs give seven line ends.
        EXPECT_EQ(size_t(std::count(r.out.begin(), r.out.end(), '\n')), inputs.size() + 1) << r.out;
    }
    for (const std::string& input : inputs) {
        // Cutting the four characters of ".mp3" turns "in0.mp3" into "in0.wav", the name the
        // program derives under -d.
        const std::string output = input.substr(0, input.size() - 4) + ".wav";
        const Bytes one = read_file(dir / "jobs1" / output);
        const auto wav = parse_wav(one);
        ASSERT_TRUE(wav.has_value()) << output;
        EXPECT_TRUE(wav->data == decoded_pcm(read_file(dir / input))) << output;
        EXPECT_TRUE(read_file(dir / "jobs4" / output) == one) << output;
    }
}

// The first input is a FIFO that the test feeds only after the second
// input's conversion has finished, so the second finishes first; its line
// still comes second.
TEST_F(ConverterStreams, ResultLinesComeInArgumentOrder) {
    // Opening a FIFO for reading blocks until a writer opens it, which holds the first conversion
    // back for as long as the test wants.
    ASSERT_EQ(mkfifo((dir / "first.mp3").c_str(), 0644), 0);
    const Bytes first = fixture_mp3("mpeg1_44100_mono_32.mp3");
    write_file(dir / "second.mp3", fixture_mp3("mpeg2_16000_mono_8.mp3"));
    fs::create_directory(dir / "out");
    const fs::path output = root / "stdout";
    // Two jobs are needed: a single one would wait at the FIFO and never reach the second input.
    // The program runs in the background, because the test has to feed it while it is running.
    const pid_t pid = start_converter(dir, {"-j", "2", "-d", "out", "first.mp3", "second.mp3"}, output);
    ASSERT_GT(pid, 0);
    // An EXPECT rather than an ASSERT, so that after a failure the test still feeds the FIFO and
    // waits for the program instead of leaving it blocked.
    EXPECT_TRUE(eventually([&] { return fs::exists(dir / "out" / "second.wav"); }))
        << "the second input was not converted first";
    const int feed = open_fifo_writer(dir / "first.mp3");
    ASSERT_GE(feed, 0) << "the program did not open its first input";
    EXPECT_EQ(write(feed, first.data(), first.size()), ssize_t(first.size()));
    // Closing the last writer gives the program its end of file. Without it the first conversion
    // would keep waiting for more bytes, and the wait below would not return.
    close(feed);
    ASSERT_EQ(wait_converter(pid), 0);
    const Bytes out = read_file(output);
    const std::string lines(out.begin(), out.end());
    const size_t first_line = lines.find("first.mp3 -> out/first.wav: ");
    const size_t second_line = lines.find("second.mp3 -> out/second.wav: ");
    EXPECT_EQ(first_line, 0u) << lines;
    // This check has to stand beside the order check: npos is the largest size_t, so a missing
    // second line would pass EXPECT_LT.
    EXPECT_NE(second_line, std::string::npos) << lines;
    EXPECT_LT(first_line, second_line) << lines;
    EXPECT_NE(lines.find("\nTotal: 2 of 2 files converted"), std::string::npos) << lines;
}

// The library's diagnostics of a whole stream.
std::vector<CapturedDiagnostic> library_diagnostics(const Bytes& mp3) {
    // Declared before the decode so that it outlives the context it is attached to. The context
    // belongs to decode_whole, hence the callback to reach it.
    CapturedDiagnostics captured;
    decode_whole(mp3, [&captured](DecoderContext* ctx) { captured.attach(*ctx); });
    return captured.records;
}

struct DiagnosticsCase : NamedCase {
    std::vector<std::string> args;
    bool quiet;
};

const DiagnosticsCase DIAGNOSTICS_CASES[] = {
    {"Alone", {"damaged.mp3", "out.wav"}, false},
    {"AloneQuiet", {"-q", "damaged.mp3", "out.wav"}, true},
    {"AmongSeveral", {"-d", "out", "damaged.mp3", "clean.mp3"}, false},
    {"AmongSeveralQuiet", {"--quiet", "-d", "out", "damaged.mp3", "clean.mp3"}, true},
};

struct DecoderDiagnostics : ScratchTest, ::testing::WithParamInterface<DiagnosticsCase> {};

// Every diagnostic of the library appears, alone or among several, as
// "NAME: frame N (byte B): TEXT"; the first points into the noise.
TEST_P(DecoderDiagnostics, AppearWithTheirPositionUnlessQuiet) {
    const DiagnosticsCase& c = GetParam();
    const Bytes damaged = damaged_sample();
    write_file(dir / "damaged.mp3", damaged);
    write_file(dir / "clean.mp3", sample_mp3());
    fs::create_directory(dir / "out");
    const RunResult r = run(c.args);
    // An EXPECT, so a wrong exit code still lets the diagnostics and the output be compared.
    EXPECT_EQ(r.exit_code, 0) << "a damaged stream is converted as far as it goes";
    if (c.quiet) {
        EXPECT_EQ(r.err, "");
    } else {
        const std::vector<CapturedDiagnostic> records = library_diagnostics(damaged);
        // With no records the expected text would be empty, and a program that printed nothing
        // would pass.
        ASSERT_FALSE(records.empty());
        EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                                [](const CapturedDiagnostic& d) { return d.code == MP3_DIAG_RESYNC; }));
        // Each points at the frame that the noise cuts, whose header lies
        // less than a frame (at most 418 bytes at 128 kbit/s) in front of
        // it, or into the noise, where the search passes over bytes.
        const long long noise_at = static_cast<long long>(noise_offset());
        // The lower bound is exclusive and the upper one inclusive: an offset of noise_at +
        // NOISE_BYTES, the first byte behind the noise, is still accepted.
        for (const CapturedDiagnostic& d : records) {
            EXPECT_GT(d.byte_offset, noise_at - 418) << d.text;
            EXPECT_LE(d.byte_offset, noise_at + static_cast<long long>(NOISE_BYTES)) << d.text;
        }
        std::string expected;
        for (const CapturedDiagnostic& d : records) {
            // No line end is added, since the library's text brings its own.
            expected += "damaged.mp3: frame " + std::to_string(d.frame) + " (byte " + std::to_string(d.byte_offset) +
                        "): " + d.text;
        }
        // Equality of the whole text also shows that clean.mp3 adds no line of its own in the rows
        // with several inputs.
        EXPECT_EQ(r.err, expected);
    }
    // The rows with one input write out.wav, those with -d write out/damaged.wav; whichever exists
    // tells which kind of row this is.
    const fs::path output = fs::exists(dir / "out.wav") ? dir / "out.wav" : dir / "out" / "damaged.wav";
    const auto wav = parse_wav(read_file(output));
    ASSERT_TRUE(wav.has_value());
    EXPECT_TRUE(wav->data == decoded_pcm(damaged));
}

INSTANTIATE_TEST_SUITE_P(Converter, DecoderDiagnostics, ::testing::ValuesIn(DIAGNOSTICS_CASES), CaseName());

// Ten silent protected frames (MPEG-1 Layer III, 44.1 kHz mono, 417 bytes)
// with the right CRC word, but for the sixth, at byte 2085, whose word has
// one bit flipped; the frames before it show the encoder's words are right.
constexpr int PROTECTED_FRAMES = 10;
// Counted from 0, while diagnostics count frames from 1: index 5 is frame 6, and it starts at 5 *
// 417 = 2085.
constexpr int DAMAGED_FRAME = 5;

Bytes protected_stream() {
    HeaderFields fields = mono_44100_128();
    fields.crc_present = 1;
    Bytes stream;
    for (int frame_index = 0; frame_index < PROTECTED_FRAMES; ++frame_index) {
        // The body of 413 bytes and the header of 4 make up the 417 bytes of a frame.
        Bytes frame = silent_frame(fields, 413);
        // The CRC word takes bytes 4 and 5, right behind the header, so the side information
        // starts at byte 6. Its length is passed in bits, hence the factor 8. The word itself is
        // not part of what the CRC covers.
        const unsigned right = frame_crc(header_word(fields), frame.data() + 6, 8 * side_info_bytes_of(fields));
        const unsigned word = frame_index == DAMAGED_FRAME ? right ^ 0x0100u : right;
        // The high byte goes first, as in the bitstream. The flipped bit 0x0100 is the lowest bit
        // of this byte, so in the damaged frame byte 4 is wrong and byte 5 right.
        frame[4] = static_cast<unsigned char>(word >> 8);
        frame[5] = static_cast<unsigned char>(word);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

// Bytes that start no frame behind the stream's last one are reported once,
// with how many there are and where they begin, as a note like the other
// diagnostics, and not at all with -q.
TEST_F(ConverterStreams, JunkBehindTheStreamIsReportedOnceUnlessQuiet) {
    Bytes stream = sample_mp3();
    const size_t stream_bytes = stream.size();
    std::mt19937 random(26);
    for (int i = 0; i < 20480; ++i) stream.push_back(static_cast<unsigned char>(random()));
    write_file(dir / "junk.mp3", stream);
    const RunResult r = run({"junk.mp3", "out.wav"});
    EXPECT_EQ(r.exit_code, 0);
    const std::string note = "20480 bytes skipped from byte " + std::to_string(stream_bytes) +
                             " to the end of the input: no frame starts in them\n";
    EXPECT_EQ(r.err.find("junk.mp3: frame "), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("(byte " + std::to_string(stream_bytes) + "): " + note), std::string::npos) << r.err;
    const RunResult quiet = run({"-q", "-f", "junk.mp3", "out.wav"});
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.err, "");
}

struct CrcCase : NamedCase {
    std::vector<std::string> args;
    std::string err;
};

const CrcCase CRC_CASES[] = {
    {"Checked", {"in.mp3", "out.wav"}, "in.mp3: frame 6 (byte 2085): CRC mismatch: frame concealed\n"},
    {"Ignored", {"--ignore-crc", "in.mp3", "out.wav"}, ""},
    {"IgnoredFromStandardInput", {"--ignore-crc", "-", "out.wav"}, ""},
};

struct CrcOption : ScratchTest, ::testing::WithParamInterface<CrcCase> {};

// --ignore-crc reaches the decoder: the frame whose CRC word is wrong is
// decoded like the others, without the diagnostic of its concealment.
TEST_P(CrcOption, DecidesWhetherAWrongWordIsReported) {
    const CrcCase& c = GetParam();
    const Bytes stream = protected_stream();
    write_file(dir / "in.mp3", stream);
    // The input kind is read from the args, so a row needs no flag of its own; no row uses "-" as
    // an output.
    const bool from_stdin = std::find(c.args.begin(), c.args.end(), "-") != c.args.end();
    const RunResult r = run_converter(dir, {c.args, from_stdin ? dir / "in.mp3" : fs::path(), false});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    const auto wav = parse_wav(read_file(dir / "out.wav"));
    ASSERT_TRUE(wav.has_value());
    // Mono with two bytes a sample: 10 * 1152 * 2 = 23040 bytes. A dropped frame would leave 2304
    // too few.
    EXPECT_EQ(wav->data.size(), size_t(PROTECTED_FRAMES) * 1152 * 2)
        << "every frame, concealed or not, gives its samples";
    // The frames are silent and a concealed one comes out as zeros too, so the samples are alike
    // in all rows. What tells the rows apart is the text on standard error.
    EXPECT_TRUE(std::all_of(wav->data.begin(), wav->data.end(), [](unsigned char byte) { return byte == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Converter, CrcOption, ::testing::ValuesIn(CRC_CASES), CaseName());

// Two rules of the line: the text's closing line end is dropped, and a diagnostic with frame 0 and
// byte -1, which belongs to no place in the stream, gets the name and text without a position.
TEST(DiagnosticLine, NamesThePositionOfAProblemOfTheStream) {
    const MP3Diagnostic problem{MP3_DIAG_RESYNC, 12, 4711, "bitstream problem: resyncing...\n"};
    EXPECT_EQ(diagnostic_line("music.mp3", problem),
              "music.mp3: frame 12 (byte 4711): bitstream problem: resyncing...");
    const MP3Diagnostic refusal{MP3_DIAG_OUT_OF_MEMORY, 0, -1, "Out of memory!\n"};
    EXPECT_EQ(diagnostic_line("music.mp3", refusal), "music.mp3: Out of memory!");
}

}  // namespace
