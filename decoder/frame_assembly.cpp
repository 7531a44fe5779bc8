// decodeMP3: advances the current frame through its header, side-information,
// data and completion phases as far as the queued input allows.
#include "decoder/bit_reader.hpp"
#include "decoder/diagnostics.hpp"
#include "decoder/frame_header.hpp"
#include "decoder/frame_sync.hpp"
#include "decoder/input_queue.hpp"
#include "decoder/layer3/frame_decoder.hpp"
#include "decoder/layer3/side_info.hpp"
#include "decoder/mp3decoder.hpp"

namespace {

// Bytes queued behind a first frame's header start before it is taken, so
// that a variable-bit-rate information frame is complete when it is decoded.
constexpr int VBR_LOOK_AHEAD_BYTES = 194;

// A frame shorter than the look-ahead is complete with fewer bytes; waiting
// for more would lose the only frame of a short stream.
int first_frame_look_ahead(const DecoderContext& ctx, int skip) {
    FrameHeader header = ctx.frame_header;
    parse_frame_header(ctx, header, queue_peek_word(ctx, skip));
    const int frame_bytes = 4 + header.body_size;
    return header.body_size > 0 && frame_bytes < VBR_LOOK_AHEAD_BYTES ? frame_bytes : VBR_LOOK_AHEAD_BYTES;
}

unsigned char* current_frame_start(DecoderContext& ctx) {
    return ctx.frame_space[ctx.frame_space_index] + FRAME_BACK_ROOM;
}

bool discard_queued_bytes(DecoderContext& ctx, int count) {
    for (int i = 0; i < count; ++i) {
        if (queue_read_byte(ctx) < 0) return false;
    }
    return true;
}

int side_info_size(const FrameHeader& header) {
    const int size = header.low_sample_rate ? (header.channels == 1 ? 9 : 17) : (header.channels == 1 ? 17 : 32);
    return size + (header.crc_present ? 2 : 0);
}

// Bytes in front of a header belong to the previous frame as far as the
// buffer has room: the coming frame's reservoir may reach into them. False
// when the queue held fewer bytes than the search counted.
bool keep_skipped_bytes(DecoderContext& ctx, int skip) {
    report(ctx, "bitstream problem: resyncing...\n");
    int held = int(ctx.wordpointer - current_frame_start(ctx));
    ctx.prev_was_free_format = 0;
    ctx.resync_pending = 1;
    if (held > MAXFRAMESIZE) {
        report(ctx, "quarn: wordpointer trashed.  size=%i (%i)  bytes=%i \n", held, MAXFRAMESIZE, skip);
        ctx.wordpointer = current_frame_start(ctx);
        held = 0;
    }
    int keep = skip;
    const int excess = held + skip - MAXFRAMESIZE;
    if (excess > 0) {
        if (!discard_queued_bytes(ctx, excess)) return false;
        keep = MAXFRAMESIZE - held;
    }
    queue_move(ctx, keep, ctx.wordpointer);
    ctx.prev_body_size = ctx.prev_body_size == -1 ? keep : ctx.prev_body_size + keep;
    return true;
}

// Returns 0 when the header is in place, else the result for the caller.
int header_phase(DecoderContext& ctx) {
    int skip;
    if (ctx.prev_body_size == -1 || ctx.resync_pending) {
        skip = find_frame_start(ctx, 0);
        if (skip < 0 || ctx.queued_bytes < skip + first_frame_look_ahead(ctx, skip)) return DECODE_NEED_MORE;
        // Only now: a loose search that has to wait for more input stays
        // loose, so the frames found do not depend on how the input is cut.
        ctx.resync_pending = 0;
    } else {
        skip = find_frame_start(ctx, 1);
    }
    if (skip < 0) return DECODE_NEED_MORE;
    if (skip > 0 && !keep_skipped_bytes(ctx, skip)) return DECODE_FAILED;

    if (!queue_read_header_word(ctx)) return DECODE_FAILED;
    if (parse_frame_header(ctx, ctx.frame_header, ctx.header_word) == HEADER_RESERVED_FREQUENCY) {
        return DECODE_FAILED;
    }
    ctx.frame_body_size = ctx.frame_header.body_size;
    ctx.have_header = 1;
    ctx.is_free_format = ctx.frame_body_size == 0 ? 1 : 0;
    ctx.side_info_bytes = side_info_size(ctx.frame_header);

    ctx.frame_space_index = 1 - ctx.frame_space_index;
    ctx.wordpointer = current_frame_start(ctx);
    ctx.bit_offset = 0;
    // The stream's first frame, found at the read position, is read on the next call.
    if (ctx.prev_body_size == -1) return DECODE_NEED_MORE;
    return 0;
}

bool side_info_phase(DecoderContext& ctx) {
    if (ctx.queued_bytes < ctx.side_info_bytes) return false;
    queue_move(ctx, ctx.side_info_bytes, ctx.wordpointer);
    if (ctx.frame_header.crc_present) read_bits(ctx, 16);  // the CRC word is not checked
    const int bits = read_side_info(ctx);
    ctx.main_data_bytes = bits > 0 ? (bits + 7) / 8 : 0;
    ctx.have_side_info = 1;
    return true;
}

bool data_phase(DecoderContext& ctx, unsigned char* output, int* done) {
    if (ctx.queued_bytes < ctx.main_data_bytes) return false;
    queue_move(ctx, ctx.main_data_bytes, ctx.wordpointer);
    *done = 0;
    decode_layer3_frame(ctx, output, done);
    ctx.decoded_header = ctx.frame_header;
    ctx.have_decoded_frame = 1;
    ctx.wordpointer = current_frame_start(ctx) + ctx.side_info_bytes + ctx.main_data_bytes;
    ctx.have_main_data = 1;
    return true;
}

constexpr int FRAME_OPEN = 0;
constexpr int FRAME_CLOSED = 1;
constexpr int QUEUE_SHORT = -1;

// Moves in the rest of the body, which holds main data of later frames, and
// closes the frame. The frame stays open while the rest is not queued yet.
int completion(DecoderContext& ctx) {
    const int own_bytes = ctx.main_data_bytes + ctx.side_info_bytes;
    if (ctx.is_free_format) {
        if (ctx.prev_was_free_format) {
            ctx.frame_body_size = ctx.free_body_size + ctx.frame_header.padding_bit;
        } else {
            const int n = find_frame_start(ctx, 1);
            if (n < 0) return FRAME_OPEN;
            ctx.frame_body_size = n + own_bytes;
            ctx.free_body_size = ctx.frame_body_size - ctx.frame_header.padding_bit;
        }
    }
    const int rest = ctx.frame_body_size - own_bytes;
    if (rest > ctx.queued_bytes) return FRAME_OPEN;
    int held = ctx.frame_body_size;
    if (rest > 0) {
        // Only free format makes a body longer than the buffer. Its last bytes
        // are the ones the next frame's reservoir reaches back to, so those
        // are kept and the ones in front of them dropped.
        const int room = MAXFRAMESIZE - int(ctx.wordpointer - current_frame_start(ctx));
        int keep = rest;
        if (rest > room) {
            report(ctx, "fatal error.  MAXFRAMESIZE not large enough.\n");
            keep = room;
            if (!discard_queued_bytes(ctx, rest - keep)) return QUEUE_SHORT;
            held = MAXFRAMESIZE;
        }
        queue_move(ctx, keep, ctx.wordpointer);
        ctx.wordpointer += keep;
    }
    ctx.prev_body_size = held;
    ctx.prev_was_free_format = ctx.is_free_format;
    ctx.frame_body_size = 0;
    ctx.have_header = 0;
    ctx.have_side_info = 0;
    ctx.have_main_data = 0;
    return FRAME_CLOSED;
}

int assemble_frame(DecoderContext& ctx, const unsigned char* input, int input_size, unsigned char* output,
                   int* done) {
    if (input_size < 0) return DECODE_FAILED;
    if (input != nullptr && input_size != 0 && queue_append(ctx, input, input_size) == nullptr) {
        return DECODE_FAILED;
    }
    int result = DECODE_NEED_MORE;
    if (!ctx.have_header) {
        const int header_result = header_phase(ctx);
        if (header_result != 0) return header_result;
    }
    if (!ctx.have_side_info && !side_info_phase(ctx)) return result;
    if (!ctx.have_main_data) {
        if (!data_phase(ctx, output, done)) return result;
        result = DECODE_OK;
    }
    return completion(ctx) == QUEUE_SHORT ? DECODE_FAILED : result;
}

}  // namespace

int decodeMP3(DecoderContext* ctx, const unsigned char* input, int input_size, unsigned char* output,
              int output_space, int* done) {
    if (output_space < OUTPUT_SPACE_MIN) {
        report(*ctx, "To less out space\n");
        return DECODE_FAILED;
    }
    return assemble_frame(*ctx, input, input_size, output, done);
}
