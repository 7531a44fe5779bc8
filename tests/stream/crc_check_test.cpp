#include <gtest/gtest.h>

#include <cstring>

#include "decoder/stream/crc_check.hpp"

namespace {

// The check value of this CRC (generator 0x8005, preset 0xFFFF, no final
// inversion, bits most significant first) over the ASCII digits 1..9.
TEST(Crc16, GivesTheCheckValueOfTheStandardGenerator) {
    const char* digits = "123456789";
    EXPECT_EQ(crc16_update(0xFFFFu, reinterpret_cast<const unsigned char*>(digits), 72), 0xAEE7u);
}

// Bits beyond the count do not take part; the count need not be a whole byte.
TEST(Crc16, TakesOnlyTheCountedBits) {
    const unsigned char a[2] = {0xA5, 0x3F};
    const unsigned char b[2] = {0xA5, 0x20};
    EXPECT_EQ(crc16_update(0xFFFFu, a, 11), crc16_update(0xFFFFu, b, 11));
    EXPECT_NE(crc16_update(0xFFFFu, a, 12), crc16_update(0xFFFFu, b, 12));
}

// A frame's CRC starts with the header's last two bytes: the same fields
// behind another bitrate give another word.
TEST(Crc16, FrameCrcCoversTheHeaderTail) {
    const unsigned char fields[4] = {0x12, 0x34, 0x56, 0x78};
    const unsigned whole = frame_crc(0xFFFD9000u, fields, 32);
    const unsigned char joined[6] = {0x90, 0x00, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(whole, crc16_update(0xFFFFu, joined, 48));
    EXPECT_NE(whole, frame_crc(0xFFFDA000u, fields, 32));
}

}  // namespace
