// Test helper: the streams the build encodes into MP3_FIXTURE_DIR
// (tools/make_fixtures.cpp) and their manifest: Layer III with shine,
// Layer II with twolame, Layer I with tools/layer1_encoder.cpp.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct FixtureRecord {
    std::string file;       // name inside MP3_FIXTURE_DIR
    std::string version;    // "mpeg1", "mpeg2" or "mpeg2.5"
    int sample_rate;
    int channels;
    int bitrate_kbps;       // also for free format, where the headers do not tell it
    int frame_count;        // complete frames in the file
    int free_format;        // 1: every header carries bitrate_index 0
    int layer;              // 1, 2 or 3
    std::string mode;       // "mono", "stereo", "joint" or "dual"
    int crc;                // 1: every frame carries a CRC word
};

// How test listings show a fixture: its file name.
void PrintTo(const FixtureRecord& record, std::ostream* os);

// The file name as a test name: every character but letters and digits becomes '_'.
std::string fixture_test_name(const FixtureRecord& record);

// The records of manifest.tsv; empty when it is missing or malformed.
std::vector<FixtureRecord> read_fixture_manifest();

// Those of the Layer III streams, which most tests take.
std::vector<FixtureRecord> layer3_fixtures();

// Those of the Layer I and II streams.
std::vector<FixtureRecord> layer12_fixtures();

std::string fixture_path(const std::string& file);

// Samples per channel that one frame decodes to: 384 for Layer I, 1152 for
// Layer II and MPEG-1 Layer III, 576 for MPEG-2 and 2.5 Layer III.
int samples_per_frame(const FixtureRecord& record);

// As MP3Format and MP3Totals give it: 1, 2 or 25.
int mpeg_version_number(const FixtureRecord& record);

// The whole file; empty when it cannot be read.
std::vector<unsigned char> read_file_bytes(const std::string& path);
