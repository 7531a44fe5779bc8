// SHA-256 (FIPS 180-4) of the PCM a report names, fed in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Sha256 {
    uint32_t state[8];
    unsigned char block[64];
    size_t block_used = 0;
    uint64_t total_bytes = 0;
};

void start_sha256(Sha256& hash);
void feed_sha256(Sha256& hash, const unsigned char* bytes, size_t count);
// The digest as 64 lower-case hexadecimal digits; `hash` is used up.
std::string finish_sha256(Sha256& hash);
