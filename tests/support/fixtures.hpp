// Test helper: the streams the build encodes with shine into MP3_FIXTURE_DIR
// (tools/make_fixtures.cpp) and their manifest.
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
    int frame_count;        // complete Layer III frames in the file
    int free_format;        // 1: every header carries bitrate_index 0
};

// How test listings show a fixture: its file name.
void PrintTo(const FixtureRecord& record, std::ostream* os);

// The file name as a test name: every character but letters and digits becomes '_'.
std::string fixture_test_name(const FixtureRecord& record);

// The records of manifest.tsv; empty when it is missing or malformed.
std::vector<FixtureRecord> read_fixture_manifest();

std::string fixture_path(const std::string& file);

// Samples per channel that one frame decodes to: 1152 for MPEG-1, 576 otherwise.
int samples_per_frame(const FixtureRecord& record);

// As MP3Format and MP3Totals give it: 1, 2 or 25.
int mpeg_version_number(const FixtureRecord& record);

// The whole file; empty when it cannot be read.
std::vector<unsigned char> read_file_bytes(const std::string& path);
