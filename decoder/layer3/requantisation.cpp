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

// ISO/IEC 11172-3 Table B.6, pretab of long bands 0 to 20; band 21 has none.
constexpr int pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

constexpr void append(BandMap& map, int pair_count, int position, int window, int band, int pretab_value) {
    const BandMapEntry* last = map.entry_count == 0 ? nullptr : &map.entries[map.entry_count - 1];
    const int first = last == nullptr ? 0 : last->first + 2 * last->pair_count;
    const int step = window == LONG_WINDOW ? 1 : 3;
    map.entries[map.entry_count++] = BandMapEntry{pair_count, position, window, band, pretab_value, step, first};
}

// The long part of a mixed block ends before band 11, where pretab begins,
// so pretab never reaches it.
constexpr void append_long_band(BandMap& map, const ScaleBandLayout& layout, int band) {
    append(map, layout.long_widths()[band] / 2, layout.long_bounds()[band], LONG_WINDOW, band, pretab[band]);
}

// Short windows take no pretab.
constexpr void append_short_band(BandMap& map, const ScaleBandLayout& layout, int band) {
    for (int window = 0; window < 3; ++window)
        append(map, layout.short_widths()[band] / 2, layout.short_bounds()[band] + window, window, band, 0);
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

constexpr int NO_BAND = -1;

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

// What the gain positions of a granule's bands are formed from.
struct GainPositions {
    int base[4];   // by window: subblock gain positions, then gain_position for long bands
    int shift;
    int pretab_mask;
};

GainPositions gain_positions(const GranuleInfo& granule) {
    return GainPositions{{granule.subblock_gain_position[0], granule.subblock_gain_position[1],
                          granule.subblock_gain_position[2], granule.gain_position},
                         granule.scalefac_scale + 1,
                         granule.preflag ? ~0 : 0};
}

// LONG_BANDS: a band of a long block, which takes gain_position.
template <bool LONG_BANDS>
int gain_position_of(const GainPositions& positions, const BandMapEntry& entry, int scalefac) {
    const int base = LONG_BANDS ? positions.base[LONG_WINDOW] : positions.base[entry.window];
    return base + ((scalefac + (entry.pretab & positions.pretab_mask)) << positions.shift);
}

// The runs of places with one gain of a granule's bands, each band's gain at
// the position formed as above; the map's entries take the scale factors in
// their order. A band joins the run before it when it has the same gain
// position and step and begins where the run ends. LONG_BANDS: a map of
// long bands only, which all take gain_position and follow on from each
// other.
template <bool LONG_BANDS>
void find_gain_runs(const BandMap& map, const int* scalefacs, const GranuleInfo& granule, float* lines,
                    GainRun* runs) {
    const GainPositions positions = gain_positions(granule);
    const BandMapEntry& first = map.entries[0];
    int run_gain_position = gain_position_of<LONG_BANDS>(positions, first, scalefacs[0]);
    GainRun* run = runs;
    *run = GainRun{lines + first.position, first.step, gain_at(run_gain_position), 2 * first.pair_count};
    const int entry_count = map.entry_count;
    for (int e = 1; e < entry_count; ++e) {
        const BandMapEntry& entry = map.entries[e];
        const int gain_position = gain_position_of<LONG_BANDS>(positions, entry, scalefacs[e]);
        float* out = lines + entry.position;
        const bool follows_on =
            LONG_BANDS || (entry.step == run->step && out == run->out + run->values * run->step);
        if (gain_position == run_gain_position && follows_on) {
            run->values += 2 * entry.pair_count;
            continue;
        }
        *++run = GainRun{out, entry.step, gain_at(gain_position), 2 * entry.pair_count};
        run_gain_position = gain_position;
    }
    run[1] = GainRun{lines, 1, 0.0f, 0};   // the empty run after the last
}

// Whether one of the first `count` values of the band is nonzero, looking
// from the last one back, where a band that ends the nonzero values is most
// likely to hold one. Zeros are +0, whose bits are all 0.
bool holds_nonzero(const BandMapEntry& entry, const float* lines, int count) {
    for (int k = count - 1; k >= 0; --k) {
        uint32_t word;
        std::memcpy(&word, &lines[entry.position + k * entry.step], sizeof word);
        if (word != 0) return true;
    }
    return false;
}

// Records per window in `last_nonzero_band` the last band holding a nonzero
// value (or the unsigned 1), read from the spectrum: a band's values are
// nonzero exactly where the decoded values are, as the smallest gain,
// 2^-99, times the smallest magnitude, 1, is far from 0. Bands come in
// rising order within each window, so scanning back from the last band, the
// first band found for a window is its highest.
void find_last_nonzero_bands(const BandMap& map, const float* lines, const DecodedSpectrum& decoded, int windows,
                             int (&last_nonzero_band)[4]) {
    bool found[4] = {false, false, false, false};
    for (int e = map.entry_count - 1; e >= 0 && windows > 0; --e) {
        const BandMapEntry& entry = map.entries[e];
        if (entry.first >= decoded.count || found[entry.window]) continue;
        const int count = std::min(2 * entry.pair_count, decoded.count - entry.first);
        const bool holds_unsigned_one =
            decoded.unsigned_one >= entry.first && decoded.unsigned_one < entry.first + count;
        if (holds_unsigned_one || holds_nonzero(entry, lines, count)) {
            last_nonzero_band[entry.window] = entry.band;
            found[entry.window] = true;
            --windows;
        }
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

// Records the bands that hold the decoded values.
void record_used_bands(const BandMap& map, const float* lines, const DecodedSpectrum& decoded, GranuleInfo& granule,
                       int sample_rate_index) {
    // Short bands 0 to 2 of a mixed block lie in its long part, so the
    // windows count as used up to band 2 whatever their values.
    const bool long_block = granule.block_type != SHORT_BLOCK_TYPE;
    const int first_short_tracker = !long_block && granule.mixed_block_flag ? FIRST_MIXED_SHORT_BAND - 1 : NO_BAND;
    int last_nonzero_band[4] = {first_short_tracker, first_short_tracker, first_short_tracker, NO_BAND};
    const int windows = long_block ? 1 : granule.mixed_block_flag ? 4 : 3;
    find_last_nonzero_bands(map, lines, decoded, windows, last_nonzero_band);
    record_used_bands(last_nonzero_band, granule, sample_rate_index);
}

}  // namespace

int decode_spectrum(DecoderState& ctx, float* lines, const int* scalefacs, GranuleInfo& granule,
                    int sample_rate_index, int part2_bits) {
    const BandMap& map = band_map(granule, sample_rate_index);
    GainRun runs[MAX_BAND_MAP_ENTRIES + 1];
    if (granule.block_type != SHORT_BLOCK_TYPE) {
        find_gain_runs<true>(map, scalefacs, granule, lines, runs);
    } else {
        find_gain_runs<false>(map, scalefacs, granule, lines, runs);
    }
    // The values of a long block go to positions 0, 1, 2, ... of the
    // spectrum, so only the positions after them need clearing; those of a
    // short block go to every third position.
    const bool long_block = granule.block_type != SHORT_BLOCK_TYPE;
    if (!long_block) std::fill(lines, lines + SPECTRUM_VALUES, 0.0f);
    DecodedSpectrum decoded;
    const int overrun = decode_huffman(ctx, granule, granule.part2_3_length - part2_bits, runs, decoded);
    if (long_block) std::fill(lines + decoded.count, lines + SPECTRUM_VALUES, 0.0f);
    record_used_bands(map, lines, decoded, granule, sample_rate_index);
    if (overrun > 0) {
        report(ctx, MP3_DIAG_GRANULE_OVERRUN, "velbo: Can't rewind stream by %d bits!\n", overrun);
        return 1;
    }
    return 0;
}
