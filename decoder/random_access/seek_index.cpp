// The seek index and sample-accurate seeking.
//
// A frame's PCM depends on more than its own bytes: Layer III main data
// reaches up to 511 bytes back into earlier frames (the bit reservoir), each
// granule adds the IMDCT overlap of the granule before it, and the synthesis
// filter works on the 15 time slots before the current one. A seek
// therefore takes frames from an entry far enough in front of the position:
// the frames there only carry their main data on (the reservoir fills once
// 511 bytes of main data have passed), the last SEEK_PREROLL_SAMPLES in
// front of the position are decoded without output, and from the position
// on the PCM is the decode from the stream's start. In a stream whose frames
// carry CRC words, whether a failing frame is concealed depends on what the
// words showed in front of it (crc_policy.hpp): the seek takes
// CRC_FAILURES_BEFORE_DISTRUST frames more, whose verdicts bring the trust
// in the words to where the decode from the start has it, and in front of
// them RECENT_REACH_FRAMES more, whose main_data_begin fields tell how far
// the stream's frames reach back, as the decode from the start knows it.
#include "decoder/random_access/seek_index.hpp"

#include <climits>
#include <cstring>

#include "decoder/context_state.hpp"
#include "decoder/diagnostics.hpp"
#include "decoder/frame_output.hpp"
#include "decoder/stream/crc_check.hpp"
#include "decoder/stream/input_queue.hpp"
#include "decoder/synthesis/dither.hpp"

namespace {

// The deepest reach of main_data_begin (9 bits).
constexpr long long RESERVOIR_REACH = 511;

// A full array keeps every other entry, and the spacing doubles.
void thin_out(MP3SeekIndex& index) {
    int kept = 0;
    for (int i = 0; i < index.count; i += 2) index.points[kept++] = index.points[i];
    index.count = kept;
    index.spacing *= 2;
}

void copy_stream_facts(const DecoderState& ctx, MP3SeekIndex& index) {
    index.totals = ctx.totals;
    index.has_info_tag = ctx.have_info_tag;
    index.info_tag = ctx.info_tag;
    index.first_frame_samples = ctx.first_frame_samples;
}

// Positions beyond any stream (3000 years at 48 kHz), so that the
// arithmetic on them cannot overflow whatever a host hands over.
constexpr long long POSITION_LIMIT = 1LL << 52;

bool point_in_order(const MP3SeekPoint& before, const MP3SeekPoint& point) {
    return point.byte_offset >= before.byte_offset && point.frame >= before.frame && point.sample >= before.sample &&
           point.main_data_offset >= before.main_data_offset && point.byte_offset <= POSITION_LIMIT &&
           point.frame <= POSITION_LIMIT && point.sample <= POSITION_LIMIT && point.main_data_offset <= POSITION_LIMIT;
}

// An index as indexMP3 records it: entries from the stream's start on, in
// order, within bounds; none for a stream without frames. Anything else (a
// damaged or made-up record) is refused.
bool index_usable(const MP3SeekIndex* index) {
    if (index == nullptr) return true;
    if (index->points == nullptr || index->capacity < 2 || index->count < 0 || index->count > index->capacity) {
        return false;
    }
    if (index->count == 0) return index->totals.frames == 0;
    if (index->first_frame_samples < 0 || index->first_frame_samples > 1152) return false;
    MP3SeekPoint before{0, 0, 0, 0};
    for (int i = 0; i < index->count; ++i) {
        if (!point_in_order(before, index->points[i])) return false;
        before = index->points[i];
    }
    return index->points[0].byte_offset == 0 && index->points[0].sample == 0;
}

// The last entry at or in front of `sample` on the index's timeline; -1: none.
int last_point_at_or_before(const MP3SeekIndex& index, long long sample) {
    int low = 0;
    int high = index.count;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (index.points[middle].sample <= sample) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low - 1;
}

// The entry to take frames from for `position` (on the index's timeline):
// in front of the frames decoded without output, with at least the
// reservoir's reach of main data between it and them, in a stream with
// CRC words the frames that judge them in front of that, and the frames
// that tell the reach in front of those. 0: the stream's start.
int starting_point(const MP3SeekIndex& index, long long position) {
    const int anchor = last_point_at_or_before(index, position - SEEK_PREROLL_SAMPLES);
    if (anchor <= 0) return 0;
    const long long reach = index.points[anchor].main_data_offset - RESERVOIR_REACH;
    int start = anchor;
    while (start > 0 && index.points[start].main_data_offset > reach) --start;
    const long long judged_from =
        index.points[start].frame - (index.crc_off ? CRC_FAILURES_BEFORE_DISTRUST : 0) - RECENT_REACH_FRAMES;
    while (start > 0 && index.points[start].frame > judged_from) --start;
    return start;
}

// Starts the context anew, keeping what the host chose for it.
void restart(DecoderState& ctx) {
    const MP3DiagnosticSink sink = ctx.diagnostic_sink;
    void* const sink_data = ctx.sink_data;
    const long long reported = ctx.diagnostics_reported;
    const int gapless = ctx.gapless;
    const int has_outside_trim = ctx.has_outside_trim;
    const MP3Gapless outside_trim = ctx.outside_trim;
    const int crc_ignored = ctx.crc_ignored;
    const int sample_format = ctx.sample_format;
    const DitherChoice dither = ctx.dither;
    queue_free_all(ctx);
    initialise_state(ctx);
    ctx.diagnostic_sink = sink;
    ctx.sink_data = sink_data;
    ctx.diagnostics_reported = reported;
    ctx.gapless = gapless;
    ctx.has_outside_trim = has_outside_trim;
    ctx.outside_trim = outside_trim;
    ctx.crc_ignored = crc_ignored;
    ctx.sample_format = sample_format;
    ctx.dither = dither;
    start_dither(ctx);
}

// What the stream's first frame would have told, for a start behind it.
void take_stream_facts(DecoderState& ctx, const MP3SeekIndex& index) {
    ctx.have_info_tag = index.has_info_tag;
    ctx.info_tag = index.info_tag;
    ctx.first_frame_samples = index.first_frame_samples;
    ctx.totals.sample_rate = index.totals.sample_rate;
    ctx.totals.mpeg_version = index.totals.mpeg_version;
    ctx.totals.layer = index.totals.layer;
}

// Takes the stream from `point` on, as if the frames in front of it had been taken.
void resume_at(DecoderState& ctx, const MP3SeekPoint& point) {
    ctx.timeline_position = point.sample - info_frame_shift(ctx);
    ctx.totals.frames = point.frame;
    ctx.headers_taken = point.frame;
    ctx.consumed_bytes = point.byte_offset;
    ctx.header_offset = point.byte_offset;
    ctx.main_data_offset = point.main_data_offset;
    ctx.resumed = 1;
}

// The host owns the index it has the context record into and may change it
// meanwhile (clear it, reuse its array); one that is no longer as the
// recording leaves it is not written to again, so that no entry lands
// outside the host's array.
bool still_recordable(const MP3SeekIndex& index) {
    const bool spacing_power_of_two = index.spacing >= 1 && (index.spacing & (index.spacing - 1)) == 0;
    return index.points != nullptr && index.capacity >= 2 && index.count >= 0 && index.count <= index.capacity &&
           spacing_power_of_two && index.spacing < (1 << 30);
}

}  // namespace

bool seek_index_usable(const MP3SeekIndex* index) { return index_usable(index); }

bool seek_point_wanted(const DecoderState& ctx) {
    const MP3SeekIndex* const index = ctx.recording_index;
    if (index == nullptr || !still_recordable(*index)) return false;
    return ctx.seek_point_due || ctx.totals.frames % index->spacing == 0;
}

void record_seek_point(DecoderState& ctx, long long frame_start) {
    MP3SeekIndex* const index = ctx.recording_index;
    if (index == nullptr) return;
    if (!still_recordable(*index)) {
        ctx.recording_index = nullptr;
        return;
    }
    const long long frame = ctx.totals.frames - 1;
    if (frame % index->spacing == 0) {
        ctx.seek_point_due = 1;
        ctx.seek_point_frame = frame;
    }
    // The entry the spacing selects goes to the first frame from there on
    // that a seek can start at.
    if (ctx.seek_point_due && (frame == 0 || ctx.resumable == RESUMABLE_YES)) {
        ctx.seek_point_due = 0;
        if (index->count == index->capacity) thin_out(*index);
        if (ctx.seek_point_frame % index->spacing == 0) {
            MP3SeekPoint& point = index->points[index->count++];
            if (frame == 0) {
                point = MP3SeekPoint{0, 0, 0, 0};
            } else {
                point = MP3SeekPoint{ctx.header_offset, frame, frame_start + info_frame_shift(ctx), ctx.main_data_offset};
            }
        }
    }
    copy_stream_facts(ctx, *index);
    if (ctx.frame_header.crc_present) index->crc_off = 1;
}

int indexMP3(DecoderContext* context, MP3SeekIndex* index) {
    DecoderState* ctx = prepared_state(context);
    if (ctx == nullptr) return 0;
    if (index == nullptr || index->points == nullptr || index->capacity < 2 || ctx->totals.frames > 0 ||
        ctx->seeking) {
        report(*ctx, MP3_DIAG_INDEX_REFUSED, "indexMP3 refused: no room for entries, or the first frame is taken\n");
        return 0;
    }
    index->count = 0;
    index->spacing = 1;
    index->crc_off = 0;
    copy_stream_facts(*ctx, *index);
    ctx->recording_index = index;
    return 1;
}

int seekMP3(DecoderContext* context, const MP3SeekIndex* index, long long sample, long long* byte_offset) {
    DecoderState* ctx = prepared_state(context);
    if (ctx == nullptr) return 0;
    if (ctx->walk_only || sample < 0 || sample > POSITION_LIMIT || byte_offset == nullptr || !index_usable(index)) {
        report(*ctx, MP3_DIAG_SEEK_REFUSED,
               "seekMP3 refused: a walked context, a sample out of range or an index not as indexMP3 records it\n");
        return 0;
    }
    restart(*ctx);
    ctx->seeking = 1;
    ctx->seek_target = sample;
    ctx->keep_from = sample;
    ctx->keep_until = LLONG_MAX;
    *byte_offset = 0;
    // Without entries (a stream without frames) there is nothing to go to.
    if (index == nullptr || index->count == 0) return 1;
    // From the stream's start the first frame tells these facts again.
    take_stream_facts(*ctx, *index);
    set_kept_range(*ctx);
    const int start = starting_point(*index, ctx->keep_from + info_frame_shift(*ctx));
    if (start == 0) return 1;
    resume_at(*ctx, index->points[start]);
    *byte_offset = index->points[start].byte_offset;
    return 1;
}
