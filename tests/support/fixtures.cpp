/*
 * Reads the fixture manifest into records and answers questions about them. The Layer III and
 * Layer I/II selections share one filter, which reads the manifest again at each call and keeps
 * its order, so no state is held between calls. A missing or malformed manifest therefore reaches
 * callers as an empty selection, not as an error.
 */
#include "tests/support/fixtures.hpp"

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

void PrintTo(const FixtureRecord& record, std::ostream* os) { *os << record.file; }

std::string fixture_test_name(const FixtureRecord& record) {
    std::string name = record.file;
    for (char& c : name) {
        // isalnum is undefined for negative values, which a plain char above 127 can have, hence
        // the cast.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

std::string fixture_path(const std::string& file) {
    return std::string(MP3_FIXTURE_DIR) + "/" + file;
}

std::vector<FixtureRecord> read_fixture_manifest() {
    std::ifstream manifest(fixture_path("manifest.tsv"));
    std::string line;
    if (!std::getline(manifest, line)) return {};   // the column names

    std::vector<FixtureRecord> records;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        FixtureRecord record;
        // Splits at any whitespace, not just tabs, so a space inside a file name would shift every
        // later column.
        fields >> record.file >> record.version >> record.sample_rate >> record.channels >> record.bitrate_kbps >>
            record.frame_count >> record.free_format >> record.layer >> record.mode >> record.crc;
        // One short, blank or non-numeric row also discards the records read before it.
        if (!fields) return {};
        records.push_back(record);
    }
    return records;
}

namespace {

std::vector<FixtureRecord> fixtures_where(bool (*wanted)(const FixtureRecord&)) {
    std::vector<FixtureRecord> chosen;
    for (const FixtureRecord& record : read_fixture_manifest()) {
        if (wanted(record)) chosen.push_back(record);
    }
    return chosen;
}

}  // namespace

std::vector<FixtureRecord> layer3_fixtures() {
    return fixtures_where([](const FixtureRecord& record) { return record.layer == 3; });
}

std::vector<FixtureRecord> layer12_fixtures() {
    return fixtures_where([](const FixtureRecord& record) { return record.layer != 3; });
}

int samples_per_frame(const FixtureRecord& record) {
    if (record.layer == 1) return 384;
    // Layer II gives 1152 whatever the version; the version decides only for Layer III.
    return record.layer == 2 || record.version == "mpeg1" ? 1152 : 576;
}

int mpeg_version_number(const FixtureRecord& record) {
    if (record.version == "mpeg1") return 1;
    if (record.version == "mpeg2") return 2;
    return 25;
}

std::vector<unsigned char> read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
