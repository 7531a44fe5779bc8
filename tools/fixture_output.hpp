// What the fixture tool writes: checked streams and the manifest that lists them.
#pragma once

#include <string>
#include <vector>

// One line of manifest.tsv.
struct ManifestLine {
    std::string file;
    std::string version;   // "mpeg1", "mpeg2" or "mpeg2.5"
    int sample_rate;
    int channels;
    int bitrate_kbps;      // also for free format, where the headers do not tell it
    int frame_count;       // filled by write_fixture
    int free_format;
    int layer;
    std::string mode;      // "mono", "stereo", "joint" or "dual"
    int crc;               // 1: every frame carries a CRC word
};

// The manifest's name of header mode 0..3.
const char* mode_name(int mode);

// Writes `stream` as `line.file` into `directory` and appends the line with
// its frame count to `written`. Prints the reason and returns false when the
// stream is not an unbroken sequence of frames of the line's layer and bitrate.
bool write_fixture(const std::string& directory, const std::vector<unsigned char>& stream, ManifestLine line,
                   std::vector<ManifestLine>& written);

// Written last, so that the build takes it as the mark of a complete run.
bool write_manifest(const std::string& directory, const std::vector<ManifestLine>& lines);
