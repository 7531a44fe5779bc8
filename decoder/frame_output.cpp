#include "decoder/frame_output.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

#include "decoder/stream/frame_header.hpp"
#include "decoder/stream/info_tag.hpp"
#include "decoder/stream/input_queue.hpp"
#include "decoder/synthesis/pcm_output.hpp"

namespace {

// Samples by which the standard's hybrid filter bank delays the signal, as
// encoders count it: the LAME tag's delay and padding leave it out.
constexpr int DECODER_DELAY = 529;

void put_word(unsigned char* bytes, uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(word >> (24 - 8 * i));
}

// Copies `count` (0, or at least 4) queued bytes without consuming them.
// Whole words are peeked, so the last word may overlap the one before it.
void peek_queued_bytes(const DecoderState& ctx, unsigned char* destination, int count) {
    for (int at = 0; at < count; at += 4) {
        const int from = std::min(at, count - 4);
        put_word(destination + from, queue_peek_word(ctx, from));
    }
}

// Puts the first frame's bytes together as the stream holds them and reads
// its tag. An Info frame's side information is all zero. With
// main_data_begin 0 the reservoir rewind has moved nothing, so the frame
// buffer holds the side information and main data as read; the rest of the
// body is still queued, at least up to the 194 bytes the first frame's
// header waits for.
void recognise_info_frame(DecoderState& ctx) {
    if (ctx.frame_header.layer != 3 || ctx.side_info.main_data_begin != 0) return;
    unsigned char frame[INFO_TAG_MAX_BYTES];
    put_word(frame, ctx.header_word);
    const int held = std::min(ctx.side_info_bytes + ctx.main_data_bytes, INFO_TAG_MAX_BYTES - 4);
    std::memcpy(frame + 4, ctx.frame_space[ctx.frame_space_index] + FRAME_BACK_ROOM, size_t(held));
    int rest = std::min(INFO_TAG_MAX_BYTES - 4 - held, ctx.queued_bytes);
    if (ctx.frame_header.body_size > 0) rest = std::min(rest, ctx.frame_header.body_size - held);
    if (rest < 4) rest = 0;  // too few for a word; then the frame ends before any tag would
    peek_queued_bytes(ctx, frame + 4 + held, rest);
    ctx.have_info_tag = read_info_tag(ctx, frame, 4 + held + rest, ctx.info_tag);
}

// On the stream's first frame: the first frame's format for the totals, the
// Info tag, and the kept range of the timeline.
void begin_stream(DecoderState& ctx) {
    const FrameHeader& header = ctx.frame_header;
    ctx.totals.sample_rate = sample_rate_hz[header.sample_rate_index];
    ctx.totals.mpeg_version = mpeg_version_number(header);
    ctx.totals.layer = header.layer;
    ctx.first_frame_samples = frame_sample_count(header);
    recognise_info_frame(ctx);
    set_kept_range(ctx);
}

// The frame's `produced` samples per channel start at its place on the
// timeline; the ones inside the kept range move to the front of `output`.
// Returns how many are kept. The timeline advances by the frame's `length`,
// also where the frame was passed over and produced nothing.
int keep_in_range(DecoderState& ctx, unsigned char* output, int* done, int produced, int length) {
    const long long start = ctx.timeline_position;
    ctx.timeline_position += length;
    const long long from = std::max(start, ctx.keep_from);
    const long long until = std::min(start + produced, ctx.keep_until);
    const int kept = until > from ? int(until - from) : 0;
    if (!ctx.walk_only) {
        const int frame_bytes = sample_bytes(ctx.sample_format) * output_channel_count(ctx.frame_header);
        if (kept > 0 && from > start) {
            std::memmove(output, output + (from - start) * frame_bytes, size_t(kept * frame_bytes));
        }
        *done = kept * frame_bytes;
    }
    return kept;
}

}  // namespace

KeptRange gapless_kept_range(const MP3InfoTag& tag, int samples_per_frame) {
    return KeptRange{tag.encoder_delay + DECODER_DELAY,
                     tag.frame_count * samples_per_frame - std::max(tag.encoder_padding - DECODER_DELAY, 0)};
}

void set_kept_range(DecoderState& ctx) {
    ctx.keep_from = ctx.seek_target;
    ctx.keep_until = LLONG_MAX;
    const MP3InfoTag& tag = ctx.info_tag;
    if (!ctx.gapless) return;
    if (ctx.have_info_tag && tag.has_delay_and_padding) {
        const KeptRange kept = gapless_kept_range(tag, ctx.first_frame_samples);
        ctx.keep_from += kept.from;
        ctx.keep_until = kept.until;
    } else if (ctx.has_outside_trim) {
        // The host's figures count the decoder's output, its own delay included.
        const MP3Gapless& trim = ctx.outside_trim;
        ctx.keep_from += trim.delay;
        if (trim.length > 0) ctx.keep_until = trim.delay + trim.length;
    }
}

long long info_frame_shift(const DecoderState& ctx) {
    return ctx.gapless && ctx.have_info_tag ? ctx.first_frame_samples : 0;
}

long long untrimmed_samples(const DecoderState& ctx) { return ctx.timeline_position + info_frame_shift(ctx); }

bool first_frame_lacks_main_data(const DecoderState& ctx) {
    if (ctx.totals.frames != 0 || ctx.frame_header.layer != 3 || ctx.crc_failed) return false;
    const int held = std::max(ctx.prev_body_size, 0);
    return ctx.main_data_overrun || int(ctx.side_info.main_data_begin) > held;
}

int frame_output_length(const DecoderState& ctx) {
    const bool cut_short = ctx.main_data_overrun && ctx.cut_by_new_stream;
    return cut_short || first_frame_lacks_main_data(ctx) ? 0 : frame_sample_count(ctx.frame_header);
}

bool frame_passed_over(const DecoderState& ctx) {
    return ctx.seeking &&
           ctx.timeline_position + frame_sample_count(ctx.frame_header) + SEEK_PREROLL_SAMPLES <= ctx.keep_from;
}

void account_frame(DecoderState& ctx, unsigned char* output, int* done, int length) {
    const FrameHeader& header = ctx.frame_header;
    const bool first = ctx.totals.frames == 0;
    if (first) begin_stream(ctx);
    ++ctx.totals.frames;
    if (header.bitrate_index != ctx.previous_bitrate_index) ctx.totals.bitrate_varies = 1;
    // The Info frame holds no audio: in gapless mode it yields nothing and
    // takes no place on the timeline.
    if (first && ctx.gapless && ctx.have_info_tag) {
        *done = 0;
        return;
    }
    const int channels = output_channel_count(header);
    ctx.totals.max_channels = std::max(ctx.totals.max_channels, channels);
    const int produced = ctx.walk_only ? length : *done / (sample_bytes(ctx.sample_format) * channels);
    ctx.totals.samples += keep_in_range(ctx, output, done, produced, length);
}
