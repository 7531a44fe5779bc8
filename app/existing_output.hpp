// An output that an earlier run left: whether it is a complete WAV, and
// where its PCM lies, for --skip-existing and the report's checksum.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct PcmPlace {
    uint64_t offset = 0;        // of the first PCM byte
    uint64_t bytes = 0;
    int channels = 0;           // 0 for raw output, which declares nothing
    int sample_rate = 0;
    int block_align = 0;
};

// The PCM of the WAV or RF64 file `path`, when its header's sizes match the
// file's size exactly: RIFF size + 8 is the file's size and the data chunk
// (padded to an even size) ends at its end. A file cut short, or whose
// sizes were never patched (0xFFFFFFFF), is not complete. With `raw` the
// whole file is the PCM.
std::optional<PcmPlace> complete_output(const std::string& path, bool raw);

// Whether the file `output` is not older than the file `input`
// (modification times, to the nanosecond; equal on a file system of coarse
// times).
bool newer_than(const std::string& output, const std::string& input);

// SHA-256 of the `place.bytes` bytes at `place.offset` of `path`; empty
// when the file cannot be read.
std::string pcm_checksum(const std::string& path, const PcmPlace& place);
