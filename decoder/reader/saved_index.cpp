// The seek index as bytes (saveIndexMP3, loadIndexMP3). The image is
// "MP3INDEX" and then 64-bit little-endian words: the format, what
// identifies the stream (its bytes and a checksum of its first bytes), the
// options that change its timeline (gapless, CRC), the index's facts, its
// entries, four words each, the runs of frames at one sampling frequency
// (their count, then two words each: frequency and first sample), and a checksum of every byte in front of it, so
// that an image damaged where it is kept is refused rather than seeking
// wrongly. A reader of the same stream in the same process takes another
// reader's index as it is (copyIndexMP3), with no image between them.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "decoder/mp3decoder.h"
#include "decoder/random_access/seek_index.hpp"
#include "decoder/reader/reader_input.hpp"
#include "decoder/reader/reader_state.hpp"
#include "decoder/reader/reader_tags.hpp"
#include "decoder/reader/reader_walk.hpp"

namespace {

constexpr char MAGIC[8] = {'M', 'P', '3', 'I', 'N', 'D', 'E', 'X'};
// 2: the runs of one sampling frequency, and entries only at frames where
// a decode can start as the decode from the stream's start does; an index
// of format 1 may hold others, and a seek from one would take other frames
// in a damaged stream, so it is refused.
constexpr long long FORMAT = 2;
constexpr int WORD_BYTES = 8;
constexpr int HEADER_WORDS = 6;     // format, stream bytes, checksum, checked bytes, gapless, CRC ignored
constexpr int FACT_WORDS = 21;      // as visit_facts lists them
constexpr int POINT_WORDS = 4;
constexpr int RUN_COUNT_WORDS = 1;
constexpr int RUN_WORDS = 2;
constexpr int CHECKSUM_WORDS = 1;
constexpr size_t FIXED_BYTES = sizeof MAGIC + size_t(WORD_BYTES) * (HEADER_WORDS + FACT_WORDS + RUN_COUNT_WORDS + CHECKSUM_WORDS);

// The checksum covers this much of the stream's start, where streams that
// share their size differ first: their tags and first frames.
constexpr long long CHECKED_BYTES = 64 * 1024;

// Every fact of the index but its entries, in the image's order.
template <typename Visit>
void visit_facts(MP3SeekIndex& index, Visit&& visit) {
    visit(index.count);
    visit(index.spacing);
    visit(index.first_frame_samples);
    visit(index.crc_off);
    visit(index.has_info_tag);
    MP3Totals& totals = index.totals;
    visit(totals.frames);
    visit(totals.samples);
    visit(totals.max_channels);
    visit(totals.sample_rate);
    visit(totals.mpeg_version);
    visit(totals.layer);
    visit(totals.frame_bytes);
    visit(totals.bitrate_varies);
    visit(totals.clipped_samples);
    MP3InfoTag& tag = index.info_tag;
    visit(tag.has_frame_count);
    visit(tag.frame_count);
    visit(tag.has_byte_count);
    visit(tag.byte_count);
    visit(tag.has_delay_and_padding);
    visit(tag.encoder_delay);
    visit(tag.encoder_padding);
}

template <typename Visit>
void visit_point(MP3SeekPoint& point, Visit&& visit) {
    visit(point.byte_offset);
    visit(point.frame);
    visit(point.sample);
    visit(point.main_data_offset);
}

struct ImageWriter {
    unsigned char* at;
    void put(long long value) {
        for (int i = 0; i < WORD_BYTES; ++i) at[i] = static_cast<unsigned char>(uint64_t(value) >> (8 * i));
        at += WORD_BYTES;
    }
    template <typename Field>
    void operator()(Field& field) { put((long long)field); }
};

// Reads words while they last; a word that does not fit its field spoils the image.
struct ImageReader {
    const unsigned char* at;
    const unsigned char* end;
    bool sound = true;
    long long get() {
        if (end - at < WORD_BYTES) {
            sound = false;
            return 0;
        }
        uint64_t value = 0;
        for (int i = 0; i < WORD_BYTES; ++i) value |= uint64_t(at[i]) << (8 * i);
        at += WORD_BYTES;
        return (long long)value;
    }
    void operator()(int& field) {
        const long long value = get();
        if (value < INT_MIN || value > INT_MAX) sound = false;
        field = int(value);
    }
    void operator()(long long& field) { field = get(); }
};

// FNV-1a, 64 bits.
constexpr uint64_t CHECKSUM_START = 0xcbf29ce484222325ULL;
uint64_t add_to_checksum(uint64_t checksum, const unsigned char* bytes, long long count) {
    for (long long i = 0; i < count; ++i) checksum = (checksum ^ bytes[i]) * 0x100000001b3ULL;
    return checksum;
}

// Of the image's `size` bytes, those in front of its closing checksum.
long long image_checksum(const unsigned char* image, size_t size) {
    return (long long)add_to_checksum(CHECKSUM_START, image, (long long)size - WORD_BYTES);
}

struct StreamIdentity {
    long long bytes;
    uint64_t checksum;
    long long checked_bytes;
    long long gapless;
    long long crc_ignored;
};

// The checksum of the stream's first bytes; an MP3_E_ code when they cannot be read.
int read_identity(MP3Reader& reader, long long stream_bytes, StreamIdentity& identity) {
    identity = StreamIdentity{stream_bytes, CHECKSUM_START, 0, reader.options.gapless != MP3_GAPLESS_OFF,
                              reader.options.ignore_crc};
    const long long wanted = stream_bytes < CHECKED_BYTES ? stream_bytes : CHECKED_BYTES;
    while (identity.checked_bytes < wanted) {
        const long long left = wanted - identity.checked_bytes;
        const unsigned char* bytes = nullptr;
        const long long count = read_source(reader.source, identity.checked_bytes, reader.block.get(),
                                            left < READER_BLOCK_BYTES ? left : READER_BLOCK_BYTES, &bytes);
        if (count < 0) return int(count);
        if (count == 0) return MP3_E_INDEX;   // shorter than it was
        identity.checksum = add_to_checksum(identity.checksum, bytes, count);
        identity.checked_bytes += count;
    }
    return 0;
}

template <typename Visit>
void visit_identity(StreamIdentity& identity, Visit&& visit) {
    visit(identity.bytes);
    long long checksum = (long long)identity.checksum;
    visit(checksum);
    identity.checksum = uint64_t(checksum);
    visit(identity.checked_bytes);
    visit(identity.gapless);
    visit(identity.crc_ignored);
}

size_t image_bytes(const MP3Reader& reader) {
    return FIXED_BYTES + size_t(reader.index.count) * POINT_WORDS * WORD_BYTES +
           reader.rate_runs.size() * RUN_WORDS * WORD_BYTES;
}

template <typename Visit>
void visit_run(RateRun& run, Visit&& visit) {
    visit(run.rate);
    visit(run.first_sample);
}

// One run at least, the first at the first frame's frequency, each starting
// behind the one before, within the stream.
bool runs_fit(const MP3Reader& reader, const std::vector<RateRun>& runs, long long samples) {
    if (runs.empty() || runs[0].rate != reader.first_frame.sample_rate || runs[0].first_sample != 0) return false;
    for (size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].rate <= 0 || runs[i].first_sample < runs[i - 1].first_sample || runs[i].first_sample > samples)
            return false;
    }
    return true;
}

// The stream's size, where the source or the walk knows it; -1 otherwise.
long long known_stream_bytes(const MP3Reader& reader) {
    if (reader.source.size >= 0) return reader.source.size;
    return reader.walked ? reader.walked_bytes : -1;
}

// A stream of unknown size is `bytes` long when its last byte can be read
// and nothing behind it.
bool stream_ends_at(MP3Reader& reader, long long bytes) {
    const unsigned char* last = nullptr;
    if (bytes <= 0) return bytes == 0;
    return read_source(reader.source, bytes - 1, reader.block.get(), 1, &last) == 1 &&
           read_source(reader.source, bytes, reader.block.get(), 1, &last) == 0;
}

bool same_identity(const StreamIdentity& a, const StreamIdentity& b) {
    return a.bytes == b.bytes && a.checksum == b.checksum && a.checked_bytes == b.checked_bytes &&
           a.gapless == b.gapless && a.crc_ignored == b.crc_ignored;
}

// The index's facts must be those of the reader's stream as its first frame told them.
bool index_fits_stream(const MP3Reader& reader, const MP3SeekIndex& index) {
    const MP3Format& first = reader.first_frame;
    return index.count >= 1 && index.totals.sample_rate == first.sample_rate &&
           index.totals.mpeg_version == first.mpeg_version && index.totals.layer == first.layer &&
           index.totals.max_channels >= first.channels && index.totals.max_channels <= 2 && index.totals.samples >= 0;
}

// ... and the image must hold as many entries and runs as it declares.
bool facts_fit(const MP3Reader& reader, const MP3SeekIndex& index, long long runs, size_t size) {
    const size_t point_bytes = POINT_WORDS * WORD_BYTES;
    const size_t run_bytes = RUN_WORDS * WORD_BYTES;
    return index_fits_stream(reader, index) && runs >= 1 &&
           (unsigned long long)runs <= (size - FIXED_BYTES) / run_bytes &&
           size - FIXED_BYTES - size_t(runs) * run_bytes == size_t(index.count) * point_bytes;
}

// Room for the index's entries; seekMP3 takes an index of room for 2
// entries at least.
std::unique_ptr<MP3SeekPoint[]> index_room(MP3SeekIndex& index) {
    index.capacity = index.count < 2 ? 2 : index.count;
    return std::unique_ptr<MP3SeekPoint[]>(new (std::nothrow) MP3SeekPoint[size_t(index.capacity)]);
}

// The reader takes the index as the walk's.
void take_index(MP3Reader& reader, const MP3SeekIndex& index, std::unique_ptr<MP3SeekPoint[]> points,
                std::vector<RateRun> rate_runs, long long stream_bytes) {
    reader.points = std::move(points);
    reader.rate_runs = std::move(rate_runs);
    reader.rate_changes = false;
    for (const RateRun& run : reader.rate_runs) reader.rate_changes |= run.rate != reader.first_frame.sample_rate;
    reader.index = index;
    reader.index.points = reader.points.get();
    reader.walked_bytes = stream_bytes;
    reader.walked = true;
}

// The options that shape the walk's timeline: gapless trimming, by a LAME
// tag or by the figures of the file's tags, and whether CRC words count.
bool same_timeline(const MP3Reader& a, const MP3Reader& b) {
    const MP3Gapless* a_trim = outside_trim(a);
    const MP3Gapless* b_trim = outside_trim(b);
    const bool same_trim = a_trim == nullptr || b_trim == nullptr
                               ? a_trim == b_trim
                               : a_trim->delay == b_trim->delay && a_trim->padding == b_trim->padding &&
                                     a_trim->length == b_trim->length;
    return (a.options.gapless != MP3_GAPLESS_OFF) == (b.options.gapless != MP3_GAPLESS_OFF) &&
           a.options.ignore_crc == b.options.ignore_crc && same_trim;
}

}  // namespace

int saveIndexMP3(MP3Reader* reader, void* buffer, size_t* size) {
    if (reader == nullptr || size == nullptr) return MP3_E_ARGUMENT;
    if (!reader->source.seekable) return MP3_E_NOT_SEEKABLE;
    const int walked = walk_stream(*reader);
    if (walked < 0) return walked;
    if (reader->points == nullptr) return MP3_E_INDEX;   // the walk kept none (no_seek_index)
    const size_t needed = image_bytes(*reader);
    if (buffer == nullptr || *size < needed) {
        const bool asked = buffer == nullptr;
        *size = needed;
        return asked ? 0 : MP3_E_SPACE;
    }
    StreamIdentity identity{};
    const int read = read_identity(*reader, reader->walked_bytes, identity);
    if (read < 0) return read;
    auto* image = static_cast<unsigned char*>(buffer);
    std::memcpy(image, MAGIC, sizeof MAGIC);
    ImageWriter writer{image + sizeof MAGIC};
    writer.put(FORMAT);
    visit_identity(identity, writer);
    visit_facts(reader->index, writer);
    writer.put((long long)reader->rate_runs.size());
    for (int i = 0; i < reader->index.count; ++i) visit_point(reader->index.points[i], writer);
    for (RateRun& run : reader->rate_runs) visit_run(run, writer);
    writer.put(image_checksum(image, needed));
    *size = needed;
    return 0;
}

int loadIndexMP3(MP3Reader* reader, const void* buffer, size_t size) {
    if (reader == nullptr || buffer == nullptr) return MP3_E_ARGUMENT;
    if (!reader->source.seekable) return MP3_E_NOT_SEEKABLE;
    const auto* image = static_cast<const unsigned char*>(buffer);
    if (size < FIXED_BYTES || std::memcmp(image, MAGIC, sizeof MAGIC) != 0) return MP3_E_INDEX;
    ImageReader checksum{image + size - WORD_BYTES, image + size};
    if (checksum.get() != image_checksum(image, size)) return MP3_E_INDEX;
    ImageReader words{image + sizeof MAGIC, image + size - WORD_BYTES};
    if (words.get() != FORMAT) return MP3_E_INDEX;
    StreamIdentity saved{};
    visit_identity(saved, words);
    MP3SeekIndex index{};
    visit_facts(index, words);
    const long long runs = words.get();
    if (!words.sound || !facts_fit(*reader, index, runs, size)) return MP3_E_INDEX;
    const long long known = known_stream_bytes(*reader);
    if (known >= 0 ? known != saved.bytes : !stream_ends_at(*reader, saved.bytes)) return MP3_E_INDEX;
    StreamIdentity actual{};
    const int read = read_identity(*reader, saved.bytes, actual);
    if (read < 0) return read;
    if (!same_identity(saved, actual)) return MP3_E_INDEX;
    std::unique_ptr<MP3SeekPoint[]> points = index_room(index);
    if (points == nullptr) return MP3_E_MEMORY;
    for (int i = 0; i < index.count; ++i) visit_point(points[i], words);
    std::vector<RateRun> rate_runs;
    try {
        rate_runs.resize(size_t(runs));
    } catch (const std::bad_alloc&) {
        return MP3_E_MEMORY;
    }
    for (RateRun& run : rate_runs) visit_run(run, words);
    index.points = points.get();
    if (!words.sound || !seek_index_usable(&index) || !runs_fit(*reader, rate_runs, index.totals.samples))
        return MP3_E_INDEX;
    take_index(*reader, index, std::move(points), std::move(rate_runs), saved.bytes);
    return 0;
}

int copyIndexMP3(MP3Reader* to, const MP3Reader* from) {
    if (to == nullptr || from == nullptr) return MP3_E_ARGUMENT;
    if (!to->source.seekable) return MP3_E_NOT_SEEKABLE;
    if (!from->walked || !same_timeline(*to, *from) || !index_fits_stream(*to, from->index)) return MP3_E_INDEX;
    const long long known = known_stream_bytes(*to);
    if (known >= 0 && known != from->walked_bytes) return MP3_E_INDEX;
    MP3SeekIndex index = from->index;
    std::unique_ptr<MP3SeekPoint[]> points = index_room(index);
    if (points == nullptr) return MP3_E_MEMORY;
    std::copy(from->index.points, from->index.points + index.count, points.get());
    std::vector<RateRun> rate_runs;
    try {
        rate_runs = from->rate_runs;
    } catch (const std::bad_alloc&) {
        return MP3_E_MEMORY;
    }
    take_index(*to, index, std::move(points), std::move(rate_runs), from->walked_bytes);
    to->rate_runs_lost = from->rate_runs_lost;
    return 0;
}
