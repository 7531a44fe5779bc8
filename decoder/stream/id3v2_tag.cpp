#include "decoder/stream/id3v2_tag.hpp"

#include "decoder/stream/input_queue.hpp"

namespace {

// A tag header: "ID3", major version and revision (never 0xFF), flags, and
// the size of the rest as four 7-bit groups (synchsafe, top bit clear).
bool fits_tag_header(int index, unsigned char byte) {
    if (index < 3) return byte == "ID3"[index];
    if (index < 5) return byte != 0xFF;
    if (index == 5) return true;
    return byte < 0x80;
}

// Version 2.4 adds a 10-byte copy of the header behind the tag when flag
// bit 4 is set; earlier versions have no footer.
constexpr unsigned char FOOTER_FLAG = 0x10;
constexpr int FOOTER_BYTES = 10;
constexpr unsigned char FIRST_VERSION_WITH_FOOTER = 4;

}  // namespace

int id3v2_tag_size(const unsigned char* bytes, int available, bool more_may_come) {
    const int held = available < ID3V2_HEADER_BYTES ? available : ID3V2_HEADER_BYTES;
    for (int i = 0; i < held; ++i) {
        if (!fits_tag_header(i, bytes[i])) return 0;
    }
    if (held < ID3V2_HEADER_BYTES) return more_may_come ? TAG_UNDECIDED : 0;
    const int size = (bytes[6] << 21) | (bytes[7] << 14) | (bytes[8] << 7) | bytes[9];
    const bool footer = bytes[3] >= FIRST_VERSION_WITH_FOOTER && (bytes[5] & FOOTER_FLAG) != 0;
    return ID3V2_HEADER_BYTES + size + (footer ? FOOTER_BYTES : 0);
}

int id3v2_tag_size(const DecoderState& ctx, int offset) {
    unsigned char header[ID3V2_HEADER_BYTES];
    const int queued = ctx.queued_bytes - offset;
    const int available = queued < ID3V2_HEADER_BYTES ? queued : ID3V2_HEADER_BYTES;
    if (available > 0) queue_peek(ctx, offset, available, header);
    return id3v2_tag_size(header, available, !ctx.input_finished);
}
