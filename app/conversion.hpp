// Converting one stream: MP3 bytes read from a file descriptor, decoded into
// 16-bit PCM behind a WAV header (or without one) in an output file.
#pragma once

#include <cstdint>
#include <string>

#include "app/command_line.hpp"
#include "app/output_file.hpp"
#include "app/reporter.hpp"
#include "app/wav_header.hpp"

// Format declared when nothing is decoded.
constexpr WavFormat DEFAULT_FORMAT = {2, 44100};

struct ConversionResult {
    uint64_t pcm_bytes = 0;
    WavFormat format = DEFAULT_FORMAT;   // of the first decoded frame
    bool decoder_refused = false;        // decodeMP3 refused a call
    std::string problem;                 // a failed read or write; empty when none failed
    std::string problem_file;            // the file it concerns
};

bool conversion_failed(const ConversionResult& result);

double playing_seconds(uint64_t pcm_bytes, const WavFormat& format);

// Decodes everything `input_fd` delivers into `output`, which stays open
// (the caller commits or discards it). The decoder's diagnostics go to
// standard error, each line after `diagnostic_prefix`, unless the settings
// silence them.
ConversionResult convert_stream(int input_fd, const std::string& input_name, OutputFile& output,
                                const ConversionSettings& settings, Reporter& reporter,
                                const std::string& diagnostic_prefix);
