#include "tools/layer1_encoder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "decoder/stream/crc_check.hpp"
#include "tests/support/stream_builder.hpp"
#include "tools/frame_walk.hpp"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int SUBBANDS = 32;
constexpr int SAMPLES_PER_SUBBAND = 12;
constexpr int MAX_CHANNELS = 2;
constexpr int SINGLE_CHANNEL = 3;
constexpr int JOINT_STEREO = 1;
constexpr int LOWEST_SCALEFACTOR_INDEX = 62;

// kbit/s by bitrate_index 1..14: ISO/IEC 11172-3 and, for the low sampling
// frequencies, ISO/IEC 13818-3.
constexpr int MPEG1_BITRATES[14] = {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
constexpr int LSF_BITRATES[14] = {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};

struct RateCode {
    int sample_rate;
    MpegVersion version;
    int sampling_frequency;
};

constexpr RateCode RATE_CODES[] = {
    {44100, MpegVersion::MPEG1, 0}, {48000, MpegVersion::MPEG1, 1}, {32000, MpegVersion::MPEG1, 2},
    {22050, MpegVersion::MPEG2, 0}, {24000, MpegVersion::MPEG2, 1}, {16000, MpegVersion::MPEG2, 2},
};

// A frame's header fields and the shape of its body, the same in every frame.
struct FrameLayout {
    HeaderFields header;
    int channels;
    int bound;            // subbands below it are coded per channel, the others shared
    int allocation[MAX_CHANNELS][SUBBANDS];
};

bool find_rate_code(int sample_rate, RateCode& code) {
    for (const RateCode& candidate : RATE_CODES) {
        if (candidate.sample_rate == sample_rate) code = candidate;
    }
    return code.sample_rate == sample_rate;
}

int bitrate_index(MpegVersion version, int bitrate_kbps) {
    const int* rates = version == MpegVersion::MPEG1 ? MPEG1_BITRATES : LSF_BITRATES;
    for (int i = 0; i < 14; ++i) {
        if (rates[i] == bitrate_kbps) return i + 1;
    }
    return -1;
}

// The channels run through the allocations in opposite orders, so that every
// allocation meets both channels and the channels differ.
int allocation(const Layer1Settings& settings, int channel, int subband) {
    if (subband >= settings.coded_subbands) return 0;
    const int k = channel == 0 ? settings.coded_subbands - 1 - subband : subband;
    return 1 + k % settings.max_allocation;
}

bool make_layout(const Layer1Settings& settings, FrameLayout& layout) {
    RateCode code{0, MpegVersion::MPEG1, 0};
    if (!find_rate_code(settings.sample_rate, code)) {
        std::fprintf(stderr, "Layer I: no sampling frequency %d Hz\n", settings.sample_rate);
        return false;
    }
    const int index = settings.free_format ? 0 : bitrate_index(code.version, settings.bitrate_kbps);
    if (index < 0 || settings.max_allocation < 1 || settings.max_allocation > 14) {
        std::fprintf(stderr, "Layer I: no bitrate %d kbit/s or allocation %d\n", settings.bitrate_kbps,
                     settings.max_allocation);
        return false;
    }
    layout.header.version = code.version;
    layout.header.layer = 1;
    layout.header.crc_present = settings.crc;
    layout.header.bitrate_index = index;
    layout.header.sampling_frequency = code.sampling_frequency;
    layout.header.mode = settings.mode;
    layout.header.mode_extension = settings.mode == JOINT_STEREO ? settings.mode_extension : 0;
    layout.channels = settings.mode == SINGLE_CHANNEL ? 1 : 2;
    layout.bound = settings.mode == JOINT_STEREO ? 4 * (settings.mode_extension + 1) : SUBBANDS;
    for (int ch = 0; ch < MAX_CHANNELS; ++ch) {
        for (int sb = 0; sb < SUBBANDS; ++sb) {
            layout.allocation[ch][sb] = allocation(settings, sb < layout.bound ? ch : 0, sb);
        }
    }
    return true;
}

// Subband sample `n`, counted over the whole stream: a slow sine whose
// amplitude swells and fades over 20 frames, so that the scale factors move
// from frame to frame. Peaks stay at 0.04, so that the sum over 20 subbands
// does not clip.
double source_sample(int channel, int subband, long n) {
    const double amplitude = 0.01 + 0.03 * ((subband * 5 + channel * 3) % 7) / 6.0;
    const double swell = 0.55 + 0.45 * std::sin(2.0 * PI * double(n) / 240.0 + subband);
    const double cycles_per_sample = 0.02 + 0.013 * ((subband + 2 * channel) % 17);
    return amplitude * swell * std::sin(2.0 * PI * cycles_per_sample * double(n) + channel);
}

// Above the bound of joint stereo the right channel is the left at half the
// level: one set of samples carries both, with their own scale factors.
double subband_sample(const FrameLayout& layout, int channel, int subband, long n) {
    if (subband >= layout.bound && channel == 1) return 0.5 * source_sample(0, subband, n);
    return source_sample(channel, subband, n);
}

double scalefactor(int index) { return 2.0 * std::pow(2.0, -index / 3.0); }

// The smallest scale factor that is not below `peak`.
int scalefactor_index(double peak) {
    int index = 0;
    while (index < LOWEST_SCALEFACTOR_INDEX && scalefactor(index + 1) >= peak) ++index;
    return index;
}

// The code whose requantised level (2 code + 1 - steps) / steps, with
// steps = 2^bits - 1, lies nearest to `normalized`.
uint32_t sample_code(double normalized, int bits) {
    const int steps = (1 << bits) - 1;
    const long code = std::lround((normalized + 1.0) * steps / 2.0 - 0.5);
    return uint32_t(std::clamp(code, 0L, long(steps - 1)));
}

// Frames whose slots add up to 12000 x bitrate / frequency per frame on
// average: frame `index` is padded when the running total passes one more slot.
int padding_bit(const Layer1Settings& settings, long index) {
    const long long slots_per_second = 12000LL * settings.bitrate_kbps;
    const long long whole = slots_per_second / settings.sample_rate;
    return int((index + 1) * slots_per_second / settings.sample_rate - index * slots_per_second / settings.sample_rate -
               whole);
}

// Whether the frame codes a sample for channel `ch` of `subband`: shared
// subbands carry one set, under channel 0.
bool carries_samples(const FrameLayout& layout, int ch, int subband) {
    return (subband < layout.bound || ch == 0) && layout.allocation[ch][subband] != 0;
}

void write_allocation(const FrameLayout& layout, BitWriter& out) {
    for (int sb = 0; sb < SUBBANDS; ++sb) {
        for (int ch = 0; ch < (sb < layout.bound ? layout.channels : 1); ++ch) out.put(layout.allocation[ch][sb], 4);
    }
}

std::vector<unsigned char> encode_frame(const Layer1Settings& settings, const FrameLayout& layout, long index) {
    HeaderFields header = layout.header;
    header.padding_bit = padding_bit(settings, index);
    const uint32_t word = header_word(header);
    BitWriter out;
    out.put(word, 32);
    if (settings.crc) out.put(0, 16);   // filled in below
    const int fields_start = out.bit_count;
    write_allocation(layout, out);
    const int allocation_bits = out.bit_count - fields_start;

    const long first = index * SAMPLES_PER_SUBBAND;
    int scale_index[MAX_CHANNELS][SUBBANDS] = {};
    for (int sb = 0; sb < SUBBANDS; ++sb) {
        for (int ch = 0; ch < layout.channels; ++ch) {
            if (layout.allocation[ch][sb] == 0) continue;
            double peak = 0.0;
            for (int s = 0; s < SAMPLES_PER_SUBBAND; ++s) {
                peak = std::max(peak, std::fabs(subband_sample(layout, ch, sb, first + s)));
            }
            scale_index[ch][sb] = scalefactor_index(peak);
            out.put(uint32_t(scale_index[ch][sb]), 6);
        }
    }
    for (int s = 0; s < SAMPLES_PER_SUBBAND; ++s) {
        for (int sb = 0; sb < SUBBANDS; ++sb) {
            for (int ch = 0; ch < layout.channels; ++ch) {
                if (!carries_samples(layout, ch, sb)) continue;
                const double normalized = subband_sample(layout, ch, sb, first + s) / scalefactor(scale_index[ch][sb]);
                const int bits = layout.allocation[ch][sb] + 1;
                out.put(sample_code(normalized, bits), bits);
            }
        }
    }
    const int length = frame_bytes(1, settings.bitrate_kbps, settings.sample_rate, header.padding_bit);
    if (out.bit_count > 8 * length) {
        std::fprintf(stderr, "Layer I: %d bits do not fit a frame of %d bytes\n", out.bit_count, length);
        return {};
    }
    std::vector<unsigned char> frame = out.bytes;
    frame.resize(size_t(length), 0);
    if (settings.crc) {
        const unsigned crc = frame_crc(word, frame.data() + fields_start / 8, allocation_bits);
        frame[4] = static_cast<unsigned char>(crc >> 8);
        frame[5] = static_cast<unsigned char>(crc);
    }
    return frame;
}

}  // namespace

std::vector<unsigned char> encode_layer1(const Layer1Settings& settings) {
    FrameLayout layout{};
    if (!make_layout(settings, layout)) return {};
    std::vector<unsigned char> stream;
    for (long index = 0; index < settings.frames; ++index) {
        const std::vector<unsigned char> frame = encode_frame(settings, layout, index);
        if (frame.empty()) return {};
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}
