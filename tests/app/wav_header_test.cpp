// The WAV header's bytes in every sample format and channel count, the
// sizes it declares, and RF64 beyond what the 32-bit fields hold.
#include "app/wav_header.hpp"

#include <gtest/gtest.h>

#include "tests/app/converter_run.hpp"

namespace {

// The first group of each GUID carries the format code, 1 for integer PCM and 3 for float. It is
// needed where the format tag is 0xFFFE, which only says that the real format stands in the
// extension.
const char* const PCM_GUID = "00000001-0000-0010-8000-00aa00389b71";
const char* const FLOAT_GUID = "00000003-0000-0010-8000-00aa00389b71";

// A 16-byte fmt chunk has no extension, so for it the last four fields are expected as zeros and
// an empty string. The checks do not stop at the first difference, so one run shows every wrong
// field.
void expect_fmt(const FmtFields& actual, const FmtFields& expected) {
    EXPECT_EQ(actual.format_tag, expected.format_tag);
    EXPECT_EQ(actual.channels, expected.channels);
    EXPECT_EQ(actual.sample_rate, expected.sample_rate);
    EXPECT_EQ(actual.byte_rate, expected.byte_rate);
    EXPECT_EQ(actual.block_align, expected.block_align);
    EXPECT_EQ(actual.bits_per_sample, expected.bits_per_sample);
    EXPECT_EQ(actual.extension_size, expected.extension_size);
    EXPECT_EQ(actual.valid_bits, expected.valid_bits);
    EXPECT_EQ(actual.channel_mask, expected.channel_mask);
    EXPECT_EQ(actual.sub_format, expected.sub_format);
}

// The form and the sizes a header alone declares: its data chunk comes last.
struct Declared {
    std::string form;
    uint32_t riff_size;
    // Id of the chunk whose eight-byte head closes the header. It must be "data" for data_size to
    // mean anything.
    std::string last_chunk;
    uint32_t data_size;
};

// Reads the sizes from fixed places: the RIFF size at byte 4, the data chunk's id and size in the
// last eight bytes. The header must therefore come without audio behind it, which also lets limits
// of gigabytes be tested without a file of that size.
Declared declared_by(const std::vector<unsigned char>& header) {
    const Bytes b(header.begin(), header.end());
    const size_t data = b.size() - 8;
    return {std::string(b.begin(), b.begin() + 4), le32(b, 4), std::string(b.begin() + long(data), b.begin() + long(data + 4)),
            le32(b, data + 4)};
}

// Appends a pattern that repeats only after 256 bytes, because 7 is odd, so data read from a
// shifted offset would not compare equal. Odd data gets one zero byte behind it to keep the chunk
// even: 21 bytes of data take 22 in the file.
Bytes file_of(const std::vector<unsigned char>& header, uint64_t data_bytes) {
    Bytes file(header.begin(), header.end());
    for (uint64_t i = 0; i < data_bytes; ++i) file.push_back(static_cast<unsigned char>(i * 7 + 1));
    if (data_bytes % 2 == 1) file.push_back(0);
    return file;
}

struct HeaderCase : NamedCase {
    WavLayout layout;
    uint64_t data_bytes;
    std::vector<std::string> chunks;   // in order
    // The whole header up to the first audio byte, including the room for ds64 where the layout
    // has it.
    size_t header_bytes;
    FmtFields fmt;
};

// The header sizes add up from the chunks: 12 bytes of form, 8 + 16 for a plain fmt chunk and 8
// for the head of data make 44. The extensible fmt chunk is 24 bytes longer (68), fact adds 8 + 4
// (80) and the room 8 + 28 (116). The byte rate is the sample rate times the block size, as in
// 44100 x 6 = 264600. Mask 0x4 is the front centre speaker, 0x3 front left and right.
const HeaderCase HEADER_CASES[] = {
    {"S16Mono8000", {{1, 8000, SampleFormat::s16}}, 14, {"fmt ", "data"}, 44, {1, 1, 8000, 16000, 2, 16, 0, 0, 0, ""}},
    {"S16Stereo44100", {{2, 44100, SampleFormat::s16}}, 28, {"fmt ", "data"}, 44, {1, 2, 44100, 176400, 4, 16, 0, 0, 0, ""}},
    {"S16StereoWithRoom",
     {{2, 48000, SampleFormat::s16}, true},
     40,
     {"JUNK", "fmt ", "data"},
     80,
     {1, 2, 48000, 192000, 4, 16, 0, 0, 0, ""}},
    {"S24MonoOddLength",
     {{1, 48000, SampleFormat::s24}},
     21,
     {"fmt ", "data"},
     68,
     {0xFFFE, 1, 48000, 144000, 3, 24, 22, 24, 0x4, PCM_GUID}},
    {"S24StereoWithRoom",
     {{2, 44100, SampleFormat::s24}, true},
     42,
     {"JUNK", "fmt ", "data"},
     104,
     {0xFFFE, 2, 44100, 264600, 6, 24, 22, 24, 0x3, PCM_GUID}},
    {"S32Stereo32000",
     {{2, 32000, SampleFormat::s32}},
     56,
     {"fmt ", "data"},
     68,
     {0xFFFE, 2, 32000, 256000, 8, 32, 22, 32, 0x3, PCM_GUID}},
    {"FloatMono22050",
     {{1, 22050, SampleFormat::float32}},
     28,
     {"fmt ", "fact", "data"},
     80,
     {0xFFFE, 1, 22050, 88200, 4, 32, 22, 32, 0x4, FLOAT_GUID}},
    {"FloatStereoWithRoom",
     {{2, 48000, SampleFormat::float32}, true},
     64,
     {"JUNK", "fmt ", "fact", "data"},
     116,
     {0xFFFE, 2, 48000, 384000, 8, 32, 22, 32, 0x3, FLOAT_GUID}},
};

struct WavHeader : ::testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeader, DeclaresTheFormatAndTheSizes) {
    const HeaderCase& c = GetParam();
    EXPECT_EQ(wav_header_bytes(c.layout), c.header_bytes);
    const auto header = make_wav_header(c.layout, c.data_bytes, RIFF_SIZE_MAX);
    // This has to stop the test on a mismatch, since the data is cut out of the file below at an
    // offset of header_bytes.
    ASSERT_EQ(header.size(), c.header_bytes);
    const Bytes file = file_of(header, c.data_bytes);
    const auto riff = parse_riff(file);
    ASSERT_TRUE(riff.has_value());
    EXPECT_EQ(riff->form, "RIFF");
    // The size leaves out the eight bytes of the RIFF id and the size field itself: for 21 bytes
    // of 24-bit mono it is 68 + 21 + 1 - 8 = 82.
    EXPECT_EQ(riff->riff_size, file.size() - 8) << "the RIFF size counts the pad byte of odd data";
    EXPECT_EQ(riff->chunk_ids(), c.chunks);
    // The longer form is the 16 basic bytes, 2 for the extension's length and the 22 of the
    // extension.
    EXPECT_EQ(riff->chunk("fmt ").size, c.fmt.format_tag == 1 ? 16u : 40u);
    expect_fmt(parse_fmt(riff->chunk("fmt ").body), c.fmt);
    const RiffChunk& data = riff->chunk("data");
    // Unlike the RIFF size, the data chunk's own size leaves the pad byte out: 21, not 22.
    EXPECT_EQ(data.size, c.data_bytes);
    EXPECT_TRUE(data.body == Bytes(file.begin() + long(c.header_bytes), file.begin() + long(c.header_bytes + c.data_bytes)));
    if (c.layout.ds64_room) {
        EXPECT_TRUE(riff->chunk("JUNK").body == Bytes(28, 0)) << "28 bytes of room for ds64";
    }
    if (c.layout.format.samples == SampleFormat::float32) {
        EXPECT_EQ(riff->chunk("fact").size, 4u);
        // The fact chunk counts one sample per channel as one: 64 bytes of float stereo at 8 bytes
        // a block are 8.
        EXPECT_EQ(le32(riff->chunk("fact").body, 0), c.data_bytes / c.fmt.block_align) << "sample frames";
    }

    // Before the length is known, as on a pipe: the same layout, every size unknown.
    const auto unknown = make_wav_header(c.layout, std::nullopt, RIFF_SIZE_MAX);
    // Only the header is parsed here, so the data chunk declares far more than the bytes that
    // follow it, and parse_riff must still return it.
    const auto open_ended = parse_riff(Bytes(unknown.begin(), unknown.end()));
    ASSERT_TRUE(open_ended.has_value());
    EXPECT_EQ(open_ended->riff_size, 0xFFFFFFFFu);
    EXPECT_EQ(open_ended->chunk_ids(), c.chunks);
    EXPECT_EQ(open_ended->chunk("data").size, 0xFFFFFFFFu);
    expect_fmt(parse_fmt(open_ended->chunk("fmt ").body), c.fmt);
    if (c.layout.format.samples == SampleFormat::float32) {
        EXPECT_EQ(le32(open_ended->chunk("fact").body, 0), 0xFFFFFFFFu);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, WavHeader, ::testing::ValuesIn(HEADER_CASES), CaseName());

// The 16-bit header is the 44-byte PCM header it has always been.
TEST(WavHeaderBytes, SixteenBitStereoIsTheClassicHeader) {
    // No sample format or room is given, so this also pins the defaults: 16 bits and no JUNK
    // chunk. The RIFF size 0x040C is 1036, the 1000 data bytes plus the 36 header bytes behind the
    // size field; the byte rate 0x0002B110 is 44100 x 4 = 176400.
    const auto header = make_wav_header({{2, 44100}}, 1000, RIFF_SIZE_MAX);
    const Bytes expected = {'R', 'I', 'F', 'F', 0x0C, 0x04, 0x00, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                            0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1,
                            0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 'd', 'a', 't', 'a', 0xE8, 0x03, 0x00, 0x00};
    EXPECT_TRUE(Bytes(header.begin(), header.end()) == expected);
}

struct Rf64Case : NamedCase {
    WavFormat format;
    uint64_t data_bytes;
    // Largest RIFF size the header may declare before it turns to RF64. A low value brings that
    // about with a few thousand bytes.
    uint64_t riff_size_limit;
    std::vector<std::string> chunks;
};

// With the room, the 24-bit case would declare 104 - 8 + 9003 + 1 = 9100, above its limit of 4096,
// and the float case 116 - 8 + 8000 = 8108, above 1000. The data itself is never built, so five
// gibibytes cost nothing.
const Rf64Case RF64_CASES[] = {
    {"S16StereoFiveGibibytes", {2, 44100, SampleFormat::s16}, uint64_t(5) << 30, RIFF_SIZE_MAX, {"ds64", "fmt ", "data"}},
    {"S24MonoOddLengthLowLimit", {1, 48000, SampleFormat::s24}, 9003, 4096, {"ds64", "fmt ", "data"}},
    {"FloatStereoLowLimit", {2, 44100, SampleFormat::float32}, 8000, 1000, {"ds64", "fmt ", "fact", "data"}},
};

struct Rf64Header : ::testing::TestWithParam<Rf64Case> {};

TEST_P(Rf64Header, TurnsTheRoomIntoDs64) {
    const Rf64Case& c = GetParam();
    const WavLayout layout{c.format, true};
    const auto header = make_wav_header(layout, c.data_bytes, c.riff_size_limit);
    // The ds64 chunk takes exactly the place of the JUNK chunk. If the length differed, rewriting
    // the header at the start of a finished file would overwrite audio or leave a gap.
    EXPECT_EQ(header.size(), wav_header_bytes(layout)) << "the final header covers the room and no more";
    const auto rf64 = parse_riff(Bytes(header.begin(), header.end()));
    ASSERT_TRUE(rf64.has_value());
    EXPECT_EQ(rf64->form, "RF64");
    EXPECT_EQ(rf64->riff_size, 0xFFFFFFFFu);
    EXPECT_EQ(rf64->chunk_ids(), c.chunks);
    const RiffChunk& ds64 = rf64->chunk("ds64");
    ASSERT_EQ(ds64.size, 28u);
    const uint64_t block_align = wav_block_align(c.format);
    // The 64-bit size follows the same rule as the 32-bit one, pad byte included, while dataSize
    // below leaves the pad byte out. For the 24-bit case these are 9100 and 9003, and sampleCount
    // is 9003 / 3 = 3001.
    EXPECT_EQ(le64(ds64.body, 0), header.size() - 8 + c.data_bytes + c.data_bytes % 2) << "riffSize";
    EXPECT_EQ(le64(ds64.body, 8), c.data_bytes) << "dataSize";
    EXPECT_EQ(le64(ds64.body, 16), c.data_bytes / block_align) << "sampleCount";
    EXPECT_EQ(le32(ds64.body, 24), 0u) << "table length";
    // In RF64 the 32-bit field holds all ones to send the reader to ds64 for the real size.
    EXPECT_EQ(rf64->chunk("data").size, 0xFFFFFFFFu);
    EXPECT_EQ(parse_fmt(rf64->chunk("fmt ").body).block_align, block_align);
    if (c.format.samples == SampleFormat::float32) {
        EXPECT_EQ(le32(rf64->chunk("fact").body, 0), 0xFFFFFFFFu);
    }

    // Without the room the fields cannot hold the size: it is declared unknown.
    const auto plain = make_wav_header({c.format, false}, c.data_bytes, c.riff_size_limit);
    const auto unknown = parse_riff(Bytes(plain.begin(), plain.end()));
    ASSERT_TRUE(unknown.has_value());
    // The form must not become RF64 here, because there is no ds64 chunk to hold the real sizes.
    EXPECT_EQ(unknown->form, "RIFF");
    EXPECT_EQ(unknown->riff_size, 0xFFFFFFFFu);
    EXPECT_EQ(unknown->chunk("data").size, 0xFFFFFFFFu);
}

INSTANTIATE_TEST_SUITE_P(Formats, Rf64Header, ::testing::ValuesIn(RF64_CASES), CaseName());

// The limit is the largest RIFF size a plain file declares: an output that
// reaches it exactly stays RIFF, one byte more (two with the pad byte) needs
// the room and becomes RF64.
TEST(Rf64Limit, IsTheLargestPlainRiffSize) {
    struct Overhead {
        WavFormat format;
        uint64_t header_bytes;   // without the room, which takes 36 more
    };
    const Overhead overheads[] = {{{2, 44100, SampleFormat::s16}, 44},
                                  {{1, 48000, SampleFormat::s24}, 68},
                                  {{2, 48000, SampleFormat::float32}, 80}};
    // The cast gives both values one type, without which the braced list cannot be deduced.
    for (const uint64_t limit : {RIFF_SIZE_MAX, uint64_t(1000)}) {
        for (const Overhead& o : overheads) {
            SCOPED_TRACE(std::to_string(limit) + " " + std::to_string(o.header_bytes));
            // For the limit 1000 this gives 964, 940 and 928 bytes. They need not be whole sample
            // frames (940 is no multiple of 3), as only the sizes are tested.
            const uint64_t fitting = limit - (o.header_bytes - 8);
            // The question is judged by the header without the room: 964 bytes behind a 44-byte
            // header need none, although they would pass the limit if the room were added.
            EXPECT_FALSE(needs_ds64_room(o.format, fitting, limit));
            EXPECT_TRUE(needs_ds64_room(o.format, fitting + 1, limit));
            EXPECT_TRUE(needs_ds64_room(o.format, std::nullopt, limit)) << "an unknown length may pass it";
            for (const bool room : {false, true}) {
                // The room's 36 bytes count towards the RIFF size, so the data must shrink by as
                // much to land on the limit again: 80 - 8 + 928 = 1000.
                const uint64_t data_bytes = room ? fitting - 36 : fitting;
                const Declared at_limit = declared_by(make_wav_header({o.format, room}, data_bytes, limit));
                EXPECT_EQ(at_limit.form, "RIFF");
                EXPECT_EQ(at_limit.riff_size, limit);
                EXPECT_EQ(at_limit.last_chunk, "data");
                EXPECT_EQ(at_limit.data_size, data_bytes);
            }
            // One byte more makes the data odd and brings the pad byte along, so with the limit
            // 1000 the size goes from 1000 to 72 + 929 + 1 = 1002.
            const Declared beyond = declared_by(make_wav_header({o.format, true}, fitting - 36 + 1, limit));
            EXPECT_EQ(beyond.form, "RF64");
            EXPECT_EQ(beyond.data_size, 0xFFFFFFFFu);
        }
    }
}

}  // namespace
