#include "decoder/reader/reader_walk.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "decoder/context_state.hpp"
#include "decoder/frame_output.hpp"
#include "decoder/reader/reader_tags.hpp"
#include "decoder/stream/frame_header.hpp"
#include "decoder/stream/id3v2_tag.hpp"

namespace {

// Entries of the seek index, 32 bytes each (128 KiB at most): the spacing
// doubles as the stream grows, and 4096 keep an entry every 64 frames or
// closer for an hour of MPEG-1 audio.
constexpr long long SEEK_POINTS = 4096;

// The shortest frame of any layer and version, 24 bytes (MPEG-2 Layer III at
// 8 kbit/s and 24 kHz): a short stream's index needs no more entries than
// frames fit in it.
constexpr long long SHORTEST_FRAME_BYTES = 24;

// The index is held as small as the stream lets it be: it begins with room
// for the frames the stream holds at its first frame's size, and the walk
// is fed pieces of WALK_PIECE_BYTES, in front of each of which the index
// grows (to twice its size, up to its limit) until it has room for every
// frame that can end in the bytes handed over and not yet taken. Entries
// are thus thinned out only at the limit, as in an index of the full size.
constexpr long long WALK_PIECE_BYTES = 4096;
constexpr long long FIRST_CAPACITY_MIN = 256;

int index_limit(long long stream_bytes) {
    if (stream_bytes < 0) return int(SEEK_POINTS);
    return int(std::max(2LL, std::min(SEEK_POINTS, stream_bytes / SHORTEST_FRAME_BYTES + 1)));
}

// The frames of the stream at the size of those decoded so far (`totals`),
// and an eighth more.
int first_capacity(const MP3Reader& reader, const MP3Totals& totals, int limit) {
    long long frames = 0;
    if (totals.frames > 0 && totals.frame_bytes > 0 && reader.source.size > 0) {
        frames = reader.source.size / std::max(1LL, totals.frame_bytes / totals.frames);
    }
    return int(std::min<long long>(limit, std::max(FIRST_CAPACITY_MIN, frames + frames / 8)));
}

// The index being recorded, in an array the walk enlarges.
struct GrowingIndex {
    MP3SeekIndex index{};
    std::unique_ptr<MP3SeekPoint[]> points;
    int limit = 0;
};

bool resize_points(GrowingIndex& growing, int capacity) {
    std::unique_ptr<MP3SeekPoint[]> points(new (std::nothrow) MP3SeekPoint[size_t(capacity)]);
    if (points == nullptr) return false;
    std::copy(growing.index.points, growing.index.points + growing.index.count, points.get());
    growing.points = std::move(points);
    growing.index.points = growing.points.get();
    growing.index.capacity = capacity;
    return true;
}

// Grows the index, short of its limit, to room for every frame that can
// end in the bytes handed to `walker` (`handed` and the next `piece`) and
// not yet taken by it; false: out of memory.
bool make_room(GrowingIndex& growing, DecoderContext* walker, long long handed, long long piece) {
    MP3SeekIndex& index = growing.index;
    if (index.capacity >= growing.limit) return true;
    MP3Totals taken{};
    measureMP3(walker, &taken);
    const long long pending = handed + piece - taken.frame_bytes;
    const long long wanted = index.count + pending / SHORTEST_FRAME_BYTES + 2;
    if (index.capacity >= wanted) return true;
    // An eighth more than wanted: the old and the new array are held at
    // once while the entries move, so the index grows in small steps.
    const long long capacity = std::max<long long>(wanted + wanted / 8, index.capacity + index.capacity / 8);
    return resize_points(growing, int(std::min<long long>(growing.limit, capacity)));
}

// Hands the whole input to the walking context; the bytes it held, or an
// MP3_E_ code.
long long walk_input(MP3Reader& reader, DecoderContext* walker, GrowingIndex& growing) {
    long long offset = 0;
    for (;;) {
        const unsigned char* bytes = nullptr;
        const long long count = read_source(reader.source, offset, reader.block.get(), READER_BLOCK_BYTES, &bytes);
        if (count < 0) return count;
        if (count == 0) break;
        for (long long done = 0; done < count;) {
            const long long piece = std::min(WALK_PIECE_BYTES, count - done);
            if (!make_room(growing, walker, offset + done, piece)) return MP3_E_MEMORY;
            if (walkMP3(walker, bytes + done, int(piece)) == MP3_DECODE_FAILED) return MP3_E_MEMORY;
            done += piece;
        }
        offset += count;
    }
    if (!make_room(growing, walker, offset, 0)) return MP3_E_MEMORY;
    finishMP3(walker);
    walkMP3(walker, nullptr, 0);
    return offset;
}

// Drops the ID3v2 tags that begin the head, as far as its bytes tell.
void pass_tags(StreamHead& head, bool more_may_come) {
    while (!head.tags_passed) {
        const int tag = id3v2_tag_size(head.bytes, head.filled, more_may_come);
        if (tag == TAG_UNDECIDED) return;
        if (tag == 0) {
            head.tags_passed = true;
            return;
        }
        head.tag_bytes += tag;
        if (tag >= head.filled) {
            head.skip = tag - head.filled;
            head.filled = 0;
            return;
        }
        std::memmove(head.bytes, head.bytes + tag, size_t(head.filled - tag));
        head.filled -= tag;
    }
}

// The walk's record of the runs of frames at one sampling frequency: of
// its diagnostics only a change of stream counts, reported once the new
// stream's first header is taken, so the walker's header gives its
// frequency, and the samples in front of it are the walker's so far.
// Frames at another frequency than the first go through a resampler, so
// seeks then decode from the start.
struct RateWalk {
    DecoderContext* walker;
    MP3Reader* reader;
};

void note_rate_change(void* walk_data, const MP3Diagnostic* diagnostic) {
    RateWalk& walk = *static_cast<RateWalk*>(walk_data);
    MP3Reader& reader = *walk.reader;
    if (diagnostic->code != MP3_DIAG_STREAM_CHANGE) return;
    const int rate = sample_rate_hz[state_of(walk.walker)->frame_header.sample_rate_index];
    if (rate == reader.rate_runs.back().rate) return;
    MP3Totals totals;
    measureMP3(walk.walker, &totals);
    try {
        reader.rate_runs.push_back({rate, totals.samples});
    } catch (const std::bad_alloc&) {
        reader.rate_runs_lost = true;
    }
    if (rate != reader.first_frame.sample_rate) reader.rate_changes = true;
}

int samples_per_frame(const MP3Estimate& estimate) {
    if (estimate.layer == 1) return 384;
    return estimate.layer == 3 && estimate.mpeg_version != 1 ? 576 : 1152;
}

}  // namespace

int decoded_format(const MP3ReaderOptions& options) {
    const bool resampled = options.sample_rate != 0 && resampling_available();
    return resampled || options.gain_db != 0.0 ? MP3_SAMPLES_FLOAT : options.sample_format;
}

void apply_options(DecoderContext* ctx, const MP3Reader& reader) {
    const MP3ReaderOptions& options = reader.options;
    formatMP3(ctx, decoded_format(options));
    if (options.dither != MP3_DITHER_OFF) ditherMP3(ctx, options.dither, options.dither_seed);
    if (options.ignore_crc) ignoreCrcMP3(ctx);
    if (options.gapless != MP3_GAPLESS_OFF) trimMP3(ctx);
    if (const MP3Gapless* trim = outside_trim(reader)) trimByMP3(ctx, trim);
}

int walk_on(MP3Reader& reader, DecoderContext* walker, const MP3Totals& decoded) {
    GrowingIndex growing;
    const bool indexed = reader.options.no_seek_index == 0;
    growing.limit = indexed ? index_limit(reader.source.size) : 0;
    try {
        reader.rate_runs.assign(1, RateRun{reader.first_frame.sample_rate, 0});
    } catch (const std::bad_alloc&) {
        return MP3_E_MEMORY;
    }
    if (indexed && !resize_points(growing, first_capacity(reader, decoded, growing.limit))) return MP3_E_MEMORY;
    RateWalk rate_walk{walker, &reader};
    redirectMP3(walker, note_rate_change, &rate_walk);   // the decoding reports the stream's problems
    apply_options(walker, reader);
    if (indexed) indexMP3(walker, &growing.index);
    const long long bytes = walk_input(reader, walker, growing);
    measureMP3(walker, &growing.index.totals);
    const long long untrimmed = untrimmed_samples(*state_of(walker));
    if (bytes < 0) return int(bytes);
    reader.points = std::move(growing.points);
    reader.index = growing.index;
    reader.walked_bytes = bytes;
    reader.untrimmed_samples = untrimmed;
    reader.walked = true;
    return 0;
}

void capture_head(StreamHead& head, const unsigned char* bytes, long long count) {
    while (count > 0 && !head.complete) {
        if (head.skip > 0) {
            const long long passed = std::min(head.skip, count);
            head.skip -= passed;
            bytes += passed;
            count -= passed;
            continue;
        }
        const int taken = int(std::min<long long>(count, STREAM_HEAD_BYTES - head.filled));
        std::memcpy(head.bytes + head.filled, bytes, size_t(taken));
        head.filled += taken;
        bytes += taken;
        count -= taken;
        pass_tags(head, true);
        head.complete = head.tags_passed && head.filled == STREAM_HEAD_BYTES;
    }
}

void end_head(StreamHead& head) {
    pass_tags(head, false);
    head.complete = true;
}

// The estimate counts the audio frames; a decode outputs an Info frame too
// (unless gapless) and a VBRI frame always, each as a frame of silence.
long long estimated_samples(const MP3Reader& reader) {
    const StreamHead& head = reader.head;
    const long long stream_bytes = reader.source.size >= 0 ? reader.source.size - head.tag_bytes : -1;
    MP3Estimate estimate;
    if (!estimateMP3(head.bytes, head.filled, stream_bytes, &estimate)) return -1;
    const long long with_tag_frame = (estimate.frames + 1) * samples_per_frame(estimate);
    switch (estimate.source) {
        case MP3_ESTIMATE_INFO_TAG: return reader.options.gapless == MP3_GAPLESS_OFF ? with_tag_frame : estimate.samples;
        case MP3_ESTIMATE_VBRI: return with_tag_frame;
        default: return estimate.samples;
    }
}
