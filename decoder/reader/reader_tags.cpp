/*
 * Reads the tags at an input's front and end into the reader when it is opened, and answers later
 * questions from them. read_reader_tags allocates the set, and read_tags gathers a head and a tail
 * block for read_file_tags to parse. Afterwards stream_start and outside_trim derive the
 * decoding's start and trimming from the set, and tagsMP3 lends it to the host. The input block
 * serves as scratch space, so this must come before decoding.
 */
#include "decoder/reader/reader_tags.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "decoder/stream/id3v2_tag.hpp"
#include "decoder/tags/file_tags.hpp"

namespace {

// `count` bytes from `offset` on: in place from memory, else read into `copy`.
long long bytes_at(ReaderSource& source, long long offset, long long count, std::vector<unsigned char>& copy,
                   const unsigned char** bytes) {
    if (source.kind == SourceKind::memory) {
        *bytes = source.data + offset;
        return count;
    }
    // The resize can throw; read_reader_tags turns that into MP3_E_MEMORY. Earlier contents of
    // `copy` are overwritten, so pointers into it from a previous call no longer hold.
    copy.resize(size_t(count));
    *bytes = copy.data();
    return read_bytes(source, offset, copy.data(), count);
}

// The head: the ID3v2 tag at `offset`, as far as READER_TAG_HEAD_BYTES and the file reach.
long long read_head(ReaderSource& source, long long offset, long long limit, std::vector<unsigned char>& copy,
                    const unsigned char** bytes) {
    const long long header = std::min<long long>(ID3V2_HEADER_BYTES, limit);
    const long long got = bytes_at(source, offset, header, copy, bytes);
    if (got < ID3V2_HEADER_BYTES) return got;
    const int tag = id3v2_tag_size(*bytes, int(got), false);
    if (tag == 0) return got;
    // The second read starts at the tag's header again, so the head is one continuous block. It is
    // the smallest of the tag's size, the limit and 16 MiB: a tag declaring 20 MiB in a larger
    // file gives 16 MiB.
    return bytes_at(source, offset, std::min({(long long)tag, limit, READER_TAG_HEAD_BYTES}), copy, bytes);
}

void report_tag_diagnostic(void* data, const MP3Diagnostic* diagnostic) {
    MP3Reader& reader = *static_cast<MP3Reader*>(data);
    if (reader.options.sink != nullptr) reader.options.sink(reader.options.sink_data, diagnostic);
}

int read_tags(MP3Reader& reader, const RiffStream& riff, MP3Tags& tags) {
    ReaderSource& source = reader.source;
    // The tail can only be found with a known size and a source that can go back afterwards; other
    // inputs keep an empty set, which is no error.
    if (!source.seekable || source.size < 0) return 0;
    // These own the bytes that `from` points to, so they must live until read_file_tags returns.
    std::vector<unsigned char> head_copy;
    std::vector<unsigned char> tail_copy;
    TagSource from;
    from.file_size = source.size;
    from.head_offset = riff.found ? riff.id3_offset : 0;
    const long long head_limit = riff.found ? riff.id3_bytes : source.size;
    const long long head = read_head(source, from.head_offset, head_limit, head_copy, &from.head);
    if (head < 0) return int(head);
    from.head_size = size_t(head);
    // A RIFF file's tags are its id3 chunk; the data chunk ends in frames.
    if (!riff.found) {
        long long tail_bytes = std::min(READER_TAG_TAIL_BYTES, source.size);
        long long tail = 0;
        // The last block's bytes first, into the input block (free until
        // the first frame is decoded): they hold the tags of most files.
        const long long first_bytes = std::min(READER_BLOCK_BYTES, tail_bytes);
        if (source.kind != SourceKind::memory && first_bytes < tail_bytes) {
            tail = read_bytes(source, source.size - first_bytes, reader.block.get(), first_bytes);
            from.tail = reader.block.get();
            // When the trailing tags fit in the first block, `tail_bytes` shrinks to it and the
            // larger read below is skipped. In a file of 100000 bytes, 8192 bytes are read from
            // 91808; only if the tags reach further back are 65536 read from 34464.
            if (tail == first_bytes && trailing_tags_bytes(from.tail, size_t(tail)) <= size_t(tail)) tail_bytes = tail;
        }
        if (tail_bytes != tail) tail = bytes_at(source, source.size - tail_bytes, tail_bytes, tail_copy, &from.tail);
        if (tail < 0) return int(tail);
        from.tail_size = size_t(tail);
        // After a short read the file counts as ending where the bytes ended, so the tail still
        // lies at its very end.
        from.file_size = source.size - tail_bytes + tail;
    }
    TagNotes notes{report_tag_diagnostic, &reader, 0};
    read_file_tags(from, tags, notes);
    // Added whether or not the host has set a sink.
    reader.own_diagnostics += notes.count;
    return 0;
}

}  // namespace

int read_reader_tags(MP3Reader& reader, const RiffStream& riff) {
    // The set belongs to the reader before anything is read, so it is still freed by closeMP3 when
    // reading fails.
    reader.tags = new (std::nothrow) MP3Tags;
    if (reader.tags == nullptr) return MP3_E_MEMORY;
    try {
        return read_tags(reader, riff, *reader.tags);
    } catch (const std::bad_alloc&) {
        return MP3_E_MEMORY;
    }
}

long long stream_start(const MP3Reader& reader) {
    const MP3Tags* tags = reader.tags;
    const bool beyond = tags != nullptr && tags->id3v2_bytes > 0 && tags->id3v2_offset == 0 &&
                        tags->id3v2_bytes > reader.source.size;
    // A file of 5000 bytes whose tag declares 9000 starts at 10; a tag that fits in the file gives
    // 0.
    return beyond ? ID3V2_HEADER_BYTES : 0;
}

const MP3Gapless* outside_trim(const MP3Reader& reader) {
    // The pointer leads into the reader's own set and holds only as long as that does.
    return reader.tags != nullptr && reader.tags->has_gapless ? &reader.tags->gapless : nullptr;
}

int tagsMP3(MP3Reader* reader, const MP3Tags** tags) {
    if (reader == nullptr || tags == nullptr) return MP3_E_ARGUMENT;
    *tags = reader->tags;
    return 0;
}
