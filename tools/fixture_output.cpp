/*
 * Checks an encoded stream against its manifest line, stores it, and renders collected lines as a
 * tab-separated table. The frame walk comes first, as its offsets tell the header check where to
 * read and their number becomes the frame count. A line joins the list only after its file is
 * written, so a rejected stream leaves no entry.
 */
#include "tools/fixture_output.hpp"

#include <cstdio>

#include "tools/encoder_support.hpp"
#include "tools/frame_walk.hpp"

const char* mode_name(int mode) {
    constexpr const char* NAMES[] = {"stereo", "joint", "dual", "mono"};
    return NAMES[mode & 3];
}

namespace {

// The header's layer and channel mode, which an encoder may choose other
// than asked (twolame writes some joint stereo streams as stereo).
bool headers_match(const std::vector<unsigned char>& stream, const std::vector<size_t>& offsets,
                   const ManifestLine& line) {
    for (size_t offset : offsets) {
        // The layer bits count down: 0xFB holds 1, giving Layer 3, and 0xFD holds 2, giving Layer
        // 2. The walk records only offsets with at least four bytes left, so these reads stay in
        // range.
        const int layer = 4 - ((stream[offset + 1] >> 1) & 3);
        const char* mode = mode_name(stream[offset + 3] >> 6);
        if (layer != line.layer || line.mode != mode) {
            std::fprintf(stderr, "%s: Layer %d, mode %s at byte %zu\n", line.file.c_str(), layer, mode, offset);
            return false;
        }
    }
    return true;
}

}  // namespace

bool write_fixture(const std::string& directory, const std::vector<unsigned char>& stream, ManifestLine line,
                   std::vector<ManifestLine>& written) {
    const FrameWalk walk = walk_frames(stream, line.layer, line.bitrate_kbps, line.sample_rate);
    // An empty stream passes the length test with 0 == 0; the missing offsets reject it.
    if (walk.end != stream.size() || walk.offsets.empty()) {
        std::fprintf(stderr, "%s: frames end at byte %zu of %zu\n", line.file.c_str(), walk.end, stream.size());
        return false;
    }
    if (!headers_match(stream, walk.offsets, line) || !write_file(directory + "/" + line.file, stream)) return false;
    line.frame_count = int(walk.offsets.size());
    written.push_back(line);
    return true;
}

bool write_manifest(const std::string& directory, const std::vector<ManifestLine>& lines) {
    // The column order must match the order of the fields appended below.
    std::string text = "file\tversion\tsample_rate\tchannels\tbitrate\tframe_count\tfree_format\tlayer\tmode\tcrc\n";
    for (const ManifestLine& line : lines) {
        text += line.file + "\t" + line.version + "\t" + std::to_string(line.sample_rate) + "\t" +
                std::to_string(line.channels) + "\t" + std::to_string(line.bitrate_kbps) + "\t" +
                std::to_string(line.frame_count) + "\t" + std::to_string(line.free_format) + "\t" +
                std::to_string(line.layer) + "\t" + line.mode + "\t" + std::to_string(line.crc) + "\n";
    }
    return write_file(directory + "/manifest.tsv", std::vector<unsigned char>(text.begin(), text.end()));
}
