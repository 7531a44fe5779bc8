/*
 * Runs one stream through the reader's file, memory or callback entry point and supplies the
 * streams and reference bytes to compare the result with. A HostedReader carries its own copy of
 * the stream together with the callback state, so it has to outlive every use of its reader. The
 * callbacks work on that state, which a test may change between calls to make later reads or seeks
 * fail. What the reader delivers is collected in pieces of uneven length, and the expected bytes
 * come from the converter, changed where needed to another channel layout.
 */
#include "tests/reader/reader_hosts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "app/sample_format.hpp"
#include "tests/support/decode_driver.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/joined_streams.hpp"
#include "tests/support/tag_bytes.hpp"
#include "tools/frame_walk.hpp"

const char* host_name(Host host) {
    switch (host) {
        case Host::file: return "file";
        case Host::memory: return "memory";
        case Host::callbacks: return "callbacks";
        case Host::callbacks_read_once: return "callbacks without seek";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new host has no name.
    return "?";
}

bool host_seeks(Host host) { return host != Host::callbacks_read_once; }

// The limit is tested against the whole request: with fail_from 900 and position 800, a request of
// 100 bytes succeeds and one of 101 fails without copying anything.
long long read_input(void* user, void* buffer, long long size) {
    auto& input = *static_cast<CallbackInput*>(user);
    if (input.fail_from >= 0 && input.position + size > input.fail_from) return -1;
    const long long left = (long long)input.bytes->size() - input.position;
    // A seek may have gone past the end, which makes the bytes left negative. That counts as the
    // end of the input and returns 0.
    const long long count = std::max(0LL, std::min(size, left));
    if (count > 0) std::memcpy(buffer, input.bytes->data() + input.position, size_t(count));
    input.position += count;
    input.bytes_read += count;
    // The false count is given only when bytes were copied, so the end is still reported as 0. The
    // position moves by the true count.
    return count > 0 && input.overlong_by > 0 ? size + input.overlong_by : count;
}

// Offsets count from the start of the input. One beyond the end is accepted, and the next read
// then finds nothing.
int seek_input(void* user, long long offset) {
    auto& input = *static_cast<CallbackInput*>(user);
    if (input.seek_fails || offset < 0) return -1;
    input.position = offset;
    return 0;
}

std::unique_ptr<HostedReader> open_hosted(Host host, const Bytes& stream, const fs::path& file,
                                          const MP3ReaderOptions* options) {
    auto hosted = std::make_unique<HostedReader>();
    // The copy is made before anything points to it. Both the memory reader and the callbacks use
    // this copy inside the heap object, so its address stays the same when the unique_ptr is
    // handed on.
    hosted->stream = stream;
    hosted->input.bytes = &hosted->stream;
    switch (host) {
        // This host ignores the stream: the caller must have written the file.
        case Host::file: hosted->opened = openFileMP3(&hosted->reader, file.c_str(), options); break;
        case Host::memory:
            hosted->opened = openMemoryMP3(&hosted->reader, hosted->stream.data(), hosted->stream.size(), options);
            break;
        case Host::callbacks:
        case Host::callbacks_read_once:
            hosted->opened = openCallbacksMP3(&hosted->reader, read_input, host == Host::callbacks ? seek_input : nullptr,
                                              &hosted->input, (long long)stream.size(), options);
            break;
    }
    return hosted;
}

// For example, stereo in packed 24 bits gives 2 * 3 = 6. If infoMP3 fails, the zeroed info gives
// 0.
long long frame_bytes_of(MP3Reader* reader, int sample_format) {
    MP3Info info{};
    EXPECT_EQ(infoMP3(reader, &info), 0);
    return (long long)info.channels * bytes_per_sample(SampleFormat(sample_format));
}

// The buffer grows by a full piece before each read and is cut back to what arrived, so a short
// read leaves no gap. Only 0 or an error ends the loop. The frame size has to match the reader's
// format and channels: too small a value would let readMP3 write beyond the buffer.
Bytes read_to_end(MP3Reader* reader, long long frame_bytes) {
    Bytes pcm;
    // Pieces that end inside frames and span several.
    const long long pieces[] = {1, 1000, 577, 4000, 3};
    for (size_t i = 0;; ++i) {
        const long long piece = pieces[i % (sizeof pieces / sizeof pieces[0])];
        const size_t at = pcm.size();
        pcm.resize(at + size_t(piece * frame_bytes));
        const long long read = readMP3(reader, pcm.data() + at, piece);
        EXPECT_GE(read, 0) << errorTextMP3(int(read));
        EXPECT_LE(read, piece);
        pcm.resize(at + size_t(std::max(0LL, read) * frame_bytes));
        if (read <= 0) return pcm;
    }
}

// Found by gtest through the type's namespace. Without it, a failing test would show the raw bytes
// of the object.
void PrintTo(const ReaderStream& stream, std::ostream* os) { *os << stream.name; }

// Test names may hold only letters, digits and underscores, so "tagged gapless" becomes
// "tagged_gapless". Two streams whose names differ only in other characters would collide.
std::string reader_stream_name(const ::testing::TestParamInfo<ReaderStream>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

Bytes behind_id3v2_tags(const Bytes& stream, const std::vector<size_t>& body_bytes) {
    Bytes tagged;
    for (const size_t bytes : body_bytes) {
        append(tagged, {'I', 'D', '3', 4, 0, 0});
        // The size field counts the body without the ten header bytes, seven bits to a byte: 200
        // is written as 00 00 01 48.
        append(tagged, synchsafe(uint32_t(bytes)));
        tagged.resize(tagged.size() + bytes, 0);   // padding, as taggers leave room
    }
    append(tagged, stream);
    return tagged;
}

Bytes joined_fixtures(const std::vector<std::string>& files) {
    std::vector<FixturePart> parts;
    // The parts hold pointers into the caller's strings. The loop must go by reference, since the
    // characters of a copy would be gone before the frames are joined.
    for (const std::string& file : files) parts.push_back({file.c_str(), SIZE_MAX});
    return joined_frames(parts);
}

namespace {

void keep_quiet(DecoderContext*) {}

bool has_frames(const Bytes& stream) { return walk_stream(stream, [] { return size_t(4096); }, keep_quiet).totals.frames > 0; }

}  // namespace

std::vector<ReaderStream> reader_streams() {
    std::vector<ReaderStream> streams;
    for (const FixtureRecord& record : read_fixture_manifest()) streams.push_back({record.file, fixture_mp3(record.file)});
    streams.push_back({"sample", sample_mp3()});
    streams.push_back({"tagged gapless", tagged_fixture_mp3()});
    streams.push_back({"mono then stereo", joined_fixtures({"mpeg1_44100_mono_128.mp3", "mpeg1_44100_stereo_128.mp3"})});
    streams.push_back({"stereo then mono", joined_fixtures({"layer2_48000_stereo_192.mp2", "layer2_48000_mono_48.mp2"})});
    streams.push_back({"44100 Hz then 48000 Hz", joined_fixtures({"mpeg1_44100_stereo_128.mp3", "mpeg1_48000_mono_128.mp3"})});
    const fs::path conformance = MP3_CONFORMANCE_DIR;
    // Without this folder the list just ends with the streams above.
    if (fs::is_directory(conformance)) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(conformance)) {
            if (entry.path().extension() == ".bit") files.push_back(entry.path());
        }
        // A directory is listed in no particular order; sorting keeps the order of the tests the
        // same from run to run.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            Bytes stream = read_file(file);
            // An input without frames is one the reader refuses to open, so it cannot serve as a
            // stream here.
            if (has_frames(stream)) streams.push_back({file.stem().string(), std::move(stream)});
        }
    }
    return streams;
}

int first_frame_channels(const Bytes& stream) {
    int channels = 0;
    feed_stream(
        stream.data(), stream.size(), [&stream] { return stream.size(); },
        [&channels](DecoderContext& ctx, int result, int, const std::vector<unsigned char>&) {
            MP3Format format;
            // The test for zero keeps the first frame that decodes; later ones do not change the
            // result, though the whole stream is still fed.
            if (channels == 0 && result == MP3_DECODE_OK && describeMP3(&ctx, &format)) channels = format.channels;
        },
        keep_quiet);
    return channels;
}

// Differs from first_frame_channels where the layout changes: with a mono part before a stereo one
// that gives 1, this 2.
int most_channels(const Bytes& stream) {
    return walk_stream(stream, [] { return size_t(4096); }, keep_quiet).totals.max_channels;
}

Bytes converter_raw(const fs::path& dir, const std::string& input, const ConverterChoice& choice) {
    std::vector<std::string> args = {"-q", "--raw"};
    switch (choice.sample_format) {
        case MP3_SAMPLES_S24: args.insert(args.end(), {"-b", "24"}); break;
        case MP3_SAMPLES_S32: args.insert(args.end(), {"-b", "32"}); break;
        case MP3_SAMPLES_FLOAT: args.push_back("--float"); break;
        // 16-bit samples need no switch.
        default: break;
    }
    if (choice.gapless) args.push_back("--gapless");
    if (choice.dither == MP3_DITHER_TPDF) args.push_back("--dither");
    if (choice.dither == MP3_DITHER_SHAPED) args.push_back("--dither=shaped");
    if (choice.ignore_crc) args.push_back("--ignore-crc");
    // The last argument sends the output to the standard output, where it is captured. The input
    // is named relative to the folder the converter runs in, or replaced by a dash when it comes
    // through the standard input.
    args.insert(args.end(), {choice.from_stdin ? "-" : input, "-"});
    const RunResult run = run_converter(dir, {args, choice.from_stdin ? dir / input : fs::path(), true});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return Bytes(run.out.begin(), run.out.end());
}

namespace {

// Little-endian two's complement: the bytes FE FF give 65534, which is at least 32768, so 65536 is
// taken off and -2 remains. Four bytes need the 64-bit type, as the range is then 2^32.
int64_t integer_at(const unsigned char* at, int width) {
    int64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value * 256 + at[i];
    const int64_t range = int64_t(1) << (8 * width);
    return value >= range / 2 ? value - range : value;
}

void append_integer(Bytes& pcm, int64_t value, int width) {
    for (int i = 0; i < width; ++i) pcm.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
}

void append_mean(Bytes& pcm, const unsigned char* left, int width, int sample_format) {
    if (sample_format != MP3_SAMPLES_FLOAT) {
        // Two 32-bit samples cannot overflow this sum. For a sum of -3 the result below is -((3 +
        // 1) / 2) = -2, where a plain division would give -1.
        const int64_t sum = integer_at(left, width) + integer_at(left + width, width);
        // Rounded towards minus infinity, also where the sum is negative.
        append_integer(pcm, sum >= 0 ? sum / 2 : -((-sum + 1) / 2), width);
        return;
    }
    float a, b;
    std::memcpy(&a, left, 4);
    std::memcpy(&b, left + 4, 4);
    const float mean = (a + b) * 0.5f;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&mean);
    pcm.insert(pcm.end(), bytes, bytes + 4);
}

}  // namespace

// Handles mono to stereo, by writing each sample twice, and stereo to mono, by the mean of the
// pair. Equal counts return the bytes unchanged, and an incomplete frame at the end is dropped.
Bytes to_channels(const Bytes& pcm, int from, int to, int sample_format) {
    if (from == to) return pcm;
    const int width = bytes_per_sample(SampleFormat(sample_format));
    Bytes out;
    for (size_t at = 0; at + size_t(from * width) <= pcm.size(); at += size_t(from * width)) {
        if (to == 2) {
            out.insert(out.end(), pcm.begin() + long(at), pcm.begin() + long(at) + width);
            out.insert(out.end(), pcm.begin() + long(at), pcm.begin() + long(at) + width);
        } else {
            append_mean(out, pcm.data() + at, width, sample_format);
        }
    }
    return out;
}

Bytes channel_of_two(const Bytes& pcm, int channel, int width) {
    Bytes out;
    // Channel 1 at a width of 2 takes bytes 2 and 3, then 6 and 7, and so on. The channel is 0 or
    // 1.
    for (size_t at = size_t(channel * width); at + size_t(width) <= pcm.size(); at += size_t(2 * width)) {
        out.insert(out.end(), pcm.begin() + long(at), pcm.begin() + long(at) + width);
    }
    return out;
}

namespace {

// Reads and rewrites fields of a frame, most significant bit first.
struct FrameBits {
    // The position counts bits from the start of these bytes and is shared by both methods. Bit 10
    // is in byte 1 under the mask 0x20.
    unsigned char* bytes;
    size_t bit = 0;
    unsigned get(int width) {
        unsigned value = 0;
        for (int i = 0; i < width; ++i, ++bit) value = value << 1 | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
        return value;
    }
    // Steps back over the field just read, overwrites it and ends where the read had ended. It
    // must therefore directly follow a get of the same width.
    void put_back(unsigned value, int width) {
        bit -= size_t(width);
        for (int i = width - 1; i >= 0; --i, ++bit) {
            const unsigned char mask = static_cast<unsigned char>(0x80u >> (bit % 8));
            bytes[bit / 8] = static_cast<unsigned char>((bytes[bit / 8] & ~mask) | (((value >> i) & 1u) ? mask : 0));
        }
    }
};

}  // namespace

// A lower index means a larger factor, so taking off 3 steps doubles a subband's samples. Only the
// scale factors are rewritten; the frames keep their length.
Bytes louder_layer1_fixture(int steps) {
    Bytes stream = read_file_bytes(fixture_path("layer1_22050_stereo_224.mp1"));
    // A Layer I stereo frame without CRC: behind the header, 4-bit
    // allocations by subband and channel, then a 6-bit scale factor index
    // for each allocated one (the factor halves every 3 steps).
    for (const size_t offset : walk_frames(stream, 1, 224, 22050).offsets) {
        // Starts at bit 32, behind the four header bytes.
        FrameBits bits{stream.data() + offset, 32};
        // All 64 allocations come before the first scale factor, so they are read in full first:
        // 256 bits, which puts the scale factors at bit 288.
        unsigned allocated[32][2];
        for (auto& subband : allocated)
            for (unsigned& channel : subband) channel = bits.get(4);
        for (const auto& subband : allocated)
            for (const unsigned channel : subband) {
                // A channel without allocation has no scale factor in the frame; reading one would
                // shift all that follow.
                if (channel == 0) continue;
                const unsigned index = bits.get(6);
                // The comparison comes before the unsigned subtraction, which would wrap below
                // zero. With 3 steps, index 10 becomes 7 and index 2 becomes 0, the lowest.
                bits.put_back(index > unsigned(steps) ? index - unsigned(steps) : 0, 6);
            }
    }
    return stream;
}
