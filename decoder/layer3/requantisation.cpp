#include "decoder/layer3/requantisation.hpp"

#include <algorithm>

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

// The position in the spectrum the decoding has reached: the band of the map
// in progress with its gain, and per window the last band holding a nonzero
// value.
struct SpectrumWalk {
    float* lines;
    const BandMapEntry* next_entry;
    const BandMapEntry* map_end;
    const int* next_scalefac;
    int preflag;
    int base_position[4];         // by window: subblock gain positions, then gain_position for long bands
    int shift;
    const BandMapEntry* entry;    // the band in progress; none before the first pair
    int pairs_left;               // its pairs not decoded yet
    float* out;                   // where its next value goes
    int step;                     // from one of its values to the next: 3 in a short window
    float gain;
    unsigned nonzero;             // not 0 once one of its values is not
    int last_nonzero_band[4];
};

// Bands come in rising order within each window, so the band recorded last
// for a window is its highest holding a nonzero value.
void close_band(SpectrumWalk& walk) {
    if (walk.nonzero != 0) walk.last_nonzero_band[walk.entry->window] = walk.entry->band;
    walk.nonzero = 0;
}

void enter_band(SpectrumWalk& walk, const BandMapEntry& entry) {
    close_band(walk);
    const bool long_band = entry.window == LONG_WINDOW;
    // Short windows take no pretab; the long part of a mixed block ends
    // before band 11, where pretab begins.
    const int pretab_term = long_band && walk.preflag ? pretab[entry.band] : 0;
    const int scalefac = *walk.next_scalefac++ + pretab_term;
    walk.gain = gain_at(walk.base_position[entry.window] + (scalefac << walk.shift));
    walk.entry = &entry;
    walk.pairs_left = entry.pair_count;
    walk.out = walk.lines + entry.position;
    walk.step = long_band ? 1 : 3;
}

// Makes sure the band in progress has a pair left, entering the next band of
// the map when it has none; false once the map is used up.
inline bool band_has_pair(SpectrumWalk& walk) {
    if (walk.pairs_left > 0) return true;
    if (walk.next_entry == walk.map_end) return false;
    enter_band(walk, *walk.next_entry++);
    return true;
}

// x or y of a pair, scaled by gains[0], the band's gain: a magnitude of 15 is
// extended by linbits bits in the tables that have them, and a nonzero
// magnitude is followed by its sign bit, which picks gains[1], the negated
// gain (the product is then exactly the negated one). A zero magnitude gives
// +0, the cleared value.
template <bool LINBITS>
inline float pair_value(BitCache& cache, unsigned magnitude, int linbits, const float (&gains)[2]) {
    if (LINBITS && magnitude == 15) magnitude += take_bits(cache, linbits);
    const unsigned nonzero = magnitude != 0;
    const unsigned sign = unsigned(cache.bits >> 63) & nonzero;
    skip_bits(cache, int(nonzero));
    return gains[sign] * four_thirds_table[magnitude];
}

// Decodes `count` pairs into the band in progress, which has that many left,
// stopping before a pair that would start beyond bit `end`; false when it
// stopped there.
template <bool LINBITS>
bool decode_band_pairs(BitCache& cache, SpectrumWalk& walk, int table_select, int count, int end) {
    const PairLookupEntry* lookup = pair_lookups[table_select];
    const int linbits = pair_tables[table_select].linbits;
    float* out = walk.out;
    const int step = walk.step;
    const float gains[2] = {walk.gain, -walk.gain};
    unsigned nonzero = 0;
    int pair = 0;
    for (; pair < count && cache.position <= end; ++pair) {
        refill(cache);
        const unsigned value = decode_pair_code(cache, lookup);
        nonzero |= value;
        out[0] = pair_value<LINBITS>(cache, value >> 4, linbits, gains);
        out[step] = pair_value<LINBITS>(cache, value & 15, linbits, gains);
        out += 2 * step;
    }
    walk.out = out;
    walk.pairs_left -= pair;
    walk.nonzero |= nonzero;
    return pair == count;
}

// Tables 0, 4 and 14 code every pair as (0, 0) in no bits: their pairs only
// move the walk on, and stop it as a whole when the granule's bits are
// already used up.
bool skip_band_pairs(const BitCache& cache, SpectrumWalk& walk, int count, int end) {
    if (cache.position > end) return false;
    walk.out += 2 * count * walk.step;
    walk.pairs_left -= count;
    return true;
}

enum class PairCoding { NONE, PLAIN, LINBITS };

PairCoding pair_coding(int table_select) {
    const HuffmanTable& table = pair_tables[table_select];
    if (table.tree[0] >= 0) return PairCoding::NONE;   // a tree that is a single leaf
    return table.linbits == 0 ? PairCoding::PLAIN : PairCoding::LINBITS;
}

template <PairCoding CODING>
bool decode_pairs(BitCache& cache, SpectrumWalk& walk, int table_select, int count, int end) {
    if (CODING == PairCoding::NONE) return skip_band_pairs(cache, walk, count, end);
    return decode_band_pairs<CODING == PairCoding::LINBITS>(cache, walk, table_select, count, end);
}

// The pairs of one region, band by band; false when decoding stopped.
template <PairCoding CODING>
bool decode_region_pairs(BitCache& cache, SpectrumWalk& walk, int table_select, int pairs, int end) {
    while (pairs > 0) {
        if (!band_has_pair(walk)) return false;
        const int count = std::min(pairs, walk.pairs_left);
        if (!decode_pairs<CODING>(cache, walk, table_select, count, end)) return false;
        pairs -= count;
    }
    return true;
}

bool decode_region(BitCache& cache, SpectrumWalk& walk, int table_select, int pairs, int end) {
    switch (pair_coding(table_select)) {
        case PairCoding::NONE: return decode_region_pairs<PairCoding::NONE>(cache, walk, table_select, pairs, end);
        case PairCoding::PLAIN: return decode_region_pairs<PairCoding::PLAIN>(cache, walk, table_select, pairs, end);
        case PairCoding::LINBITS:
            return decode_region_pairs<PairCoding::LINBITS>(cache, walk, table_select, pairs, end);
    }
    return false;
}

SpectrumWalk start_walk(float* lines, const int* scalefacs, const GranuleInfo& granule, int sample_rate_index) {
    SpectrumWalk walk{};
    const BandMap* map = &long_band_map[sample_rate_index];
    int first_short_tracker = NO_BAND;
    if (granule.block_type == SHORT_BLOCK_TYPE) {
        map = granule.mixed_block_flag ? &mixed_band_map[sample_rate_index] : &short_band_map[sample_rate_index];
        // Short bands 0 to 2 of a mixed block lie in its long part, so the
        // windows count as used up to band 2 whatever their values.
        if (granule.mixed_block_flag) first_short_tracker = FIRST_MIXED_SHORT_BAND - 1;
    }
    walk.lines = lines;
    walk.next_entry = map->entries;
    walk.map_end = map->entries + map->entry_count;
    walk.next_scalefac = scalefacs;
    walk.preflag = granule.preflag;
    for (int window = 0; window < 3; ++window) {
        walk.base_position[window] = granule.subblock_gain_position[window];
        walk.last_nonzero_band[window] = first_short_tracker;
    }
    walk.base_position[LONG_WINDOW] = granule.gain_position;
    walk.last_nonzero_band[LONG_WINDOW] = NO_BAND;
    walk.shift = granule.scalefac_scale + 1;
    return walk;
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
            report(ctx, "velbo: Bogus region length (%d)\n", length);
            length = 0;
        }
    }
}

// The pairs of the three regions. Decoding stops at the end of the band map,
// which corrected region lengths can overshoot, and before a pair that would
// start beyond the granule's bits: the granule is rejected then anyway, and
// stopping keeps damaged side information from running the reader far past
// the frame's data. False when it stopped.
bool decode_big_values(BitCache& cache, SpectrumWalk& walk, const GranuleInfo& granule, const int (&lengths)[3],
                       int end) {
    for (int region = 0; region < 3; ++region) {
        if (!decode_region(cache, walk, granule.table_select[region], lengths[region], end)) return false;
    }
    return true;
}

// quad_factors[values][four bits after the code word]: the factor of each
// value of a quadruple, 0, 1 or -1. The i-th 1 of the quadruple takes the
// i-th of the bits as its sign.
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

// Multiplying the gain by them is exact: +0, the gain or its negation.
constexpr QuadFactors quad_factors = build_quad_factors();

// A 0 or 1 of a quadruple, scaled and signed. False when the sign bit of a 1
// lies beyond bit `end`: the value is not stored then, but its band counts as
// used.
inline bool put_quad_value(BitCache& cache, SpectrumWalk& walk, unsigned flag, int end) {
    walk.nonzero |= flag;
    if (cache.position + int(flag) > end) return false;
    const unsigned sign = unsigned(cache.bits >> 63) & flag;
    skip_bits(cache, int(flag));
    *walk.out = flag == 0 ? 0.0f : sign ? -walk.gain : walk.gain;
    walk.out += walk.step;
    return true;
}

// Two values of a quadruple (`flags`, the first in bit 1) as the next pair of
// the map; false when the map or the granule's bits end.
inline bool put_quad_pair(BitCache& cache, SpectrumWalk& walk, unsigned flags, int end) {
    if (!band_has_pair(walk)) return false;
    --walk.pairs_left;
    return put_quad_value(cache, walk, flags >> 1, end) && put_quad_value(cache, walk, flags & 1, end);
}

// The quadruple at the end of the granule's bits, by the general rules: the
// end may cut off its code word (it counts as 0000 then, and the bits are
// used up) or a sign bit. False when the map or the granule's bits end.
bool decode_last_quad(BitCache& cache, SpectrumWalk& walk, const QuadLookupEntry& entry, int end) {
    if (cache.position + entry.code_bits > end) {
        skip_bits(cache, end - cache.position);
        return false;
    }
    skip_bits(cache, entry.code_bits);
    return put_quad_pair(cache, walk, entry.values >> 2, end) && put_quad_pair(cache, walk, entry.values & 3, end);
}

// The lookup entry of the quadruple code word ahead, the cache refilled for
// the quadruple.
inline const QuadLookupEntry& next_quad(BitCache& cache, const QuadLookupEntry* lookup) {
    refill(cache);
    return lookup[peek_bits(cache, QUAD_LOOKUP_BITS)];
}

// Takes a quadruple whose code word is `entry` and whose sign bits all lie in
// the granule: the sign bits follow the code word, one for each 1 in order,
// so the four bits after it give every value's factor.
inline const std::array<float, 4>& take_quad(BitCache& cache, const QuadLookupEntry& entry) {
    const unsigned signs = unsigned((cache.bits << entry.code_bits) >> 60);
    skip_bits(cache, entry.all_bits);
    return quad_factors[entry.values][signs];
}

// Two values of a quadruple, scaled by `factors`, as a pair of the band in
// progress, which has one left.
inline void put_quad_factors(SpectrumWalk& walk, unsigned flags, const float* factors) {
    walk.nonzero |= flags;
    walk.out[0] = walk.gain * factors[0];
    walk.out[walk.step] = walk.gain * factors[1];
    walk.out += 2 * walk.step;
    --walk.pairs_left;
}

// One quadruple whose pairs may lie in two bands; false when the map or the
// granule's bits end.
bool decode_quad(BitCache& cache, SpectrumWalk& walk, const QuadLookupEntry* lookup, int end) {
    const QuadLookupEntry& entry = next_quad(cache, lookup);
    if (cache.position + entry.all_bits > end) return decode_last_quad(cache, walk, entry, end);
    const std::array<float, 4>& factors = take_quad(cache, entry);
    if (!band_has_pair(walk)) return false;
    put_quad_factors(walk, entry.values >> 2, &factors[0]);
    if (!band_has_pair(walk)) return false;
    put_quad_factors(walk, entry.values & 3, &factors[2]);
    return true;
}

// Stores a quadruple of the band in progress whose code word is `entry` and
// whose bits the cache holds, at `out`, its values STEP apart. Zeros are
// stored as the factors' +0, the cleared value.
template <int STEP>
inline void put_quad(BitCache& cache, const QuadLookupEntry& entry, float gain, float*& out) {
    // A copy, so that all four factors are loaded before the stores.
    const std::array<float, 4> factors = take_quad(cache, entry);
    for (int k = 0; k < 4; ++k) out[k * STEP] = gain * factors[k];
    out += 4 * STEP;
}

// Up to `quads` quadruples that lie wholly in the band in progress (values
// STEP apart) and before bit `end`; returns how many were decoded. As many as
// the bits left hold even at the longest lie before `end` for sure and are
// taken two to a refill; the rest are checked one by one.
template <int STEP>
int decode_band_quads(BitCache& cache, SpectrumWalk& walk, const QuadLookupEntry* lookup, int quads, int end) {
    float* out = walk.out;
    const float gain = walk.gain;
    unsigned nonzero = 0;
    const int sure = std::min(quads, (end - cache.position) / LONGEST_QUAD_BITS);
    int quad = 0;
    for (; quad + 2 <= sure; quad += 2) {
        refill(cache);
        const QuadLookupEntry& first = lookup[peek_bits(cache, QUAD_LOOKUP_BITS)];
        put_quad<STEP>(cache, first, gain, out);
        const QuadLookupEntry& second = lookup[peek_bits(cache, QUAD_LOOKUP_BITS)];
        put_quad<STEP>(cache, second, gain, out);
        nonzero |= first.values | second.values;
    }
    for (; quad < quads; ++quad) {
        const QuadLookupEntry& entry = next_quad(cache, lookup);
        if (cache.position + entry.all_bits > end) break;
        put_quad<STEP>(cache, entry, gain, out);
        nonzero |= entry.values;
    }
    walk.out = out;
    walk.pairs_left -= 2 * quad;
    walk.nonzero |= nonzero;
    return quad;
}

// Quadruples of values -1, 0 or 1 up to bit `end`, as many as the big values
// leave room for: runs inside a band, and one by one where a quadruple
// crosses into the next band or reaches the end of the bits.
void decode_count1(BitCache& cache, SpectrumWalk& walk, const GranuleInfo& granule, int end) {
    const QuadLookupEntry* lookup = quad_lookups[granule.count1table_select].data();
    int quads = (MAX_PAIRS - granule.big_values) / 2;
    while (quads > 0 && cache.position < end) {
        if (!band_has_pair(walk)) return;
        const int run = std::min(quads, walk.pairs_left / 2);
        const int decoded = walk.step == 1 ? decode_band_quads<1>(cache, walk, lookup, run, end)
                                           : decode_band_quads<3>(cache, walk, lookup, run, end);
        quads -= decoded;
        if (decoded == run && run > 0) continue;
        if (!decode_quad(cache, walk, lookup, end)) return;
        --quads;
    }
}

void record_used_bands(const SpectrumWalk& walk, GranuleInfo& granule, int sample_rate_index) {
    const int* last = walk.last_nonzero_band;
    granule.long_bands_used = last[LONG_WINDOW] + 1;
    granule.subbands_used = long_subband_limits[sample_rate_index][granule.long_bands_used];
    if (granule.block_type != SHORT_BLOCK_TYPE) return;
    for (int window = 0; window < 3; ++window) granule.short_bands_used[window] = last[window] + 1;
    const int last_short_band = std::max({last[0], last[1], last[2]});
    if (last_short_band != NO_BAND)
        granule.subbands_used = short_subband_limits[sample_rate_index][last_short_band + 1];
}

}  // namespace

int decode_spectrum(DecoderContext& ctx, float* lines, const int* scalefacs, GranuleInfo& granule,
                    int sample_rate_index, int part2_bits) {
    const int budget = granule.part2_3_length - part2_bits;
    std::fill(lines, lines + SPECTRUM_VALUES, 0.0f);
    SpectrumWalk walk = start_walk(lines, scalefacs, granule, sample_rate_index);
    int lengths[3];
    find_region_lengths(ctx, granule, lengths);
    // Scale factors beyond the granule's bits leave no Huffman data to decode.
    int overrun = -budget;
    if (budget >= 0) {
        BitCache cache = open_bit_cache(ctx);
        const int end = ctx.bit_offset + budget;
        if (decode_big_values(cache, walk, granule, lengths, end)) decode_count1(cache, walk, granule, end);
        overrun = cache.position - end;
        // Bits the encoder left after the spectrum (stuffing) belong to no value.
        close_bit_cache(ctx, cache, std::max(cache.position, end));
    }
    close_band(walk);
    record_used_bands(walk, granule, sample_rate_index);
    if (overrun > 0) {
        report(ctx, "velbo: Can't rewind stream by %d bits!\n", overrun);
        return 1;
    }
    return 0;
}
