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
#include "decoder/transpose-inl.hpp"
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

// Words of two 16-bit samples go out with vector stores in the host's byte
// order, which is therefore the little-endian order of the output.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "PCM words are stored in the host's byte order");

// Two samples as one 32-bit word, the first in the low half.
template <class VS>
HWY_INLINE hn::Vec<hn::RebindToUnsigned<hn::DFromV<VS>>> pair_word(VS first, VS second) {
    const hn::RebindToUnsigned<hn::DFromV<VS>> du;
    return hn::Or(hn::And(hn::BitCast(du, first), hn::Set(du, 0xffffu)), hn::ShiftLeft<16>(hn::BitCast(du, second)));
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

// The sums of a run of SLOTS time slots (sums[SLOTS j + t]): 18 x 32 of a
// granule or 12 x 32 of a Layer I frame, a multiple of any lane count.
template <size_t SLOTS>
HWY_INLINE int write_pcm_of_run(const float* left, const float* right, unsigned char* pcm) {
    constexpr int RUN_SUMS = int(SLOTS) * 32;
    const D d;
    const DI di;
    const size_t lanes = hn::Lanes(d);
    VI clips = hn::Zero(di);
    uint32_t words[RUN_SUMS];
    if (right != nullptr) {
        // A stereo frame is one word: left in the low half.
        for (size_t i = 0; i < RUN_SUMS; i += lanes) {
            const VI low = to_pcm(hn::LoadU(d, left + i), clips);
            hn::StoreU(pair_word(low, to_pcm(hn::LoadU(d, right + i), clips)), DU(), words + i);
        }
        transpose_columns<SLOTS>(words, 32, reinterpret_cast<uint32_t*>(pcm), 32);
    } else {
        // Samples j and j + 1 of a slot are one word, the same slot of two
        // rows; the pairing may repeat slots (see for_each_slot_batch_of).
        int32_t samples[RUN_SUMS];
        for (size_t i = 0; i < RUN_SUMS; i += lanes) {
            hn::StoreU(to_pcm(hn::LoadU(d, left + i), clips), di, samples + i);
        }
        const hn::CappedTag<int32_t, max_slot_lanes<SLOTS>()> dslots;
        const hn::RebindToUnsigned<decltype(dslots)> dwords;
        for (int pair = 0; pair < 16; ++pair) {
            const int32_t* first = samples + 2 * SLOTS * pair;
            for_each_slot_batch_of<SLOTS>(hn::Lanes(dslots), [&](size_t slot) {
                const auto word = pair_word(hn::LoadU(dslots, first + slot), hn::LoadU(dslots, first + SLOTS + slot));
                hn::StoreU(word, dwords, words + SLOTS * pair + slot);
            });
        }
        transpose_columns<SLOTS>(words, 16, reinterpret_cast<uint32_t*>(pcm), 16);
    }
    return static_cast<int>(hn::GetLane(hn::SumOfLanes(di, clips)));
}

int WritePcm(const float* left, const float* right, unsigned char* pcm) {
    return write_pcm_of_run<18>(left, right, pcm);
}

int WritePcm12(const float* left, const float* right, unsigned char* pcm) {
    return write_pcm_of_run<12>(left, right, pcm);
}

}  // namespace HWY_NAMESPACE
}  // namespace mp3_simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace mp3_simd {
HWY_EXPORT(WritePcm);
HWY_EXPORT(WritePcm12);
}  // namespace mp3_simd

int write_pcm(const float* left, const float* right, unsigned char* pcm) {
    return HWY_DYNAMIC_DISPATCH(mp3_simd::WritePcm)(left, right, pcm);
}

int write_pcm_12_slots(const float* left, const float* right, unsigned char* pcm) {
    return HWY_DYNAMIC_DISPATCH(mp3_simd::WritePcm12)(left, right, pcm);
}
#endif
