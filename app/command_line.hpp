// The converter's command line: which streams to convert, where to, and how.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/file_kind.hpp"
#include "app/sample_format.hpp"
#include "app/time_range.hpp"
#include "app/wav_header.hpp"

// Choices that change how one stream is converted. A new conversion flag is
// a field here and one add_flag line in parse_command_line.
struct ConversionSettings {
    bool quiet = false;           // drop the decoder's diagnostics
    bool raw = false;             // headerless PCM instead of a WAV file
    bool gapless = false;         // the encoder's audio only: Info frame, delay and padding removed
    bool keep_frameless = false;  // a stream without any frame still gets its header-only WAV
    bool ignore_crc = false;      // frames that fail their CRC check are decoded, not concealed
    bool tags = true;             // the input's tags go into the WAV header (wav_tags.hpp)
    std::optional<TimeValue> start;    // output from this time on; none: from the stream's start
    std::optional<TimeValue> length;   // output this long at most; none: up to the stream's end
    SampleFormat samples = SampleFormat::s16;
    Dither dither = Dither::off;       // for 16-bit samples only
    int sample_rate = 0;               // Hz of the output; 0: the stream's first frame's
    int channels = 0;                  // of the output; 0: the stream's
    int resample_quality = 0;          // MP3_RESAMPLE_ constant
    int dual_channel = 0;              // MP3_DUAL_ constant: what a mono output takes of dual-channel frames
    double gain_db = 0;                // applied to every sample (the reader's gain)
    // Integrated loudness (LUFS) to give each stream, measured first, in
    // place of a gain (loudness_gain.hpp); none: no normalisation.
    std::optional<double> normalize_lufs;
    // An output whose RIFF size would pass this becomes RF64; tests lower it
    // to reach RF64 without writing 4 GiB.
    uint64_t riff_size_limit = RIFF_SIZE_MAX;
    // The length of the ranges a long stream is cut into on several cores;
    // tests and the fuzzer shorten it to reach several ranges on short streams.
    int range_seconds = 30;
    // Called between the walk of an input file and its decoding, where tests
    // and the fuzzer change the file as another program may while it is
    // converted; empty in the program.
    std::function<void(int input_fd)> after_walk;
};

struct CommandLine {
    std::vector<std::string> inputs;
    std::string output;          // the single input's OUTPUT as named; empty: derived from the input
    std::string directory;       // folder of derived outputs; empty: beside each input
    unsigned jobs = 1;           // conversions at once
    bool jobs_given = false;     // -j N named: one stream's ranges may take all N cores
    bool force = false;          // derived outputs may replace existing files
    bool several = false;        // report per file and totals rather than the single conversion's lines
    bool default_paths = false;  // called without arguments: sounds/music.mp3 into sounds/music.wav
    bool info = false;           // describe each INPUT on standard output instead of converting it
    bool json = false;           // --info as one JSON object per INPUT
    bool loudness = false;       // --info measures each INPUT's loudness too
    bool recursive = false;      // folders among the INPUTs stand for the MPEG audio files below them
    std::vector<std::string> include;   // -r: glob patterns an input must match (any of them)
    std::vector<std::string> exclude;   // -r: glob patterns that leave an input or folder out
    // -r: each input's output place under `directory` (its folder tree
    // mirrored), parallel to `inputs`; empty: the input's name alone.
    std::vector<std::string> places;
    bool skip_existing = false;  // an input whose output is complete and newer counts as done
    std::string report;          // JSON Lines report of every input; empty: none
    bool checksum = false;       // the report carries the SHA-256 of each output's PCM
    ConversionSettings settings;
};

struct ParsedCommandLine {
    bool run = false;            // false: exit at once with exit_status
    int exit_status = 0;         // 0 after --help or --version, 2 after a usage error
    CommandLine command;
};

// Reads the arguments. Help and version text go to `out`; a usage error is
// reported on `err` as one line plus a hint to run with --help. Without any
// argument it is the historical call: sounds/music.mp3 into sounds/music.wav.
ParsedCommandLine parse_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// One stream to convert.
struct FileTask {
    std::string input;           // path, or STANDARD_STREAM
    std::string output;          // path, or STANDARD_STREAM
    bool mirrored = false;       // the output's folders under -d DIR are made as needed
    bool replace_existing;       // the output was named explicitly, or -f was given
    int clashes_with;            // index of an earlier task with the same output; -1: none
};

std::vector<FileTask> plan_tasks(const CommandLine& command);

// INPUT with its extension replaced by `extension` (".wav"), placed in
// `directory` when that is not empty.
std::string derived_output(const std::string& input, const std::string& directory, const std::string& extension);
