// PCM output: rounding and clipping run on vectors of window sums, which
// come by output sample and slot; pairs of 16-bit samples (a stereo frame,
// or two neighbouring mono samples) then go out in time order, transposed in
// registers four slots at a time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "decoder/synthesis/pcm_output.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <cstdint>
#include <cstring>

#include "decoder/synthesis/pcm_output.hpp"
#include "decoder/synthesis/time_slot_batches.hpp"

HWY_BEFORE_NAMESPACE();
namespace mp3_simd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::CappedTag<float, MAX_SLOT_LANES>;
using DI = hn::RebindToSigned<D>;
using DU = hn::RebindToUnsigned<D>;
using V = hn::Vec<D>;
using VI = hn::Vec<DI>;

constexpr int GRANULE_SUMS = 18 * 32;

// Words of two 16-bit samples go out with vector stores in the host's byte
// order, which is therefore the little-endian order of the output.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "PCM words are stored in the host's byte order");

// Two samples as one 32-bit word, the first in the low half.
HWY_INLINE hn::Vec<DU> pair_word(VI first, VI second) {
    const DU du;
    return hn::Or(hn::And(hn::BitCast(du, first), hn::Set(du, 0xffffu)), hn::ShiftLeft<16>(hn::BitCast(du, second)));
}

// Writes words[18 r + t], r < rows, t < 18, as rows of the output:
// out[rows t + r]. Four rows and four slots at a time are transposed in
// registers, so that the output is written in runs of four words.
HWY_INLINE void write_transposed(const uint32_t* words, int rows, unsigned char* out) {
    int first_slot = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::FixedTag<uint32_t, 4> d;
    const hn::FixedTag<uint64_t, 2> d64;
    for (; first_slot + 4 <= 18; first_slot += 4) {
        for (int r = 0; r < rows; r += 4) {
            const uint32_t* quad = words + 18 * r + first_slot;
            const auto r0 = hn::LoadU(d, quad);
            const auto r1 = hn::LoadU(d, quad + 18);
            const auto r2 = hn::LoadU(d, quad + 36);
            const auto r3 = hn::LoadU(d, quad + 54);
            // (r0[i], r1[i], r0[i + 1], r1[i + 1]) and the same of r2, r3.
            const auto low01 = hn::BitCast(d64, hn::InterleaveLower(d, r0, r1));
            const auto low23 = hn::BitCast(d64, hn::InterleaveLower(d, r2, r3));
            const auto high01 = hn::BitCast(d64, hn::InterleaveUpper(d, r0, r1));
            const auto high23 = hn::BitCast(d64, hn::InterleaveUpper(d, r2, r3));
            uint32_t* column = reinterpret_cast<uint32_t*>(out) + rows * first_slot + r;
            hn::StoreU(hn::BitCast(d, hn::InterleaveLower(d64, low01, low23)), d, column);
            hn::StoreU(hn::BitCast(d, hn::InterleaveUpper(d64, low01, low23)), d, column + rows);
            hn::StoreU(hn::BitCast(d, hn::InterleaveLower(d64, high01, high23)), d, column + 2 * rows);
            hn::StoreU(hn::BitCast(d, hn::InterleaveUpper(d64, high01, high23)), d, column + 3 * rows);
        }
    }
#endif
    for (; first_slot < 18; ++first_slot) {
        for (int r = 0; r < rows; ++r) {
            std::memcpy(out + 4 * (rows * first_slot + r), words + 18 * r + first_slot, sizeof(uint32_t));
        }
    }
}

// Half away from zero, exactly: with n = trunc(2 sum) (doubling is exact),
// the sample is (n + 1) / 2 rounded down for n >= 0 and n / 2 rounded down
// for n < 0. Clipped lanes are converted from 0 so that no conversion
// overflows, then set to their limit; `clips` counts them per lane.
HWY_INLINE VI to_pcm(V sum, VI& clips) {
    const D d;
    const DI di;
    const auto above = hn::Gt(sum, hn::Set(d, 32767.0f));
    const auto below = hn::Not(hn::Ge(sum, hn::Set(d, -32768.0f)));
    const auto clipped = hn::Or(above, below);
    const V value = hn::IfThenZeroElse(clipped, sum);
    const VI doubled = hn::ConvertTo(di, hn::Add(value, value));
    VI rounded = hn::ShiftRight<1>(hn::Add(hn::Add(doubled, hn::Set(di, 1)), hn::ShiftRight<31>(doubled)));
    rounded = hn::IfThenElse(hn::RebindMask(di, above), hn::Set(di, 32767), rounded);
    rounded = hn::IfThenElse(hn::RebindMask(di, below), hn::Set(di, -32768), rounded);
    clips = hn::Sub(clips, hn::VecFromMask(di, hn::RebindMask(di, clipped)));
    return rounded;
}

int WritePcm(const float* left, const float* right, unsigned char* pcm) {
    const D d;
    const DI di;
    const size_t lanes = hn::Lanes(d);
    VI clips = hn::Zero(di);
    uint32_t words[GRANULE_SUMS];
    if (right != nullptr) {
        // A stereo frame is one word: left in the low half.
        for (size_t i = 0; i < GRANULE_SUMS; i += lanes) {
            const VI low = to_pcm(hn::LoadU(d, left + i), clips);
            hn::StoreU(pair_word(low, to_pcm(hn::LoadU(d, right + i), clips)), DU(), words + i);
        }
        write_transposed(words, 32, pcm);
    } else {
        // Samples j and j + 1 of a slot are one word, the same slot of two
        // rows; the pairing may repeat slots (see for_each_slot_batch).
        int32_t samples[GRANULE_SUMS];
        for (size_t i = 0; i < GRANULE_SUMS; i += lanes) hn::StoreU(to_pcm(hn::LoadU(d, left + i), clips), di, samples + i);
        for (int pair = 0; pair < 16; ++pair) {
            const int32_t* first = samples + 36 * pair;
            for_each_slot_batch(lanes, [&](size_t slot) {
                const auto word = pair_word(hn::LoadU(di, first + slot), hn::LoadU(di, first + 18 + slot));
                hn::StoreU(word, DU(), words + 18 * pair + slot);
            });
        }
        write_transposed(words, 16, pcm);
    }
    return static_cast<int>(hn::GetLane(hn::SumOfLanes(di, clips)));
}

}  // namespace HWY_NAMESPACE
}  // namespace mp3_simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mp3_simd {
HWY_EXPORT(WritePcm);
}  // namespace mp3_simd

int write_pcm(const float* left, const float* right, unsigned char* pcm) {
    return HWY_DYNAMIC_DISPATCH(mp3_simd::WritePcm)(left, right, pcm);
}
#endif
