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

// Whole bytes and the bits of a last partial byte give what the register
// gives bit by bit, by the definition: shift each bit in, most significant
// first, and add the generator when the bit leaving the register differs
// from it; for every count of bits up to the longest protected fields.
TEST(Crc16, EveryBitCountMatchesTheBitwiseDefinition) {
    unsigned char bytes[40];
    unsigned seed = 12345;
    for (unsigned char& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(seed >> 16);
    }
    for (unsigned preset : {0xFFFFu, 0x0000u, 0x8001u}) {
        unsigned bitwise = preset;
        for (int count = 0; count <= 8 * int(sizeof bytes); ++count) {
            ASSERT_EQ(crc16_update(preset, bytes, count), bitwise) << count << " bits from " << preset;
            if (count == 8 * int(sizeof bytes)) break;
            const unsigned bit = (bytes[count >> 3] >> (7 - (count & 7))) & 1u;
            const unsigned top = bitwise >> 15;
            bitwise = (bitwise << 1) & 0xFFFFu;
            if (top != bit) bitwise ^= 0x8005u;
        }
    }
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
