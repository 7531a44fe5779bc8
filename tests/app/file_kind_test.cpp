// How the converter judges a name by its extension and an existing file by
// its first bytes.
#include "app/file_kind.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/converter_run.hpp"

namespace {

// Checks two independent judgements, content_kind on the bytes a file starts with and
// has_mpeg_audio_extension on a path alone, without touching the disk. Each has a table of named
// rows that a parameterised test turns into one test per row. Rows that need a longer WAV header
// get it from wav_start, the others spell out their bytes.
struct ContentCase : NamedCase {
    std::vector<unsigned char> start;
    FileKind kind;
};

// A WAV file's first chunks: `in_front` (a bext chunk, say), then a fmt
// chunk of the format tag given (0xFFFE: WAVE_FORMAT_EXTENSIBLE of `sub_format`).
std::vector<unsigned char> wav_start(uint16_t tag, uint16_t sub_format = 0, size_t in_front = 0) {
    // The RIFF size reads 65536, low byte first, whatever is appended later, so it does not match
    // the length of the vector.
    std::vector<unsigned char> bytes = {'R', 'I', 'F', 'F', 0, 0, 1, 0, 'W', 'A', 'V', 'E'};
    if (in_front > 0) {
        const std::vector<unsigned char> bext = {'b', 'e', 'x', 't', static_cast<unsigned char>(in_front),
                                                 static_cast<unsigned char>(in_front >> 8), 0, 0};
        bytes.insert(bytes.end(), bext.begin(), bext.end());
        // RIFF chunks start at even offsets: a chunk of 603 bytes is followed by one pad byte
        // while its size field still says 603. A parser that forgets the pad looks for the fmt
        // chunk one byte early.
        bytes.resize(bytes.size() + in_front + in_front % 2, ' ');
    }
    const bool extensible = tag == 0xFFFE;
    // Only the declared size differs between the two forms; the body appended here and below is 40
    // bytes in both (2 + 22 + 2 + 14).
    const std::vector<unsigned char> fmt = {'f', 'm', 't', ' ', static_cast<unsigned char>(extensible ? 40 : 30), 0, 0, 0,
                                            static_cast<unsigned char>(tag), static_cast<unsigned char>(tag >> 8)};
    bytes.insert(bytes.end(), fmt.begin(), fmt.end());
    // These zeros bring sub_format to offset 24 of the fmt body, where the extensible form keeps
    // its sub-format GUID, whose first two bytes hold the actual format tag. The other 14 bytes of
    // the GUID stay zero.
    bytes.resize(bytes.size() + 22, 0);
    bytes.push_back(static_cast<unsigned char>(sub_format));
    bytes.push_back(static_cast<unsigned char>(sub_format >> 8));
    bytes.resize(bytes.size() + 14, 0);
    return bytes;
}

// The rejected frame headers each spoil one field of a valid one: 0xEB has version bits 01, 0xF9
// layer bits 00, 0xF2 bitrate index 15, 0x9C sampling frequency index 3, and 0xD0 ends the sync
// after ten set bits. Bitrate index 0, free format, remains valid.
const ContentCase CONTENT_CASES[] = {
    {"RiffWave", {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E'}, FileKind::wav},
    {"Rf64Wave", {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'}, FileKind::wav},
    {"PcmWave", wav_start(1), FileKind::wav},
    {"Layer3InWave", wav_start(0x55), FileKind::mpeg_audio},
    {"Layer2InWave", wav_start(0x50), FileKind::mpeg_audio},
    {"Layer3InExtensibleWave", wav_start(0xFFFE, 0x55), FileKind::mpeg_audio},
    {"FloatInExtensibleWave", wav_start(0xFFFE, 3), FileKind::wav},
    {"BroadcastWaveOfMpegAudio", wav_start(0x50, 0, 603), FileKind::mpeg_audio},
    // What file_kind reads of such a file: the bext chunk alone.
    {"FmtBeyondTheFirstBytes",
     [] {
         // The fmt chunk would start at 12 + 8 + 5000 = 5020, which the cut below removes. Its tag
         // 0x55 is then out of sight, and the answer falls back to wav.
         std::vector<unsigned char> start = wav_start(0x55, 0, 5000);
         start.resize(FILE_KIND_BYTES);
         return start;
     }(),
     FileKind::wav},
    {"RiffOfAnotherForm", {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'A', 'V', 'I', ' '}, FileKind::other},
    {"RiffCutShort", {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V'}, FileKind::other},
    {"Id3v2Tag", {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10}, FileKind::mpeg_audio},
    {"Mpeg1Layer3", {0xFF, 0xFB, 0x92, 0x44}, FileKind::mpeg_audio},
    {"Mpeg2Layer3", {0xFF, 0xF3, 0x40, 0xC4}, FileKind::mpeg_audio},
    {"Mpeg25Layer3", {0xFF, 0xE3, 0x18, 0xC4}, FileKind::mpeg_audio},
    {"Mpeg1Layer1Protected", {0xFF, 0xFE, 0x90, 0x00}, FileKind::mpeg_audio},
    {"Mpeg1Layer2FreeFormat", {0xFF, 0xFD, 0x04, 0x00}, FileKind::mpeg_audio},
    {"ReservedVersion", {0xFF, 0xEB, 0x92, 0x44}, FileKind::other},
    {"ReservedLayer", {0xFF, 0xF9, 0x92, 0x44}, FileKind::other},
    {"ForbiddenBitrate", {0xFF, 0xFB, 0xF2, 0x44}, FileKind::other},
    {"ReservedSamplingFrequency", {0xFF, 0xFB, 0x9C, 0x44}, FileKind::other},
    {"SyncCutShort", {0xFF, 0xFB, 0x92}, FileKind::other},
    {"TenSyncBits", {0xFF, 0xD0, 0x92, 0x44}, FileKind::other},
    {"Text", {'S', 'h', 'o', 'w', ' ', 'n', 'o', 't', 'e', 's', '\n', '\n'}, FileKind::other},
    {"Empty", {}, FileKind::other},
};

struct ContentKind : ::testing::TestWithParam<ContentCase> {};

TEST_P(ContentKind, FollowsTheFirstBytes) {
    const ContentCase& c = GetParam();
    // For the empty row data() may be null, so the length has to be judged before any byte is
    // read.
    EXPECT_EQ(content_kind(c.start.data(), c.start.size()), c.kind);
}

INSTANTIATE_TEST_SUITE_P(FirstBytes, ContentKind, ::testing::ValuesIn(CONTENT_CASES), CaseName());

struct ExtensionCase : NamedCase {
    const char* path;
    bool mpeg_audio;
};

// What counts is the text after the last dot of the last path component: "live.2024.mp1" gives
// mp1, "a.mp3.wav" gives wav, and "album.mp3/track" has none. A dot that opens the name starts no
// extension.
const ExtensionCase EXTENSION_CASES[] = {
    {"LayerOne", "a.mp1", true},
    {"LayerTwo", "a.mp2", true},
    {"MpegAudio", "a.mpa", true},
    {"LayerThree", "a.mp3", true},
    {"MixedCase", "dir/A.Mp2", true},
    {"Capitals", "A.MPA", true},
    {"SeveralDots", "live.2024.mp1", true},
    {"OtherAudio", "a.mp4", false},
    {"PrefixOfAnExtension", "a.mp", false},
    {"LongerExtension", "a.mp3x", false},
    {"Wav", "a.wav", false},
    {"MpegExtensionBeforeAnother", "a.mp3.wav", false},
    {"ExtensionOfTheFolder", "album.mp3/track", false},
    {"NameWithoutDot", "mp3", false},
    {"HiddenFileWithoutExtension", ".mp3", false},
};

struct MpegAudioExtension : ::testing::TestWithParam<ExtensionCase> {};

TEST_P(MpegAudioExtension, IsTheLastComponentsInAnyCase) {
    const ExtensionCase& c = GetParam();
    EXPECT_EQ(has_mpeg_audio_extension(c.path), c.mpeg_audio) << c.path;
}

INSTANTIATE_TEST_SUITE_P(Names, MpegAudioExtension, ::testing::ValuesIn(EXTENSION_CASES), CaseName());

}  // namespace
