// How the converter judges an existing file by its first bytes.
#include "app/file_kind.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/converter_run.hpp"

namespace {

struct ContentCase {
    const char* name;
    std::vector<unsigned char> start;
    FileKind kind;
};

const ContentCase CONTENT_CASES[] = {
    {"RiffWave", {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E'}, FileKind::wav},
    {"Rf64Wave", {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'}, FileKind::wav},
    {"RiffOfAnotherForm", {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'A', 'V', 'I', ' '}, FileKind::other},
    {"RiffCutShort", {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V'}, FileKind::other},
    {"Id3v2Tag", {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10}, FileKind::mpeg_audio},
    {"Mpeg1Layer3", {0xFF, 0xFB, 0x92, 0x44}, FileKind::mpeg_audio},
    {"Mpeg2Layer3", {0xFF, 0xF3, 0x40, 0xC4}, FileKind::mpeg_audio},
    {"Mpeg25Layer3", {0xFF, 0xE3, 0x18, 0xC4}, FileKind::mpeg_audio},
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
    EXPECT_EQ(content_kind(c.start.data(), c.start.size()), c.kind);
}

INSTANTIATE_TEST_SUITE_P(FirstBytes, ContentKind, ::testing::ValuesIn(CONTENT_CASES), CaseName());

}  // namespace
