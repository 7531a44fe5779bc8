// What a reader tells of its file's tags (tagsMP3), the iTunes gapless
// figures it trims by, and MPEG audio inside a RIFF WAVE file, decoded from
// its data chunk as the bare stream decodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/reader/reader_hosts.hpp"
#include "tests/support/riff_writer.hpp"
#include "tests/support/tag_writer.hpp"
#include "tests/support/tagged_fixtures.hpp"

namespace {

Bytes concatenated(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) append(all, part);
    return all;
}

// What one full read of a file gave. A failed open leaves the fields at these defaults, so later
// comparisons in the same test fail against empty values rather than stopping the run.
struct Decoded {
    MP3Info info{};
    Bytes pcm;
    std::string title;
    std::string artist;
    int kinds = 0;
};

// Writes the bytes to `path`, opens them through the given host, takes the tags, then decodes to
// the end. The file is written for a memory host as well, so a second call with the same path
// replaces the first one's file. With `gapless` left at 0 the iTunes tests below expect trimmed
// output; MP3_GAPLESS_OFF gives every sample.
Decoded decode_as(Host host, const Bytes& file, const fs::path& path, int gapless = 0) {
    write_file(path, file);
    MP3ReaderOptions options{};
    options.gapless = gapless;
    const auto hosted = open_hosted(host, file, path, &options);
    Decoded decoded;
    // Not an ASSERT: those return without a value, which a function returning Decoded cannot do.
    // The early return below keeps the reader calls off a reader that did not open.
    EXPECT_EQ(hosted->opened, 0) << errorTextMP3(hosted->opened);
    if (hosted->opened != 0) return decoded;
    const MP3Tags* tags = nullptr;
    EXPECT_EQ(tagsMP3(hosted->reader, &tags), 0);
    decoded.title = tagFieldMP3(tags, MP3_TAG_TITLE);
    decoded.artist = tagFieldMP3(tags, MP3_TAG_ARTIST);
    decoded.kinds = tagKindsMP3(tags);
    // The read size comes from the reader because the fixtures differ in channels: a 16-bit mono
    // frame is 2 bytes, a stereo one 4.
    decoded.pcm = read_to_end(hosted->reader, frame_bytes_of(hosted->reader, MP3_SAMPLES_S16));
    // After the end, so that an input read once tells its exact length too.
    EXPECT_EQ(infoMP3(hosted->reader, &decoded.info), 0);
    return decoded;
}

const char* const PLAIN_FIXTURE = "mpeg1_44100_stereo_128.mp3";   // no Info frame: 39 frames of 1152 samples

Bytes id3v2_with(const std::vector<Id3v2Frame>& frames) {
    Id3v2Layout layout;
    layout.padding = 64;
    return build_id3v2(layout, frames);
}

struct ReaderTags : ScratchTest, ::testing::WithParamInterface<Host> {};

TEST_P(ReaderTags, AreReadFromEveryInputThatCanBeRepositioned) {
    const Bytes bare = fixture_mp3(PLAIN_FIXTURE);
    const Bytes file = concatenated({id3v2_with({text_frame("TIT2", {U"Through the reader"}, 3)}), bare,
                                     build_apev2({{"Artist", "APE"}}), build_id3v1("v1", "", "", "", "", 1, 0)});
    const Decoded tagged = decode_as(GetParam(), file, dir / "tagged.mp3");
    const Decoded plain = decode_as(GetParam(), bare, dir / "bare.mp3");
    // The same file goes through each host; only what is told of the tags may differ. The audio
    // comparisons below hold for both branches.
    if (host_seeks(GetParam())) {
        EXPECT_EQ(tagged.title, "Through the reader");
        EXPECT_EQ(tagged.kinds, MP3_TAGS_ID3V2 | MP3_TAGS_APE | MP3_TAGS_ID3V1);
    } else {
        EXPECT_EQ(tagged.kinds, 0);
    }
    EXPECT_EQ(plain.kinds, 0);
    // The tags cost no audio.
    EXPECT_EQ(tagged.pcm, plain.pcm);
    EXPECT_EQ(tagged.info.samples, plain.info.samples);
}

// The tags behind the audio are read from the file's last 16 KiB where they
// fit in them, and from its last 64 KiB where an APE tag's footer or a
// Lyrics3 tag's size reaches further.
TEST_P(ReaderTags, TrailingTagsLongerThanABlockAreRead) {
    if (!host_seeks(GetParam())) GTEST_SKIP() << "an input read once gives no tags";
    const Bytes bare = fixture_mp3(PLAIN_FIXTURE);
    // Longer than 16 KiB (16384 bytes) yet well inside 64 KiB, so a tag holding it begins before
    // the smaller of the two blocks.
    const std::string long_text(20000, 'a');
    // One Lyrics3 field: a three-letter name, five digits of size, then the text. That makes 11 +
    // 3 + 5 + 20000 = 20019 bytes, the number written ahead of the LYRICS200 end mark; it counts
    // neither its own six digits nor that mark.
    const std::string lyrics_fields = "LYRICSBEGIN" + std::string("LYR") + decimal(long_text.size(), 5) + long_text;
    Bytes long_lyrics;
    append_text(long_lyrics, lyrics_fields + decimal(lyrics_fields.size(), 6) + "LYRICS200");
    // Its artist is left empty, so an artist read from the layouts below can only have come from
    // the APE tag in front of it.
    const Bytes id3v1 = build_id3v1("v1", "", "", "", "", 1, 0);
    const struct {
        const char* name;
        Bytes tags;
        const char* artist;
    } layouts[] = {
        {"a short APE tag", concatenated({build_apev2({{"Artist", "Short"}}), id3v1}), "Short"},
        {"a long APE tag", concatenated({build_apev2({{"Artist", "Long"}, {"Comment", long_text}}), id3v1}), "Long"},
        {"an APE tag behind a long Lyrics3 tag", concatenated({build_apev2({{"Artist", "Behind"}}), long_lyrics, id3v1}),
         "Behind"},
    };
    const Decoded plain = decode_as(GetParam(), bare, dir / "bare.mp3");
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const Decoded tagged = decode_as(GetParam(), concatenated({bare, layout.tags}), dir / "tagged.mp3");
        EXPECT_EQ(tagged.artist, layout.artist);
        // The expectation is the same for each layout: the Lyrics3 tag is stepped over to reach
        // the APE tag and adds no kind of its own.
        EXPECT_EQ(tagged.kinds, MP3_TAGS_APE | MP3_TAGS_ID3V1);
        EXPECT_EQ(tagged.pcm, plain.pcm);
    }
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, so the host name
// with spaces in it is replaced.
INSTANTIATE_TEST_SUITE_P(Hosts, ReaderTags, ::testing::ValuesIn(EVERY_HOST),
                         [](const auto& info) { return std::string(host_name(info.param)) == "callbacks without seek"
                                                           ? std::string("CallbacksReadOnce")
                                                           : std::string(host_name(info.param)); });

// A diagnostic sink. `data` must be the vector given as `sink_data`, since the cast is unchecked.
void keep_code(void* data, const MP3Diagnostic* diagnostic) {
    static_cast<std::vector<int>*>(data)->push_back(diagnostic->code);
}

// `front` and `back` build the bytes put before and behind the plain fixture; `code` is the first
// diagnostic the reader must report for them.
struct DamagedTagCase : NamedCase {
    Bytes (*front)();
    Bytes (*back)();
    int code;
};

const DamagedTagCase DAMAGED_TAG_CASES[] = {
    {{"CompressedFrame"},
     [] {
         Id3v2Frame compressed = text_frame("TIT2", {U"zipped"}, 0);
         // Only the flag is changed; the frame's text stays as text_frame made it. The frame is to
         // be skipped for its flag alone.
         compressed.format_flags = 0x80;
         return id3v2_with({compressed});
     },
     [] { return Bytes(); }, MP3_DIAG_TAG_FRAME_SKIPPED},
    {{"FrameBeyondItsTag"},
     [] {
         Bytes tag = id3v2_with({text_frame("TIT2", {U"title"}, 0)});
         // The tag header takes 10 bytes and the frame's name 4, so the size lies in bytes 14 to
         // 17 and this is its lowest byte. It now states 127 bytes, more than the short title and
         // the 64 bytes of padding that follow it.
         tag[17] = 0x7F;   // the frame's size
         return tag;
     },
     [] { return Bytes(); }, MP3_DIAG_TAG_FRAME_SKIPPED},
    {{"Id3v2TagLargerThanTheFile"},
     [] {
         Bytes tag = id3v2_with({text_frame("TIT2", {U"title"}, 0)});
         // The largest size a tag header can state: four bytes of 7 bits each, all set, or
         // 268435455 bytes. It replaces bytes 6 to 9, behind the "ID3" mark, the two version bytes
         // and the flags.
         const Bytes size = synchsafe(0x0FFFFFFF);
         std::copy(size.begin(), size.end(), tag.begin() + 6);
         return tag;
     },
     [] { return Bytes(); }, MP3_DIAG_TAG_DAMAGED},
    {{"ApeTagLargerThanTheFile"}, [] { return Bytes(); },
     [] { return ape_header_or_footer(0x40000000, 1, 0); }, MP3_DIAG_TAG_DAMAGED},
};

struct DamagedTags : ScratchTest, ::testing::WithParamInterface<DamagedTagCase> {};

TEST_P(DamagedTags, AreReportedAndCostNoAudio) {
    const DamagedTagCase& c = GetParam();
    const Bytes bare = fixture_mp3(PLAIN_FIXTURE);
    const Bytes file = concatenated({c.front(), bare, c.back()});
    // Declared before the reader that reports into it, so it is destroyed after that reader.
    std::vector<int> codes;
    MP3ReaderOptions options{};
    options.sink = keep_code;
    options.sink_data = &codes;
    const auto hosted = open_hosted(Host::memory, file, dir / "in.mp3", &options);
    ASSERT_EQ(hosted->opened, 0);
    // Must stop the test here, as front() on an empty vector is undefined.
    ASSERT_FALSE(codes.empty());
    // Only the first code is fixed; further diagnostics may follow it.
    EXPECT_EQ(codes.front(), c.code);
    EXPECT_GE(readerDiagnosticsMP3(hosted->reader), 1);
    const Bytes pcm = read_to_end(hosted->reader, 4);
    EXPECT_EQ(pcm, decode_as(Host::memory, bare, dir / "bare.mp3").pcm);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedTags, ::testing::ValuesIn(DAMAGED_TAG_CASES), CaseName());

TEST(ReaderTagsCall, RefusesNullArguments) {
    const MP3Tags* tags = nullptr;
    EXPECT_EQ(tagsMP3(nullptr, &tags), MP3_E_ARGUMENT);
}

// ---------------------------------------------------------------------------
// iTunes gapless

struct ItunesCase : NamedCase {
    // Samples per channel to drop from the front of the decoded audio.
    long long delay;
    long long length;    // 0: the comment gives none
};

// The fixture decodes to 44928 samples. DelayAndLength leaves 44928 - 1105 - 40000 = 3823 as
// padding, LengthToTheEnd leaves none, NoLength is to give 43823 samples, and NoDelay cuts only
// the end, leaving 14928 behind.
const ItunesCase ITUNES_CASES[] = {
    {{"DelayAndLength"}, 1105, 40000},
    {{"LengthToTheEnd"}, 2000, 44928 - 2000},
    {{"NoLength"}, 1105, 0},
    {{"NoDelay"}, 0, 30000},
};

struct ItunesGaplessReading : ScratchTest, ::testing::WithParamInterface<ItunesCase> {};

// Decodes the file once untrimmed, then checks that each seeking host gives exactly a slice of
// that output. Hosts that read once are left out, since they give no tags and so no figures to
// trim by.
TEST_P(ItunesGaplessReading, OutputsTheStatedLengthExactly) {
    const ItunesCase& c = GetParam();
    const long long total = 39 * 1152;
    const long long padding = c.length > 0 ? total - c.delay - c.length : 0;
    const Bytes file = concatenated(
        {id3v2_with({comment_frame("COMM", U"iTunSMPB", itunes_smpb(c.delay, padding, c.length), 0)}),
         fixture_mp3(PLAIN_FIXTURE)});
    const long long expected = c.length > 0 ? c.length : total - c.delay;
    const Decoded full = decode_as(Host::memory, file, dir / "full.mp3", MP3_GAPLESS_OFF);
    // Shows that the tag's figures change nothing with gapless mode off, which makes this output
    // fit to be the reference below.
    ASSERT_EQ(full.info.samples, total);
    for (const Host host : SEEKING_HOSTS) {
        SCOPED_TRACE(host_name(host));
        const Decoded trimmed = decode_as(host, file, dir / "gapless.mp3");
        EXPECT_EQ(trimmed.info.samples, expected);
        EXPECT_EQ(trimmed.info.samples_exact, 1);
        const size_t frame = 4;   // 16-bit stereo
        // An ASSERT, so that the comparison below does not run past the end of the reference when
        // too much was decoded.
        ASSERT_EQ(trimmed.pcm.size(), size_t(expected) * frame);
        // The slice starts `delay` frames in: for a delay of 1105 that is byte 4420.
        EXPECT_TRUE(std::equal(trimmed.pcm.begin(), trimmed.pcm.end(), full.pcm.begin() + long(c.delay * frame)));
    }
}

INSTANTIATE_TEST_SUITE_P(Figures, ItunesGaplessReading, ::testing::ValuesIn(ITUNES_CASES), CaseName());

TEST_F(ScratchTest, ItunesGaplessSeeksExactly) {
    // 1105 + 40000 + 3823 = 44928, the whole fixture.
    const Bytes file = concatenated({id3v2_with({comment_frame("COMM", U"iTunSMPB", itunes_smpb(1105, 3823, 40000), 0)}),
                                     fixture_mp3(PLAIN_FIXTURE)});
    const Decoded whole = decode_as(Host::memory, file, dir / "whole.mp3");
    const auto hosted = open_hosted(Host::memory, file, dir / "whole.mp3", nullptr);
    // Positions count from the first sample kept, so 7 is sample 1112 of the untrimmed audio. The
    // order seeks backwards as well as forwards, each time from the end of the stream, and 39999
    // is the last sample, leaving 4 bytes to read.
    for (const long long position : {30000LL, 7LL, 39999LL}) {
        ASSERT_EQ(seekSampleMP3(hosted->reader, position), 0);
        const Bytes rest = read_to_end(hosted->reader, 4);
        ASSERT_EQ(rest.size(), size_t(40000 - position) * 4);
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.pcm.begin() + long(position * 4)));
    }
}

TEST_F(ScratchTest, ALameTagWinsOverItunesFigures) {
    const Bytes lame = tagged_fixture_mp3();
    const Bytes both = concatenated({id3v2_with({comment_frame("COMM", U"iTunSMPB", itunes_smpb(3000, 0, 5000), 0)}), lame});
    const Decoded by_lame = decode_as(Host::memory, lame, dir / "lame.mp3");
    const Decoded by_both = decode_as(Host::memory, both, dir / "both.mp3");
    EXPECT_EQ(by_both.info.samples, by_lame.info.samples);
    EXPECT_EQ(by_both.pcm, by_lame.pcm);
    // Without this, a fixture that happened to be 5000 samples long would pass whichever figures
    // were used.
    EXPECT_NE(by_both.info.samples, 5000);
}

TEST_F(ScratchTest, ItunesFiguresBehindAnInfoFrameWithoutLameTag) {
    // iTunes writes a Xing/Info frame without a LAME tag: gapless mode passes
    // over that frame, and the figures count the audio frames behind it.
    const FixtureRecord record = fixture_record(PLAIN_FIXTURE);
    InfoTagFields xing = lame_tag(record, 0, 0);
    xing.lame_tag = false;
    const Bytes stream = tagged_stream(record, xing);
    const Bytes file =
        concatenated({id3v2_with({user_text_frame("TXXX", U"iTunSMPB", itunes_smpb(600, 0, 20000), 0)}), stream});
    const Decoded full = decode_as(Host::memory, file, dir / "full.mp3", MP3_GAPLESS_OFF);
    const Decoded trimmed = decode_as(Host::memory, file, dir / "trimmed.mp3");
    ASSERT_EQ(trimmed.info.samples, 20000);
    // With gapless mode off the Info frame is decoded like any other and puts 1152 samples in
    // front. The trimmed output therefore starts at sample 1752 of the full one, byte 7008.
    const long long info_frame = 1152;
    EXPECT_TRUE(std::equal(trimmed.pcm.begin(), trimmed.pcm.end(), full.pcm.begin() + long((info_frame + 600) * 4)));
}

// trimMP3 turns trimming on and trimByMP3 gives the figures, both before any data is walked.
// Refused figures leave the context usable: the valid ones are still accepted afterwards.
TEST(TrimBy, TrimsThePushInterfaceAndIsRefusedOnceTheFirstFrameIsTaken) {
    const Bytes stream = fixture_mp3(PLAIN_FIXTURE);
    DecoderContext ctx;
    ASSERT_EQ(prepareMP3(&ctx), 1);
    // After the 1000 samples of delay 43928 remain, so it is the third figure, the length, that
    // decides the total of 12345.
    const MP3Gapless figures{1000, 0, 12345};
    const MP3Gapless negative{-1, 0, 0};
    EXPECT_EQ(trimByMP3(&ctx, &negative), 0);
    EXPECT_EQ(trimByMP3(&ctx, nullptr), 0);
    ASSERT_EQ(trimMP3(&ctx), 1);
    ASSERT_EQ(trimByMP3(&ctx, &figures), 1);
    walkMP3(&ctx, stream.data(), int(stream.size()));
    finishMP3(&ctx);
    // A walk without data after finishMP3 takes out the frames still held back; the totals are
    // measured only after it.
    walkMP3(&ctx, nullptr, 0);
    MP3Totals totals{};
    measureMP3(&ctx, &totals);
    EXPECT_EQ(totals.samples, 12345);
    // The same figures were accepted before the walk, so it is the timing alone that is refused.
    EXPECT_EQ(trimByMP3(&ctx, &figures), 0);
    releaseMP3(&ctx);
    DecoderContext untrimmed;
    prepareMP3(&untrimmed);
    trimByMP3(&untrimmed, &figures);   // without trimMP3 nothing is trimmed
    walkMP3(&untrimmed, stream.data(), int(stream.size()));
    finishMP3(&untrimmed);
    walkMP3(&untrimmed, nullptr, 0);
    measureMP3(&untrimmed, &totals);
    EXPECT_EQ(totals.samples, 39 * 1152);
    releaseMP3(&untrimmed);
    EXPECT_EQ(trimByMP3(nullptr, &figures), 0);
}

// ---------------------------------------------------------------------------
// MPEG audio in RIFF WAVE

struct RiffCase : NamedCase {
    const char* fixture;
    Bytes (*wrap)(const Bytes& stream);
};

uint16_t format_for(const Bytes& stream) {
    // The layer of the first header: bits 17 and 18 (3: Layer I, 2: Layer II, 1: Layer III).
    return ((stream[1] >> 1) & 3) == 1 ? 0x55 : 0x50;
}

Bytes plain_wrap(const Bytes& s) { return riff({chunk("fmt ", mpeg_fmt(format_for(s), false)), chunk("data", s)}); }

const RiffCase RIFF_CASES[] = {
    {{"Layer3"}, "mpeg1_44100_stereo_128.mp3", plain_wrap},
    {{"Layer2"}, "layer2_48000_stereo_192.mp2", plain_wrap},
    {{"Layer1"}, "layer1_44100_stereo_416.mp1", plain_wrap},
    {{"Extensible"}, "mpeg2_22050_mono_32.mp3",
     [](const Bytes& s) { return riff({chunk("fmt ", mpeg_fmt(format_for(s), true)), chunk("data", s)}); }},
    {{"BroadcastWave"}, "layer2_48000_stereo_192.mp2",
     [](const Bytes& s) {
         Bytes bext(602, 0);
         append_text(bext, "made by the tests");
         bext.push_back('!');   // an odd size: the chunk is padded
         // The fact chunk's 123 is no multiple of a Layer II frame's 1152 samples, so it cannot
         // match the stream; the test still expects the bare stream's count.
         return riff({chunk("bext", bext), chunk("fmt ", mpeg_fmt(0x50, false)), chunk("fact", little_endian(123)),
                      chunk("data", s)});
     }},
    {{"ChunksBehindTheData"}, "mpeg1_44100_stereo_128.mp3",
     [](const Bytes& s) {
         // Frames of another stream in a chunk behind the data must not be decoded.
         return riff({chunk("fmt ", mpeg_fmt(0x55, false)), chunk("data", s),
                      chunk("junk", fixture_mp3("mpeg1_44100_mono_32.mp3"))});
     }},
    {{"DataOfAnOddSize"}, "mpeg1_44100_stereo_128.mp3",
     [](const Bytes& s) {
         // Cuts the last frame one byte short, with another chunk following, so the missing byte
         // must not be filled from what lies behind.
         Bytes odd(s.begin(), s.end() - 1);
         return riff({chunk("fmt ", mpeg_fmt(0x55, false)), chunk("data", odd), chunk("LIST", {'I', 'N', 'F', 'O'})});
     }},
    {{"DataSizeUnknown"}, "layer1_44100_stereo_416.mp1",
     [](const Bytes& s) { return riff({chunk("fmt ", mpeg_fmt(0x50, false)), chunk("data", s, 0xFFFFFFFF)}); }},
};

struct RiffInput : ScratchTest, ::testing::WithParamInterface<RiffCase> {};

TEST_P(RiffInput, DecodesAsTheBareStream) {
    const RiffCase& c = GetParam();
    Bytes bare = fixture_mp3(c.fixture);
    const Bytes wrapped = c.wrap(bare);
    // Done after wrapping: the wrapper cuts its own copy, and popping first would take two bytes
    // from the wrapped stream but one from this one.
    if (std::string(c.name) == "DataOfAnOddSize") bare.pop_back();
    const Decoded expected = decode_as(Host::memory, bare, dir / "bare.mp3");
    for (const Host host : SEEKING_HOSTS) {
        SCOPED_TRACE(host_name(host));
        const Decoded decoded = decode_as(host, wrapped, dir / "wrapped.wav");
        EXPECT_EQ(decoded.pcm, expected.pcm);
        EXPECT_EQ(decoded.info.samples, expected.info.samples);
        // Counts the audio within the data chunk, not the file, and holds also where the chunk's
        // stated size is 0xFFFFFFFF.
        EXPECT_EQ(decoded.info.stream_bytes, (long long)bare.size());
        EXPECT_EQ(decoded.info.layer, expected.info.layer);
    }
}

INSTANTIATE_TEST_SUITE_P(Wrappers, RiffInput, ::testing::ValuesIn(RIFF_CASES), CaseName());

TEST_F(ScratchTest, ARiffFilesId3ChunkGivesItsTags) {
    const Bytes bare = fixture_mp3(PLAIN_FIXTURE);
    // Chunk names are four characters long, so "id3 " needs its trailing space.
    const Bytes wrapped = riff({chunk("fmt ", mpeg_fmt(0x55, false)), chunk("data", bare),
                                chunk("id3 ", id3v2_with({text_frame("TIT2", {U"In the chunk"}, 0)}))});
    const Decoded decoded = decode_as(Host::file, wrapped, dir / "tagged.wav");
    EXPECT_EQ(decoded.title, "In the chunk");
    EXPECT_EQ(decoded.pcm, decode_as(Host::memory, bare, dir / "bare.mp3").pcm);
}

TEST_F(ScratchTest, APcmWaveFileIsNoMpegAudio) {
    // Format tag 1 is PCM, followed by 2 channels, 44100 Hz, 44100 * 4 = 176400 bytes a second, 4
    // bytes a frame and 16 bits a sample.
    Bytes fmt = {1, 0, 2, 0};
    append(fmt, little_endian(44100));
    append(fmt, little_endian(176400));
    append(fmt, {4, 0, 16, 0});
    const Bytes pcm_wave = riff({chunk("fmt ", fmt), chunk("data", Bytes(4000, 0))});
    write_file(dir / "pcm.wav", pcm_wave);
    const auto hosted = open_hosted(Host::memory, pcm_wave, dir / "pcm.wav", nullptr);
    // The refusal comes from opening, before any read is tried.
    EXPECT_EQ(hosted->opened, MP3_E_NOT_MPEG);
}

}  // namespace
