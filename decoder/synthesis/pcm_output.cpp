// PCM output: rounding and clipping run on vectors of window sums, which
// come by output sample and slot; pairs of 16-bit samples (a stereo frame,
// or two neighbouring mono samples) then go out in time order, transposed in
// registers four slots at a time. The portable fallback rounds its 16-bit
// samples four sums at a time on the compiler's generic vectors, and its
// words of other formats one at a time, by the same rules, and then puts
// each in its place in time order.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "decoder/synthesis/pcm_output.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <cstdint>
#include <cstring>

#include "decoder/synthesis/dither.hpp"
#include "decoder/synthesis/pcm_output.hpp"
#include "decoder/synthesis/sample_rounding.hpp"
#include "decoder/synthesis/time_slot_batches.hpp"
#include "decoder/vector/kernel_ops-inl.hpp"
#include "decoder/vector/transpose-inl.hpp"
#include "decoder/vector/vector_dispatch.hpp"

HWY_BEFORE_NAMESPACE();
namespace mp3_simd {
namespace HWY_NAMESPACE {

// Words of samples go out with stores in the host's byte order, which is
// therefore the little-endian order of the output.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "PCM words are stored in the host's byte order");

#if HWY_TARGET == HWY_SCALAR

// to_pcm below on the portable vectors (comparisons give -1 in the lanes
// where they hold): four sums at a time rounded half away from zero,
// exactly, and clipped, each clipped lane counted in `clips`.
inline mp3_portable::IntLanes to_pcm(mp3_portable::FloatLanes sum, mp3_portable::IntLanes& clips) {
    using mp3_portable::IntLanes;
    const IntLanes above = sum > 32767.0f;
    const IntLanes below = ~(sum >= -32768.0f);
    const IntLanes clipped = above | below;
    const mp3_portable::FloatLanes value = clipped ? 0.0f : sum;
    const IntLanes doubled = __builtin_convertvector(value + value, IntLanes);
    const IntLanes rounded = (doubled + 1 + (doubled >> 31)) >> 1;
    clips -= clipped;
    return above ? 32767 : below ? -32768 : rounded;
}

// One channel's sums of a run as 16-bit samples in the sums' order.
template <size_t SLOTS>
int round_channel(const float* sums, int16_t* samples) {
    typedef int16_t ShortLanes __attribute__((vector_size(8)));
    mp3_portable::IntLanes clips{};
    for (size_t i = 0; i < SLOTS * 32; i += mp3_portable::LANES) {
        const ShortLanes rounded = __builtin_convertvector(to_pcm(hn::LoadU(hn::Tag4(), sums + i).raw, clips), ShortLanes);
        std::memcpy(samples + i, &rounded, sizeof(rounded));
    }
    return clips[0] + clips[1] + clips[2] + clips[3];
}

template <size_t SLOTS>
int write_pcm_of_run(const float* left, const float* right, unsigned char* pcm) {
    constexpr size_t RUN_SUMS = SLOTS * 32;
    const int channels = right != nullptr ? 2 : 1;
    int16_t samples[2][RUN_SUMS];
    int clips = round_channel<SLOTS>(left, samples[0]);
    if (right != nullptr) clips += round_channel<SLOTS>(right, samples[1]);
    unsigned char* out = pcm;
    for (size_t t = 0; t < SLOTS; ++t) {
#pragma GCC unroll 32
        for (size_t j = 0; j < 32; ++j) {
            for (int c = 0; c < channels; ++c, out += sizeof(int16_t)) {
                std::memcpy(out, &samples[c][SLOTS * j + t], sizeof(int16_t));
            }
        }
    }
    return clips;
}

// One channel's sums of a run as words of the format in time order, every
// `step`-th word from `words` on.
template <size_t SLOTS>
int words_of_channel(const float* sums, const WordFormat& format, int step, uint32_t* words) {
    int clips = 0;
    for (size_t t = 0; t < SLOTS; ++t) {
        for (size_t j = 0; j < 32; ++j) {
            const float value = sums[SLOTS * j + t] * format.scale;
            uint32_t word;
            if (format.integer) {
                bool clipped;
                word = static_cast<uint32_t>(round_to_word(value, format, clipped));
                clips += clipped ? 1 : 0;
            } else {
                std::memcpy(&word, &value, sizeof(word));
            }
            words[step * (32 * t + j)] = word;
        }
    }
    return clips;
}

template <size_t SLOTS>
int frame_words_of_run(const float* left, const float* right, const WordFormat& format, uint32_t* frames) {
    if (right == nullptr) return words_of_channel<SLOTS>(left, format, 1, frames);
    return words_of_channel<SLOTS>(left, format, 2, frames) + words_of_channel<SLOTS>(right, format, 2, frames + 1);
}

#else

using D = hn::CappedTag<float, MAX_SLOT_LANES>;
using DI = hn::RebindToSigned<D>;
using DU = hn::RebindToUnsigned<D>;
using V = hn::Vec<D>;
using VI = hn::Vec<DI>;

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

// Samples of more than 16 bits, and float samples: each sum becomes one
// 32-bit word in place, then each channel's words go into time order, and
// two channels are interleaved.

// Half away from zero, exactly: the fraction a value has beyond its
// truncation is exact in floating point, and at least a half in size moves
// it one unit away from zero. Clipped lanes are converted from 0 so that no
// conversion overflows, then set to their limit.
HWY_INLINE VI to_integer(V value, const WordFormat& format, VI& clips) {
    const D d;
    const DI di;
    const auto above = hn::Ge(value, hn::Set(d, format.clips_at));
    const auto below = hn::Not(hn::Ge(value, hn::Set(d, format.lowest)));
    const auto clipped = hn::Or(above, below);
    const V kept = hn::IfThenZeroElse(clipped, value);
    const V whole = hn::Trunc(kept);
    const auto away = hn::Ge(hn::Abs(hn::Sub(kept, whole)), hn::Set(d, 0.5f));
    const V step = hn::CopySign(hn::Set(d, 1.0f), kept);
    VI rounded = hn::ConvertTo(di, hn::Add(whole, hn::IfThenElseZero(away, step)));
    rounded = hn::IfThenElse(hn::RebindMask(di, above), hn::Set(di, format.highest), rounded);
    rounded = hn::IfThenElse(hn::RebindMask(di, below), hn::Set(di, -format.highest - 1), rounded);
    clips = hn::Sub(clips, hn::VecFromMask(di, hn::RebindMask(di, clipped)));
    return rounded;
}

// One channel's sums of a run as words of the format, in time order.
template <size_t SLOTS>
HWY_INLINE void words_of_channel(const float* sums, const WordFormat& format, uint32_t* words, VI& clips) {
    constexpr int RUN_SUMS = int(SLOTS) * 32;
    const D d;
    const DU du;
    const size_t lanes = hn::Lanes(d);
    uint32_t by_sample[RUN_SUMS];
    for (size_t i = 0; i < RUN_SUMS; i += lanes) {
        const V value = hn::Mul(hn::LoadU(d, sums + i), hn::Set(d, format.scale));
        const auto word = format.integer ? hn::BitCast(du, to_integer(value, format, clips)) : hn::BitCast(du, value);
        hn::StoreU(word, du, by_sample + i);
    }
    transpose_columns<SLOTS>(by_sample, 32, words, 32);
}

// The words of a run, SLOTS x 32 frames of one or two words, in time order.
template <size_t SLOTS>
HWY_INLINE int frame_words_of_run(const float* left, const float* right, const WordFormat& format, uint32_t* frames) {
    constexpr size_t RUN_SUMS = SLOTS * 32;
    const DI di;
    VI clips = hn::Zero(di);
    if (right == nullptr) {
        words_of_channel<SLOTS>(left, format, frames, clips);
    } else {
        uint32_t words[2][RUN_SUMS];
        words_of_channel<SLOTS>(left, format, words[0], clips);
        words_of_channel<SLOTS>(right, format, words[1], clips);
        const DU du;
        const size_t lanes = hn::Lanes(du);
        for (size_t i = 0; i < RUN_SUMS; i += lanes) {
            hn::StoreInterleaved2(hn::LoadU(du, words[0] + i), hn::LoadU(du, words[1] + i), du, frames + 2 * i);
        }
    }
    return static_cast<int>(hn::GetLane(hn::SumOfLanes(di, clips)));
}

#endif

int WriteFrameWords(const float* left, const float* right, const WordFormat& format, int slots, uint32_t* frames) {
    return slots == 12 ? frame_words_of_run<12>(left, right, format, frames)
                       : frame_words_of_run<18>(left, right, format, frames);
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
MP3_KERNEL_VERSIONS(WritePcm);
MP3_KERNEL_VERSIONS(WritePcm12);
MP3_KERNEL_VERSIONS(WriteFrameWords);
}  // namespace mp3_simd

int write_pcm(const float* left, const float* right, unsigned char* pcm) {
    return current_version(mp3_simd::WritePcm_versions)(left, right, pcm);
}

int write_pcm_12_slots(const float* left, const float* right, unsigned char* pcm) {
    return current_version(mp3_simd::WritePcm12_versions)(left, right, pcm);
}

namespace {

// 24-bit samples are 256 times the 16-bit value, 32-bit ones 65536 times,
// float samples 1/32768 of it: scaling by a power of two is exact, so every
// format carries the same value. 8388607.5 and 2^31 are the least floats
// above the largest sample of their format.
constexpr WordFormat S24_WORDS{256.0f, true, 8388607.5f, -8388608.0f, 8388607};
constexpr WordFormat S32_WORDS{65536.0f, true, 2147483648.0f, -2147483648.0f, 2147483647};
constexpr WordFormat FLOAT_WORDS{1.0f / 32768.0f, false, 0.0f, 0.0f, 0};

int write_words(const float* left, const float* right, const WordFormat& format, int slots, unsigned char* pcm) {
    return current_version(mp3_simd::WriteFrameWords_versions)(left, right, format, slots,
                                                           reinterpret_cast<uint32_t*>(pcm));
}

// 24-bit samples are packed into three bytes, low byte first.
int write_packed_24(const float* left, const float* right, int slots, unsigned char* pcm) {
    uint32_t words[2 * 18 * 32];
    const int clipped = write_words(left, right, S24_WORDS, slots, reinterpret_cast<unsigned char*>(words));
    const int count = slots * 32 * (right != nullptr ? 2 : 1);
    for (int i = 0; i < count; ++i) {
        pcm[3 * i] = static_cast<unsigned char>(words[i]);
        pcm[3 * i + 1] = static_cast<unsigned char>(words[i] >> 8);
        pcm[3 * i + 2] = static_cast<unsigned char>(words[i] >> 16);
    }
    return clipped;
}

}  // namespace

int sample_bytes(int sample_format) {
    switch (sample_format) {
        case MP3_SAMPLES_S24: return 3;
        case MP3_SAMPLES_S32:
        case MP3_SAMPLES_FLOAT: return 4;
        default: return 2;
    }
}

int write_samples(DecoderState& ctx, const float* left, const float* right, int slots, unsigned char* pcm) {
    switch (ctx.sample_format) {
        case MP3_SAMPLES_S24: return write_packed_24(left, right, slots, pcm);
        case MP3_SAMPLES_S32: return write_words(left, right, S32_WORDS, slots, pcm);
        case MP3_SAMPLES_FLOAT: return write_words(left, right, FLOAT_WORDS, slots, pcm);
        default: break;
    }
    if (ctx.dither.kind != MP3_DITHER_OFF) return write_dithered_pcm(ctx, left, right, slots, pcm);
    return slots == 12 ? write_pcm_12_slots(left, right, pcm) : write_pcm(left, right, pcm);
}
#endif
