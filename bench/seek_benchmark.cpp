// seek_benchmark: time to the first sample after a seek into the middle of a
// 60-minute stream, made of copies of the audio frames of FILE (the sample
// by default) behind an Xing frame with a table of contents:
//   - decoding from the start up to the middle (what a decoder without
//     seeking does);
//   - seekMP3 with a seek index recorded by the header walk (the walk's own
//     time is reported separately: it is paid once per stream);
//   - seekMP3 without an index: the frames in front are passed over from
//     the start, only their reservoir bytes carried;
//   - the tag's table of contents alone (estimateOffsetMP3): fast, but the
//     frame found there has no known place on the timeline, so the landing
//     point is off by the reported number of samples.
// Each figure is the best of several runs, on a stream held in memory.
//
//   seek_benchmark [--runs N] [FILE]
//   seek_benchmark --write OUT [FILE]     writes the 60-minute stream to OUT
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/silent_context.hpp"
#include "decoder/mp3decoder.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t INPUT_BLOCK_BYTES = 64 * 1024;
constexpr double STREAM_MINUTES = 60;
constexpr int INDEX_CAPACITY = 8192;

Bytes read_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "%s: cannot open\n", path.c_str());
        std::exit(1);
    }
    Bytes bytes;
    unsigned char block[INPUT_BLOCK_BYTES];
    size_t length = 0;
    while ((length = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + length);
    std::fclose(file);
    return bytes;
}

struct Index {
    std::vector<MP3SeekPoint> points;
    MP3SeekIndex index{};
    explicit Index(int capacity = INDEX_CAPACITY) : points(size_t(capacity)) {
        index.points = points.data();
        index.capacity = capacity;
    }
};

// Walks `stream` whole, recording `index`.
void walk_with_index(const Bytes& stream, Index& index) {
    SilentContext c;
    indexMP3(c.ctx.get(), &index.index);
    for (size_t at = 0; at < stream.size(); at += INPUT_BLOCK_BYTES) {
        walkMP3(c.ctx.get(), stream.data() + at, int(std::min(INPUT_BLOCK_BYTES, stream.size() - at)));
    }
    finishMP3(c.ctx.get());
    walkMP3(c.ctx.get(), nullptr, 0);
}

// Feeds `stream` from `offset` until `ctx` has output `skip` + 1 samples per
// channel, dropping the first `skip`. Returns the samples it dropped.
long long decode_until_output(DecoderContext* ctx, const Bytes& stream, long long offset, long long skip) {
    unsigned char output[MP3_OUTPUT_SPACE_MIN];
    long long samples = 0;
    for (size_t at = size_t(offset); at < stream.size(); at += INPUT_BLOCK_BYTES) {
        const unsigned char* input = stream.data() + at;
        int input_size = int(std::min(INPUT_BLOCK_BYTES, stream.size() - at));
        int done = 0;
        while (decodeMP3(ctx, input, input_size, output, MP3_OUTPUT_SPACE_MIN, &done) == MP3_DECODE_OK || input_size > 0) {
            input = nullptr;
            input_size = 0;
            MP3Format format{};
            if (done > 0 && describeMP3(ctx, &format)) samples += done / (2 * format.channels);
            if (samples > skip) return skip;
            done = 0;
        }
    }
    return samples;
}

// The audio frames of the sample, without its Info frame and without its
// last frame (which may be followed by tags): repeated, they make a stream
// of any length. The sample's main_data_begin is 0 in every frame, so the
// copies join without a broken reservoir.
Bytes audio_frames(const Bytes& sample, int& frames, int& frame_samples, MP3Format& format) {
    Index index;
    walk_with_index(sample, index);
    const MP3SeekIndex& i = index.index;
    if (i.count < 3 || i.spacing != 1) {
        std::fprintf(stderr, "the sample needs at least 3 frames\n");
        std::exit(1);
    }
    const int first = i.has_info_tag ? 1 : 0;
    frames = i.count - 1 - first;
    frame_samples = int(i.points[2].sample - i.points[1].sample);
    SilentContext c;
    decode_until_output(c.ctx.get(), sample, 0, 0);
    describeMP3(c.ctx.get(), &format);
    return Bytes(sample.begin() + i.points[first].byte_offset, sample.begin() + i.points[i.count - 1].byte_offset);
}

void put_big_endian(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// An Xing frame in front of `copies` copies of `frames` audio frames: frame
// count, byte count and a table of contents whose entry k is the byte
// position of k % of the playing time, in 256ths of the stream.
Bytes long_stream(const Bytes& audio, int frames, int copies) {
    const int frame_bytes = int(audio.size() / size_t(frames));
    Bytes xing(size_t(frame_bytes), 0);
    std::memcpy(xing.data(), audio.data(), 4);
    xing[2] &= 0xFD;   // no padding slot: the frame's own length is enough
    const int channels = (audio[3] >> 6) == 3 ? 1 : 2;
    const size_t tag_at = 4 + (channels == 1 ? 17 : 32);
    std::memcpy(xing.data() + tag_at, "Xing", 4);
    put_big_endian(xing, tag_at + 4, 7);
    const uint64_t total = uint64_t(audio.size()) * uint64_t(copies);
    put_big_endian(xing, tag_at + 8, uint32_t(frames * copies));
    put_big_endian(xing, tag_at + 12, uint32_t(total + xing.size()));
    for (int k = 0; k < 100; ++k) xing[tag_at + 16 + size_t(k)] = static_cast<unsigned char>(256 * k / 100);
    Bytes stream = xing;
    for (int c = 0; c < copies; ++c) stream.insert(stream.end(), audio.begin(), audio.end());
    return stream;
}

double best_seconds(int runs, const std::function<void()>& work) {
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::string path = MP3_DEFAULT_SAMPLE;
    std::string write_to;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--write" && i + 1 < argc) {
            write_to = argv[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            path = arg;
        } else {
            std::fprintf(stderr, "usage: seek_benchmark [--runs N] [--write OUT] [FILE]\n");
            return 2;
        }
    }
    int frames = 0;
    int frame_samples = 0;
    MP3Format format{};
    const Bytes audio = audio_frames(read_file(path), frames, frame_samples, format);
    const double copy_seconds = double(frames) * frame_samples / format.sample_rate;
    const int copies = int(STREAM_MINUTES * 60 / copy_seconds) + 1;
    const Bytes stream = long_stream(audio, frames, copies);
    if (!write_to.empty()) {
        std::FILE* out = std::fopen(write_to.c_str(), "wb");
        if (out == nullptr || std::fwrite(stream.data(), 1, stream.size(), out) != stream.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "%s: cannot write\n", write_to.c_str());
            return 1;
        }
        return 0;
    }
    const long long total_samples = (long long)frames * copies * frame_samples;
    const long long middle = total_samples / 2 + 123;
    std::printf("stream: %.1f min, %d frames, %.1f MB, %d Hz, %d channel(s)\n",
                double(total_samples) / format.sample_rate / 60, frames * copies, stream.size() / 1e6,
                format.sample_rate, format.channels);
    std::printf("target: sample %lld (%.1f min)\n\n", middle, double(middle) / format.sample_rate / 60);

    const double from_start = best_seconds(runs, [&] {
        SilentContext c;
        decode_until_output(c.ctx.get(), stream, 0, middle);
    });
    Index index;
    const double walk = best_seconds(runs, [&] { walk_with_index(stream, index); });
    const double with_index = best_seconds(runs, [&] {
        SilentContext c;
        long long offset = 0;
        seekMP3(c.ctx.get(), &index.index, middle, &offset);
        decode_until_output(c.ctx.get(), stream, offset, 0);
    });
    const double without_index = best_seconds(runs, [&] {
        SilentContext c;
        long long offset = 0;
        seekMP3(c.ctx.get(), nullptr, middle, &offset);
        decode_until_output(c.ctx.get(), stream, offset, 0);
    });
    const long long toc_offset = estimateOffsetMP3(stream.data(), int(std::min<size_t>(stream.size(), 4096)),
                                                   (long long)stream.size(), middle);
    const double toc_only = best_seconds(runs, [&] {
        SilentContext c;
        decode_until_output(c.ctx.get(), stream, toc_offset, 0);
    });
    // Where the table of contents lands: the first frame at or behind its
    // offset, found in an index with an entry for every frame.
    Index every_frame(1 << 20);
    walk_with_index(stream, every_frame);
    long long landed = -1;
    for (int i = 0; i < every_frame.index.count && landed < 0; ++i) {
        if (every_frame.points[size_t(i)].byte_offset >= toc_offset) landed = every_frame.points[size_t(i)].sample;
    }
    std::printf("%-44s %9.2f ms\n", "decode from the start to the target", 1e3 * from_start);
    std::printf("%-44s %9.2f ms  (once per stream; %d entries, spacing %d frames, %zu bytes)\n",
                "header walk recording the index", 1e3 * walk, index.index.count, index.index.spacing,
                size_t(index.index.count) * sizeof(MP3SeekPoint));
    std::printf("%-44s %9.2f ms  (exact)\n", "seekMP3 with the index", 1e3 * with_index);
    std::printf("%-44s %9.2f ms  (exact)\n", "seekMP3 without an index", 1e3 * without_index);
    std::printf("%-44s %9.2f ms  (lands about %lld samples from the target)\n", "table of contents alone",
                1e3 * toc_only, landed < 0 ? -1 : std::llabs(landed - middle));
    return 0;
}
