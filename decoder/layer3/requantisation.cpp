#include "decoder/layer3/requantisation.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>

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

// The position in the spectrum the decoding has reached: the current band of
// the map with its gain, and per window the last band holding a nonzero value.
struct SpectrumWalk {
    float* lines;
    const BandMapEntry* next_entry;
    const BandMapEntry* map_end;
    const int* next_scalefac;
    int preflag;
    int base_position[4];   // by window: subblock gain positions, then gain_position for long bands
    int shift;
    const BandMapEntry* entry;
    int pairs_left;
    int position;
    int step;
    float gain;
    int last_nonzero_band[4];
};

// Walks a code tree one bit per inner node, straight from the reader's
// position, reading at most `bit_limit` bits; each bit read lowers `budget`.
// Returns the leaf, or 0 when the limit ends the walk first.
inline int decode_code_word(DecoderContext& ctx, const int16_t* node, int bit_limit, int& budget) {
    unsigned char* byte = ctx.wordpointer;
    int offset = ctx.bit_offset;
    int bits_read = 0;
    while (*node < 0) {
        if (bits_read == bit_limit) {
            ctx.wordpointer = byte;
            ctx.bit_offset = offset;
            budget -= bits_read;
            return 0;
        }
        const int zero_subtree_size = -*node;
        ++node;
        if ((*byte << offset) & 0x80) node += zero_subtree_size;
        ++bits_read;
        if (++offset == 8) {
            offset = 0;
            ++byte;
        }
    }
    ctx.wordpointer = byte;
    ctx.bit_offset = offset;
    budget -= bits_read;
    return *node;
}

// The same walk through the jump table first: the bits of a code word are
// consumed exactly as the bitwise walk would, only fewer steps are taken.
// Code words longer than the table's bits go on bit by bit; `bit_limit`
// works as in the bitwise walk.
inline int decode_code_word_fast(DecoderContext& ctx, const int16_t* tree, const TreeJump* jumps, int bit_limit,
                                 int& budget) {
    const unsigned char* byte = ctx.wordpointer;
    const unsigned window = ((unsigned(byte[0]) << 8) | byte[1]) << ctx.bit_offset;
    const TreeJump jump = jumps[(window >> 8) & ((1u << LOOKUP_BITS) - 1)];
    if (jump.bits > bit_limit) return decode_code_word(ctx, tree, bit_limit, budget);
    const int consumed = ctx.bit_offset + jump.bits;
    ctx.wordpointer += consumed >> 3;
    ctx.bit_offset = consumed & 7;
    budget -= jump.bits;
    const int16_t* node = tree + jump.node;
    if (*node >= 0) return *node;
    return decode_code_word(ctx, node, bit_limit - jump.bits, budget);
}

void enter_band(SpectrumWalk& walk, const BandMapEntry& entry) {
    const bool long_band = entry.window == LONG_WINDOW;
    // Short windows take no pretab; the long part of a mixed block ends
    // before band 11, where pretab begins.
    const int pretab_term = long_band && walk.preflag ? pretab[entry.band] : 0;
    const int scalefac = *walk.next_scalefac++ + pretab_term;
    walk.gain = gain_at(walk.base_position[entry.window] + (scalefac << walk.shift));
    walk.entry = &entry;
    walk.pairs_left = entry.pair_count;
    walk.position = entry.position;
    walk.step = long_band ? 1 : 3;
}

// Takes the next pair of the current band, entering the next band of the map
// when the current one is used up; false once the map is used up.
inline bool take_pair(SpectrumWalk& walk) {
    if (walk.pairs_left == 0) {
        if (walk.next_entry == walk.map_end) return false;
        enter_band(walk, *walk.next_entry++);
    }
    --walk.pairs_left;
    return true;
}

inline void store(SpectrumWalk& walk, float value) {
    walk.lines[walk.position] = value;
    walk.position += walk.step;
}

// The values were cleared beforehand: a zero only moves the position on.
inline void skip_zero(SpectrumWalk& walk) { walk.position += walk.step; }

inline void mark_nonzero(SpectrumWalk& walk) { walk.last_nonzero_band[walk.entry->window] = walk.entry->band; }

// x or y of a pair: a magnitude of 15 is followed by linbits bits extending
// it, every nonzero magnitude by its sign bit.
inline void decode_pair_value(DecoderContext& ctx, SpectrumWalk& walk, int magnitude, int linbits, int& budget) {
    if (magnitude == 0) {
        skip_zero(walk);
        return;
    }
    mark_nonzero(walk);
    if (magnitude == 15) {
        magnitude += int(read_bits(ctx, linbits));
        budget -= linbits;
    }
    const float value = walk.gain * four_thirds_table[magnitude];
    store(walk, read_bit(ctx) ? -value : value);
    budget -= 1;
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
// the frame's data.
void decode_big_values(DecoderContext& ctx, SpectrumWalk& walk, const GranuleInfo& granule, int& budget) {
    int lengths[3];
    find_region_lengths(ctx, granule, lengths);
    for (int region = 0; region < 3; ++region) {
        const HuffmanTable& table = pair_tables[granule.table_select[region]];
        const TreeJump* jumps = pair_jumps[granule.table_select[region]].data();
        for (int pair = 0; pair < lengths[region]; ++pair) {
            if (budget < 0 || !take_pair(walk)) return;
            const int leaf = decode_code_word_fast(ctx, table.tree, jumps, INT_MAX, budget);
            decode_pair_value(ctx, walk, leaf >> 4, table.linbits, budget);
            decode_pair_value(ctx, walk, leaf & 15, table.linbits, budget);
        }
    }
}

// Quadruples of values -1, 0 or 1 up to the end of the granule's bits. A code
// word cut off by the end counts as 0000; a nonzero value whose sign bit lies
// beyond the end is not stored, but its band counts as used.
void decode_count1(DecoderContext& ctx, SpectrumWalk& walk, const GranuleInfo& granule, int& budget) {
    const int16_t* tree = quad_tables[granule.count1table_select].tree;
    const TreeJump* jumps = quad_jumps[granule.count1table_select].data();
    const int quad_limit = (MAX_PAIRS - granule.big_values) / 2;
    for (int quads = 0; quads < quad_limit && budget > 0; ++quads) {
        const int quadruple = decode_code_word_fast(ctx, tree, jumps, budget, budget);
        for (int bit = 3; bit >= 0; --bit) {
            const bool first_of_pair = bit == 3 || bit == 1;
            if (first_of_pair && !take_pair(walk)) return;
            if (((quadruple >> bit) & 1) == 0) {
                skip_zero(walk);
                continue;
            }
            mark_nonzero(walk);
            if (budget == 0) return;
            --budget;
            store(walk, read_bit(ctx) ? -walk.gain : walk.gain);
        }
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

void skip_bits(DecoderContext& ctx, int count) {
    while (count > 0) {
        const int chunk = std::min(count, 16);
        read_bits(ctx, chunk);
        count -= chunk;
    }
}

}  // namespace

int decode_spectrum(DecoderContext& ctx, float* lines, const int* scalefacs, GranuleInfo& granule,
                    int sample_rate_index, int part2_bits) {
    int budget = granule.part2_3_length - part2_bits;
    std::fill(lines, lines + SPECTRUM_VALUES, 0.0f);
    SpectrumWalk walk = start_walk(lines, scalefacs, granule, sample_rate_index);
    decode_big_values(ctx, walk, granule, budget);
    decode_count1(ctx, walk, granule, budget);
    record_used_bands(walk, granule, sample_rate_index);
    if (budget < 0) {
        report(ctx, "velbo: Can't rewind stream by %d bits!\n", -budget);
        return 1;
    }
    // Bits the encoder left after the spectrum (stuffing) belong to no value.
    skip_bits(ctx, budget);
    return 0;
}
