// Reading the tags of a file from its first and last bytes (readTagsMP3):
// every ID3v2 version and text encoding, unsynchronisation, pictures, the
// merge with APE and ID3v1, the iTunes gapless comment, and hostile tags,
// which cost that tag, never a read outside the bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "decoder/mp3decoder.h"
#include "fuzz/tag_checks.hpp"
#include "tests/app/converter_run.hpp"
#include "tests/support/tag_writer.hpp"

namespace {

// Drives the tag reader with small files built in memory and checks the fields, text records,
// pictures, tag kinds and diagnostic codes that come back. Builders from the support header give
// bytes, a test may damage them, read_tags passes them to the reader and returns the tag set with
// its collected diagnostics, and field, texts_of and picture_bytes turn the answers into
// comparable values. Parameter tables hold the cases for encodings, genres, layouts, trailing tags
// and hostile tags, each with one test body. The tag set is owned by a handle, so the pointers
// taken from it are used or copied while its ReadTags still lives.
struct TagsDeleter {
    void operator()(MP3Tags* tags) const { freeTagsMP3(tags); }
};
using TagsHandle = std::unique_ptr<MP3Tags, TagsDeleter>;

// The reader's callback. The data pointer must be the code vector given in the same call. Each
// message must belong to frame 0 and contain a line break, so every test that provokes a
// diagnostic checks its form as well.
void count_diagnostic(void* data, const MP3Diagnostic* diagnostic) {
    auto& codes = *static_cast<std::vector<int>*>(data);
    codes.push_back(diagnostic->code);
    EXPECT_EQ(diagnostic->frame, 0);
    EXPECT_NE(std::string(diagnostic->text).find('\n'), std::string::npos);
}

// The tags of a whole file held in memory, passed as head and tail alike;
// each buffer is a copy of exactly its size, so that AddressSanitizer sees
// any read past it.
struct ReadTags {
    TagsHandle tags;
    // The codes in the order they were reported, one entry per call of the callback, so a test can
    // also check how often a diagnostic came.
    std::vector<int> codes;
};

// The default SIZE_MAX is cut down to the file's size by std::min, which makes both head and tail
// the whole file. Smaller values give a prefix and a suffix, as for a file of which only the two
// ends were read.
ReadTags read_tags(const Bytes& file, size_t head_bytes = SIZE_MAX, size_t tail_bytes = SIZE_MAX) {
    const size_t head_size = std::min(head_bytes, file.size());
    const size_t tail_size = std::min(tail_bytes, file.size());
    const std::unique_ptr<unsigned char[]> head(new unsigned char[head_size + 1]);
    const std::unique_ptr<unsigned char[]> tail(new unsigned char[tail_size + 1]);
    std::copy(file.begin(), file.begin() + long(head_size), head.get());
    std::copy(file.end() - long(tail_size), file.end(), tail.get());
    ReadTags read;
    MP3Tags* tags = nullptr;
    // The reader gets the size of the whole file even when head and tail are shorter. It has to
    // return 0 for damaged tags too: damage shows in the codes, not in the result.
    EXPECT_EQ(readTagsMP3(head.get(), head_size, tail.get(), tail_size, (long long)file.size(), count_diagnostic,
                          &read.codes, &tags),
              0);
    // The handle takes ownership only after the call. If the call left the pointer null the handle
    // stays empty, and field still answers with an empty string.
    read.tags.reset(tags);
    return read;
}

// Copies the text into a string, so the result may outlive the tag set.
std::string field(const ReadTags& read, int which) { return tagFieldMP3(read.tags.get(), which); }

// Frames of audio stand-in: bytes no tag reader may take for a tag.
Bytes audio_bytes(size_t count) {
    Bytes bytes(count);
    // Every fourth byte is 0xFF and the others lie between 0xF5 and 0xFB: i = 1 gives 0xFA, i = 6
    // gives 0xF5. None is an ASCII letter, so no tag's opening letters can appear by chance.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i % 4 == 0 ? 0xFF : 0xFB - i % 7);
    return bytes;
}

Bytes file_of(const std::vector<Bytes>& parts) {
    Bytes file;
    for (const Bytes& part : parts) append(file, part);
    return file;
}

std::vector<std::pair<std::string, std::string>> texts_of(const MP3Tags* tags) {
    std::vector<std::pair<std::string, std::string>> texts;
    // Every index below the count must give a record. The description is left out of the pairs, so
    // a test that needs it asks for the record itself.
    for (int i = 0; i < tagTextCountMP3(tags); ++i) {
        MP3TagText text{};
        EXPECT_EQ(tagTextMP3(tags, i, &text), 1);
        texts.emplace_back(text.id, text.value);
    }
    return texts;
}

// ---------------------------------------------------------------------------
// Versions and encodings

struct EncodingCase : NamedCase {
    // Selects the frame names as well as the layout: version 2 has three-letter identifiers, 3 and
    // 4 have four letters.
    int version;
    // The encoding byte at the start of a text frame: 0 Latin-1, 1 UTF-16 with a byte order mark,
    // 2 UTF-16 big-endian, 3 UTF-8. The last two came with version 2.4, so only its rows use them.
    int encoding;
    std::u32string title;
    const char* utf8;
};

// The expected bytes are written out by hand rather than converted from the title, so a
// converter's error cannot hide in both. The literal is split after \x9f because the following e
// would otherwise be read as part of the hex escape. The clef lies beyond U+FFFF: it takes a
// surrogate pair in UTF-16 and four bytes in UTF-8.
const EncodingCase ENCODING_CASES[] = {
    {{"V22Latin1"}, 2, 0, U"Caf\u00e9 \u00bd", "Caf\xc3\xa9 \xc2\xbd"},
    {{"V22Utf16"}, 2, 1, U"Gr\u00fc\u00dfe \u2615", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x98\x95"},
    {{"V23Latin1"}, 3, 0, U"Caf\u00e9", "Caf\xc3\xa9"},
    {{"V23Utf16"}, 3, 1, U"\u65e5\u672c \U0001D11E", "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9d\x84\x9e"},
    {{"V24Latin1"}, 4, 0, U"Caf\u00e9", "Caf\xc3\xa9"},
    {{"V24Utf16"}, 4, 1, U"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
    {{"V24Utf16BE"}, 4, 2, U"\U0001D11E clef", "\xf0\x9d\x84\x9e clef"},
    {{"V24Utf8"}, 4, 3, U"\u00e9t\u00e9 \u2615", "\xc3\xa9t\xc3\xa9 \xe2\x98\x95"},
};

struct TagEncodings : ::testing::TestWithParam<EncodingCase> {};

TEST_P(TagEncodings, EveryFieldArrivesAsUtf8) {
    const EncodingCase& c = GetParam();
    const bool v22 = c.version == 2;
    const std::vector<Id3v2Frame> frames = {
        text_frame(v22 ? "TT2" : "TIT2", {c.title}, c.encoding),
        text_frame(v22 ? "TP1" : "TPE1", {U"Artist " + c.title}, c.encoding),
        text_frame(v22 ? "TAL" : "TALB", {U"Album"}, c.encoding),
        text_frame(v22 ? "TP2" : "TPE2", {U"Band"}, c.encoding),
        text_frame(v22 ? "TRK" : "TRCK", {U"3/12"}, c.encoding),
        text_frame(v22 ? "TPA" : "TPOS", {U"1/2"}, c.encoding),
        text_frame(v22 ? "TYE" : c.version == 3 ? "TYER" : "TDRC", {U"1999"}, c.encoding),
        text_frame(v22 ? "TCO" : "TCON", {U"(17)"}, c.encoding),
        comment_frame(v22 ? "COM" : "COMM", U"", U"Said " + c.title, c.encoding),
        text_frame(v22 ? "TCM" : "TCOM", {U"Composer"}, c.encoding),
    };
    Id3v2Layout layout;
    layout.version = c.version;
    // Padding puts filler between the last frame and the audio. The reader has to end there
    // without a diagnostic, which the empty code list at the end of the test confirms.
    layout.padding = 40;
    const ReadTags read = read_tags(file_of({build_id3v2(layout, frames), audio_bytes(500)}));
    // The tail is the whole file too, so this also shows that the audio at its end is not taken
    // for an APE or ID3v1 tag.
    EXPECT_EQ(tagKindsMP3(read.tags.get()), MP3_TAGS_ID3V2);
    EXPECT_EQ(field(read, MP3_TAG_TITLE), c.utf8);
    EXPECT_EQ(field(read, MP3_TAG_ARTIST), std::string("Artist ") + c.utf8);
    EXPECT_EQ(field(read, MP3_TAG_ALBUM), "Album");
    EXPECT_EQ(field(read, MP3_TAG_ALBUM_ARTIST), "Band");
    EXPECT_EQ(field(read, MP3_TAG_TRACK), "3/12");
    EXPECT_EQ(field(read, MP3_TAG_DISC), "1/2");
    EXPECT_EQ(field(read, MP3_TAG_DATE), "1999");
    // The frame holds "(17)": the field gives the name from the genre list, not the stored text.
    EXPECT_EQ(field(read, MP3_TAG_GENRE), "Rock");
    EXPECT_EQ(field(read, MP3_TAG_COMMENT), std::string("Said ") + c.utf8);
    EXPECT_EQ(field(read, MP3_TAG_COMPOSER), "Composer");
    const auto texts = texts_of(read.tags.get());
    // One record per frame, the comment frame included, in the order of the tag. The identifier
    // stays as the tag writes it, so a version 2.2 title is listed as TT2 and not as TIT2.
    ASSERT_EQ(texts.size(), frames.size());
    EXPECT_EQ(texts[0].first, frames[0].id);
    EXPECT_EQ(texts[0].second, c.utf8);
    EXPECT_TRUE(read.codes.empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, TagEncodings, ::testing::ValuesIn(ENCODING_CASES), CaseName());

TEST(TagText, InvalidSequencesBecomeReplacementCharacters) {
    // UTF-8 cut off, overlong and a surrogate (one replacement each); UTF-16 a
    // lone surrogate and an odd byte.
    Id3v2Frame bad_utf8{"TIT2", {3, 'a', 0xE2, 0x98, 'b', 0xC0, 0x80, 0xED, 0xA0, 0x80, 'c'}};
    // Big-endian units: 0xD800 has no low half behind it and becomes one replacement, 0x0078 is x,
    // and the single 0x00 left over becomes a second replacement.
    Id3v2Frame bad_utf16{"TPE1", {2, 0xD8, 0x00, 0x00, 'x', 0x00}};
    Id3v2Frame no_mark{"TALB", {1, 0x00, 'h', 0x00, 'i'}};   // UTF-16 without a byte order mark: big-endian
    Id3v2Layout layout;
    layout.version = 4;
    const ReadTags read = read_tags(build_id3v2(layout, {bad_utf8, bad_utf16, no_mark}));
    // Traced: a; then E2 98, cut off by b, gives one replacement and b itself is kept; C0 80 gives
    // one and ED A0 80 gives one; then c. A replacement stands for a whole bad sequence, not for
    // each byte, and the text goes on behind it.
    EXPECT_EQ(field(read, MP3_TAG_TITLE), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c");
    EXPECT_EQ(field(read, MP3_TAG_ARTIST), "\xEF\xBF\xBDx\xEF\xBF\xBD");
    EXPECT_EQ(field(read, MP3_TAG_ALBUM), "hi");
}

TEST(TagText, SeveralValuesGiveOneRecordEachAndTheFirstField) {
    Id3v2Layout layout;
    layout.version = 4;
    const ReadTags read = read_tags(build_id3v2(
        layout, {text_frame("TPE1", {U"First", U"Second", U""}, 3), user_text_frame("TXXX", U"MOOD", U"calm", 1)}));
    EXPECT_EQ(field(read, MP3_TAG_ARTIST), "First");
    const auto texts = texts_of(read.tags.get());
    // The empty third value gives no record, so TPE1 has two. The user text is listed by its value
    // alone, and its description MOOD is checked separately below.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"TPE1", "First"}, {"TPE1", "Second"}, {"TXXX", "calm"}};
    EXPECT_EQ(texts, expected);
    MP3TagText user{};
    ASSERT_EQ(tagTextMP3(read.tags.get(), 2, &user), 1);
    EXPECT_STREQ(user.description, "MOOD");
    // Index 3 equals the count and is the first one refused.
    EXPECT_EQ(tagTextMP3(read.tags.get(), 3, &user), 0);
}

struct GenreCase : NamedCase {
    std::u32string content;
    const char* genre;
};

// A number counts with or without parentheses, but text behind it wins: "(17)Heavy Rock" gives
// Heavy Rock, not Rock. A number past the end of the list, 200 against a last entry of 191, gives
// an empty field rather than the raw text.
const GenreCase GENRE_CASES[] = {
    {{"Number"}, U"17", "Rock"},          {{"NumberInParentheses"}, U"(17)", "Rock"},
    {{"Refined"}, U"(17)Heavy Rock", "Heavy Rock"}, {{"Name"}, U"Synthwave", "Synthwave"},
    {{"LastOfTheList"}, U"(191)", "Psybient"}, {{"BeyondTheList"}, U"(200)", ""},
    {{"Remix"}, U"(RX)", "Remix"},
};

struct Genres : ::testing::TestWithParam<GenreCase> {};

TEST_P(Genres, NamedAsTheListNamesThem) {
    Id3v2Layout layout;
    const ReadTags read = read_tags(build_id3v2(layout, {text_frame("TCON", {GetParam().content}, 0)}));
    EXPECT_EQ(field(read, MP3_TAG_GENRE), GetParam().genre);
}

INSTANTIATE_TEST_SUITE_P(Content, Genres, ::testing::ValuesIn(GENRE_CASES), CaseName());

TEST(TagComment, IsTheOneWithoutADescriptionAndNeverITunesFigures) {
    Id3v2Layout layout;
    // The plain comment is put last on purpose: taking the first comment frame, or the first that
    // is not from iTunes, would give the wrong text.
    const ReadTags read = read_tags(build_id3v2(
        layout, {comment_frame("COMM", U"iTunNORM", U" 0000 0000", 0), comment_frame("COMM", U"note", U"described", 0),
                 comment_frame("COMM", U"", U"plain", 0)}));
    EXPECT_EQ(field(read, MP3_TAG_COMMENT), "plain");
    // Without a plain comment the described one is used. The iTunNORM figures are passed over
    // although they come first.
    const ReadTags only_described = read_tags(build_id3v2(
        layout, {comment_frame("COMM", U"iTunNORM", U" 0000", 0), comment_frame("COMM", U"note", U"described", 0)}));
    EXPECT_EQ(field(only_described, MP3_TAG_COMMENT), "described");
}

// ---------------------------------------------------------------------------
// Layouts: unsynchronisation, extended header, footer, pictures

// Picture bytes with false sync patterns, which unsynchronisation must protect.
Bytes picture_data() { return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0xFF, 0x00, 0xFF, 0xFF}; }

// The bytes a picture record points to, resynchronised where it says so.
Bytes picture_bytes(const Bytes& file, const MP3Picture& picture) {
    // The offset counts from the start of the file, not from the head buffer, so the same record
    // can be checked here even when the reader saw only part of the file.
    EXPECT_GE(picture.data_offset, 0);
    EXPECT_LE(picture.data_offset + picture.data_bytes, (long long)file.size());
    Bytes stored(file.begin() + picture.data_offset, file.begin() + picture.data_offset + picture.data_bytes);
    if (!picture.unsynchronised) return stored;
    Bytes plain;
    // Undoes unsynchronisation by dropping one zero after each 0xFF. Stored FF 00 E0 becomes FF
    // E0, and stored FF 00 00 becomes FF 00, because only the first zero is skipped. An 0xFF at
    // the very end has no next byte to look at and is kept.
    for (size_t i = 0; i < stored.size(); ++i) {
        plain.push_back(stored[i]);
        if (stored[i] == 0xFF && i + 1 < stored.size() && stored[i + 1] == 0) ++i;
    }
    return plain;
}

struct LayoutCase : NamedCase {
    Id3v2Layout layout;
};

// The values are version, unsynchronised, extended header, footer and bytes of padding. The rows
// with a footer have no padding, since version 2.4 does not allow both in one tag.
const LayoutCase LAYOUT_CASES[] = {
    {{"V22"}, {2, false, false, false, 0}},
    {{"V22Unsynchronised"}, {2, true, false, false, 0}},
    {{"V23"}, {3, false, false, false, 100}},
    {{"V23Unsynchronised"}, {3, true, false, false, 10}},
    {{"V23ExtendedHeader"}, {3, false, true, false, 0}},
    {{"V23UnsynchronisedExtendedHeader"}, {3, true, true, false, 0}},
    {{"V24"}, {4, false, false, false, 0}},
    {{"V24Unsynchronised"}, {4, true, false, false, 0}},
    {{"V24ExtendedHeaderAndFooter"}, {4, false, true, true, 0}},
    {{"V24UnsynchronisedWithFooter"}, {4, true, false, true, 0}},
};

struct TagLayouts : ::testing::TestWithParam<LayoutCase> {};

TEST_P(TagLayouts, FramesAndPicturesAreReadWhereTheyLie) {
    const Id3v2Layout& layout = GetParam().layout;
    const bool v22 = layout.version == 2;
    // The title's 0xFF 0xE0 in UTF-16 ("\u00ff\u00e0" little-endian) needs unsynchronisation too.
    const std::vector<Id3v2Frame> frames = {
        text_frame(v22 ? "TT2" : "TIT2", {U"\u00ff\u00e0 title"}, 1),
        picture_frame(layout.version, v22 ? "JPG" : "image/jpeg", 3, U"Front \u00e9", picture_data()),
        text_frame(v22 ? "TP1" : "TPE1", {U"After the picture"}, 0),
        picture_frame(layout.version, v22 ? "PNG" : "image/png", 4, U"", {0xFF, 0xFF, 0xFF}, 1),
    };
    // The tag is kept apart from the file because its size is the expected value of the place
    // check below.
    const Bytes tag = build_id3v2(layout, frames);
    const Bytes file = file_of({tag, audio_bytes(300)});
    const ReadTags read = read_tags(file);
    EXPECT_TRUE(read.codes.empty());
    EXPECT_EQ(field(read, MP3_TAG_TITLE), "\xc3\xbf\xc3\xa0 title");
    // This frame lies behind the first picture, so it is found only if the reader steps over the
    // picture by its stored length, which unsynchronisation makes longer than the plain data.
    EXPECT_EQ(field(read, MP3_TAG_ARTIST), "After the picture");
    long long offset = -1, bytes = -1;
    ASSERT_EQ(id3v2PlaceMP3(read.tags.get(), &offset, &bytes), 1);
    EXPECT_EQ(offset, 0);
    // The place covers the whole tag: header, extended header, frames, padding and footer.
    EXPECT_EQ(bytes, (long long)tag.size());
    ASSERT_EQ(pictureCountMP3(read.tags.get()), 2);
    MP3Picture front{}, back{};
    ASSERT_EQ(pictureMP3(read.tags.get(), 0, &front), 1);
    ASSERT_EQ(pictureMP3(read.tags.get(), 1, &back), 1);
    // A refused index must leave the record untouched: back is passed here again, and its type and
    // MIME type are still checked against the second picture below.
    EXPECT_EQ(pictureMP3(read.tags.get(), 2, &back), 0);
    EXPECT_EQ(front.type, 3);
    // Version 2.2 stores the three letters JPG instead of a MIME type, and the reader has to
    // translate them, so this expectation holds for every layout.
    EXPECT_STREQ(front.mime_type, "image/jpeg");
    EXPECT_STREQ(front.description, "Front \xc3\xa9");
    // The record hands out the bytes as stored and only says whether they need resynchronising.
    // Doing so is left to the caller, here picture_bytes.
    EXPECT_EQ(front.unsynchronised, layout.unsynchronised ? 1 : 0);
    EXPECT_EQ(picture_bytes(file, front), picture_data());
    EXPECT_EQ(back.type, 4);
    EXPECT_STREQ(back.mime_type, "image/png");
    // Data made only of 0xFF is the hardest for unsynchronisation, as every byte may need a zero
    // behind it, and it ends with the last frame of the tag.
    EXPECT_EQ(picture_bytes(file, back), Bytes({0xFF, 0xFF, 0xFF}));
}

INSTANTIATE_TEST_SUITE_P(Id3v2, TagLayouts, ::testing::ValuesIn(LAYOUT_CASES), CaseName());

TEST(TagPictures, APictureBeyondTheHeadIsDescribedFromItsStart) {
    Id3v2Layout layout;
    layout.version = 3;
    // 5000 bytes are far more than the 100-byte head used below, so the picture's end and the
    // frame behind it are out of the reader's sight.
    const Bytes data(5000, 0x42);
    const Bytes file = file_of({build_id3v2(layout, {text_frame("TIT2", {U"Before"}, 0),
                                                      picture_frame(3, "image/jpeg", 3, U"cover", data),
                                                      text_frame("TPE1", {U"Behind"}, 0)}),
                                audio_bytes(100)});
    // The head holds the picture's frame header and description, not its data.
    const ReadTags read = read_tags(file, 100, 0);
    EXPECT_EQ(field(read, MP3_TAG_TITLE), "Before");
    // TPE1 stands behind the picture, outside the head, so its field stays empty although the file
    // holds it.
    EXPECT_EQ(field(read, MP3_TAG_ARTIST), "");
    ASSERT_EQ(pictureCountMP3(read.tags.get()), 1);
    MP3Picture picture{};
    pictureMP3(read.tags.get(), 0, &picture);
    EXPECT_EQ(picture.data_bytes, 5000);
    // Offset and length come from the frame header and description alone, yet they must point to
    // the right bytes of the full file.
    EXPECT_EQ(picture_bytes(file, picture), data);
}

TEST(TagFrames, CompressedAndEncryptedFramesAreLeftOutAlone) {
    Id3v2Frame compressed = text_frame("TALB", {U"zipped"}, 0);
    // Version 2.3 flags: 0x80 means compressed, 0x40 encrypted. The meanings depend on the
    // version, as 0x40 marks grouping in version 2.4.
    compressed.format_flags = 0x80;
    Id3v2Frame encrypted = text_frame("TPE1", {U"secret"}, 0);
    encrypted.format_flags = 0x40;
    Id3v2Layout v3;
    const ReadTags read = read_tags(build_id3v2(v3, {compressed, encrypted, text_frame("TIT2", {U"Plain"}, 0)}));
    EXPECT_EQ(field(read, MP3_TAG_TITLE), "Plain");
    EXPECT_EQ(field(read, MP3_TAG_ALBUM), "");
    EXPECT_EQ(field(read, MP3_TAG_ARTIST), "");
    // One diagnostic for each frame left out. The title behind them is still read, so skipping
    // does not end the tag.
    EXPECT_EQ(read.codes, std::vector<int>({MP3_DIAG_TAG_FRAME_SKIPPED, MP3_DIAG_TAG_FRAME_SKIPPED}));
    // Version 2.4: compression 0x08, encryption 0x04; grouping (0x40) and a data length (0x01) are read past.
    Id3v2Frame grouped = text_frame("TIT2", {U"Grouped"}, 0);
    // The extra bytes stand before the text in the order the reader must skip them: the group byte
    // 7, then the four-byte data length 8, which is the encoding byte plus the seven letters of
    // "Grouped". The flags 0x41 announce both.
    grouped.body.insert(grouped.body.begin(), {7, 0, 0, 0, 8});
    grouped.format_flags = 0x41;
    Id3v2Frame compressed4 = text_frame("TALB", {U"zipped"}, 0);
    compressed4.format_flags = 0x08;
    Id3v2Layout v4;
    v4.version = 4;
    const ReadTags read4 = read_tags(build_id3v2(v4, {compressed4, grouped}));
    EXPECT_EQ(field(read4, MP3_TAG_TITLE), "Grouped");
    EXPECT_EQ(field(read4, MP3_TAG_ALBUM), "");
    EXPECT_EQ(read4.codes, std::vector<int>({MP3_DIAG_TAG_FRAME_SKIPPED}));
}

// ---------------------------------------------------------------------------
// Several tags: ID3v2 over APE over ID3v1

TEST(TagMerge, Id3v2OverApeOverId3v1) {
    Id3v2Layout layout;
    const Bytes id3v2 = build_id3v2(layout, {text_frame("TIT2", {U"Title from ID3v2"}, 0)});
    // The key ARTIST is in capitals on purpose: it must fill the artist field whatever its case,
    // while the text record keeps the spelling of the tag.
    const Bytes ape = build_apev2({{"Title", "Title from APE"}, {"ARTIST", "Artist from APE"}, {"Genre", "Jazz"}});
    // Fills every field, so each one checked below shows which tag won. Its genre 17 would be Rock
    // and has to give way to the APE tag's Jazz.
    const Bytes id3v1 = build_id3v1("Title from ID3v1", "Artist from ID3v1", "Album from ID3v1", "2001", "v1", 9, 17);
    const ReadTags all = read_tags(file_of({id3v2, audio_bytes(2000), ape, id3v1}));
    EXPECT_EQ(tagKindsMP3(all.tags.get()), MP3_TAGS_ID3V2 | MP3_TAGS_APE | MP3_TAGS_ID3V1);
    EXPECT_EQ(field(all, MP3_TAG_TITLE), "Title from ID3v2");
    EXPECT_EQ(field(all, MP3_TAG_ARTIST), "Artist from APE");
    EXPECT_EQ(field(all, MP3_TAG_GENRE), "Jazz");
    EXPECT_EQ(field(all, MP3_TAG_ALBUM), "Album from ID3v1");
    EXPECT_EQ(field(all, MP3_TAG_DATE), "2001");
    EXPECT_EQ(field(all, MP3_TAG_TRACK), "9");
    const auto texts = texts_of(all.tags.get());
    // Records come from the ID3v2 and APE tags, in that order, and the title is listed once for
    // each. The ID3v1 tag fills fields but adds no record.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"TIT2", "Title from ID3v2"}, {"Title", "Title from APE"}, {"ARTIST", "Artist from APE"}, {"Genre", "Jazz"}};
    EXPECT_EQ(texts, expected);
    const ReadTags behind = read_tags(file_of({audio_bytes(2000), ape, id3v1}));
    EXPECT_EQ(field(behind, MP3_TAG_TITLE), "Title from APE");
    // Without an ID3v2 tag the answer is 0, and both output pointers may be null.
    EXPECT_EQ(id3v2PlaceMP3(behind.tags.get(), nullptr, nullptr), 0);
}

struct TrailingCase : NamedCase {
    // A function rather than bytes, so the trailer is built when its test runs.
    Bytes (*trailer)();
    int kinds;
    const char* title;
    const char* track;
    const char* genre;
};

// Id3v1 fills all 30 bytes of the comment, which leaves no room for a track; Id3v11 has a short
// comment and track 12. Genre 255 gives no name. In ApeLyricsId3v1 the APE tag stands before a
// lyrics block, which the reader must step over from the end to reach it. "One\0Two" needs its
// length of 7, or the string would end at the zero; the field takes the first value.
const TrailingCase TRAILING_CASES[] = {
    {{"Id3v1"}, [] { return build_id3v1("Song", "", "", "1990", "a thirty-byte comment, at last", 0, 8); },
     MP3_TAGS_ID3V1, "Song", "", "Jazz"},
    {{"Id3v11"}, [] { return build_id3v1("Song", "", "", "1990", "c", 12, 255); }, MP3_TAGS_ID3V1, "Song", "12", ""},
    {{"ApeWithoutHeader"},
     [] {
         Bytes item = ape_text_item("Title", "Footer only");
         Bytes tag = item;
         // The size in an APE footer counts the items and the footer itself but not a header, so
         // one APE_HEADER_BYTES is added.
         append(tag, ape_header_or_footer(uint32_t(item.size() + APE_HEADER_BYTES), 1, 0));
         return tag;
     },
     MP3_TAGS_APE, "Footer only", "", ""},
    {{"ApeLyricsId3v1"},
     [] { return file_of({build_apev2({{"Title", "APE"}, {"Track", "4"}}), lyrics3v2_and_id3v1()}); },
     MP3_TAGS_APE | MP3_TAGS_ID3V1, "APE", "4", ""},
    {{"ApeMultipleValues"}, [] { return build_apev2({{"Title", std::string("One\0Two", 7)}}); }, MP3_TAGS_APE, "One",
     "", ""},
};

struct TrailingTags : ::testing::TestWithParam<TrailingCase> {};

TEST_P(TrailingTags, AreFoundFromTheEnd) {
    const TrailingCase& c = GetParam();
    const ReadTags read = read_tags(file_of({audio_bytes(700), c.trailer()}));
    EXPECT_EQ(tagKindsMP3(read.tags.get()), c.kinds);
    EXPECT_EQ(field(read, MP3_TAG_TITLE), c.title);
    EXPECT_EQ(field(read, MP3_TAG_TRACK), c.track);
    EXPECT_EQ(field(read, MP3_TAG_GENRE), c.genre);
    EXPECT_TRUE(read.codes.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, TrailingTags, ::testing::ValuesIn(TRAILING_CASES), CaseName());

// ---------------------------------------------------------------------------
// iTunes gapless

TEST(ItunesGapless, IsReadFromACommentOrAUserText) {
    Id3v2Layout layout;
    const ReadTags comment = read_tags(build_id3v2(
        layout, {comment_frame("COMM", U"iTunNORM", U" 00000001", 0), comment_frame("COMM", U"iTunSMPB", itunes_smpb(1105, 1619, 1000000), 0)}));
    MP3Gapless gapless{};
    // The numbers must come from iTunSMPB although the iTunNORM comment stands first.
    ASSERT_EQ(itunesGaplessMP3(comment.tags.get(), &gapless), 1);
    EXPECT_EQ(gapless.delay, 1105);
    EXPECT_EQ(gapless.padding, 1619);
    EXPECT_EQ(gapless.length, 1000000);
    // Both comments carry iTunes descriptions, so neither may show up as the comment field.
    EXPECT_EQ(field(comment, MP3_TAG_COMMENT), "");
    const ReadTags user = read_tags(build_id3v2(layout, {user_text_frame("TXXX", U"iTunSMPB", itunes_smpb(2, 3, 4), 1)}));
    ASSERT_EQ(itunesGaplessMP3(user.tags.get(), &gapless), 1);
    EXPECT_EQ(gapless.delay, 2);
    // The G is no hexadecimal digit, so the whole comment is refused rather than read up to it.
    const ReadTags damaged = read_tags(build_id3v2(layout, {comment_frame("COMM", U"iTunSMPB", U" 0000 00G1 0002 3", 0)}));
    EXPECT_EQ(itunesGaplessMP3(damaged.tags.get(), &gapless), 0);
    // Well-formed numbers, but the text ends after the second, before padding and length: an
    // incomplete set counts as none.
    const ReadTags cut = read_tags(build_id3v2(layout, {comment_frame("COMM", U"iTunSMPB", U" 00000000 00000240", 0)}));
    EXPECT_EQ(itunesGaplessMP3(cut.tags.get(), &gapless), 0);
}

// ---------------------------------------------------------------------------
// Hostile tags

struct HostileCase : NamedCase {
    Bytes (*file)();
    const char* title;     // what survives of the tag
    int kinds;
    // Whether at least one diagnostic is expected. Several of the damaged frames are passed over
    // silently, so this is not true for every case.
    bool reported;
};

Id3v2Layout v3_layout() { return Id3v2Layout{}; }

// Writes the size field of a version 2.3 frame, four plain big-endian bytes behind the four-letter
// identifier. Version 2.4 stores frame sizes with seven bits to a byte, so this does not suit its
// tags. The tag is taken by value and the changed copy returned; its own size stays as it was.
Bytes with_frame_size(Bytes tag, size_t frame_at, uint32_t size) {
    const Bytes bytes = big_endian(size);
    std::copy(bytes.begin(), bytes.end(), tag.begin() + long(frame_at + 4));
    return tag;
}

// A tag whose title comes first, then a frame to damage.
Bytes title_then(const Id3v2Frame& second) {
    return build_id3v2(v3_layout(), {text_frame("TIT2", {U"Kept"}, 0), second});
}
// Tied to the title "Kept" in title_then: an encoding byte and four letters. With a title of
// another length, with_frame_size would write into the wrong bytes.
constexpr size_t SECOND_FRAME_AT = 10 + 10 + 5;   // the tag header, TIT2's header and its 5 bytes

// FrameOfTheLargestSize would wrap a 32-bit sum of position and size, so it must be compared with
// the bytes left. In FirstFrameOverlapsTheRest the title's 12 bytes are the encoding byte, "Kept",
// "TPE1" and three zero bytes of the next frame's size; the first zero ends the text, giving
// "KeptTPE1".
const HostileCase HOSTILE_CASES[] = {
    {{"TagSizeBeyondTheFile"},
     [] {
         Bytes tag = title_then(text_frame("TPE1", {U"Artist"}, 0));
         // The tag's size stands at byte 6 as four bytes of seven bits each, a limit of 268435455,
         // so 50000000 is a valid number that only the file's size disproves. The frames present
         // are still read.
         const Bytes size = synchsafe(50000000);
         std::copy(size.begin(), size.end(), tag.begin() + 6);
         return tag;
     },
     "Kept", MP3_TAGS_ID3V2, true},
    {{"FrameBeyondTheTag"}, [] { return with_frame_size(title_then(text_frame("TPE1", {U"A"}, 0)), SECOND_FRAME_AT, 1000); },
     "Kept", MP3_TAGS_ID3V2, true},
    {{"FrameOfTheLargestSize"},
     [] { return with_frame_size(title_then(text_frame("TPE1", {U"A"}, 0)), SECOND_FRAME_AT, 0xFFFFFFFF); },
     "Kept", MP3_TAGS_ID3V2, true},
    {{"FirstFrameOverlapsTheRest"},
     // The title's size takes in the next frame's header: read as the size says, within the tag.
     [] { return file_of({with_frame_size(title_then(text_frame("TPE1", {U"A"}, 0)), 10, 12), audio_bytes(50)}); },
     "KeptTPE1", MP3_TAGS_ID3V2, false},
    {{"InvalidIdentifier"}, [] { return title_then(Id3v2Frame{"T\x01\x02X", {0, 'x'}}); }, "Kept", MP3_TAGS_ID3V2, true},
    {{"UnknownEncoding"}, [] { return title_then(Id3v2Frame{"TPE1", {9, 'x', 'y'}}); }, "Kept", MP3_TAGS_ID3V2, true},
    {{"UnterminatedComment"}, [] { return title_then(Id3v2Frame{"COMM", {1, 'e', 'n', 'g', 0xFF, 0xFE, 'a'}}); }, "Kept",
     MP3_TAGS_ID3V2, false},
    {{"UnterminatedPictureMime"}, [] { return title_then(Id3v2Frame{"APIC", {0, 'i', 'm', 'a', 'g', 'e'}}); }, "Kept",
     MP3_TAGS_ID3V2, false},
    {{"PictureWithoutDescriptionEnd"}, [] { return title_then(Id3v2Frame{"APIC", {1, 'x', 0, 3, 0xFF}}); }, "Kept",
     MP3_TAGS_ID3V2, false},
    {{"ExtendedHeaderBeyondTheTag"},
     [] {
         Id3v2Layout layout;
         layout.extended_header = true;
         Bytes tag = build_id3v2(layout, {text_frame("TIT2", {U"Lost"}, 0)});
         // The extended header's size is at bytes 10 to 13, so this sets its lowest byte to 127,
         // more than the small tag holds. Where the frames begin is then unknown and the title is
         // lost, but the tag still counts as found.
         tag[13] = 0x7F;   // the extended header's size
         return tag;
     },
     "", MP3_TAGS_ID3V2, true},
    {{"UnknownVersion"},
     [] {
         Bytes tag = title_then(text_frame("TPE1", {U"A"}, 0));
         // Byte 3 is the major version, right behind the letters ID3. An unknown one drops the
         // whole tag, so no kind is set.
         tag[3] = 5;
         return tag;
     },
     "", 0, true},
    {{"Version22Compressed"},
     [] {
         Id3v2Layout layout;
         layout.version = 2;
         Bytes tag = build_id3v2(layout, {text_frame("TT2", {U"Lost"}, 0)});
         // Byte 5 holds the tag's flags, and 0x40 means compression in version 2.2, whereas it
         // announces an extended header in later ones. The tag is dropped whole.
         tag[5] = 0x40;
         return tag;
     },
     "", 0, true},
    {{"ApeSizeBeyondTheFile"},
     [] {
         // The items would have to start about two gigabytes before the footer, in a file with
         // only 40 bytes ahead of it.
         Bytes footer = ape_header_or_footer(0x7FFFFFF0, 1, 0);
         return file_of({audio_bytes(40), footer});
     },
     "", 0, true},
    {{"ApeItemBeyondItsTag"},
     [] {
         Bytes items = ape_text_item("Title", "Survives");
         // An item is its value's size, its flags, the key with a closing zero, then the value.
         // This one claims 0x10000000 bytes and has one, so reading ends here and keeps the title
         // in front.
         Bytes broken = little_endian(0x10000000);
         append(broken, little_endian(0));
         append_text(broken, std::string("Artist\0x", 8));
         append(items, broken);
         Bytes tag = items;
         append(tag, ape_header_or_footer(uint32_t(items.size() + APE_HEADER_BYTES), 2, 0));
         return file_of({audio_bytes(40), tag});
     },
     "Survives", MP3_TAGS_APE, true},
    {{"ApeKeyOfOtherBytesThanAscii"},
     [] {
         // The item's size is right and only its key is bad, so unlike the case above the reader
         // can go on to the next item.
         Bytes items = ape_text_item("Ti\xfftle", "Lost");
         append(items, ape_text_item("Title", "Behind it"));
         Bytes tag = items;
         append(tag, ape_header_or_footer(uint32_t(items.size() + APE_HEADER_BYTES), 2, 0));
         return file_of({audio_bytes(40), tag});
     },
     "Behind it", MP3_TAGS_APE, true},
    {{"ApeCountsMoreItemsThanItHolds"},
     [] {
         Bytes tag = ape_text_item("Title", "One");
         // The count claims over four billion items for one. The tag's size has to end the loop,
         // and the surplus is not reported.
         append(tag, ape_header_or_footer(uint32_t(tag.size() + APE_HEADER_BYTES), 0xFFFFFFFF, 0));
         return file_of({audio_bytes(40), tag});
     },
     "One", MP3_TAGS_APE, false},
    {{"ShorterThanAnId3v1Tag"}, [] { return Bytes{'T', 'A', 'G', 'x', 'y'}; }, "", 0, false},
    {{"Id3v1InsideTheId3v2Tag"},
     [] {
         // The file's last 128 bytes lie inside its ID3v2 tag: they are not an ID3v1 tag.
         Bytes title(200, 'a');
         const Bytes v1 = build_id3v1("Not a tag", "", "", "", "", 0, 1);
         Id3v2Layout layout;
         // The frame's body is an empty-looking Latin-1 user text: encoding byte, description d,
         // 200 letters, then the 128 bytes that begin like an ID3v1 tag and end the file.
         return build_id3v2(layout, {Id3v2Frame{"TXXX", file_of({{0, 'd', 0}, title, v1})}});
     },
     "", MP3_TAGS_ID3V2, false},
};

struct HostileTags : ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileTags, CostNothingButThatTag) {
    const HostileCase& c = GetParam();
    const Bytes file = c.file();
    const ReadTags read = read_tags(file);
    // Even a file whose only tag is dropped gives a tag set, an empty one, so callers need no
    // separate path.
    ASSERT_NE(read.tags, nullptr);
    EXPECT_EQ(field(read, MP3_TAG_TITLE), c.title);
    EXPECT_EQ(tagKindsMP3(read.tags.get()), c.kinds);
    EXPECT_EQ(!read.codes.empty(), c.reported);
    // Every text valid UTF-8, every picture inside the file.
    const char* violation = tags_violation(read.tags.get(), (long long)file.size());
    // A null result means no rule was broken. The message is streamed only when the check fails,
    // and then the pointer is not null.
    EXPECT_EQ(violation, nullptr) << violation;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileTags, ::testing::ValuesIn(HOSTILE_CASES), CaseName());

TEST(HostileTags, AMillionTinyFramesKeepABoundedSet) {
    // Each frame is as small as a useful one gets: encoding byte, empty description and the value
    // x.
    std::vector<Id3v2Frame> frames(200000, Id3v2Frame{"TXXX", {0, 0, 'x'}});
    Id3v2Layout layout;
    const ReadTags read = read_tags(build_id3v2(layout, frames));
    // Of 200000 frames the first limit reached is 4096 text records, and the rest cost one
    // diagnostic in all, not one each, so neither memory nor messages grow with the tag.
    EXPECT_EQ(tagTextCountMP3(read.tags.get()), 4096);
    EXPECT_EQ(read.codes, std::vector<int>({MP3_DIAG_TAG_FRAME_SKIPPED}));
}

// The inputs the tags fuzz target found faults with, kept in fuzz/regression/tags/.
TEST(TagFuzzRegression, KeptInputsPassTheTargetsChecks) {
    const fs::path kept = fs::path(MP3_SOURCE_DIR) / "fuzz" / "regression" / "tags";
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(kept)) {
        const Bytes input = read_file(entry.path());
        const char* violation = tag_input_violation(input.data(), input.size());
        EXPECT_EQ(violation, nullptr) << entry.path() << ": " << violation;
        ++replayed;
    }
    // Guards against an empty folder, with which the loop would pass without having checked
    // anything.
    EXPECT_GT(replayed, 0);
}

TEST(TagCalls, RefuseBadArgumentsAndAnswerForANullSet) {
    // A pointer that is not null and never followed, so the check below can tell that a refused
    // call resets it.
    MP3Tags* tags = reinterpret_cast<MP3Tags*>(1);
    const unsigned char byte = 0;
    EXPECT_EQ(readTagsMP3(nullptr, 1, nullptr, 0, 1, nullptr, nullptr, &tags), MP3_E_ARGUMENT);
    EXPECT_EQ(tags, nullptr);
    // One byte of head and tail against a file size of 0: a part larger than its file is refused.
    EXPECT_EQ(readTagsMP3(&byte, 1, &byte, 1, 0, nullptr, nullptr, &tags), MP3_E_ARGUMENT);
    EXPECT_EQ(readTagsMP3(&byte, 1, nullptr, 0, 1, nullptr, nullptr, nullptr), MP3_E_ARGUMENT);
    // An empty file is no error: null buffers are accepted when their sizes are 0, and the result
    // is an empty set that still has to be freed.
    ASSERT_EQ(readTagsMP3(nullptr, 0, nullptr, 0, 0, nullptr, nullptr, &tags), 0);
    EXPECT_EQ(tagKindsMP3(tags), 0);
    EXPECT_STREQ(tagFieldMP3(tags, MP3_TAG_TITLE), "");
    EXPECT_STREQ(tagFieldMP3(tags, MP3_TAG_FIELDS), "");
    freeTagsMP3(tags);
    EXPECT_STREQ(tagFieldMP3(nullptr, MP3_TAG_TITLE), "");
    EXPECT_EQ(tagTextCountMP3(nullptr), 0);
    EXPECT_EQ(pictureCountMP3(nullptr), 0);
    MP3Gapless gapless{};
    EXPECT_EQ(itunesGaplessMP3(nullptr, &gapless), 0);
    freeTagsMP3(nullptr);
}

}  // namespace
