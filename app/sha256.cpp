/*
 * Computes a SHA-256 digest over data that arrives in pieces of any size. Starting sets the state,
 * feeding gathers bytes into a 64-byte block and compresses it whenever it is full, and finishing
 * feeds the padding through the same path before printing the state. A hash must be started before
 * it is fed, and started again after it is finished. Between calls the block is never full, so
 * there is always room for the next byte.
 */
#include "app/sha256.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// FIPS 180-4, section 4.2.2: the first 32 bits of the fractional parts of
// the cube roots of the first 64 primes.
constexpr uint32_t ROUND_CONSTANTS[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// FIPS 180-4, section 5.3.3: the initial hash value.
constexpr uint32_t INITIAL_STATE[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// `n` must be 1 to 31: at 0 or 32 one of the shifts would be by the full width, which is
// undefined.
uint32_t rotate_right(uint32_t x, int n) { return x >> n | x << (32 - n); }

// FIPS 180-4, section 6.2.2: one 512-bit block into the state.
void compress(uint32_t state[8], const unsigned char* block) {
    uint32_t schedule[64];
    // Words are read high byte first whatever the machine's byte order.
    for (int t = 0; t < 16; ++t)
        schedule[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 |
                      uint32_t(block[4 * t + 2]) << 8 | uint32_t(block[4 * t + 3]);
    for (int t = 16; t < 64; ++t) {
        // The last term is a plain shift, not a rotation; >> binds tighter than ^. Sums here and
        // below wrap modulo 2^32, as the standard requires.
        const uint32_t s0 = rotate_right(schedule[t - 15], 7) ^ rotate_right(schedule[t - 15], 18) ^ schedule[t - 15] >> 3;
        const uint32_t s1 = rotate_right(schedule[t - 2], 17) ^ rotate_right(schedule[t - 2], 19) ^ schedule[t - 2] >> 10;
        schedule[t] = schedule[t - 16] + s0 + schedule[t - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
        const uint32_t sum1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
        const uint32_t choose = (e & f) ^ (~e & g);
        const uint32_t t1 = h + sum1 + choose + ROUND_CONSTANTS[t] + schedule[t];
        const uint32_t sum0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = sum0 + majority;
        // The order matters: each variable takes its neighbour's old value before that neighbour
        // is overwritten.
        h = g; g = f; f = e; e = d + t1;
        d = c; c = b; b = a; a = t1 + t2;
    }
    state[0] += a; state[1] += b; state[2] += c; state[3] += d;
    state[4] += e; state[5] += f; state[6] += g; state[7] += h;
}

}  // namespace

void start_sha256(Sha256& hash) {
    std::memcpy(hash.state, INITIAL_STATE, sizeof INITIAL_STATE);
    hash.block_used = 0;
    hash.total_bytes = 0;
}

void feed_sha256(Sha256& hash, const unsigned char* bytes, size_t count) {
    hash.total_bytes += count;
    while (count > 0) {
        // Takes what the block still has room for. With 60 bytes waiting, 100 more go in as 4, 64
        // and 32: two blocks are compressed and 32 bytes wait.
        const size_t taken = std::min(count, sizeof hash.block - hash.block_used);
        std::memcpy(hash.block + hash.block_used, bytes, taken);
        hash.block_used += taken;
        bytes += taken;
        count -= taken;
        if (hash.block_used == sizeof hash.block) {
            compress(hash.state, hash.block);
            hash.block_used = 0;
        }
    }
}

// FIPS 180-4, section 5.1.1: a 1 bit, zeros up to 448 bits of the last
// block, then the message's length in bits as 64 bits, high byte first.
std::string finish_sha256(Sha256& hash) {
    // Taken before the padding, since feeding that raises `total_bytes` too.
    const uint64_t bits = hash.total_bytes * 8;
    const unsigned char one = 0x80;
    const unsigned char zero = 0;
    // The marker is added even to an empty message. If it lands past byte 56, the zeros run
    // through the end of this block and on to position 56 of another: a 56-byte message takes two
    // blocks.
    feed_sha256(hash, &one, 1);
    while (hash.block_used != 56) feed_sha256(hash, &zero, 1);
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    // These 8 bytes fill the block from 56 to 64, which triggers the last compression; only then
    // is the state the digest.
    feed_sha256(hash, length, sizeof length);
    char digest[65];
    // Each call writes 8 digits and a terminator that the next one overwrites; the last terminator
    // takes the 65th byte.
    for (int i = 0; i < 8; ++i) std::snprintf(digest + 8 * i, 9, "%08x", hash.state[i]);
    return digest;
}
