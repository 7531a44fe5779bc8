// PCM output: rounding and clipping run on vectors of window sums; the
// samples then go out in time order, one 16-bit sample or one stereo pair
// per store.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "decoder/synthesis/pcm_output.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <cstdint>
#include <cstring>

#include "decoder/synthesis/pcm_output.hpp"

HWY_BEFORE_NAMESPACE();
namespace mp3_simd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::CappedTag<float, 16>;
using DI = hn::RebindToSigned<D>;
using DU = hn::RebindToUnsigned<D>;
using V = hn::Vec<D>;
using VI = hn::Vec<DI>;

constexpr int GRANULE_SUMS = 18 * 32;

// The output is little-endian whatever the host's byte order.
template <typename T>
inline void store_little_endian(unsigned char* out, T value) {
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        std::memcpy(out, &value, sizeof value);
    } else {
        for (size_t i = 0; i < sizeof value; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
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
    if (right != nullptr) {
        // A stereo frame as one 32-bit word: left in the low half.
        const DU du;
        uint32_t frames[GRANULE_SUMS];
        for (size_t i = 0; i < GRANULE_SUMS; i += lanes) {
            const auto low = hn::And(hn::BitCast(du, to_pcm(hn::LoadU(d, left + i), clips)), hn::Set(du, 0xffffu));
            const auto high = hn::ShiftLeft<16>(hn::BitCast(du, to_pcm(hn::LoadU(d, right + i), clips)));
            hn::StoreU(hn::Or(low, high), du, frames + i);
        }
        for (int j = 0; j < 32; ++j) {
            for (int t = 0; t < 18; ++t) store_little_endian(pcm + 4 * (32 * t + j), frames[18 * j + t]);
        }
    } else {
        const hn::Rebind<int16_t, DI> d16;
        int16_t samples[GRANULE_SUMS];
        for (size_t i = 0; i < GRANULE_SUMS; i += lanes) {
            hn::StoreU(hn::DemoteTo(d16, to_pcm(hn::LoadU(d, left + i), clips)), d16, samples + i);
        }
        for (int j = 0; j < 32; ++j) {
            for (int t = 0; t < 18; ++t) {
                store_little_endian(pcm + 2 * (32 * t + j), static_cast<uint16_t>(samples[18 * j + t]));
            }
        }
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
