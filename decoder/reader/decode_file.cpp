// decodeFileMP3: a reader from open to close, its samples in one block from
// malloc.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decoder/mp3decoder.h"
#include "decoder/synthesis/pcm_output.hpp"

namespace {

// A stream whose length is not known in advance starts with room for this
// many sample frames, doubled as it needs more.
constexpr long long INITIAL_FRAMES = 1 << 16;

struct SampleBlock {
    unsigned char* bytes = nullptr;
    long long frames = 0;      // of room
    long long used = 0;
    long long frame_size = 0;  // bytes of a sample frame
};

// Room for `frames` sample frames (at least one, so that the block is never
// null); false when their bytes overflow or memory is short.
bool make_room(SampleBlock& block, long long frames) {
    if (frames < 1) frames = 1;
    if ((unsigned long long)frames > SIZE_MAX / (unsigned long long)block.frame_size) return false;
    void* grown = std::realloc(block.bytes, size_t(frames) * size_t(block.frame_size));
    if (grown == nullptr) return false;
    block.bytes = static_cast<unsigned char*>(grown);
    block.frames = frames;
    return true;
}

// Reads to the end. A full block grows only when a probe of one sample
// frame finds more, so that a stream of known length is read into the block
// made for it.
int read_all(MP3Reader* reader, SampleBlock& block) {
    for (;;) {
        unsigned char probe[8];
        const bool full = block.used == block.frames;
        unsigned char* into = full ? probe : block.bytes + block.used * block.frame_size;
        const long long read = readMP3(reader, into, full ? 1 : block.frames - block.used);
        if (read <= 0) return int(read);
        if (full) {
            if (block.frames > LLONG_MAX / 2 || !make_room(block, 2 * block.frames)) return MP3_E_MEMORY;
            std::memcpy(block.bytes + block.used * block.frame_size, probe, size_t(block.frame_size));
        }
        block.used += read;
    }
}

int decode_opened(MP3Reader* reader, int sample_format, SampleBlock& block, MP3Info* info) {
    MP3Info told;
    int result = infoMP3(reader, &told);
    if (result < 0) return result;
    block.frame_size = (long long)told.channels * sample_bytes(sample_format);
    if (!make_room(block, told.samples_exact ? told.samples : INITIAL_FRAMES)) return MP3_E_MEMORY;
    result = read_all(reader, block);
    if (result < 0) return result;
    // An input read once knows its length now.
    if (info != nullptr) result = infoMP3(reader, info);
    return result;
}

}  // namespace

int decodeFileMP3(const char* path, const MP3ReaderOptions* options, void** samples, long long* frames,
                  MP3Info* info) {
    if (samples != nullptr) *samples = nullptr;
    if (frames != nullptr) *frames = 0;
    if (samples == nullptr || frames == nullptr) return MP3_E_ARGUMENT;
    MP3Reader* reader = nullptr;
    int result = openFileMP3(&reader, path, options);
    if (result < 0) return result;
    SampleBlock block;
    result = decode_opened(reader, options != nullptr ? options->sample_format : MP3_SAMPLES_S16, block, info);
    closeMP3(reader);
    if (result < 0) {
        std::free(block.bytes);
        return result;
    }
    *samples = block.bytes;
    *frames = block.used;
    return 0;
}
