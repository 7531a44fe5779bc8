// Converting one stream: MPEG audio read from a file descriptor by the
// library's reader, decoded into PCM of the chosen sample format behind a WAV
// header (or without one) in an output file.
#pragma once

#include <cstdint>
#include <string>

#include "app/command_line.hpp"
#include "app/core_budget.hpp"
#include "app/output_file.hpp"
#include "app/reporter.hpp"
#include "app/wav_header.hpp"
#include "decoder/mp3decoder.h"

// --info reads its input in blocks, so memory stays small whatever the
// stream's length; the decoder keeps its own copy of what it has not
// decoded yet.
constexpr size_t INPUT_BLOCK_BYTES = 16 * 1024;

// read(2) into `block`, again when a signal interrupts it: the bytes read,
// 0 at the end of the input, -1 on an error (errno tells which).
long read_block(int input_fd, unsigned char* block, size_t size);

// Channels and sampling frequency declared when nothing is decoded.
constexpr WavFormat DEFAULT_FORMAT = {2, 44100};

// The MPEG version (1, 2 or 25) and layer of a stream's first frame; 0
// where no frame was found.
struct StreamKind {
    int mpeg_version = 0;
    int layer = 0;
};

struct ConversionResult {
    uint64_t pcm_bytes = 0;
    WavFormat format = DEFAULT_FORMAT;   // of the first decoded frame
    StreamKind kind = StreamKind();      // as the conversion's reader found it
    bool decoder_refused = false;        // decodeMP3 refused a call
    std::string problem;                 // why the conversion failed; empty when it did not
    std::string problem_file;            // the file it concerns
};

bool conversion_failed(const ConversionResult& result);

double playing_seconds(uint64_t pcm_bytes, const WavFormat& format);

// A decoder diagnostic as the converter prints it: "NAME: frame N (byte B):
// TEXT", or "NAME: TEXT" for a refused call, which concerns no frame.
std::string diagnostic_line(const std::string& input_name, const MP3Diagnostic& diagnostic);

// The kind of the stream that the regular file `input_fd` holds, read from
// its start up to its first frame (no walk): what a report says of an
// input that was not converted.
StreamKind first_frame_kind(int input_fd);

// Decodes everything `input_fd` delivers into `output`, which stays open
// (the caller commits or discards it). The decoder's diagnostics go to
// standard error, led by `input_name` and their position in the stream,
// unless the settings silence them. A regular file (not standard input) is
// walked first and read at offsets, so the descriptor's position is not
// used.
ConversionResult convert_stream(int input_fd, const std::string& input_name, OutputFile& output,
                                const ConversionSettings& settings, Reporter& reporter, CoreBudget& cores);

// The loudness of what a conversion of the regular file `input_fd` with
// `settings` outputs, over the whole stream (--start and --length aside),
// measured on float samples by a reader that reports nothing. 0 or an
// MP3_E_ code: MP3_E_NOT_SEEKABLE for an input that cannot be read twice.
int measure_loudness(int input_fd, const ConversionSettings& settings, MP3Loudness& loudness);
