/*
 * Builds the JSON text for one converted input and for one described stream. Both public functions
 * fill a JsonObject field by field and render it with json_text; nested objects are rendered first
 * and then embedded with add_json. Values that are unknown mostly become null so that the keys
 * stay stable for readers, while results that had to be asked for, the checksum and the loudness,
 * are left out when they were not. No state is kept between calls.
 */
#include "app/batch_record.hpp"

#include <cmath>

#include "app/json_text.hpp"

namespace {

const char* status_name(InputStatus status) {
    switch (status) {
        case InputStatus::converted: return "converted";
        case InputStatus::skipped: return "skipped";
        default: return "failed";
    }
}

const char* channel_mode_key(int mode) {
    switch (mode) {
        case MP3_STEREO: return "stereo";
        case MP3_JOINT_STEREO: return "joint_stereo";
        case MP3_DUAL_CHANNEL: return "dual_channel";
        default: return "single_channel";
    }
}

std::string diagnostics_json(const std::map<int, long>& counts) {
    JsonObject object;
    // JSON keys are strings, so code 1 becomes "1". The map yields the codes in ascending order,
    // which keeps the output stable.
    for (const auto& [code, count] : counts) add_field(object, std::to_string(code), (long long)count);
    return json_text(object);
}

void add_text_or_null(JsonObject& object, const std::string& key, const std::string& text) {
    if (text.empty()) {
        add_null(object, key);
    } else {
        add_field(object, key, text);
    }
}

void add_stream_format(JsonObject& object, const InputRecord& record) {
    // Layer 0 means that no frame was read, so mpeg_version says nothing either and both fields
    // become null together.
    if (record.layer > 0) {
        add_field(object, "layer", (long long)record.layer);
        add_field(object, "version", std::string("MPEG-") + versionNameMP3(record.mpeg_version));
    } else {
        add_null(object, "layer");
        add_null(object, "version");
    }
}

}  // namespace

std::string input_record_json(const InputRecord& record, bool checksum) {
    JsonObject object;
    add_field(object, "input", record.input);
    add_field(object, "output", record.output);
    add_field(object, "status", status_name(record.status));
    add_text_or_null(object, "reason", record.reason);
    add_stream_format(object, record);
    // channels is the mark for an output: 0 makes all four figures null, even if a rate was
    // recorded.
    if (record.channels > 0) {
        add_field(object, "sampling_rate", (long long)record.sample_rate);
        add_field(object, "channels", (long long)record.channels);
        add_field(object, "samples", record.samples);
        // Samples count per channel, so 88200 at 44100 Hz give 2.0 for mono and stereo alike. A
        // rate of 0 gives 0.0 instead of a division by zero.
        add_field(object, "seconds", record.sample_rate > 0 ? double(record.samples) / record.sample_rate : 0.0);
    } else {
        for (const char* key : {"sampling_rate", "channels", "samples", "seconds"}) add_null(object, key);
    }
    add_json(object, "diagnostics", diagnostics_json(record.diagnostics));
    // Without `checksum` the key is absent; with it, a hash that is not known shows as null.
    if (checksum) add_text_or_null(object, "sha256", record.sha256);
    return json_text(object);
}

namespace {

// A figure that is minus infinity (silence) is null.
void add_figure(JsonObject& object, const char* key, double value) {
    // JSON has no notation for infinity or NaN, so either would make the whole object unreadable.
    if (std::isfinite(value)) {
        add_field(object, key, value);
    } else {
        add_null(object, key);
    }
}

std::string loudness_json(const MP3Loudness& loudness) {
    JsonObject object;
    add_figure(object, "integrated_lufs", loudness.integrated_lufs);
    add_figure(object, "range_lu", loudness.range_lu);
    add_figure(object, "true_peak_dbtp", loudness.true_peak_dbtp);
    return json_text(object);
}

}  // namespace

std::string stream_info_json(const std::string& name, const StreamInfo& info, bool gapless) {
    const MP3Totals& totals = info.totals;
    JsonObject object;
    add_field(object, "input", name);
    add_field(object, "layer", (long long)totals.layer);
    add_field(object, "version", std::string("MPEG-") + versionNameMP3(totals.mpeg_version));
    add_field(object, "sampling_rate", (long long)totals.sample_rate);
    add_field(object, "channels", (long long)info.first_frame.channels);
    add_field(object, "channel_mode", channel_mode_key(info.first_frame.channel_mode));
    // A single figure would mislead for a varying bitrate, and a first-frame bitrate of 0 marks
    // free format, so both give null. average_bitrate below still carries a number.
    if (info.totals.bitrate_varies || info.first_frame.bitrate == 0) {
        add_null(object, "bitrate");
    } else {
        add_field(object, "bitrate", (long long)info.first_frame.bitrate);
    }
    // This duration belongs to totals.samples and serves the average alone; the "seconds" field
    // below is computed from info.samples, which is a separate count.
    const double seconds = totals.sample_rate > 0 ? double(totals.samples) / totals.sample_rate : 0;
    // Bytes to kilobits per second: 480000 frame bytes over 30 s give 8 x 480000 / 30 / 1000 =
    // 128. A stream without duration gives 0.0.
    add_field(object, "average_bitrate", seconds > 0 ? 8.0 * double(totals.frame_bytes) / seconds / 1000 : 0.0);
    add_field(object, "free_format", info.first_frame.bitrate == 0);
    add_field(object, "samples", info.samples);
    add_field(object, "seconds", totals.sample_rate > 0 ? double(info.samples) / totals.sample_rate : 0.0);
    add_field(object, "frames", (long long)totals.frames);
    add_field(object, "gapless", gapless);
    if (info.has_tag) {
        JsonObject tag;
        // A tag may lack either count. The missing one is left out, so info_tag can be an object
        // with fewer fields, while null means no tag at all.
        if (info.tag.has_frame_count) add_field(tag, "frames", info.tag.frame_count);
        if (info.tag.has_byte_count) add_field(tag, "bytes", info.tag.byte_count);
        add_json(object, "info_tag", json_text(tag));
    } else {
        add_null(object, "info_tag");
    }
    if (info.has_tag && info.tag.has_delay_and_padding) {
        JsonObject lame;
        add_field(lame, "encoder_delay", (long long)info.tag.encoder_delay);
        add_field(lame, "encoder_padding", (long long)info.tag.encoder_padding);
        add_json(object, "lame_tag", json_text(lame));
    } else {
        add_null(object, "lame_tag");
    }
    // The key is absent, not null, when the loudness was not measured.
    if (info.loudness) add_json(object, "loudness", loudness_json(*info.loudness));
    if (info.tags_json.empty()) {
        add_null(object, "tags");
    } else {
        // tags_json is already rendered JSON, so it goes in through add_json; add_field would make
        // it a quoted string.
        add_json(object, "tags", info.tags_json);
    }
    return json_text(object);
}
