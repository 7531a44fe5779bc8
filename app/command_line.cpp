/*
 * Turns the program's arguments into a CommandLine and then into a list of conversions.
 * parse_command_line lets CLI11 fill the settings, interprets the options that CLI11 keeps as
 * text, checks combinations, and has classify_names sort the positional names into inputs and an
 * output or folder. Its result either says to run or carries an exit status, the messages being
 * already printed. plan_tasks comes afterwards, and for a recursive batch after expand_folders has
 * filled command.places; it pairs each input with its output name and marks outputs that clash.
 */
#include "app/command_line.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <ostream>

#include "app/file_kind.hpp"
#include "app/platform.hpp"
#include "decoder/mp3decoder.h"

namespace {

namespace fs = std::filesystem;

// VERSION and DESCRIPTION are built from this string when the program starts, in the order of
// their definitions, so it must stay above them.
const std::string INPUT_FORMATS = "MPEG audio Layer I/II/III (MPEG-1, MPEG-2, MPEG-2.5)";

const std::string VERSION = "mp3towav " MP3TOWAV_VERSION ": converts " + INPUT_FORMATS + " to WAV";

// The historical call without arguments.
const char* const DEFAULT_INPUT = "sounds/music.mp3";
const char* const DEFAULT_OUTPUT = "sounds/music.wav";

const std::string DESCRIPTION = "Converts " + INPUT_FORMATS + " into WAV files of 16-bit PCM\n"
                                "(24-bit, 32-bit or float samples with -b or --float).\n"
                                "  mp3towav                  sounds/music.mp3 into sounds/music.wav\n"
                                "  mp3towav INPUT [OUTPUT]   OUTPUT defaults to INPUT with the extension .wav\n"
                                "  mp3towav -o OUTPUT INPUT  INPUT into OUTPUT, whatever OUTPUT holds now\n"
                                "  mp3towav INPUT...         each INPUT into the .wav beside it, or into -d DIR\n"
                                "  mp3towav --info INPUT...  each INPUT's format, length and tags; converts nothing\n";

// The help text spells out rules that the code below applies, among them those of
// second_name_is_output, classify_names and the option checks. A change to either needs the same
// change in the other.
const char* const FOOTER =
    "With two names the second is the OUTPUT when it does not exist, is '-', a\n"
    "device or a WAV file (RIFF or RF64), and with --raw also when it is an\n"
    "existing file that does not look like MPEG audio. It is a second INPUT when it\n"
    "ends in .mp1, .mp2, .mpa or .mp3 (in any case) or starts like MPEG audio (an\n"
    "ID3v2 tag or a frame header), so that a download without an extension is\n"
    "never overwritten; any other existing file is refused unless -f is given.\n"
    "-o OUTPUT names the output whatever the file holds. A folder as the last\n"
    "name takes the outputs; with -d DIR every name is an INPUT. '-' as INPUT\n"
    "reads standard input, '-' as OUTPUT writes standard output.\n"
    "\n"
    "A file is written under a temporary name beside its final name and renamed\n"
    "only when its conversion succeeded, so a failed or interrupted conversion\n"
    "leaves no partial file and an existing file untouched. A derived output name\n"
    "does not replace an existing file unless -f is given; an OUTPUT named\n"
    "explicitly does. An output that is the input itself is refused, and so is\n"
    "PCM to a terminal unless -f is given.\n"
    "\n"
    "A WAV header written to an output that cannot be rewound (a pipe) declares\n"
    "its RIFF and data sizes as 0xFFFFFFFF, length unknown, which common WAV\n"
    "readers accept. A file whose sizes pass what the 32-bit fields hold (4 GiB)\n"
    "becomes an RF64 file (EBU Tech 3306) with its sizes in a ds64 chunk, whose\n"
    "room a JUNK chunk keeps in front of the format chunk; an output known to\n"
    "stay smaller (from an input file, or with --length) has none, nor has\n"
    "16-bit output from standard input, which keeps the 44-byte header and past\n"
    "4 GiB declares its sizes unknown.\n"
    "\n"
    "Samples: 16-bit PCM behind the 44-byte header by default; -b 24 (3 bytes\n"
    "packed), -b 32 and --float (IEEE single precision, full scale 1.0, not\n"
    "clipped; -b 32 --float is float) behind a WAVE_FORMAT_EXTENSIBLE header.\n"
    "--dither (--dither=tpdf) adds triangular noise of +-1 unit before the\n"
    "rounding to 16 bits, --dither=shaped moves that noise towards high\n"
    "frequencies; the noise is the same in every run. A dithered stream is\n"
    "decoded on one core, and from a file its noise starts at --start, so that\n"
    "output is not the exact slice of the whole dithered conversion.\n"
    "\n"
    "--rate HZ resamples the stream (libsoxr) to HZ; without it the output takes\n"
    "the first frame's rate and a later part of a joined stream at another rate\n"
    "is resampled to it, with a note. Each part of n samples at rate r gives\n"
    "round(n x HZ / r) samples; times count at HZ. A resampled stream is decoded\n"
    "on one core, and a --start decodes it from its start, so that the output\n"
    "is the exact slice of the whole. --channels 1 (--mono) outputs (L + R) / 2,\n"
    "integers rounded down; of a dual-channel stream (two programmes) --dual first\n"
    "or --dual second takes that channel alone instead. Two-channel output keeps\n"
    "both channels of a dual-channel stream as coded, whatever --dual says.\n"
    "\n"
    "--gain DB scales every sample in float before the rounding (integers clip).\n"
    "--normalize LUFS measures each input's integrated loudness (EBU R 128) over\n"
    "the whole stream, then converts it with the gain that gives LUFS, lowered so\n"
    "that the true peak stays at or below -1 dBTP (a note says so); it reads the\n"
    "input twice, so not standard input. --info --loudness adds the integrated\n"
    "loudness, loudness range and true peak of what a conversion would write.\n"
    "\n"
    "TIME is [[HH:]MM:]SS[.fraction], e.g. 95, 1:35 or 0:01:35.25; with minutes the\n"
    "seconds field is below 60, with hours the minutes field too. A time becomes\n"
    "the nearest sample at the stream's sampling frequency, counted after the\n"
    "trimming of --gapless. A --start at or beyond the stream's end gives an empty\n"
    "output and a warning; a --length running past the end gives the rest. A file\n"
    "is decoded from just in front of --start; from standard input the audio in\n"
    "front of it is decoded and dropped.\n"
    "\n"
    "--info prints per INPUT, on standard output: the first frame's version, layer,\n"
    "sampling frequency and channel mode; the bitrate, or the average of a variable\n"
    "one; the exact length in samples and as time (gapless with --gapless); and the\n"
    "Info and LAME tags' fields, or 'none', and the file's tags (ID3v2, APE, ID3v1).\n"
    "It converts nothing and writes no file. A WAV gets the input file's tags in a\n"
    "LIST/INFO chunk and an id3 chunk in front of its data, unless --no-tags is given.\n"
    "\n"
    "-r with -d DIR converts the MPEG audio files (by content or extension) under\n"
    "each folder INPUT into DIR, mirroring the tree under the folder's name; links\n"
    "to folders are not followed, and no output is written through a link below\n"
    "DIR. --skip-existing counts an input as done when its output is a complete WAV\n"
    "not older than the input. --report FILE writes one JSON object per input as\n"
    "each ends: input, output, status (converted, skipped, failed), reason, layer,\n"
    "version, sampling rate, channels, samples, seconds, diagnostics by code, and\n"
    "with --checksum the SHA-256 of the PCM.\n"
    "\n"
    "Exit status: 0 when every input was converted (a damaged stream is decoded as\n"
    "far as it goes), 1 when any input or output failed (an input without any MPEG\n"
    "audio frame fails and leaves no output, as does one that shrinks while it is\n"
    "converted; a broken pipe fails the output it carries, not a conversion whose\n"
    "standard error it is), 2 for a usage error.\n";

const char* const HINT = "Run with --help for more information.";

// A usage error found after CLI11 has accepted the arguments.
struct UsageError {
    // Printed behind "mp3towav: " and followed by HINT, with exit status 2. It therefore holds
    // neither the program's name nor a line end.
    std::string message;
};

// --target: what the decoder's choice of vector target had to choose from.
std::string vector_targets_text() {
    std::string text = "vector targets this machine runs, best first:";
    for (int index = 0; index < vectorTargetCountMP3(); ++index) text += std::string(" ") + vectorTargetNameMP3(index);
    return text + "\nin use: " + vectorTargetMP3() + "\n";
}

// -j takes a whole number of at least 1.
std::string check_jobs(std::string& text) {
    // In a CLI11 validator an empty result means accepted. "-2" and "1.5" fail on their
    // non-digits, and "00" passes as digits but fails for having nothing other than zeros.
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(c); });
    const bool positive = digits && text.find_first_not_of('0') != std::string::npos;
    return positive ? std::string() : "must be a whole number of at least 1, not '" + text + "'";
}

// -b takes one of the sample sizes the decoder writes.
std::string check_bits(std::string& text) {
    // The text is compared as it stands, so "024" is refused. choose_samples relies on this when
    // it compares the same strings.
    return text == "16" || text == "24" || text == "32" ? std::string()
                                                       : "must be 16, 24 or 32, not '" + text + "'";
}

// --rate, --resample-quality, --channels, --mono and --dual.
void add_rate_options(CLI::App& app, ConversionSettings& settings) {
    // CLI11 writes straight into `settings`, so a setting whose option is absent keeps the value
    // it had before. Range refuses a rate outside its two limits, which are themselves allowed.
    app.add_option("--rate", settings.sample_rate, "output sampling frequency in Hz, 8000 to 192000 (resampled)")
        ->type_name("HZ")
        ->check(CLI::Range(MP3_RATE_MIN, MP3_RATE_MAX));
    // The transformer replaces a name by its constant before CLI11 converts the value for the
    // setting. With ignore_case, "HIGH" and "high" are the same, and a word outside the map is a
    // usage error.
    const std::map<std::string, int> qualities{{"high", MP3_RESAMPLE_HIGH}, {"very-high", MP3_RESAMPLE_VERY_HIGH},
                                               {"medium", MP3_RESAMPLE_MEDIUM}, {"low", MP3_RESAMPLE_LOW},
                                               {"quick", MP3_RESAMPLE_QUICK}};
    app.add_option("--resample-quality", settings.resample_quality,
                   "the resampler's quality: high (the default), very-high, medium, low or quick")
        ->type_name("QUALITY")
        ->transform(CLI::CheckedTransformer(qualities, CLI::ignore_case));
    app.add_option("--channels", settings.channels, "output channels: 1 (mono, (L+R)/2) or 2")
        ->type_name("N")
        ->check(CLI::Range(1, 2));
    app.add_flag_callback("--mono", [&settings] { settings.channels = 1; }, "as --channels 1");
    const std::map<std::string, int> programmes{{"mix", MP3_DUAL_MIX}, {"first", MP3_DUAL_FIRST},
                                                {"second", MP3_DUAL_SECOND}};
    app.add_option("--dual", settings.dual_channel,
                   "what a mono output takes of dual-channel frames: mix ((L+R)/2, the default), first or second")
        ->type_name("CHANNEL")
        ->transform(CLI::CheckedTransformer(programmes, CLI::ignore_case));
}

// --gain and --normalize; `normalize` takes --normalize's LUFS.
CLI::Option* add_gain_options(CLI::App& app, ConversionSettings& settings, double& normalize) {
    app.add_option("--gain", settings.gain_db, "multiply every sample by DB decibels, -60 to 60 (before rounding)")
        ->type_name("DB")
        ->check(CLI::Range(-MP3_GAIN_MAX_DB, MP3_GAIN_MAX_DB));
    // The option is returned so that the caller can ask whether it was given. The number alone
    // cannot tell, because 0 is a valid LUFS and also the caller's starting value.
    return app
        .add_option("--normalize", normalize,
                    "measure each INPUT, then convert it with the gain that gives it LUFS integrated loudness "
                    "(EBU R 128), -70 to 0, lowered to keep the true peak at or below -1 dBTP")
        ->type_name("LUFS")
        ->check(CLI::Range(-70.0, 0.0));
}

// What measures an input before its conversion or its description reads
// it a second time, which standard input does not allow.
void check_gain_options(const CommandLine& command) {
    const ConversionSettings& settings = command.settings;
    // --info is the mode that prints the loudness, so --loudness without it would measure for
    // nothing.
    if (command.loudness && !command.info) throw UsageError{"--loudness goes with --info"};
    if (settings.normalize_lufs && command.info) throw UsageError{"--info converts nothing; --normalize goes with a conversion"};
    // The test is on the value, so an explicit --gain 0 beside --normalize passes: it changes
    // nothing.
    if (settings.normalize_lufs && settings.gain_db != 0)
        throw UsageError{"--gain does not go with --normalize, which chooses the gain itself"};
    if (settings.dither != Dither::off && (settings.gain_db != 0 || settings.normalize_lufs))
        throw UsageError{"--dither does not go with --gain or --normalize"};
    // At most one of the two holds here, because --loudness requires --info and --normalize has
    // just been refused with it. The message can therefore name one option.
    const bool measures = command.loudness || settings.normalize_lufs;
    // This search needs command.inputs, so the function must run after classify_names.
    if (measures && std::find(command.inputs.begin(), command.inputs.end(), STANDARD_STREAM) != command.inputs.end())
        throw UsageError{std::string(command.loudness ? "--loudness" : "--normalize") +
                         " reads its input twice, which standard input ('-') cannot be: save it to a file first"};
}

// The sample format and dither that -b, --float and --dither choose; `bits`
// is empty when -b was not given, `dither` when --dither was not, and
// "true" (as CLI11 sets a flag) when --dither came without a KIND.
void choose_samples(const std::string& bits, bool floating, const std::string& dither, ConversionSettings& settings) {
    // -b 32 --float is let through and means float; 16 and 24 contradict it.
    if (floating && !bits.empty() && bits != "32")
        throw UsageError{"--float writes 32-bit samples; it does not go with -b " + bits};
    // `floating` is tested first so that it wins over "32". Both "16" and an absent -b fall
    // through to s16.
    settings.samples = floating        ? SampleFormat::float32
                       : bits == "24" ? SampleFormat::s24
                       : bits == "32" ? SampleFormat::s32
                                      : SampleFormat::s16;
    // The sample format is already stored at this point, so leaving early skips the dither alone.
    if (dither.empty()) return;
    const std::string kind = dither == "true" ? "tpdf" : dither;
    if (kind != "tpdf" && kind != "shaped")
        throw UsageError{"--dither takes tpdf or shaped (--dither=shaped), not '" + kind + "'"};
    // This tests the format chosen above, so it must follow that choice. Without --float, a format
    // other than s16 means that `bits` is "24" or "32", so the message has a value to show.
    if (settings.samples != SampleFormat::s16)
        throw UsageError{"--dither is for 16-bit output; it does not go with " +
                         (floating ? std::string("--float") : "-b " + bits)};
    settings.dither = kind == "shaped" ? Dither::shaped : Dither::tpdf;
}

// --start and --length take a TIME.
std::string check_time(std::string& text) {
    // The parsed value is dropped here; the check makes a bad TIME fail as an ordinary argument
    // error. parse_command_line parses the same text again to store it.
    return parse_time(text) ? std::string()
                            : "must be a TIME, [[HH:]MM:]SS[.fraction] with seconds (and minutes) below 60 after "
                              "a colon, not '" + text + "'";
}

const char* const OUTPUT_WITH_DIRECTORY = "-d DIR goes with derived output names, not with an OUTPUT";

// Whether the second of two names is the OUTPUT rather than a second input.
// A glob matching two MPEG audio files must convert both, and a podcast
// download often has no extension: a name ending in .mp1, .mp2, .mpa or .mp3,
// or a file that starts like MPEG audio, is never written over. An existing
// file that is neither a WAV file nor MPEG audio may be anything, so it is
// written over only with -f, or with --raw, whose earlier output no content
// reveals.
bool second_name_is_output(const std::string& first, const std::string& second, const CommandLine& command) {
    // The stream name is settled first, before anything asks the file system about a file called
    // "-".
    if (second == STANDARD_STREAM) return true;
    // The extension decides before existence does: with a.mp3 b.mp3, a missing b.mp3 is still an
    // input and is not created as an output.
    if (has_mpeg_audio_extension(second)) return false;
    const FileKind kind = file_kind(second);
    // A new name, a device or an earlier WAV can be taken as the output without -f, as no other
    // kind of file is lost.
    if (kind == FileKind::absent || kind == FileKind::special || kind == FileKind::wav) return true;
    // The input itself stays the OUTPUT, which the conversion then refuses.
    if (same_file(first, second)) return true;
    if (kind == FileKind::mpeg_audio) return false;
    // This comes after the test for MPEG audio, so neither --raw nor -f turns a second recording
    // into the output.
    if (command.settings.raw || command.force) return true;
    throw UsageError{second + " exists and is neither a WAV file nor MPEG audio; to replace it, use -o " + second +
                     " (or -f)"};
}

// A last name among several inputs that looks like a WAV output, new or
// existing, was most likely meant as one.
bool looks_like_an_output(const std::string& name) {
    // The extension is compared in lower case, so OUT.WAV counts too. An existing .wav whose
    // content is something else, such as MPEG audio, remains an input.
    if (lowercase_extension(name) != ".wav") return false;
    const FileKind kind = file_kind(name);
    return kind == FileKind::absent || kind == FileKind::wav;
}

// Splits the positional names into inputs and an OUTPUT or destination
// folder; `named_output` is -o's OUTPUT, empty when not given.
void classify_names(std::vector<std::string> names, const std::string& named_output, CommandLine& command) {
    // From here on there is at least one name. The branches below remove one only when two or more
    // are present, so inputs[0] and inputs.back() exist further down.
    if (names.empty()) throw UsageError{"no INPUT given"};
    // With --info no name is an output, so the function returns before the rules for outputs,
    // among them the one that standard input must stand alone.
    if (command.info) {
        if (!named_output.empty() || !command.directory.empty())
            throw UsageError{"--info writes no output; every name is an INPUT"};
        command.inputs = std::move(names);
        command.several = command.inputs.size() > 1;
        return;
    }
    // -o settles the output without looking at the file, so second_name_is_output is not asked and
    // its refusal of unknown files does not apply.
    if (!named_output.empty()) {
        if (names.size() > 1) throw UsageError{"-o OUTPUT takes a single INPUT"};
        if (!command.directory.empty()) throw UsageError{OUTPUT_WITH_DIRECTORY};
        command.output = named_output;
    } else if (names.size() >= 2 && !command.recursive && file_kind(names.back()) == FileKind::folder) {
        // With -r this branch is not taken, since a folder in last place is then a tree to
        // convert. Otherwise a.mp3 b.mp3 out, where out is a folder, leaves two inputs and the
        // directory out.
        if (!command.directory.empty()) throw UsageError{"both -d DIR and a destination folder were given"};
        command.directory = names.back();
        names.pop_back();
    } else if (names.size() == 2 && command.directory.empty() && second_name_is_output(names[0], names[1], command)) {
        // The name is copied before pop_back destroys it. second_name_is_output runs last in the
        // condition because it may throw, and with -d every name is an input anyway.
        command.output = names[1];
        names.pop_back();
    }
    command.inputs = std::move(names);
    // Counted after an output or folder was taken off: a.mp3 out.wav is one input. For -r,
    // expand_folders later sets it to true whatever the count.
    command.several = command.inputs.size() > 1;
    if (command.several) {
        const bool standard = std::find(command.inputs.begin(), command.inputs.end(), STANDARD_STREAM) !=
                              command.inputs.end();
        if (standard) throw UsageError{"standard input ('-') can only be converted on its own"};
        // Without this, a.mp3 b.mp3 all.wav would treat all.wav as a third input. The wording
        // depends on whether a folder is already known, from -d or from the last name.
        if (looks_like_an_output(command.inputs.back())) {
            const bool directory = !command.directory.empty();
            throw UsageError{directory ? OUTPUT_WITH_DIRECTORY
                                       : "several inputs take no OUTPUT file; name a folder or use -d DIR"};
        }
    }
    // A derived name needs an input name to start from, and "-" has none. -d DIR does not help,
    // since it supplies a folder but no file name.
    if (command.inputs[0] == STANDARD_STREAM && command.output.empty())
        throw UsageError{"standard input needs an OUTPUT ('-' for standard output)"};
}

// Options that only make sense together with others.
void check_batch_options(const CommandLine& command) {
    if (command.json && !command.info) throw UsageError{"--json goes with --info"};
    if (command.info && (command.recursive || command.skip_existing || !command.report.empty()))
        throw UsageError{"--info converts nothing; -r, --skip-existing and --report go with a conversion"};
    // The patterns are applied in the walk below folders, so without -r they would be ignored
    // silently.
    if (!command.recursive && !(command.include.empty() && command.exclude.empty()))
        throw UsageError{"--include and --exclude go with -r"};
    if (command.checksum && command.report.empty()) throw UsageError{"--checksum goes with --report FILE"};
    // command.directory holds just the value of -d at this point, because this check runs before
    // classify_names. A destination folder given as the last name therefore does not satisfy it.
    if (command.recursive && command.directory.empty()) throw UsageError{"-r needs -d DIR for the mirrored tree"};
}

}  // namespace

ParsedCommandLine parse_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    ParsedCommandLine parsed;
    // A reference into the result: what CLI11 and the checks write to `command` is already in the
    // value returned.
    CommandLine& command = parsed.command;
    // argc counts the program's own name, so 1 means no arguments. This path never reaches CLI11
    // or classify_names, and so sets what it needs itself.
    if (argc <= 1) {
        command.inputs = {DEFAULT_INPUT};
        command.output = DEFAULT_OUTPUT;
        command.default_paths = true;
        // The call without arguments has always written a WAV, if only its header.
        command.settings.keep_frameless = true;
        // and its header has always been the 44 bytes of 16-bit PCM, whatever the input holds.
        command.settings.tags = false;
        parsed.run = true;
        return parsed;
    }

    CLI::App app{DESCRIPTION, "mp3towav"};
    app.footer(FOOTER);
    // These locals and those below hold text that is interpreted after parsing. CLI11 keeps
    // references to them, so they must stay in scope until app.parse has returned.
    std::vector<std::string> names;
    std::string named_output;
    // Set before the option is bound, so that -j replaces the default and its absence keeps it.
    command.jobs = usable_processors();
    app.add_option("FILES", names, "INPUT [OUTPUT], or several INPUTs");
    app.add_option("-o,--output", named_output, "write the single INPUT's output to OUTPUT, whatever it holds now")
        ->type_name("OUTPUT");
    app.add_option("-d,--directory", command.directory, "write the outputs into DIR")->type_name("DIR");
    app.add_flag("-f,--force", command.force,
                 "let derived output names replace existing files; write PCM to a terminal");
    // The pointer is kept to learn after parsing whether -j was given, which the number cannot
    // show: a user may ask for exactly the default.
    CLI::Option* const jobs =
        app.add_option("-j,--jobs", command.jobs,
                       "keep N cores busy: N files at once, and a long stream in ranges side by side "
                       "(default: the number of processors it may run on, at most 8 on one stream)")
            ->type_name("N")
            ->check(CLI::Validator(check_jobs, ""));
    app.add_flag("-q,--quiet", command.settings.quiet, "no decoder diagnostics, no progress line");
    app.add_flag("--gapless", command.settings.gapless,
                 "drop the Info frame and the encoder's delay and padding that a LAME tag declares");
    std::string bits;
    bool floating = false;
    std::string dither;
    app.add_option("-b,--bits", bits, "bits per sample: 16 (the default), 24 or 32")
        ->type_name("BITS")
        ->check(CLI::Validator(check_bits, ""));
    app.add_flag("--float", floating, "32-bit float samples, full scale 1.0, not clipped");
    // As a flag it does not take the following word: in --dither a.mp3 the file stays an INPUT,
    // and a KIND has to be joined with "=".
    app.add_flag("--dither", dither, "TPDF dither before rounding to 16 bits; KIND tpdf or shaped (noise shaping)")
        ->option_text("[=KIND]");
    app.add_flag("--raw", command.settings.raw, "headerless little-endian PCM; derived names end in .raw");
    app.add_flag("--ignore-crc", command.settings.ignore_crc,
                 "decode protected frames whose CRC check fails rather than conceal them");
    bool no_tags = false;
    app.add_flag("--no-tags", no_tags, "leave the input's tags out of the WAV (LIST/INFO and id3 chunks)");
    add_rate_options(app, command.settings);
    double normalize = 0;
    CLI::Option* normalize_option = add_gain_options(app, command.settings, normalize);
    std::string start;
    std::string length;
    app.add_option("--start", start, "output from TIME on (see TIME below)")->type_name("TIME")->check(
        CLI::Validator(check_time, ""));
    app.add_option("--length", length, "output TIME of audio at most")->type_name("TIME")->check(
        CLI::Validator(check_time, ""));
    app.add_flag("--info", command.info,
                 "print each INPUT's format, bitrate, exact length and Info/LAME tag; convert nothing");
    app.add_flag("--json", command.json, "with --info: one JSON object per INPUT");
    app.add_flag("--loudness", command.loudness,
                 "with --info: integrated loudness, loudness range and true peak (EBU R 128)");
    app.add_flag("-r,--recursive", command.recursive,
                 "convert the MPEG audio files under each folder INPUT, mirroring its tree under -d DIR");
    // An option bound to a vector would otherwise go on taking the words behind it, so --include
    // '*.mp3' music would swallow the folder. Now each --include takes one PATTERN and is repeated
    // for more.
    app.add_option("--include", command.include, "with -r: only inputs whose name matches the glob PATTERN")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    app.add_option("--exclude", command.exclude, "with -r: leave out inputs and folders matching PATTERN")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    app.add_flag("--skip-existing", command.skip_existing,
                 "count an input as done when its output is a complete WAV newer than the input");
    app.add_option("--report", command.report, "write one JSON line per input to FILE as each ends")
        ->type_name("FILE");
    app.add_flag("--checksum", command.checksum, "with --report: the SHA-256 of each output's PCM");
    app.set_version_flag("--version", VERSION, "print the version and exit");
    app.add_flag_callback(
        "--target",
        [&out] {
            // Printing happens inside the callback, and the exception then ends the parse. The
            // handler for CLI::Success below turns it into exit status 0, so no INPUT is required.
            out << vector_targets_text();
            throw CLI::Success();
        },
        "list the vector targets this machine runs, best first, and the one in use; convert nothing");

    // Help, version and success are themselves kinds of CLI::ParseError, so their handlers must
    // stand before the general one. Behind it they would be reported as usage errors with status
    // 2.
    try {
        app.parse(argc, argv);
        // Meaningful only after the parse, which is what counts the occurrences of an option.
        command.jobs_given = jobs->count() > 0;
        if (!start.empty()) command.settings.start = parse_time(start);
        if (!length.empty()) command.settings.length = parse_time(length);
        choose_samples(bits, floating, dither, command.settings);
        command.settings.tags = !no_tags;
        // This looks at options alone, so a bad combination is reported before classify_names asks
        // the file system about any name.
        check_batch_options(command);
        // The dither's noise would be resampled and the samples rounded again without it.
        if (command.settings.dither != Dither::off && command.settings.sample_rate != 0)
            throw UsageError{"--dither does not go with --rate"};
        // count() decides, because `normalize` is 0 both when the option is absent and for
        // --normalize 0. It must be stored before check_gain_options reads it.
        if (normalize_option->count() > 0) command.settings.normalize_lufs = normalize;
        // The settings must be complete here, since --raw, -f, --info, -r and -d all influence how
        // names are sorted. The inputs it stores are what the next check searches for "-".
        classify_names(std::move(names), named_output, command);
        check_gain_options(command);
    } catch (const CLI::CallForHelp& help) {
        // CLI11's exit prints the help text to `out` and returns 0 for it. `run` is not set on
        // this path, so the caller ends with that status.
        parsed.exit_status = app.exit(help, out, err);
        return parsed;
    } catch (const CLI::CallForVersion& version) {
        parsed.exit_status = app.exit(version, out, err);
        return parsed;
    } catch (const CLI::Success&) {
        parsed.exit_status = 0;
        return parsed;
    } catch (const CLI::ParseError& error) {
        // The message is written here rather than through app.exit, which would return CLI11's own
        // error codes instead of the documented 2.
        err << "mp3towav: " << error.what() << '\n' << HINT << '\n';
        parsed.exit_status = 2;
        return parsed;
    } catch (const UsageError& error) {
        err << "mp3towav: " << error.message << '\n' << HINT << '\n';
        parsed.exit_status = 2;
        return parsed;
    }
    parsed.run = true;
    return parsed;
}

std::string derived_output(const std::string& input, const std::string& directory, const std::string& extension) {
    fs::path output = fs::u8path(input);
    // Only the last extension is exchanged: a.b.mp3 becomes a.b.wav, and a name without one gains
    // it, talk giving talk.wav.
    output.replace_extension(extension);
    // With a directory the input's own folders are dropped: music/a.mp3 and out give out/a.wav.
    // Without one the output stays beside the input, as music/a.wav.
    if (!directory.empty()) output = fs::u8path(directory) / output.filename();
    return output.u8string();
}

namespace {

// The output of a recursive batch's input at `place` (its relative path).
std::string mirrored_output(const std::string& place, const std::string& directory, const std::string& extension) {
    fs::path output = fs::u8path(place);
    output.replace_extension(extension);
    // Unlike derived_output this keeps the folders: music/live/a.mp3 and out give
    // out/music/live/a.wav. An absolute `place` would displace the directory in this join;
    // list_folder drops such places through stays_inside.
    return (fs::u8path(directory) / output).u8string();
}

}  // namespace

std::vector<FileTask> plan_tasks(const CommandLine& command) {
    const std::string extension = command.settings.raw ? ".raw" : ".wav";
    std::vector<FileTask> tasks;
    // Maps each normalised output name to the index of the task that claimed it first.
    std::map<std::string, int> first_task_of_output;
    for (size_t index = 0; index < command.inputs.size(); ++index) {
        const std::string& input = command.inputs[index];
        FileTask task;
        task.input = input;
        const bool named = !command.output.empty();
        // `places` runs parallel to `inputs` once expand_folders has filled both. If it is empty,
        // no task is mirrored and the names are derived from the inputs.
        task.mirrored = index < command.places.size();
        task.output = named           ? command.output
                      : task.mirrored ? mirrored_output(command.places[index], command.directory, extension)
                                      : derived_output(input, command.directory, extension);
        // An output named explicitly may be replaced without -f; a derived or mirrored name needs
        // it.
        task.replace_existing = named || command.force;
        // Normalising makes out/./a.wav and out/a.wav one key. It works on the text alone, without
        // asking the file system.
        const std::string key = fs::u8path(task.output).lexically_normal().u8string();
        // emplace leaves an existing entry as it is, so the first claimant stays recorded.
        // tasks.size() is this task's own index, because the task is appended further down.
        const auto first = first_task_of_output.emplace(key, int(tasks.size())).first;
        // Finding its own index means that the name was free. With -d out, a/x.mp3, b/x.mp3 and
        // c/x.mp3 all want out/x.wav: task 0 gets -1, and tasks 1 and 2 both get 0.
        task.clashes_with = first->second == int(tasks.size()) ? -1 : first->second;
        tasks.push_back(task);
    }
    return tasks;
}
