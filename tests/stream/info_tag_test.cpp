// The Xing/Info tag read from a frame's bytes: crafted tags of every layout
// are read, damaged or implausible ones are ignored with a diagnostic.
#include "decoder/stream/info_tag.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/captured_diagnostics.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/info_frame_builder.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// Version, channel mode and CRC together decide where the tag lies in the frame, since they set
// the side information's length and whether two CRC bytes come before it. Mode 0 is stereo, 1
// joint stereo and 3 mono.
HeaderFields layout(MpegVersion version, int mode, int crc_present, int bitrate_index) {
    HeaderFields f;
    f.version = version;
    f.mode = mode;
    f.mode_extension = 0;
    f.crc_present = crc_present;
    f.bitrate_index = bitrate_index;
    return f;
}

// The flags say which of the optional fields the tag holds. Values given for a field whose flag is
// clear do not count, and the reader is expected to report 0 for them.
InfoTagFields tag_fields(const char* name, uint32_t flags, uint32_t frame_count, bool lame_tag, int delay,
                         int padding) {
    InfoTagFields t;
    t.name = name;
    t.flags = flags;
    t.frame_count = frame_count;
    t.byte_count = 123456;
    t.lame_tag = lame_tag;
    t.delay = delay;
    t.padding = padding;
    return t;
}

// What one call of read_info_tag produced: its return value, the tag it filled in and the lines it
// reported.
struct TagRead {
    int result;
    MP3InfoTag tag;
    std::vector<std::string> diagnostics;
};

// The size is passed apart from the frame so that a test can present fewer bytes than the vector
// holds. Each read has its own context, so diagnostics from one case cannot show up in the next.
TagRead read_tag(const Bytes& frame, int size) {
    PreparedContext ctx;
    // Must be in place before the read, or the lines reported during it would not be captured.
    CapturedDiagnostics diagnostics(ctx.state());
    TagRead read{0, MP3InfoTag{}, {}};
    read.result = read_info_tag(ctx.state(), frame.data(), size, read.tag);
    read.diagnostics = diagnostics.lines;
    return read;
}

TEST(LameTagCrc, IsCrc16WithTheReversedPolynomialFromZero) {
    const std::string check = "123456789";
    // The catalogued check value of this CRC (CRC-16/ARC).
    EXPECT_EQ(lame_tag_crc(reinterpret_cast<const unsigned char*>(check.data()), int(check.size())), 0xBB3D);
    // With no bytes the start value 0 comes back unchanged.
    EXPECT_EQ(lame_tag_crc(nullptr, 0), 0);
}

// The tag fields serve twice: the frame is built from them, and the values read back are compared
// with them.
struct ValidTagCase {
    const char* name;
    HeaderFields header;
    InfoTagFields tag;
};

TEST(InfoTag, ReadsEveryLayout) {
    // The delay and padding limits are counted in samples, 1152 to an MPEG-1 layer III frame. Two
    // frames make 2304, so 1152 + 1151 = 2303 is still accepted.
    const ValidTagCase cases[] = {
        {"MPEG-1 stereo, every field, LAME tag", layout(MpegVersion::MPEG1, 1, 0, 9),
         tag_fields("Info", XING_ALL_FIELDS, 39, true, 576, 1000)},
        {"MPEG-1 stereo behind a CRC word: the longest tag", layout(MpegVersion::MPEG1, 0, 1, 9),
         tag_fields("Xing", XING_ALL_FIELDS, 1000, true, 4095, 4095)},
        {"MPEG-1 mono, frame count only, LAME tag", layout(MpegVersion::MPEG1, 3, 0, 9),
         tag_fields("Xing", XING_FRAMES, 20, true, 1105, 2015)},
        {"MPEG-2 stereo, counts and seek table", layout(MpegVersion::MPEG2, 1, 0, 12),
         tag_fields("Xing", XING_FRAMES | XING_BYTES | XING_SEEK_TABLE, 500, true, 576, 288)},
        {"MPEG-2.5 mono behind a CRC word", layout(MpegVersion::MPEG25, 3, 1, 12),
         tag_fields("Info", XING_ALL_FIELDS, 7, true, 0, 0)},
        {"delay and padding one sample short of the stream", layout(MpegVersion::MPEG1, 1, 0, 9),
         tag_fields("Info", XING_ALL_FIELDS, 2, true, 1152, 1151)},
        {"no LAME tag: delay and padding unknown", layout(MpegVersion::MPEG1, 1, 0, 9),
         tag_fields("Xing", XING_ALL_FIELDS, 39, false, 0, 0)},
        {"no frame count: delay and padding cannot be checked", layout(MpegVersion::MPEG1, 1, 0, 9),
         tag_fields("Info", XING_BYTES | XING_SEEK_TABLE, 0, true, 576, 1000)},
    };
    for (const ValidTagCase& c : cases) {
        SCOPED_TRACE(c.name);
        const InfoFrame frame = info_frame(c.header, body_size_of(c.header), c.tag);
        // The tag's bytes are all the reader needs, and the first frame's look-ahead holds them.
        EXPECT_LE(frame.tag_end, INFO_TAG_MAX_BYTES);
        // The size given is the tag's end and not the frame's, so a reader that needed bytes
        // behind the tag would fail here.
        const TagRead read = read_tag(frame.bytes, frame.tag_end);
        ASSERT_EQ(read.result, 1);
        EXPECT_TRUE(read.diagnostics.empty());
        const bool has_frames = (c.tag.flags & XING_FRAMES) != 0;
        EXPECT_EQ(read.tag.has_frame_count, has_frames ? 1 : 0);
        EXPECT_EQ(read.tag.frame_count, has_frames ? c.tag.frame_count : 0);
        const bool has_bytes = (c.tag.flags & XING_BYTES) != 0;
        EXPECT_EQ(read.tag.has_byte_count, has_bytes ? 1 : 0);
        EXPECT_EQ(read.tag.byte_count, has_bytes ? c.tag.byte_count : 0);
        // Delay and padding are reported only when both the LAME tag and the frame count are
        // there, because the count is what they are checked against. Otherwise all three gap
        // fields stay 0.
        const bool has_gap = c.tag.lame_tag && has_frames;
        EXPECT_EQ(read.tag.has_delay_and_padding, has_gap ? 1 : 0);
        EXPECT_EQ(read.tag.encoder_delay, has_gap ? c.tag.delay : 0);
        EXPECT_EQ(read.tag.encoder_padding, has_gap ? c.tag.padding : 0);
    }
}

// MPEG-1 joint stereo at 128 kbit/s: side information 32 bytes, so the tag's
// name is at byte 36 and its frame count at byte 44.
const HeaderFields MPEG1_STEREO = layout(MpegVersion::MPEG1, 1, 0, 9);
// The tag's name at 36 takes four bytes and the flags another four.
constexpr int FRAME_COUNT_AT = 44;

// A sound tag is built first, and damage then alters its bytes or the size passed to the reader. A
// null diagnostic marks frames that do not count as having a tag at all; a tag that is recognised
// but unusable must report exactly one line.
struct IgnoredTagCase {
    const char* name;
    InfoTagFields tag;
    void (*damage)(Bytes& frame, int& size);
    const char* diagnostic;   // the start of the line reported; null: no line
};

// For the cases whose fault is already in the tag fields.
void no_damage(Bytes&, int&) {}

TEST(InfoTag, IgnoresDamagedAndImplausibleTags) {
    const InfoTagFields good = tag_fields("Info", XING_ALL_FIELDS, 39, true, 576, 1000);
    InfoTagFields bad_checksum = good;
    bad_checksum.checksum_error = 1;
    // Flipping 0x10 in the count's lowest byte turns 39 into 55, which is plausible in itself, so
    // only the checksum can reveal it. The cut at 44 + 8 + 50 = 102 leaves 50 of the seek table's
    // 100 entries. Byte 4 + 5 lies in the side information, where anything but zero means audio. A
    // size of 36 + 7 is one byte short of the name and flags.
    const IgnoredTagCase cases[] = {
        {"wrong LAME tag checksum", bad_checksum, no_damage, "Info tag ignored: LAME tag checksum "},
        {"frame count damaged behind the checksum's back", good,
         [](Bytes& frame, int&) { frame[FRAME_COUNT_AT + 3] ^= 0x10; }, "Info tag ignored: LAME tag checksum "},
        {"delay and padding as long as the stream", tag_fields("Info", XING_ALL_FIELDS, 2, true, 1152, 1152),
         no_damage, "Info tag ignored: encoder delay 1152 and padding 1152 exceed the stream's 2304 samples\n"},
        {"frame count 0", tag_fields("Xing", XING_ALL_FIELDS, 0, false, 0, 0), no_damage,
         "Info tag ignored: it counts 0 frames\n"},
        {"cut short in the seek table", good, [](Bytes&, int& size) { size = FRAME_COUNT_AT + 8 + 50; },
         "Info tag ignored: cut short by the end of its frame\n"},
        {"cut short in the LAME tag", good, [](Bytes&, int& size) { size -= 10; },
         "Info tag ignored: cut short by the end of its frame\n"},
        {"\"Xing\" in a frame with audio", good, [](Bytes& frame, int&) { frame[4 + 5] = 0x40; },
         "Info tag ignored: its frame carries audio\n"},
        {"another name than Xing or Info", good, [](Bytes& frame, int&) { frame[36 + 3] = 'f'; }, nullptr},
        {"a silent frame of audio", good,
         [](Bytes& frame, int&) { std::fill(frame.begin() + 36, frame.end(), 0); }, nullptr},
        {"frame too short for a tag", good, [](Bytes&, int& size) { size = 36 + 7; }, nullptr},
    };
    for (const IgnoredTagCase& c : cases) {
        SCOPED_TRACE(c.name);
        InfoFrame frame = info_frame(MPEG1_STEREO, body_size_of(MPEG1_STEREO), c.tag);
        // Starts as the tag's full extent; the cases that cut the tag short lower it through the
        // reference.
        int size = frame.tag_end;
        c.damage(frame.bytes, size);
        const TagRead read = read_tag(frame.bytes, size);
        EXPECT_EQ(read.result, 0);
        if (c.diagnostic == nullptr) {
            EXPECT_TRUE(read.diagnostics.empty());
        } else {
            // An assertion, since the next line reads the first element and must not do so on an
            // empty list.
            ASSERT_EQ(read.diagnostics.size(), 1u);
            // rfind with position 0 can match only at the start, so this is a prefix test. It
            // leaves room for text after the given part, such as the checksum cases' values.
            EXPECT_EQ(read.diagnostics[0].rfind(c.diagnostic, 0), 0u) << read.diagnostics[0];
        }
    }
}

}  // namespace
