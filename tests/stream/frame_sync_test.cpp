/*
 * Exercises the three stages of finding an MPEG audio frame in queued input: locating a header,
 * judging a candidate by the bytes where its frame ends, and searching across repeated appends.
 * Streams are built from header words and filler, appended to the queue of the fixture's
 * DecoderState, and the expected results are offsets from the current read position. Strict
 * lookups compare against ctx->frame_header, so parse_current must run before a lookup whose
 * strict argument is 1. The table-driven tests reuse one context, and free and reset it before
 * each case.
 */
#include "decoder/stream/frame_sync.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "decoder/stream/frame_header.hpp"
#include "decoder/stream/input_queue.hpp"
#include "tests/support/stream_builder.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes word_bytes(uint32_t word) {
    Bytes out;
    append_word(out, word);
    return out;
}

// strlen stops at the first zero, so zero bytes of a tag header have to be joined on as a separate
// Bytes part.
Bytes text_bytes(const char* text) { return Bytes(text, text + std::strlen(text)); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// SetUp gives each test a zeroed state with an empty queue, and TearDown releases the chunks that
// the test appended.
struct FrameSyncTest : ::testing::Test {
    std::unique_ptr<DecoderState> ctx = std::make_unique<DecoderState>();

    void SetUp() override { *ctx = {}; }
    void TearDown() override { queue_free_all(*ctx); }

    void append(const Bytes& block) { queue_append(*ctx, block.data(), int(block.size())); }

    // The current frame: 44.1 kHz joint stereo MPEG-1.
    void parse_current(uint32_t word) { parse_frame_header(*ctx, ctx->frame_header, word); }
};

const uint32_t STEREO_44100 = 0xFFFB9064u;


uint32_t with(HeaderFields f) { return header_word(f); }

// A header at offset 0 is found without a current frame, and again in strict mode once the same
// header word has been parsed as the current one.
TEST_F(FrameSyncTest, HeaderAtTheReadPosition) {
    append(concat({word_bytes(STEREO_44100), Bytes(10, 0)}));
    EXPECT_EQ(find_frame_start(*ctx, 0), 0);
    parse_current(STEREO_44100);
    EXPECT_EQ(find_frame_start(*ctx, 1), 0);
}

TEST_F(FrameSyncTest, SkipsLeadingBytes) {
    append(concat({Bytes(5, 0), word_bytes(STEREO_44100)}));
    EXPECT_EQ(find_frame_start(*ctx, 0), 5);
}

TEST_F(FrameSyncTest, NothingFound) {
    EXPECT_EQ(find_frame_start(*ctx, 0), -1);
    // These are the first three bytes of a valid header. A header word takes four, so the result
    // stays -1 as it does for the empty queue.
    append({0xFF, 0xFB, 0x90});
    EXPECT_EQ(find_frame_start(*ctx, 0), -1);
}

// The 48 kHz header lies at 3 and the 44.1 kHz one at 3 + 4 + 7 = 14. The loose search takes the
// first. The strict one passes over it because of its sampling frequency, yet accepts the second
// although bitrate, padding, CRC and stereo mode all differ from the current frame: a stream may
// vary these from frame to frame.
TEST_F(FrameSyncTest, StrictSearchSkipsHeadersOfAnotherStream) {
    HeaderFields other_rate;
    other_rate.sampling_frequency = 1;  // 48 kHz
    HeaderFields other_bitrate;
    other_bitrate.bitrate_index = 5;
    other_bitrate.padding_bit = 1;
    other_bitrate.mode = 0;
    other_bitrate.crc_present = 1;
    parse_current(STEREO_44100);
    append(concat({Bytes(3, 0), word_bytes(with(other_rate)), Bytes(7, 0), word_bytes(with(other_bitrate))}));
    EXPECT_EQ(find_frame_start(*ctx, 0), 3);
    EXPECT_EQ(find_frame_start(*ctx, 1), 14);
}

// Three headers stand back to back at 0, 4 and 8. Mono fails on the channel count and MPEG-2 on
// the version, so only the third matches the current frame.
TEST_F(FrameSyncTest, StrictSearchComparesChannelsAndVersion) {
    HeaderFields mono;
    mono.mode = 3;
    HeaderFields mpeg2;
    mpeg2.version = MpegVersion::MPEG2;
    parse_current(STEREO_44100);
    append(concat({word_bytes(with(mono)), word_bytes(with(mpeg2)), word_bytes(STEREO_44100)}));
    EXPECT_EQ(find_frame_start(*ctx, 1), 8);
}

TEST_F(FrameSyncTest, HeaderSplitAcrossChunksAfterConsumedBytes) {
    // The first block fills a chunk, so the header's last bytes lie in the next one.
    Bytes first(CHUNK_MIN_CAPACITY - 4, 9);
    // These four bytes bring the block to exactly CHUNK_MIN_CAPACITY, with the header's 0xFF as
    // the last byte of the chunk.
    first.insert(first.end(), {9, 9, 0, 0xFF});
    append(first);
    append({0xFB, 0x90});
    append({0x64});
    ASSERT_NE(ctx->queue_head, ctx->queue_tail);
    // Leaves 0, 0xFF in the first chunk and 0xFB, 0x90, 0x64 in the second. The header is then at
    // offset 1, counted from the read position and not from the start of the chunk.
    queue_discard(*ctx, CHUNK_MIN_CAPACITY - 2);
    EXPECT_EQ(find_frame_start(*ctx, 0), 1);
    EXPECT_EQ(find_frame_start(*ctx, 0, 2), -1);
}

// Any layer may begin a stream; within a stream a header of another layer
// is another stream's, even with the same version and sampling frequency.
TEST_F(FrameSyncTest, AHeaderOfAnotherLayerBelongsToAnotherStream) {
    const uint32_t layer2 = 0xFFFD9064u;
    const uint32_t layer1 = 0xFFFF9064u;
    append(concat({word_bytes(layer2), word_bytes(layer1), word_bytes(STEREO_44100)}));
    EXPECT_EQ(find_frame_start(*ctx, 0), 0);
    parse_current(STEREO_44100);
    EXPECT_EQ(find_frame_start(*ctx, 1), 8);
    parse_current(layer1);
    EXPECT_EQ(find_frame_start(*ctx, 1), 4);
    EXPECT_FALSE(header_continues_stream(ctx->frame_header, layer2));
    // Clearing 0xC0 turns the mode from joint stereo to plain stereo. The layer and the two
    // channels stay the same, so the header still continues the stream.
    EXPECT_TRUE(header_continues_stream(ctx->frame_header, layer1 & ~0xC0u));
}

// Bitrate index 0 marks free format: the header does not tell the frame's length, which has to be
// measured as the distance to the next matching header.
HeaderFields free_format(HeaderFields f) {
    f.bitrate_index = 0;
    return f;
}

HeaderFields at_48000(HeaderFields f) {
    f.sampling_frequency = 1;
    return f;
}

// The lowest MPEG-1 bitrate, 32 kbit/s, makes 104-byte frames at 44.1 kHz:
// free-format headers closer than that are not taken for frames.
constexpr int FREE_FORMAT_MIN_FRAME = 104;

// A header and `size` - 4 filler bytes that hold no header.
Bytes frame_of(const HeaderFields& f, int size) {
    // The size includes the four header bytes, so it must be at least 4 or resize would cut the
    // header itself. The filler 0x11 contains no 0xFF and so cannot begin a sync word.
    Bytes out = word_bytes(header_word(f));
    out.resize(size_t(size), 0x11);
    return out;
}

// One queue content with the verdict expected for the header at its start. With input_finished 0,
// missing bytes may still arrive; with 1, what is queued is all there will be.
struct ConfirmCase {
    const char* name;
    Bytes stream;
    int input_finished;
    int verdict;
};

// A fixed-bitrate header is confirmed by a matching header, a known tag or the end of input
// exactly where its frame ends. Free format needs two steps: the second header gives the frame
// length, and the place where the second frame ends must bear it out. Too few bytes leave the
// verdict undecided while input may follow, and reject the candidate once it has ended. Several
// cases come in pairs that differ only in input_finished, or by one byte on either side of a
// length limit.
std::vector<ConfirmCase> confirm_cases() {
    const HeaderFields mono = mono_44100_128();
    const HeaderFields free_mono = free_format(mono);
    // 417 is the length of an unpadded layer III frame at 128 kbit/s and 44.1 kHz: 144 * 128000 /
    // 44100 = 417.96, rounded down.
    const Bytes frame = frame_of(mono, 417);
    const Bytes next = word_bytes(header_word(mono));
    const Bytes free_next = word_bytes(header_word(free_mono));
    HeaderFields padded = free_mono;
    padded.padding_bit = 1;
    // One byte longer than the 300-byte frames it is queued with, for its padding byte. The length
    // comparison must allow for padding, or 300 followed by 301 would look like two different
    // frame lengths.
    const Bytes padded_free_frame = frame_of(padded, 301);
    return {
        {"next header of the stream where the frame ends", concat({frame, next}), 0, CANDIDATE_CONFIRMED},
        {"next header of another stream there", concat({frame, word_bytes(header_word(at_48000(mono)))}), 0,
         CANDIDATE_REJECTED},
        {"no header there", concat({frame, Bytes(4, 0x11)}), 0, CANDIDATE_REJECTED},
        {"frame not complete yet", Bytes(frame.begin(), frame.end() - 1), 0, CANDIDATE_UNDECIDED},
        {"frame and the next header not complete yet", concat({frame, Bytes(next.begin(), next.end() - 1)}), 0,
         CANDIDATE_UNDECIDED},
        {"input ends where the frame ends", frame, 1, CANDIDATE_CONFIRMED},
        {"input ends two bytes behind the frame", concat({frame, Bytes(2, 0x11)}), 1, CANDIDATE_REJECTED},
        {"input ends inside the frame", Bytes(frame.begin(), frame.end() - 1), 1, CANDIDATE_REJECTED},
        {"a trailing ID3v1 tag there", concat({frame, text_bytes("TAG"), Bytes(125, 0x20)}), 0,
         CANDIDATE_CONFIRMED},
        {"an APE tag there", concat({frame, text_bytes("APETAGEX"), Bytes(24, 0)}), 0, CANDIDATE_CONFIRMED},
        {"a Lyrics3 tag there", concat({frame, text_bytes("LYRICSBEGIN")}), 0, CANDIDATE_CONFIRMED},
        {"an appended ID3v2 tag there", concat({frame, text_bytes("ID3"), Bytes{4, 0, 0, 0, 0, 0, 0}}), 0,
         CANDIDATE_CONFIRMED},
        {"the start of a tag's name, more input to come", concat({frame, text_bytes("APETA")}), 0,
         CANDIDATE_UNDECIDED},
        {"the start of a tag's name, then the input ends", concat({frame, text_bytes("APETA")}), 1,
         CANDIDATE_REJECTED},
        {"free format: the next free-format header, and one where that frame ends",
         concat({frame_of(free_mono, 300), frame_of(free_mono, 300), free_next}), 0, CANDIDATE_CONFIRMED},
        {"free format: the second frame padded", concat({frame_of(free_mono, 300), padded_free_frame, free_next}), 0,
         CANDIDATE_CONFIRMED},
        {"free format: the second gap differs", concat({frame_of(free_mono, 300), frame_of(free_mono, 310), free_next}),
         0, CANDIDATE_REJECTED},
        {"free format: a header of fixed bitrate behind the first frame", concat({frame_of(free_mono, 300), next}), 1,
         CANDIDATE_REJECTED},
        {"free format: a header of fixed bitrate behind the second frame",
         concat({frame_of(free_mono, 300), frame_of(free_mono, 300), next}), 0, CANDIDATE_REJECTED},
        {"free format: input ends where the second frame ends",
         concat({frame_of(free_mono, 300), frame_of(free_mono, 300)}), 1, CANDIDATE_CONFIRMED},
        {"free format: input ends inside the second frame",
         concat({frame_of(free_mono, 300), frame_of(free_mono, 299)}), 1, CANDIDATE_REJECTED},
        {"free format: next header closer than the shortest frame",
         concat({frame_of(free_mono, FREE_FORMAT_MIN_FRAME - 1), frame_of(free_mono, 2 * MAXFRAMESIZE + 200)}), 0,
         CANDIDATE_REJECTED},
        {"free format: next header at the shortest frame",
         concat({frame_of(free_mono, FREE_FORMAT_MIN_FRAME), frame_of(free_mono, FREE_FORMAT_MIN_FRAME), free_next}),
         0, CANDIDATE_CONFIRMED},
        {"free format: next header at the longest body",
         concat({frame_of(free_mono, 4 + FREE_FORMAT_MAX_BODY), frame_of(free_mono, 4 + FREE_FORMAT_MAX_BODY),
                 free_next}),
         0, CANDIDATE_CONFIRMED},
        {"free format: next header beyond the longest body",
         concat({frame_of(free_mono, 5 + FREE_FORMAT_MAX_BODY), free_next}), 0, CANDIDATE_REJECTED},
        {"free format: no header yet within the bytes queued", frame_of(free_mono, 2000), 0, CANDIDATE_UNDECIDED},
        {"free format: input ends with no second header", frame_of(free_mono, 2000), 1, CANDIDATE_REJECTED},
    };
}

TEST_F(FrameSyncTest, ConfirmsAHeaderByWhatLiesWhereItsFrameEnds) {
    for (const ConfirmCase& c : confirm_cases()) {
        SCOPED_TRACE(c.name);
        // The chunks must be freed before the state is reset, since the assignment overwrites the
        // queue pointers that lead to them.
        queue_free_all(*ctx);
        *ctx = {};
        append(c.stream);
        ctx->input_finished = c.input_finished;
        EXPECT_EQ(confirm_frame_start(*ctx, 0), c.verdict);
    }
}

// The bytes a search passes over stay queued only as far as the room to
// keep them; the search then goes on from where it stopped.
TEST_F(FrameSyncTest, SearchKeepsItsPlaceAndDropsWhatCannotBeKept) {
    // The number of already searched bytes that may stay queued in front of the search position.
    const int keep_room = 100;
    append(Bytes(1000, 0));
    EXPECT_EQ(search_frame_start(*ctx, 0, keep_room), -1);
    // Of 1000 zeros the last three could still begin a header, so 997 are passed over. 100 of
    // those are kept and 897 dropped, which leaves 103.
    EXPECT_EQ(ctx->queued_bytes, keep_room + 3);
    EXPECT_EQ(ctx->search_skipped, keep_room);
    EXPECT_EQ(ctx->search_passed, 1);
    // A lone header is passed over once the bytes where its frame ends show
    // no header; the confirmed one behind it is taken.
    const Bytes frame = frame_of(mono_44100_128(), 417);
    // The header lands at offset 103. Passing the three zeros before it pushes three old bytes
    // out, so the header moves to offset 100, with its 200 bytes behind it.
    append(Bytes(frame.begin(), frame.begin() + 200));
    EXPECT_EQ(search_frame_start(*ctx, 0, keep_room), -1);
    EXPECT_EQ(ctx->search_skipped, keep_room);   // at the header, waiting for where its frame ends
    EXPECT_EQ(ctx->queued_bytes, keep_room + 200);
    // The first frame now ends at 100 + 417 = 517, where zeros follow, so its header is rejected.
    // The next header is at 527 and has another frame behind it. The 427 bytes passed on the way
    // are dropped from the front, which brings the found header back to offset 100.
    append(concat({Bytes(frame.begin() + 200, frame.end()), Bytes(10, 0), frame, frame}));
    const int found = search_frame_start(*ctx, 0, keep_room);
    EXPECT_EQ(found, keep_room);
    EXPECT_EQ(queue_peek_word(*ctx, found), header_word(mono_44100_128()));
    EXPECT_EQ(ctx->queued_bytes, keep_room + 2 * 417);
}

// The first free-format header's partner lies beyond its reach but within
// that of the next header of its stream, which the search then takes: what
// the first one's search learned does not hide the second one's partner.
TEST_F(FrameSyncTest, FreeFormatHeadersCloseTogetherEachGetTheirReach) {
    const HeaderFields free_mono = free_format(mono_44100_128());
    const int second = 10;
    // The partner is FREE_FORMAT_MAX_BODY + 3 bytes from the second header, one inside the limit
    // of 4 + FREE_FORMAT_MAX_BODY, but FREE_FORMAT_MAX_BODY + 13 from the first, which is beyond
    // it. The second header cannot serve as the first one's partner either, as 10 bytes is less
    // than the shortest frame.
    const int partner = second + 4 + FREE_FORMAT_MAX_BODY - 1;
    Bytes stream = concat({frame_of(free_mono, second), frame_of(free_mono, partner - second)});
    // A further frame of the same length and a closing header follow the partner, because a
    // free-format length counts only when a second gap repeats it.
    append(concat({stream, frame_of(free_mono, partner - second), word_bytes(header_word(free_mono)),
                   Bytes(2 * MAXFRAMESIZE + 100, 0)}));
    EXPECT_EQ(search_frame_start(*ctx, 0, MAXFRAMESIZE), second);
}

// Once the stream has begun, a header of its version and sampling frequency
// needs the one header behind it, whatever its channel count; a header of
// another format needs a run of them.
TEST_F(FrameSyncTest, StrictSearchNeedsARunOfHeadersToChangeTheFormat) {
    const HeaderFields mono = mono_44100_128();
    const HeaderFields other = at_48000(mono);
    struct Case {
        const char* name;
        Bytes stream;
        int found;
    };
    const int frame = 417;
    // The same formula at 48 kHz: 144 * 128000 / 48000 = 384, with no remainder.
    const int other_frame = 384;
    // In the second case the two 48 kHz frames are passed over and the stream's own header is
    // found at 2 * 384 + 5 = 773. In the third the candidate has four more matching headers behind
    // it, the last without a body, and the change of format is accepted at offset 3.
    const Case cases[] = {
        {"another channel count, confirmed by one header",
         concat({Bytes(5, 0), frame_of(mono, frame), frame_of(mono, frame)}), 5},
        {"another sampling frequency, two in a row only, then the stream's own",
         concat({frame_of(other, other_frame), frame_of(other, other_frame), Bytes(5, 0),
                 frame_of(HeaderFields{}, frame), frame_of(HeaderFields{}, frame)}),
         2 * other_frame + 5},
        {"another sampling frequency, four in a row",
         concat({Bytes(3, 0), frame_of(other, other_frame), frame_of(other, other_frame), frame_of(other, other_frame),
                 frame_of(other, other_frame), word_bytes(header_word(other))}),
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queue_free_all(*ctx);
        *ctx = {};
        // The reset cleared the current frame, so it is parsed again to give the strict search a
        // format to compare with.
        parse_current(STEREO_44100);
        append(c.stream);
        EXPECT_EQ(search_frame_start(*ctx, 1, MAXFRAMESIZE), c.found);
    }
}

}  // namespace
