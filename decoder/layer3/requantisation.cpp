#include "decoder/layer3/requantisation.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decoder/bit_reader.hpp"
#include "decoder/diagnostics.hpp"
#include "decoder/layer3/huffman_tables.hpp"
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

constexpr int SPECTRUM_VALUES = 576;
constexpr int MAX_PAIRS = SPECTRUM_VALUES / 2;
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

static_assert(15 + (1 << 13) - 1 < FOUR_THIRDS_TABLE_SIZE, "a 13-linbits magnitude must have its power");

// Refills happen only at positions up to the end of a granule's bits, so the
// frame buffer holds every byte they read.
static_assert(MAIN_DATA_END_MAX + BIT_CACHE_LOOKAHEAD < int(sizeof(DecoderContext::frame_space[0])),
              "a refill at the end of a frame's last granule must stay inside the frame buffer");

// The longest pair: a 19-bit code word, then each value's 13 linbits and sign.
constexpr int LONGEST_PAIR_BITS = 19 + 2 * (13 + 1);
static_assert(LONGEST_PAIR_BITS <= BIT_CACHE_MIN_BITS, "one refill must hold a whole pair");
// The longest quadruple: a 6-bit code word and four sign bits.
constexpr int LONGEST_QUAD_BITS = QUAD_LOOKUP_BITS + 4;
static_assert(2 * LONGEST_QUAD_BITS <= BIT_CACHE_MIN_BITS, "one refill must hold two quadruples");
static_assert(PAIR_LOOKUP_BITS <= 32 && QUAD_LOOKUP_BITS <= 32, "peek_bits reads at most 32 bits");

// ---------------------------------------------------------------- Huffman decoding

// The values of a granule's Huffman data in the order it codes them, before
// requantisation: pairs as +-i^(4/3), quadruples as +-1 or 0. Decoding stops
// where the band map, which holds SPECTRUM_VALUES, ends.
struct HuffmanValues {
    float values[SPECTRUM_VALUES];
    int count;          // decoded and within the map
    int unsigned_one;   // a 1 whose sign bit lay beyond the granule's bits, or -1
};

inline float with_sign_bit(float value, uint32_t sign) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    word ^= sign << 31;
    std::memcpy(&value, &word, sizeof word);
    return value;
}

// x or y of a pair: a magnitude of 15 is extended by linbits bits in the
// tables that have them, and a nonzero magnitude is followed by its sign
// bit. A zero gives +0.
template <bool LINBITS>
inline float pair_value(BitCache& cache, unsigned magnitude, int linbits) {
    if (LINBITS && magnitude == 15) magnitude += take_bits(cache, linbits);
    const unsigned nonzero = magnitude != 0;
    const uint32_t sign = uint32_t(cache.bits >> 63) & nonzero;
    skip_bits(cache, int(nonzero));
    return with_sign_bit(four_thirds_table[magnitude], sign);
}

// Decodes up to `pairs` pairs with `table_select` into `values`, stopping
// before a pair that would start beyond bit `end`; returns how many it
// decoded.
template <bool LINBITS>
int decode_pairs(BitCache& cache, int table_select, int pairs, int end, float* values) {
    const PairLookupEntry* lookup = pair_lookups[table_select];
    const int linbits = pair_tables[table_select].linbits;
    int pair = 0;
    for (; pair < pairs && cache.position <= end; ++pair) {
        refill(cache);
        const unsigned value = decode_pair_code(cache, lookup);
        values[2 * pair] = pair_value<LINBITS>(cache, value >> 4, linbits);
        values[2 * pair + 1] = pair_value<LINBITS>(cache, value & 15, linbits);
    }
    return pair;
}

// Tables 0, 4 and 14 code every pair as (0, 0) in no bits; their pairs are
// not decoded when the granule's bits are already used up.
int zero_pairs(const BitCache& cache, int pairs, int end, float* values) {
    if (cache.position > end) return 0;
    std::fill_n(values, 2 * pairs, 0.0f);
    return pairs;
}

int decode_region(BitCache& cache, int table_select, int pairs, int end, float* values) {
    const HuffmanTable& table = pair_tables[table_select];
    if (table.tree[0] >= 0) return zero_pairs(cache, pairs, end, values);   // a tree that is a single leaf
    if (table.linbits == 0) return decode_pairs<false>(cache, table_select, pairs, end, values);
    return decode_pairs<true>(cache, table_select, pairs, end, values);
}

// Pairs coded with each of the three region tables. Side information whose
// region 2 starts below region 1 gives a negative length, taken as 0.
void find_region_lengths(const DecoderContext& ctx, const GranuleInfo& granule, int (&lengths)[3]) {
    const int big_values = granule.big_values;
    const int region1_start = granule.region1_start;
    const int region2_start = granule.region2_start;
    if (big_values <= region1_start) {
        lengths[0] = big_values;
        lengths[1] = 0;
        lengths[2] = 0;
    } else if (big_values <= region2_start) {
        lengths[0] = region1_start;
        lengths[1] = big_values - region1_start;
        lengths[2] = 0;
    } else {
        lengths[0] = region1_start;
        lengths[1] = region2_start - region1_start;
        lengths[2] = big_values - region2_start;
    }
    for (int& length : lengths) {
        if (length < 0) {
            report(ctx, MP3_DIAG_REGION_LENGTH, "velbo: Bogus region length (%d)\n", length);
            length = 0;
        }
    }
}

// The pairs of the three regions. Decoding stops at the end of the band map,
// which corrected region lengths can overshoot, and before a pair that would
// start beyond the granule's bits: the granule is rejected then anyway, and
// stopping keeps damaged side information from running the reader far past
// the frame's data. False when it stopped.
bool decode_big_values(BitCache& cache, const GranuleInfo& granule, const int (&lengths)[3], int end,
                       HuffmanValues& decoded) {
    int pairs = 0;
    for (int region = 0; region < 3; ++region) {
        const int wanted = std::min(lengths[region], MAX_PAIRS - pairs);
        const int got = decode_region(cache, granule.table_select[region], wanted, end, decoded.values + 2 * pairs);
        pairs += got;
        decoded.count = 2 * pairs;
        if (got < lengths[region]) return false;
    }
    return true;
}

// quad_factors[values][four bits after the code word]: each value of a
// quadruple, 0, 1 or -1. The i-th 1 of the quadruple takes the i-th of the
// bits as its sign.
using QuadFactors = std::array<std::array<std::array<float, 4>, 16>, 16>;

constexpr QuadFactors build_quad_factors() {
    QuadFactors factors{};
    for (int values = 0; values < 16; ++values) {
        for (int signs = 0; signs < 16; ++signs) {
            int rank = 0;
            for (int k = 0; k < 4; ++k) {
                if (((values >> (3 - k)) & 1) == 0) continue;
                const bool negative = (signs >> (3 - rank++)) & 1;
                factors[values][signs][k] = negative ? -1.0f : 1.0f;
            }
        }
    }
    return factors;
}

constexpr QuadFactors quad_factors = build_quad_factors();

// Takes a quadruple whose code word is `entry` and whose sign bits the cache
// holds and the granule's bits include, into values[0..3]: the sign bits
// follow the code word, one for each 1 in order, so the four bits after it
// give every value.
inline void take_quad(BitCache& cache, const QuadLookupEntry& entry, float* values) {
    const unsigned signs = unsigned((cache.bits << entry.code_bits) >> 60);
    skip_bits(cache, entry.all_bits);
    std::memcpy(values, quad_factors[entry.values][signs].data(), 4 * sizeof(float));
}

// The quadruple at the end of the granule's bits or of the map, value by
// value: the end of the bits may cut off its code word (it counts as 0000
// then) or the sign bit of a 1 (that 1 is not decoded, but its band counts
// as used), and the map ends at a pair.
void decode_last_quad(BitCache& cache, const QuadLookupEntry& entry, int end, HuffmanValues& decoded) {
    if (cache.position + entry.code_bits > end) return;
    skip_bits(cache, entry.code_bits);
    for (int k = 0; k < 4 && decoded.count < SPECTRUM_VALUES; ++k) {
        const unsigned one = (entry.values >> (3 - k)) & 1;
        if (one && cache.position == end) {
            decoded.unsigned_one = decoded.count;
            decoded.values[decoded.count++] = 0.0f;
            return;
        }
        const uint32_t sign = uint32_t(cache.bits >> 63) & one;
        skip_bits(cache, int(one));
        decoded.values[decoded.count++] = with_sign_bit(one ? 1.0f : 0.0f, sign);
    }
}

// Quadruples of values -1, 0 or 1 up to bit `end`, as many as the big values
// leave room for. As many as the bits left hold even at the longest lie
// within the bits and the map for sure: they are taken two to a refill, and
// counted again until fewer than two are sure. The rest are checked one by
// one.
void decode_count1(BitCache& cache, const GranuleInfo& granule, int end, HuffmanValues& decoded) {
    const QuadLookupEntry* lookup = quad_lookups[granule.count1table_select].data();
    int quads = (MAX_PAIRS - granule.big_values) / 2;
    float* values = decoded.values;
    int count = decoded.count;
    for (;;) {
        const int sure =
            std::min({quads, (end - cache.position) / LONGEST_QUAD_BITS, (SPECTRUM_VALUES - count) / 4});
        if (sure < 2) break;
        for (const int stop = count + 4 * (sure & ~1); count < stop; count += 8) {
            refill(cache);
            take_quad(cache, lookup[peek_bits(cache, QUAD_LOOKUP_BITS)], values + count);
            take_quad(cache, lookup[peek_bits(cache, QUAD_LOOKUP_BITS)], values + count + 4);
        }
        quads -= sure & ~1;
    }
    for (; quads > 0 && cache.position < end && count < SPECTRUM_VALUES; --quads) {
        refill(cache);
        const QuadLookupEntry& entry = lookup[peek_bits(cache, QUAD_LOOKUP_BITS)];
        if (cache.position + entry.all_bits > end || count + 4 > SPECTRUM_VALUES) {
            decoded.count = count;
            decode_last_quad(cache, entry, end, decoded);
            return;
        }
        take_quad(cache, entry, values + count);
        count += 4;
    }
    decoded.count = count;
}

// ---------------------------------------------------------------- requantisation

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

// Decodes the Huffman data of a granule that has `budget` bits for it, with
// the reader on its first bit, and leaves the reader at the end of those
// bits, or where the data ran beyond them. Returns the bits it ran beyond
// them (0 or less when none).
int decode_huffman(DecoderContext& ctx, const GranuleInfo& granule, int budget, HuffmanValues& decoded) {
    int lengths[3];
    find_region_lengths(ctx, granule, lengths);
    decoded.count = 0;
    decoded.unsigned_one = -1;
    // Scale factors beyond the granule's bits leave no Huffman data to decode.
    if (budget < 0) return -budget;
    BitCache cache = open_bit_cache(ctx);
    const int end = ctx.bit_offset + budget;
    if (decode_big_values(cache, granule, lengths, end, decoded)) decode_count1(cache, granule, end, decoded);
    // Bits the encoder left after the spectrum (stuffing) belong to no value.
    close_bit_cache(ctx, cache, std::max(cache.position, end));
    return cache.position - end;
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

int decode_spectrum(DecoderContext& ctx, float* lines, const int* scalefacs, GranuleInfo& granule,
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
