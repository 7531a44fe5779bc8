// The input's tags in the converter's WAV files (LIST/INFO and id3 chunks
// before the data, read back by a chunk parser and by Python's wave
// module), --no-tags, and the tags in --info.
#include "app/wav_tags.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "app/wav_header.hpp"
#include "tests/app/converter_run.hpp"
#include "tests/support/riff_writer.hpp"
#include "tests/support/tag_writer.hpp"

namespace {

const char* const FIXTURE = "mpeg1_44100_stereo_128.mp3";

// The frames differ in their last number (1, 0 or 3), which picks the text encoding, while the
// tests expect one UTF-8 spelling in the WAV and in --info. The padding and the 333-byte picture
// make the tag more than its texts, so comparing an id3 chunk with this function's result also
// shows that neither was dropped or rewritten.
Bytes front_tag() {
    Id3v2Layout layout;
    layout.padding = 100;
    return build_id3v2(layout, {text_frame("TIT2", {U"Edges of a stream"}, 1), text_frame("TPE1", {U"The Ensemble"}, 0),
                                text_frame("TALB", {U"Fixtures \u00e9t\u00e9"}, 3), text_frame("TYER", {U"2024"}, 0),
                                text_frame("TRCK", {U"7/9"}, 0), text_frame("TCON", {U"(8)"}, 0),
                                comment_frame("COMM", U"", U"made by the tests", 0),
                                picture_frame(3, "image/png", 3, U"cover", Bytes(333, 0x5A))});
}

// The ID3v1 tag at the end names another title and artist than the ID3v2 tag in front. Expected
// texts with "Edges of a stream" therefore also show that the ID3v2 values win when both tags are
// there.
Bytes tagged_input() {
    Bytes file = front_tag();
    append(file, fixture_mp3(FIXTURE));
    append(file, build_id3v1("v1 title", "v1 artist", "", "", "", 3, 0));
    return file;
}

// The INFO texts of a LIST chunk, without their terminators.
std::map<std::string, std::string> info_texts(const Bytes& list) {
    // The function returns a value, so it can use EXPECT but not ASSERT, which needs a void
    // function. An id that occurs twice keeps its later text.
    std::map<std::string, std::string> texts;
    EXPECT_EQ(std::string(list.begin(), list.begin() + 4), "INFO");
    for (size_t at = 4; at + 8 <= list.size();) {
        const uint32_t size = le32(list, at + 4);
        EXPECT_LE(at + 8 + size, list.size());
        EXPECT_GE(size, 1u);
        EXPECT_EQ(list[at + 8 + size - 1], 0) << "an INFO text ends in a zero byte";
        texts[std::string(list.begin() + long(at), list.begin() + long(at + 4))] =
            std::string(list.begin() + long(at + 8), list.begin() + long(at + 8 + size - 1));
        // Entries start at even offsets, but the stored size leaves out the pad byte. "2024" with
        // its terminator has size 5, so the next entry begins 8 + 5 + 1 = 14 bytes on; "7/9" has
        // size 4 and needs no pad, which gives 12.
        at += 8 + size + size % 2;
    }
    return texts;
}

struct WavTags : ScratchTest {};

// The same input is converted with and without tags in three sample formats, and the untagged WAV
// serves as the reference. Each round writes the same two output names, so from the second round
// on the files already exist when the converter starts.
TEST_F(WavTags, GoIntoListAndId3ChunksInFrontOfTheData) {
    write_file(dir / "tagged.mp3", tagged_input());
    write_file(dir / "bare.mp3", fixture_mp3(FIXTURE));
    for (const std::vector<std::string>& bits : {std::vector<std::string>{}, {"-b", "24"}, {"--float"}}) {
        std::vector<std::string> args = bits;
        args.insert(args.end(), {"-f", "tagged.mp3", "bare.mp3"});
        ASSERT_EQ(run(args).exit_code, 0);
        const Bytes tagged_wav = read_file(dir / "tagged.wav");
        const auto riff = parse_riff(tagged_wav);
        const auto bare = parse_riff(read_file(dir / "bare.wav"));
        ASSERT_TRUE(riff && bare);
        std::vector<std::string> expected = bare->chunk_ids();
        // The data chunk is last in the bare file, so inserting before the last id puts both tag
        // chunks right in front of it. Taking the other ids from the bare file keeps the test
        // independent of which chunks a sample format brings along.
        expected.insert(expected.end() - 1, {"LIST", "id3 "});
        EXPECT_EQ(riff->chunk_ids(), expected);
        // The RIFF size leaves out the four id bytes and its own four bytes, hence the 8.
        EXPECT_EQ(riff->riff_size, tagged_wav.size() - 8);
        EXPECT_EQ(riff->chunk("data").body, bare->chunk("data").body);
        // The ID3v2 tag is carried over byte for byte, padding and picture included; the ID3v1 tag
        // adds nothing to this chunk.
        EXPECT_EQ(riff->chunk("id3 ").body, front_tag());
        const std::map<std::string, std::string> texts = info_texts(riff->chunk("LIST").body);
        // The whole map is compared, so an extra entry fails as well as a lacking one. The genre
        // "(8)" must arrive as its name, and ISFT names the converter itself rather than anything
        // from the input. The picture has no INFO entry.
        const std::map<std::string, std::string> wanted = {
            {"INAM", "Edges of a stream"}, {"IART", "The Ensemble"}, {"IPRD", "Fixtures \xc3\xa9t\xc3\xa9"},
            {"ICRD", "2024"},  {"ITRK", "7/9"},  {"IGNR", "Jazz"},
            {"ICMT", "made by the tests"}, {"ISFT", "mp3towav " MP3TOWAV_VERSION}};
        EXPECT_EQ(texts, wanted);
    }
}

// A second, independent parser has to get past the LIST and id3 chunks and still find the right
// format and sample count.
TEST_F(WavTags, PythonsWaveModuleReadsTheFile) {
    if (std::system("/usr/bin/python3 -c 'import wave' 2>/dev/null") != 0) GTEST_SKIP() << "no /usr/bin/python3";
    write_file(dir / "tagged.mp3", tagged_input());
    ASSERT_EQ(run({"tagged.mp3"}).exit_code, 0);
    // The shell sees the Python code in double quotes, so its strings use single ones. Asking for
    // 1 << 30 frames is far more than the file holds, so the length printed is that of all the
    // sample data the module finds.
    const std::string command = "cd '" + dir.string() +
                                "' && /usr/bin/python3 -c \"import wave; w = wave.open('tagged.wav'); "
                                "print(w.getnchannels(), w.getframerate(), w.getnframes(), len(w.readframes(1 << 30)))\""
                                " > wave.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto riff = parse_riff(read_file(dir / "tagged.wav"));
    ASSERT_TRUE(riff);
    // Two channels of two bytes make 4 bytes a frame, so the module must report a quarter of this
    // as its frame count and the full number as the bytes read.
    const size_t data = riff->chunk("data").body.size();
    const Bytes said = read_file(dir / "wave.txt");
    EXPECT_EQ(std::string(said.begin(), said.end()),
              "2 44100 " + std::to_string(data / 4) + " " + std::to_string(data) + "\n");
}

// One way to run the converter on a tagged input that must give an untagged WAV. The input and
// output paths are stated apart from the arguments because a case may pass none.
struct TagsLeftOut : NamedCase {
    std::vector<std::string> args;
    const char* input;
    const char* output;
};

const TagsLeftOut LEFT_OUT_CASES[] = {
    {{"NoTags"}, {"--no-tags", "in.mp3", "out.wav"}, "in.mp3", "out.wav"},
    // The call without arguments keeps its 44-byte header whatever the input holds.
    {{"FixedPaths"}, {}, "sounds/music.mp3", "sounds/music.wav"},
};

struct TagsAreLeftOut : ScratchTest, ::testing::WithParamInterface<TagsLeftOut> {};

// The output is held against the WAV of the bare stream. With "data" at offset 36, its id and size
// end the header at byte 44, which leaves no room for a tag chunk.
TEST_P(TagsAreLeftOut, AndTheHeaderIsTodays) {
    const TagsLeftOut& c = GetParam();
    // Made for each case, though just the fixed paths lie in it.
    fs::create_directories(dir / "sounds");
    write_file(dir / c.input, tagged_input());
    write_file(dir / "bare.mp3", fixture_mp3(FIXTURE));
    ASSERT_EQ(run(c.args).exit_code, 0);
    ASSERT_EQ(run({"bare.mp3"}).exit_code, 0);
    const Bytes out = read_file(dir / c.output);
    const Bytes bare = read_file(dir / "bare.wav");
    ASSERT_GE(out.size(), 44u);
    // These 36 bytes are the 12 of the RIFF header and the 24 of the fmt chunk. The RIFF size at
    // offset 4 is among them, so the tagged input must also give a file of the same length as the
    // bare one.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 36, bare.begin()));
    EXPECT_EQ(std::string(out.begin() + 36, out.begin() + 40), "data");
}

INSTANTIATE_TEST_SUITE_P(Cases, TagsAreLeftOut, ::testing::ValuesIn(LEFT_OUT_CASES), CaseName());

// The WAV is taken from the captured standard output, where the tag chunks must come before the
// samples just as they do in a file.
TEST_F(WavTags, StreamedOutputCarriesThemInItsOnlyHeader) {
    write_file(dir / "in.mp3", tagged_input());
    const RunResult r = run_converter(dir, {{"in.mp3", "-"}, {}, true});
    ASSERT_EQ(r.exit_code, 0);
    const auto riff = parse_riff(Bytes(r.out.begin(), r.out.end()));
    ASSERT_TRUE(riff);
    EXPECT_EQ(riff->chunk_ids(), std::vector<std::string>({"fmt ", "LIST", "id3 ", "data"}));
    EXPECT_EQ(riff->chunk("id3 ").body, front_tag());
}

// The tags come from wherever the input holds them: a file's, which its
// reader read at the open; standard input redirected from that file, which
// the reader reads once, so that the converter reads them from the file;
// a RIFF WAVE file of MPEG audio, whose id3 chunk the reader read.
struct TagSource : NamedCase {
    bool from_stdin;
    bool riff_wave;
};

const TagSource TAG_SOURCES[] = {
    {{"File"}, false, false},
    {{"StandardInputFromTheFile"}, true, false},
    {{"RiffWaveId3Chunk"}, false, true},
};

struct TagsOfEveryInput : ScratchTest, ::testing::WithParamInterface<TagSource> {};

// Each source must give the same chunks, the same samples as the bare audio and the same --info
// lines. These inputs carry no ID3v1 tag, unlike those of tagged_input().
TEST_P(TagsOfEveryInput, GoIntoTheWavAndTheInfo) {
    const TagSource& c = GetParam();
    const Bytes audio = fixture_mp3(FIXTURE);
    Bytes input = front_tag();
    append(input, audio);
    // The id3 chunk lies behind the data here, yet the output must have it in front, so the tag
    // has to be known before the first sample is written.
    if (c.riff_wave) input = riff({chunk("fmt ", mpeg_fmt(0x55, false)), chunk("data", audio), chunk("id3 ", front_tag())});
    write_file(dir / "in.mp3", input);
    const std::string name = c.from_stdin ? "-" : "in.mp3";
    // An empty path stands for no redirection; the input is then opened by its name.
    const fs::path from = c.from_stdin ? dir / "in.mp3" : fs::path();
    const RunResult converted = run_converter(dir, {{name, "out.wav"}, from});
    ASSERT_EQ(converted.exit_code, 0) << converted.err;
    const auto wav = parse_riff(read_file(dir / "out.wav"));
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->chunk_ids(), std::vector<std::string>({"fmt ", "LIST", "id3 ", "data"}));
    EXPECT_EQ(wav->chunk("id3 ").body, front_tag());
    EXPECT_EQ(info_texts(wav->chunk("LIST").body)["INAM"], "Edges of a stream");
    EXPECT_EQ(wav->chunk("data").body, decoded_pcm(audio));
    const RunResult info = run_converter(dir, {{"--info", name}, from});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("\n  tags: ID3v2\n  title: Edges of a stream\n"), std::string::npos) << info.out;
}

INSTANTIATE_TEST_SUITE_P(Inputs, TagsOfEveryInput, ::testing::ValuesIn(TAG_SOURCES), CaseName());

// The 14 chunk bytes are 8 of header and a body of 6. They are no complete INFO entry, which does
// not matter: the header builder has to place them as they are and add their count to the sizes.
TEST(WavTagHeader, ChunksCountInTheSizesOfRiffAndRf64) {
    const Bytes chunks = {'L', 'I', 'S', 'T', 6, 0, 0, 0, 'I', 'N', 'F', 'O', 'x', 0};
    const WavFormat format{2, 44100, SampleFormat::s16};
    for (const bool ds64 : {false, true}) {
        const WavLayout plain{format, ds64};
        const WavLayout tagged{format, ds64, chunks.data(), chunks.size()};
        EXPECT_EQ(wav_header_bytes(tagged), wav_header_bytes(plain) + chunks.size());
        // The size of 4000 fits the first limit and exceeds the second, so both sides of the
        // switch to RF64 are reached.
        for (const uint64_t limit : {uint64_t(RIFF_SIZE_MAX), uint64_t(1000)}) {
            const Bytes without = make_wav_header(plain, 4000, limit);
            const Bytes with = make_wav_header(tagged, 4000, limit);
            ASSERT_EQ(with.size(), without.size() + chunks.size());
            // The chunks lie right in front of the data chunk's header.
            EXPECT_TRUE(std::equal(chunks.begin(), chunks.end(), with.end() - 8 - long(chunks.size())));
            EXPECT_TRUE(std::equal(without.end() - 8, without.end(), with.end() - 8));
            // RF64 needs both the room for a ds64 chunk and a size past the limit. With the room
            // but a size that fits, the file stays RIFF.
            const bool rf64 = ds64 && limit == 1000;
            EXPECT_EQ(std::string(with.begin(), with.begin() + 4), rf64 ? "RF64" : "RIFF");
            if (rf64) {
                // Offset 20 follows the 12 bytes of the RF64 header and the 8 of the ds64 chunk's
                // own.
                EXPECT_EQ(le64(with, 20), le64(without, 20) + chunks.size());   // the ds64 chunk's RIFF size
            } else if (limit == RIFF_SIZE_MAX) {
                EXPECT_EQ(le32(with, 4), le32(without, 4) + chunks.size());
            }
        }
    }
}

TEST_F(WavTags, InfoShowsThem) {
    write_file(dir / "in.mp3", tagged_input());
    write_file(dir / "bare.mp3", fixture_mp3(FIXTURE));
    const RunResult tagged = run({"--info", "in.mp3"});
    ASSERT_EQ(tagged.exit_code, 0);
    // The text is compared with the end of the output, so nothing may follow the picture line.
    // Both tags are named, but the values are those of the ID3v2 tag.
    const std::string expected_tail =
        "  tags: ID3v2, ID3v1\n"
        "  title: Edges of a stream\n"
        "  artist: The Ensemble\n"
        "  album: Fixtures \xc3\xa9t\xc3\xa9\n"
        "  track: 7/9\n"
        "  date: 2024\n"
        "  genre: Jazz\n"
        "  comment: made by the tests\n"
        "  picture: front cover, image/png, 333 bytes\n";
    // A shorter output would make the subtraction below wrap around.
    ASSERT_GE(tagged.out.size(), expected_tail.size());
    EXPECT_EQ(tagged.out.substr(tagged.out.size() - expected_tail.size()), expected_tail);
    const RunResult bare = run({"--info", "bare.mp3"});
    EXPECT_EQ(bare.out.find("tags:"), std::string::npos);
}

// The three figures add up to the whole stream: 1105 + 40000 + 3823 = 44928 = 39 * 1152 samples.
// Gapless output must be the 40000 in the middle, taken unchanged from the full decode.
TEST_F(WavTags, GaplessTrimsByITunesFiguresWithoutALameTag) {
    Id3v2Layout layout;
    Bytes file = build_id3v2(layout, {comment_frame("COMM", U"iTunSMPB", itunes_smpb(1105, 3823, 40000), 0)});
    append(file, fixture_mp3(FIXTURE));   // 39 frames of 1152 samples, no Info frame
    write_file(dir / "in.mp3", file);
    ASSERT_EQ(run({"--raw", "in.mp3", "full.raw"}).exit_code, 0);
    ASSERT_EQ(run({"--raw", "--gapless", "in.mp3", "gapless.raw"}).exit_code, 0);
    ASSERT_EQ(run({"--raw", "--gapless", "--start", "0.5", "in.mp3", "cut.raw"}).exit_code, 0);
    const Bytes full = read_file(dir / "full.raw");
    const Bytes gapless = read_file(dir / "gapless.raw");
    const Bytes cut = read_file(dir / "cut.raw");
    ASSERT_EQ(full.size(), size_t(39 * 1152 * 4));
    ASSERT_EQ(gapless.size(), size_t(40000 * 4));
    EXPECT_TRUE(std::equal(gapless.begin(), gapless.end(), full.begin() + 1105 * 4));
    // Half a second at 44100 Hz is 22050 samples, counted from the start of the trimmed audio and
    // not of the stream. The cut thus begins at sample 1105 + 22050 = 23155 of the full output and
    // holds 17950 samples.
    ASSERT_EQ(cut.size(), size_t((40000 - 22050) * 4));
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), gapless.begin() + 22050 * 4));
    const RunResult info = run({"--info", "--gapless", "in.mp3"});
    EXPECT_NE(info.out.find("length: 40000 samples"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("iTunes gapless: delay 1105, padding 3823, length 40000"), std::string::npos);
}

}  // namespace
