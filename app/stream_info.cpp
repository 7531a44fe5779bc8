#include "app/stream_info.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/conversion.hpp"
#include "app/loudness_gain.hpp"
#include "app/input_file.hpp"
#include "app/silent_context.hpp"
#include "app/time_range.hpp"
#include "app/wav_tags.hpp"

namespace {

// The contexts one pass over the input feeds: walks for the totals (a
// trimmed one for the gapless length) and a decoder that stops at the
// first frame, since the walk tells no channel mode. They report nothing:
// --info describes the stream, the conversion reports its damage.
struct InfoReading {
    SilentContext walk;
    std::unique_ptr<SilentContext> gapless_walk;
    SilentContext first_frame;
    bool first_frame_decoded = false;
};

// Decodes until the first frame: the call that queues `input`, then one
// without input, after which the queued bytes hold no further frame.
void decode_first_frame(InfoReading& reading, const unsigned char* input, int input_size) {
    if (reading.first_frame_decoded) return;
    unsigned char pcm[MP3_OUTPUT_SPACE_MIN];
    int done = 0;
    DecoderContext* ctx = reading.first_frame.ctx.get();
    reading.first_frame_decoded = decodeMP3(ctx, input, input_size, pcm, sizeof pcm, &done) == MP3_DECODE_OK ||
                                  decodeMP3(ctx, nullptr, 0, pcm, sizeof pcm, &done) == MP3_DECODE_OK;
}

void take_block(InfoReading& reading, const unsigned char* block, int size) {
    walkMP3(reading.walk.ctx.get(), block, size);
    if (reading.gapless_walk) walkMP3(reading.gapless_walk->ctx.get(), block, size);
    decode_first_frame(reading, block, size);
}

void take_end(InfoReading& reading) {
    for (SilentContext* context : {&reading.walk, reading.gapless_walk.get(), &reading.first_frame})
        if (context != nullptr) finishMP3(context->ctx.get());
    take_block(reading, nullptr, 0);
}

const char* channel_mode_name(int mode) {
    switch (mode) {
        case MP3_STEREO: return "stereo";
        case MP3_JOINT_STEREO: return "joint stereo";
        case MP3_DUAL_CHANNEL: return "dual channel";
        default: return "single channel";
    }
}

// The bitrate of the first frame when every frame has it; else the average
// over the frames, as bytes per playing time (free format has no bitrate
// in its headers, and its frames vary by a padding slot).
std::string bitrate_text(const StreamInfo& info) {
    const double seconds = double(info.totals.samples) / info.totals.sample_rate;
    const double average = seconds > 0 ? 8.0 * double(info.totals.frame_bytes) / seconds / 1000 : 0;
    char text[64];
    if (info.totals.bitrate_varies) {
        std::snprintf(text, sizeof text, "variable bitrate, average %.1f kbit/s", average);
    } else if (info.first_frame.bitrate == 0) {
        std::snprintf(text, sizeof text, "free format, %.1f kbit/s", average);
    } else {
        std::snprintf(text, sizeof text, "%d kbit/s", info.first_frame.bitrate);
    }
    return text;
}

std::string info_tag_text(const StreamInfo& info) {
    if (!info.has_tag) return "none";
    std::string text;
    if (info.tag.has_frame_count) text = std::to_string(info.tag.frame_count) + " frames";
    if (info.tag.has_byte_count) text += (text.empty() ? "" : ", ") + std::to_string(info.tag.byte_count) + " bytes";
    return text.empty() ? "no frame or byte count" : text;
}

std::string lame_tag_text(const StreamInfo& info) {
    if (!info.has_tag || !info.tag.has_delay_and_padding) return "none";
    return "encoder delay " + std::to_string(info.tag.encoder_delay) + ", padding " +
           std::to_string(info.tag.encoder_padding);
}

// An input read once (standard input, a pipe) is walked as it is read: a
// reader does not walk an input it cannot reposition, and decoding the
// whole stream for its figures would cost some twenty walks.
bool read_once(int input_fd, const ConversionSettings& settings, StreamInfo& info, std::string& problem) {
    InfoReading reading;
    const InputTags tags = read_input_tags(input_fd);
    info.tag_lines = tag_info_lines(tags.get());
    info.tags_json = tag_info_json(tags.get());
    if (settings.gapless) {
        reading.gapless_walk = std::make_unique<SilentContext>();
        trimMP3(reading.gapless_walk->ctx.get());
        if (const auto itunes = itunes_gapless_of(tags.get())) trimByMP3(reading.gapless_walk->ctx.get(), &*itunes);
    }
    unsigned char block[INPUT_BLOCK_BYTES];
    for (long length; (length = read_block(input_fd, block, sizeof block)) != 0;) {
        if (length < 0) {
            problem = std::string("read failed: ") + std::strerror(errno);
            return false;
        }
        take_block(reading, block, int(length));
    }
    take_end(reading);
    measureMP3(reading.walk.ctx.get(), &info.totals);
    info.samples = info.totals.samples;
    if (reading.gapless_walk) {
        MP3Totals trimmed{};
        measureMP3(reading.gapless_walk->ctx.get(), &trimmed);
        info.samples = trimmed.samples;
    }
    describeMP3(reading.first_frame.ctx.get(), &info.first_frame);
    info.has_tag = inspectMP3(reading.walk.ctx.get(), &info.tag) == 1;
    return true;
}

// A file: the reader's walk gives the totals (its samples trimmed with
// --gapless, beside those of every frame at full length), its first frame
// the format, and its open the tags.
int take_reader_facts(MP3Reader* reader, StreamInfo& info) {
    MP3Info told{};
    long long untrimmed = 0;
    int result = infoMP3(reader, &told);
    if (result == 0) result = readerTotalsMP3(reader, &info.totals, &untrimmed);
    if (result < 0) return result;
    info.samples = info.totals.samples;
    info.totals.samples = untrimmed;
    info.first_frame.channels = told.first_channels;
    info.first_frame.sample_rate = told.sample_rate;
    info.first_frame.bitrate = told.first_bitrate_kbps;
    info.first_frame.mpeg_version = told.version;
    info.first_frame.channel_mode = told.channel_mode;
    info.first_frame.layer = told.layer;
    info.has_tag = readerInfoTagMP3(reader, &info.tag) == 1;
    const MP3Tags* tags = nullptr;
    tagsMP3(reader, &tags);
    info.tag_lines = tag_info_lines(tags);
    info.tags_json = tag_info_json(tags);
    return 0;
}

}  // namespace

bool read_stream_info(int input_fd, const ConversionSettings& settings, StreamInfo& info, std::string& problem) {
    InputFile input = input_of(input_fd);
    if (!input.seekable) return read_once(input_fd, settings, info, problem);
    MP3ReaderOptions options{};
    options.gapless = settings.gapless ? MP3_GAPLESS_ON : MP3_GAPLESS_OFF;
    MP3Reader* reader = nullptr;
    int result = open_input_reader(&reader, input, options);
    if (result == 0) result = take_reader_facts(reader, info);
    closeMP3(reader);
    // An input without frames is described as one: the caller says so.
    if (result >= 0 || result == MP3_E_NOT_MPEG) return true;
    problem = result == MP3_E_READ ? std::string("read failed: ") + std::strerror(input.error)
                                   : std::string(errorTextMP3(result));
    return false;
}

std::string format_stream_info(const std::string& name, const StreamInfo& info, bool gapless) {
    const MP3Totals& totals = info.totals;
    std::string text = name + ": MPEG-" + versionNameMP3(totals.mpeg_version) + " Layer " +
                       layerNameMP3(totals.layer) + ", " + std::to_string(totals.sample_rate) + " Hz, " +
                       channel_mode_name(info.first_frame.channel_mode) + ", " + bitrate_text(info) + "\n";
    text += "  length: " + std::to_string(info.samples) + " samples (" + clock_time(info.samples, totals.sample_rate) +
            "), " + std::to_string(totals.frames) + " frames" + (gapless ? ", gapless" : "") + "\n";
    text += "  Info tag: " + info_tag_text(info) + "\n";
    text += "  LAME tag: " + lame_tag_text(info);
    if (info.loudness) text += "\n" + loudness_line(*info.loudness);
    if (!info.tag_lines.empty()) text += "\n" + info.tag_lines.substr(0, info.tag_lines.size() - 1);
    return text;
}
