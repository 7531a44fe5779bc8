// Calls the interface refuses: every misuse must come back with its refusal
// and leave the context usable (or, once released, untouched); under the
// sanitizer build AddressSanitizer watches for use after release and double
// frees, since the contexts here are heap blocks of exactly their size.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decoder/context_state.hpp"
#include "tests/support/captured_diagnostics.hpp"
#include "tests/support/stream_builder.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// Four clean MPEG-1 44.1 kHz joint-stereo frames.
Bytes clean_frames() {
    Bytes out;
    for (int i = 0; i < 4; ++i) {
        const Bytes frame = silent_frame(HeaderFields{}, 413);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// One host's context and buffers. The count starts at -7, which no decoding call would store as a
// number of bytes, so a test can tell whether a refused call wrote to it.
struct Caller {
    // make_unique value-initialises the block, so a new Caller already has the zeroed context that
    // Start::ZEROED stands for.
    std::unique_ptr<DecoderContext> ctx = std::make_unique<DecoderContext>();
    Bytes output = Bytes(MP3_OUTPUT_SPACE_MIN);
    Bytes input = clean_frames();
    int done = -7;

    // The space passed is the output's current size, so a test changes what the decoder is told by
    // resizing the vector.
    int decode(const unsigned char* block, int size) {
        return decodeMP3(ctx.get(), block, size, output.data(), int(output.size()), &done);
    }
    int decode_nothing() { return decode(nullptr, 0); }
    int decode_input() { return decode(input.data(), int(input.size())); }
};

// The state a context is in before the misuse. RELEASED means prepared, given input and then
// released, not merely released.
enum class Start { ZEROED, PREPARED, RELEASED };

// The call is a plain function pointer, so a row's lambda can capture nothing and reaches all its
// state through the Caller. The refusal is kept per row because it differs: MP3_DECODE_FAILED for
// decoding and finishing, 0 for the calls that prepare, describe or set something.
struct Misuse {
    const char* name;
    Start start;
    int (*call)(Caller&);   // returns the refusal it got
    int refusal;
};

int describe_refusal(Caller& c) {
    MP3Format format{};
    return describeMP3(c.ctx.get(), &format);
}

// A new row must leave the count at -7, resetting it if its setup decodes, and must leave a
// context that releaseMP3 can take. A row that starts ZEROED or RELEASED must also leave the
// context unprepared with nothing queued.
const Misuse MISUSES[] = {
    {"decodeMP3 on a context never prepared", Start::ZEROED, [](Caller& c) { return c.decode_input(); }, MP3_DECODE_FAILED},
    {"decodeMP3 after releaseMP3", Start::RELEASED, [](Caller& c) { return c.decode_input(); }, MP3_DECODE_FAILED},
    {"decodeMP3 without input after releaseMP3", Start::RELEASED, [](Caller& c) { return c.decode_nothing(); },
     MP3_DECODE_FAILED},
    {"finishMP3 after releaseMP3", Start::RELEASED, [](Caller& c) { return finishMP3(c.ctx.get()); }, MP3_DECODE_FAILED},
    {"finishMP3 on a context never prepared", Start::ZEROED, [](Caller& c) { return finishMP3(c.ctx.get()); },
     MP3_DECODE_FAILED},
    {"describeMP3 after releaseMP3", Start::RELEASED, describe_refusal, 0},
    {"describeMP3 on a context never prepared", Start::ZEROED, describe_refusal, 0},
    {"describeMP3 into a null record", Start::PREPARED,
     [](Caller& c) {
         // A frame is decoded first so that there is a format to describe and the null record is
         // the only ground for refusal.
         c.decode_input();
         c.decode_nothing();
         // The setup calls stored their own counts; the reset lets the test's check speak for the
         // misuse alone.
         c.done = -7;
         return describeMP3(c.ctx.get(), nullptr);
     },
     0},
    {"decodeMP3 with a null context", Start::PREPARED,
     [](Caller& c) { return decodeMP3(nullptr, c.input.data(), 4, c.output.data(), MP3_OUTPUT_SPACE_MIN, &c.done); },
     MP3_DECODE_FAILED},
    {"decodeMP3 with a null output", Start::PREPARED,
     [](Caller& c) { return decodeMP3(c.ctx.get(), c.input.data(), 4, nullptr, MP3_OUTPUT_SPACE_MIN, &c.done); },
     MP3_DECODE_FAILED},
    {"decodeMP3 with a null count", Start::PREPARED,
     [](Caller& c) { return decodeMP3(c.ctx.get(), c.input.data(), 4, c.output.data(), MP3_OUTPUT_SPACE_MIN, nullptr); },
     MP3_DECODE_FAILED},
    {"decodeMP3 with a null input of positive size", Start::PREPARED, [](Caller& c) { return c.decode(nullptr, 4); },
     MP3_DECODE_FAILED},
    {"decodeMP3 with a negative size", Start::PREPARED, [](Caller& c) { return c.decode(c.input.data(), -4); },
     MP3_DECODE_FAILED},
    {"input after finishMP3", Start::PREPARED,
     [](Caller& c) {
         finishMP3(c.ctx.get());
         return c.decode_input();
     },
     MP3_DECODE_FAILED},
    {"a second block while the first is still queued", Start::PREPARED,
     [](Caller& c) {
         c.input.resize(size_t(MP3_QUEUE_DRAINED_MAX) * 2, 0);   // more than a drained queue holds
         // Nothing is drained between the two calls, so the second block meets a queue still
         // filled by the first.
         c.decode_input();
         return c.decode_input();
     },
     MP3_DECODE_FAILED},
    {"a block that would take the byte count past INT_MAX", Start::PREPARED,
     [](Caller& c) {
         c.decode(c.input.data(), 100);   // kept: the frame is not confirmed yet
         // Refused before a byte of it is read, so the short buffer is never overrun.
         return c.decode(c.input.data(), INT_MAX - 99);
     },
     MP3_DECODE_FAILED},
    {"formatMP3 with an unknown format", Start::PREPARED, [](Caller& c) { return formatMP3(c.ctx.get(), 4); }, 0},
    {"formatMP3 once a frame is decoded", Start::PREPARED,
     [](Caller& c) {
         // The first call queues the block and the second takes a frame; from then on the sample
         // format is fixed, even for a format that would have been accepted before.
         c.decode_input();
         c.decode_nothing();
         c.done = -7;
         return formatMP3(c.ctx.get(), MP3_SAMPLES_FLOAT);
     },
     0},
    {"ditherMP3 with an unknown kind", Start::PREPARED, [](Caller& c) { return ditherMP3(c.ctx.get(), -1, 0); }, 0},
    {"ditherMP3 once a frame is decoded", Start::PREPARED,
     [](Caller& c) {
         c.decode_input();
         c.decode_nothing();
         c.done = -7;
         return ditherMP3(c.ctx.get(), MP3_DITHER_TPDF, 0);
     },
     0},
    {"formatMP3 on a context never prepared", Start::ZEROED,
     [](Caller& c) { return formatMP3(c.ctx.get(), MP3_SAMPLES_S24); }, 0},
    {"ditherMP3 after releaseMP3", Start::RELEASED, [](Caller& c) { return ditherMP3(c.ctx.get(), MP3_DITHER_TPDF, 1); },
     0},
    {"decodeMP3 with the space of 16-bit samples for float ones", Start::PREPARED,
     [](Caller& c) {
         // The switch to float is accepted, but the output still has MP3_OUTPUT_SPACE_MIN bytes.
         // The input is good, so only the space can cause the refusal.
         formatMP3(c.ctx.get(), MP3_SAMPLES_FLOAT);
         return c.decode_input();
     },
     MP3_DECODE_FAILED},
    {"prepareMP3 for another binary interface", Start::ZEROED,
     [](Caller& c) { return prepareCheckedMP3(c.ctx.get(), MP3DECODER_ABI + 1, sizeof(DecoderContext)); }, 0},
    {"prepareMP3 of a context smaller than the library's", Start::ZEROED,
     [](Caller& c) { return prepareCheckedMP3(c.ctx.get(), MP3DECODER_ABI, sizeof(DecoderContext) - 8); }, 0},
    {"prepareMP3 with a null context", Start::ZEROED, [](Caller&) { return prepareMP3(nullptr); }, 0},
    {"finishMP3 with a null context", Start::ZEROED, [](Caller&) { return finishMP3(nullptr); }, MP3_DECODE_FAILED},
    {"describeMP3 with a null context", Start::ZEROED,
     [](Caller&) {
         MP3Format format{};
         return describeMP3(nullptr, &format);
     },
     0},
};

// Redirecting comes after preparing because redirectMP3 has no effect on a released context, and a
// ZEROED one has to stay exactly as it was allocated.
void bring_to(Caller& c, Start start) {
    if (start == Start::ZEROED) return;
    prepareMP3(c.ctx.get());
    redirectMP3(c.ctx.get(), nullptr, nullptr);
    if (start == Start::RELEASED) {
        // Input is queued first so that the release has memory to free; a later call that still
        // reached for it would then be caught by AddressSanitizer.
        c.decode_input();
        releaseMP3(c.ctx.get());
    }
}

TEST(InterfaceMisuse, EachMisuseIsRefused) {
    for (const Misuse& m : MISUSES) {
        SCOPED_TRACE(m.name);
        // Each row gets a context and buffers of its own, so no misuse can influence the next.
        Caller c;
        bring_to(c, m.start);
        EXPECT_EQ(m.call(c), m.refusal);
        EXPECT_EQ(c.done, -7);
        // Prepared contexts are left out because some rows rightly leave input queued, such as the
        // one with a second block.
        if (m.start != Start::PREPARED) {
            EXPECT_EQ(state_of(c.ctx.get())->queued_bytes, 0);
            EXPECT_FALSE(context_prepared(c.ctx.get()));
        }
        // This runs for every start, so it also checks that releasing a zeroed context and
        // releasing twice do no harm. For prepared ones it frees the queue before the Caller frees
        // the context itself.
        releaseMP3(c.ctx.get());
    }
}

// After a refused block the caller drains the decoder and hands the block
// over again; nothing is lost.
TEST(InterfaceMisuse, ARefusedBlockIsTakenAfterDraining) {
    Caller c;
    bring_to(c, Start::PREPARED);
    Bytes many;
    // Ten copies of four frames make a block of 40 frames, enough to keep the queue from taking a
    // second block until it is drained.
    for (int i = 0; i < 10; ++i) many.insert(many.end(), c.input.begin(), c.input.end());
    c.input = many;
    EXPECT_EQ(c.decode_input(), MP3_DECODE_NEED_MORE);
    EXPECT_EQ(c.decode_input(), MP3_DECODE_FAILED);
    int frames = 0;
    while (c.decode_nothing() == MP3_DECODE_OK) ++frames;
    // This bound is what makes the retry valid: a queue drained to this level has room for the
    // next block.
    EXPECT_LE(state_of(c.ctx.get())->queued_bytes, MP3_QUEUE_DRAINED_MAX);
    // Unlike the stream's first block, this one may come back with a frame at once, so its result
    // has to be counted too.
    const int retried = c.decode_input();
    EXPECT_NE(retried, MP3_DECODE_FAILED);
    if (retried == MP3_DECODE_OK) ++frames;
    while (c.decode_nothing() == MP3_DECODE_OK) ++frames;
    // The last frame is held back until the decoder knows that no input follows, so the loop after
    // this call picks it up.
    finishMP3(c.ctx.get());
    while (c.decode_nothing() == MP3_DECODE_OK) ++frames;
    // The block of 40 frames was accepted twice. A refused call that had kept part of its input
    // would give more, a lost block fewer.
    EXPECT_EQ(frames, 80);
    releaseMP3(c.ctx.get());
}

TEST(InterfaceMisuse, RefusalsOfAPreparedContextAreReported) {
    Caller c;
    prepareMP3(c.ctx.get());
    CapturedDiagnostics diagnostics(*c.ctx);
    c.decode(nullptr, 4);
    finishMP3(c.ctx.get());
    c.decode_input();
    // The whole list is compared, so finishing the empty stream in between must report nothing.
    EXPECT_EQ(diagnostics.lines, (std::vector<std::string>{"decodeMP3: no input block of 4 bytes\n",
                                                            "decodeMP3: input after finishMP3 refused\n"}));
    // A refused call concerns no frame of the stream.
    EXPECT_EQ(diagnostics.records,
              (std::vector<CapturedDiagnostic>{{MP3_DIAG_BAD_INPUT, 0, -1, "decodeMP3: no input block of 4 bytes\n"},
                                               {MP3_DIAG_INPUT_AFTER_FINISH, 0, -1,
                                                "decodeMP3: input after finishMP3 refused\n"}}));
    // The capture was declared after the Caller and is destroyed before it, so the context is
    // released while its sink still exists.
    releaseMP3(c.ctx.get());
}

TEST(InterfaceMisuse, ReleaseTwiceAndRedirectAfterReleaseDoNothing) {
    Caller c;
    prepareMP3(c.ctx.get());
    CapturedDiagnostics diagnostics(*c.ctx);
    c.decode_input();
    releaseMP3(c.ctx.get());
    releaseMP3(c.ctx.get());
    redirectMP3(c.ctx.get(), nullptr, nullptr);
    // Had the redirect taken effect on the released context, this would be null.
    EXPECT_EQ(state_of(c.ctx.get())->sink_data, &diagnostics);   // still the sink set before the release
    EXPECT_EQ(state_of(c.ctx.get())->queue_head, nullptr);
    EXPECT_EQ(c.decode_input(), MP3_DECODE_FAILED);
    // Prepared again, the context decodes a stream as a fresh one does.
    prepareMP3(c.ctx.get());
    // On a prepared context the redirect works again, so the second stream no longer reports to
    // the capture.
    redirectMP3(c.ctx.get(), nullptr, nullptr);
    c.decode_input();
    int frames = 0;
    finishMP3(c.ctx.get());
    while (c.decode_nothing() == MP3_DECODE_OK) ++frames;
    // The result of handing in the block is not counted: a stream's first block comes back without
    // a frame, so all four arrive in the loop.
    EXPECT_EQ(frames, 4);
    releaseMP3(c.ctx.get());
}

}  // namespace

TEST(InterfaceMisuse, RefusedFormatsAndTooLittleSpaceForThemAreReported) {
    Caller c;
    prepareMP3(c.ctx.get());
    CapturedDiagnostics diagnostics(*c.ctx);
    EXPECT_EQ(formatMP3(c.ctx.get(), 9), 0);
    EXPECT_EQ(ditherMP3(c.ctx.get(), 3, 0), 0);
    EXPECT_EQ(formatMP3(c.ctx.get(), MP3_SAMPLES_S24), 1);
    // One byte below the minimum for 24-bit samples is refused, and exactly the minimum is
    // accepted two lines on. The refused call took none of the block, so the same input can be
    // handed in again.
    c.output.resize(MP3_OUTPUT_SPACE_S24 - 1);
    EXPECT_EQ(c.decode_input(), MP3_DECODE_FAILED);
    c.output.resize(MP3_OUTPUT_SPACE_S24);
    EXPECT_NE(c.decode_input(), MP3_DECODE_FAILED);
    while (c.decode_nothing() == MP3_DECODE_OK) {
    }
    // The format itself is valid; it is refused because the loop above has decoded frames.
    EXPECT_EQ(formatMP3(c.ctx.get(), MP3_SAMPLES_S16), 0);
    std::vector<int> codes;
    for (const CapturedDiagnostic& d : diagnostics.records) codes.push_back(d.code);
    // The codes stand in call order: unknown format, unknown dither kind, short output, late
    // format change. The accepted calls in between add none.
    EXPECT_EQ(codes, (std::vector<int>{MP3_DIAG_FORMAT_REFUSED, MP3_DIAG_FORMAT_REFUSED, MP3_DIAG_OUTPUT_TOO_SMALL,
                                       MP3_DIAG_FORMAT_REFUSED}));
    releaseMP3(c.ctx.get());
}

// A context made for another binary interface, or smaller than the
// library's, is refused before a byte of it is written.
TEST(InterfaceMisuse, AContextOfAnotherInterfaceIsLeftUntouched) {
    struct Host {
        int abi;
        size_t bytes;
    };
    // The first two hosts have the right size and an interface number one off on either side; the
    // last two have the right number and too few bytes, down to none.
    for (const Host host : {Host{MP3DECODER_ABI - 1, sizeof(DecoderContext)}, Host{MP3DECODER_ABI + 1, sizeof(DecoderContext)},
                            Host{MP3DECODER_ABI, 30200}, Host{MP3DECODER_ABI, 0}}) {
        // The storage has the full size whatever size is claimed, so a stray write lands in owned
        // memory and shows in the pattern.
        auto storage = std::make_unique<DecoderContext>();
        // The pattern is not zero, so a context that was cleared before being refused would be
        // noticed as well.
        std::memset(storage->opaque.bytes, 0x5a, sizeof storage->opaque.bytes);
        EXPECT_EQ(prepareCheckedMP3(storage.get(), host.abi, host.bytes), 0) << host.abi << ", " << host.bytes;
        // ASSERT stops at the first changed byte, where EXPECT could print a failure for each byte
        // of the context.
        for (unsigned char byte : storage->opaque.bytes) ASSERT_EQ(byte, 0x5a);
    }
}
