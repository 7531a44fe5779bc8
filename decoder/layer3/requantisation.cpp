#include "decoder/layer3/requantisation.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decoder/diagnostics.hpp"
#include "decoder/layer3/huffman_decoding.hpp"
#include "decoder/layer3/scale_band_layouts.hpp"

namespace {

constexpr int FIRST_MIXED_SHORT_BAND = 3;
// Subbands of the polyphase filter bank.
constexpr int SUBBAND_COUNT = 32;

constexpr void append(BandMap& map, int pair_count, int position, int window, int band) {
    map.entries[map.entry_count++] = BandMapEntry{pair_count, position, window, band};
}

constexpr void append_long_band(BandMap& map, const ScaleBandLayout& layout, int band) {
    append(map, layout.long_widths()[band] / 2, layout.long_bounds()[band], LONG_WINDOW, band);
}

constexpr void append_short_band(BandMap& map, const ScaleBandLayout& layout, int band) {
    for (int window = 0; window < 3; ++window)
        append(map, layout.short_widths()[band] / 2, layout.short_bounds()[band] + window, window, band);
}

constexpr BandMap long_map(const ScaleBandLayout& layout) {
    BandMap map{};
    for (int band = 0; band < 22; ++band) append_long_band(map, layout, band);
    return map;
}

constexpr BandMap short_map(const ScaleBandLayout& layout) {
    BandMap map{};
    for (int band = 0; band < 13; ++band) append_short_band(map, layout, band);
    return map;
}

// A mixed block codes long bands up to where short band 3 begins.
constexpr BandMap mixed_map(const ScaleBandLayout& layout) {
    BandMap map{};
    const int short_part_start = layout.short_bounds()[FIRST_MIXED_SHORT_BAND];
    for (int band = 0; layout.long_bounds()[band + 1] <= short_part_start; ++band) append_long_band(map, layout, band);
    for (int band = FIRST_MIXED_SHORT_BAND; band < 13; ++band) append_short_band(map, layout, band);
    return map;
}

using BandMapBuilder = BandMap (*)(const ScaleBandLayout&);

constexpr BandMaps build_band_maps(BandMapBuilder build) {
    BandMaps maps{};
    for (int sample_rate_index = 0; sample_rate_index < SAMPLE_RATE_COUNT; ++sample_rate_index)
        maps[sample_rate_index] = build(scale_band_layouts[sample_rate_index]);
    return maps;
}

// limits[k] = min((bounds[k] + bias) / 18 + 1, SUBBAND_COUNT), truncating
// toward zero, for every sampling frequency.
template <std::size_t BOUND_COUNT, typename BoundsOf>
constexpr std::array<std::array<int, BOUND_COUNT>, SAMPLE_RATE_COUNT> build_subband_limits(BoundsOf bounds_of,
                                                                                           int bias) {
    std::array<std::array<int, BOUND_COUNT>, SAMPLE_RATE_COUNT> limits{};
    for (int sample_rate_index = 0; sample_rate_index < SAMPLE_RATE_COUNT; ++sample_rate_index) {
        const int16_t* bounds = bounds_of(scale_band_layouts[sample_rate_index]);
        for (std::size_t k = 0; k < BOUND_COUNT; ++k)
            limits[sample_rate_index][k] = std::min((bounds[k] + bias) / 18 + 1, SUBBAND_COUNT);
    }
    return limits;
}

}  // namespace

// The band maps and subband limits of the nine sampling frequencies, built at
// compile time from the scale-factor band layouts.
constexpr BandMaps long_band_map = build_band_maps(long_map);
constexpr BandMaps short_band_map = build_band_maps(short_map);
constexpr BandMaps mixed_band_map = build_band_maps(mixed_map);
// long: min((long_bounds[k] + 7) / 18 + 1, 32); short: min((short_bounds[k] - 1) / 18 + 1, 32),
// so short entry 0 is 1.
constexpr LongSubbandLimits long_subband_limits =
    build_subband_limits<23>([](const ScaleBandLayout& layout) { return layout.long_bounds(); }, 7);
constexpr ShortSubbandLimits short_subband_limits =
    build_subband_limits<14>([](const ScaleBandLayout& layout) { return layout.short_bounds(); }, -1);

namespace {

constexpr int SHORT_BLOCK_TYPE = 2;
constexpr int NO_BAND = -1;

// ISO/IEC 11172-3 Table B.6, pretab of long bands 0 to 20; band 21 has none.
constexpr int pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

constexpr int largest_pretab() {
    int largest = 0;
    for (int value : pretab) largest = std::max(largest, value);
    return largest;
}

// The gain positions that the field widths allow, formed as
//   long bands:    gain_position + ((scale factor + pretab) << shift)
//   short windows: gain_position + 8 * subblock_gain + (scale factor << shift)
// with gain_position = bias - global_gain (+ 2 under mid/side).
constexpr int GLOBAL_GAIN_MAX = 255;       // 8 bits
constexpr int CHANNEL_MIX_BIAS = 4;        // halves both channels that are mixed into one
constexpr int MID_SIDE_BIAS = 2;           // the 1/sqrt(2) of mid/side reconstruction
constexpr int SUBBLOCK_GAIN_MAX = 7;       // 3 bits
constexpr int SUBBLOCK_GAIN_STEP = 8;
constexpr int SCALE_FACTOR_MAX = 31;       // 5-bit fields of the MPEG-2 intensity-stereo channel
constexpr int SCALE_SHIFT_MAX = 2;         // scalefac_scale 1
constexpr int HIGHEST_BASE_POSITION = CHANNEL_MIX_BIAS + MID_SIDE_BIAS;
constexpr int HIGHEST_LONG_POSITION =
    HIGHEST_BASE_POSITION + ((SCALE_FACTOR_MAX + largest_pretab()) << SCALE_SHIFT_MAX);
constexpr int HIGHEST_SHORT_POSITION =
    HIGHEST_BASE_POSITION + SUBBLOCK_GAIN_STEP * SUBBLOCK_GAIN_MAX + (SCALE_FACTOR_MAX << SCALE_SHIFT_MAX);
static_assert(HIGHEST_LONG_POSITION <= GAIN_POSITION_MAX && HIGHEST_SHORT_POSITION <= GAIN_POSITION_MAX,
              "gain_table must reach the highest gain position");
static_assert(-GLOBAL_GAIN_MAX >= GAIN_POSITION_MIN, "gain_table must reach the lowest gain position");

// One band of the map with its gain.
struct Band {
    float* out;
    int step;
    float gain;
};

// The band map of a granule and what its bands need for their gains.
struct GainWalk {
    const BandMapEntry* next_entry;
    const int* next_scalefac;
    int preflag;
    int base_position[4];   // by window: subblock gain positions, then gain_position for long bands
    int shift;
};

GainWalk start_gain_walk(const int* scalefacs, const GranuleInfo& granule, const BandMap& map) {
    GainWalk walk{};
    walk.next_entry = map.entries;
    walk.next_scalefac = scalefacs;
    walk.preflag = granule.preflag;
    for (int window = 0; window < 3; ++window) walk.base_position[window] = granule.subblock_gain_position[window];
    walk.base_position[LONG_WINDOW] = granule.gain_position;
    walk.shift = granule.scalefac_scale + 1;
    return walk;
}

Band gain_band(GainWalk& walk, float* lines, const BandMapEntry& entry) {
    const bool long_band = entry.window == LONG_WINDOW;
    // Short windows take no pretab; the long part of a mixed block ends
    // before band 11, where pretab begins.
    const int pretab_term = long_band && walk.preflag ? pretab[entry.band] : 0;
    const int scalefac = *walk.next_scalefac++ + pretab_term;
    return Band{lines + entry.position, long_band ? 1 : 3,
                gain_at(walk.base_position[entry.window] + (scalefac << walk.shift))};
}

// Scales `count` values into the band, STEP apart; returns nonzero when one
// of them is. Rounding is symmetric, so the gain times a negative value is
// exactly the negated product of the gain and the magnitude.
template <int STEP>
uint32_t scale_band(const Band& band, const float* values, int count) {
    uint32_t nonzero = 0;
    for (int k = 0; k < count; ++k) {
        uint32_t word;
        std::memcpy(&word, &values[k], sizeof word);
        nonzero |= word;
        band.out[k * STEP] = band.gain * values[k];
    }
    return nonzero;
}

// Puts the decoded values into the spectrum band by band, in the order of the
// map, each scaled by its band's gain, and records per window in
// `last_nonzero_band` the bands holding a nonzero value (or the unsigned 1).
// Bands come in rising order within each window, so the band recorded last
// for a window is its highest.
void requantise(const HuffmanValues& decoded, GainWalk& walk, float* lines, int (&last_nonzero_band)[4]) {
    for (int first = 0; first < decoded.count;) {
        const BandMapEntry& entry = *walk.next_entry++;
        const Band band = gain_band(walk, lines, entry);
        const int count = std::min(2 * entry.pair_count, decoded.count - first);
        const uint32_t nonzero = band.step == 1 ? scale_band<1>(band, decoded.values + first, count)
                                                : scale_band<3>(band, decoded.values + first, count);
        const bool holds_unsigned_one = decoded.unsigned_one >= first && decoded.unsigned_one < first + count;
        if (nonzero != 0 || holds_unsigned_one) last_nonzero_band[entry.window] = entry.band;
        first += count;
    }
}

const BandMap& band_map(const GranuleInfo& granule, int sample_rate_index) {
    if (granule.block_type != SHORT_BLOCK_TYPE) return long_band_map[sample_rate_index];
    return granule.mixed_block_flag ? mixed_band_map[sample_rate_index] : short_band_map[sample_rate_index];
}

void record_used_bands(const int (&last)[4], GranuleInfo& granule, int sample_rate_index) {
    granule.long_bands_used = last[LONG_WINDOW] + 1;
    granule.subbands_used = long_subband_limits[sample_rate_index][granule.long_bands_used];
    if (granule.block_type != SHORT_BLOCK_TYPE) return;
    for (int window = 0; window < 3; ++window) granule.short_bands_used[window] = last[window] + 1;
    const int last_short_band = std::max({last[0], last[1], last[2]});
    if (last_short_band != NO_BAND)
        granule.subbands_used = short_subband_limits[sample_rate_index][last_short_band + 1];
}

// Puts the decoded values into the spectrum, the rest of which is cleared,
// and records the bands that hold them.
void requantise_granule(const HuffmanValues& decoded, float* lines, const int* scalefacs, GranuleInfo& granule,
                        int sample_rate_index) {
    // The values of a long block go to positions 0, 1, 2, ... of the
    // spectrum, so only the positions after them need clearing.
    const bool long_block = granule.block_type != SHORT_BLOCK_TYPE;
    std::fill(lines + (long_block ? decoded.count : 0), lines + SPECTRUM_VALUES, 0.0f);
    GainWalk walk = start_gain_walk(scalefacs, granule, band_map(granule, sample_rate_index));
    // Short bands 0 to 2 of a mixed block lie in its long part, so the
    // windows count as used up to band 2 whatever their values.
    const int first_short_tracker = !long_block && granule.mixed_block_flag ? FIRST_MIXED_SHORT_BAND - 1 : NO_BAND;
    int last_nonzero_band[4] = {first_short_tracker, first_short_tracker, first_short_tracker, NO_BAND};
    requantise(decoded, walk, lines, last_nonzero_band);
    record_used_bands(last_nonzero_band, granule, sample_rate_index);
}

}  // namespace

int decode_spectrum(DecoderState& ctx, float* lines, const int* scalefacs, GranuleInfo& granule,
                    int sample_rate_index, int part2_bits) {
    HuffmanValues decoded;
    const int overrun = decode_huffman(ctx, granule, granule.part2_3_length - part2_bits, decoded);
    requantise_granule(decoded, lines, scalefacs, granule, sample_rate_index);
    if (overrun > 0) {
        report(ctx, MP3_DIAG_GRANULE_OVERRUN, "velbo: Can't rewind stream by %d bits!\n", overrun);
        return 1;
    }
    return 0;
}
