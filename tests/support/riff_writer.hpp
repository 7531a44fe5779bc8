// RIFF WAVE files that carry MPEG audio, built around a stream by the tests:
// chunks, the fmt chunk of format tag 0x0055 or 0x0050 (plain or
// extensible), and the RIFF chunk around them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/tag_bytes.hpp"

inline std::vector<unsigned char> chunk(const std::string& id, const std::vector<unsigned char>& body, uint32_t declared) {
    std::vector<unsigned char> bytes(id.begin(), id.end());
    append(bytes, little_endian(declared));
    append(bytes, body);
    if (body.size() % 2 == 1) bytes.push_back(0);
    return bytes;
}

inline std::vector<unsigned char> chunk(const std::string& id, const std::vector<unsigned char>& body) { return chunk(id, body, uint32_t(body.size())); }

// A fmt chunk of MPEG audio: WAVEFORMATEX with the format tag, or the
// extensible form with it as the sub-format.
inline std::vector<unsigned char> mpeg_fmt(uint16_t tag, bool extensible) {
    std::vector<unsigned char> body = {static_cast<unsigned char>(extensible ? 0xFE : tag), static_cast<unsigned char>(extensible ? 0xFF : tag >> 8),
                  2, 0};
    append(body, little_endian(44100));
    append(body, little_endian(16000));
    append(body, {1, 0, 0, 0});
    if (!extensible) {
        append(body, {12, 0});   // the size of MPEGLAYER3WAVEFORMAT's fields, which the decoder does not need
        body.resize(body.size() + 12, 0);
        return body;
    }
    append(body, {22, 0, 0, 0, 3, 0, 0, 0});
    append(body, {static_cast<unsigned char>(tag), static_cast<unsigned char>(tag >> 8), 0, 0, 0x00, 0x00, 0x10, 0x00,
                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    return body;
}

inline std::vector<unsigned char> riff(const std::vector<std::vector<unsigned char>>& chunks) {
    std::vector<unsigned char> body = {'W', 'A', 'V', 'E'};
    for (const std::vector<unsigned char>& one : chunks) append(body, one);
    return chunk("RIFF", body);
}
