#include "decoder/layer3/scale_factors.hpp"

#include <algorithm>

#include "decoder/stream/bit_reader.hpp"

// ISO/IEC 11172-3 Layer III slen1 by scalefac_compress.
constexpr uint8_t mpeg1_slen1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
// ISO/IEC 11172-3 Layer III slen2 by scalefac_compress.
constexpr uint8_t mpeg1_slen2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};

// ISO/IEC 13818-3 nr_of_sfb, [long/short/mixed][row][group].
constexpr uint8_t lsf_band_counts[3][6][4] = {
    {{6, 5, 5, 5}, {6, 5, 7, 3}, {11, 10, 0, 0}, {7, 7, 7, 0}, {6, 6, 6, 3}, {8, 8, 5, 0}},
    {{9, 9, 9, 9}, {9, 9, 12, 6}, {18, 18, 0, 0}, {12, 12, 12, 0}, {12, 9, 9, 6}, {15, 12, 9, 0}},
    {{6, 9, 9, 9}, {6, 9, 12, 6}, {15, 18, 0, 0}, {6, 15, 12, 0}, {6, 12, 9, 6}, {6, 18, 9, 0}},
};

namespace {

constexpr uint16_t pack_slen_entry(int slen0, int slen1, int slen2, int slen3, int row, int preflag) {
    return uint16_t(slen0 | (slen1 << 3) | (slen2 << 6) | (slen3 << 9) | (row << LSF_ROW_SHIFT) |
                    (preflag << LSF_PREFLAG_SHIFT));
}

// Decompositions of scalefac_compress prescribed by ISO/IEC 13818-3:
//   s < 400:          slen s/80, (s/16)%5, (s/4)%4, s%4; row 0
//   s < 500, t=s-400: slen t/20, (t/4)%5, t%4, 0;        row 1
//   s < 512, t=s-500: slen t/3, t%3, 0, 0;               row 2, preflag
// and for the intensity right channel, indexed by t = scalefac_compress / 2:
//   t < 180:          slen t/36, (t/6)%6, t%6, 0;         row 3
//   t < 244, u=t-180: slen u/16, (u/4)%4, u%4, 0;         row 4
//   t < 256, u=t-244: slen u/3, u%3, 0, 0;                row 5
// Within each range, the offset from its start is the mixed-radix number
// whose digits are the slen values, with the place weights listed below
// (weight 0: that slen is 0).
struct SlenRange {
    int first;
    int end;
    int weights[4];
    int row;
    int preflag;
};

constexpr SlenRange LSF_SLEN_RANGES[3] = {
    {0, 400, {80, 16, 4, 1}, 0, 0}, {400, 500, {20, 4, 1, 0}, 1, 0}, {500, 512, {3, 1, 0, 0}, 2, 1}};
constexpr SlenRange LSF_INTENSITY_SLEN_RANGES[3] = {
    {0, 180, {36, 6, 1, 0}, 3, 0}, {180, 244, {16, 4, 1, 0}, 4, 0}, {244, 256, {3, 1, 0, 0}, 5, 0}};

// Digit g of `offset`: (offset / weight g) % (weight g-1 / weight g), the
// first digit without the modulus.
constexpr int slen_digit(const SlenRange& range, int offset, int g) {
    const int weight = range.weights[g];
    if (weight == 0) return 0;
    const int digit = offset / weight;
    return g == 0 ? digit : digit % (range.weights[g - 1] / weight);
}

template <std::size_t SIZE>
constexpr std::array<uint16_t, SIZE> build_slen_table(const SlenRange (&ranges)[3]) {
    std::array<uint16_t, SIZE> table{};
    for (const SlenRange& range : ranges) {
        for (int index = range.first; index < range.end; ++index) {
            const int offset = index - range.first;
            table[index] = pack_slen_entry(slen_digit(range, offset, 0), slen_digit(range, offset, 1),
                                           slen_digit(range, offset, 2), slen_digit(range, offset, 3), range.row,
                                           range.preflag);
        }
    }
    return table;
}

}  // namespace

// The packed decompositions, built at compile time.
constexpr std::array<uint16_t, 512> lsf_slen_table = build_slen_table<512>(LSF_SLEN_RANGES);
constexpr std::array<uint16_t, 256> lsf_intensity_slen_table = build_slen_table<256>(LSF_INTENSITY_SLEN_RANGES);

namespace {

constexpr int LONG_BLOCK_KIND = 0;
constexpr int SHORT_BLOCK_KIND = 1;
constexpr int MIXED_BLOCK_KIND = 2;

// Scale factors are at most 5 bits wide (the MPEG-2/2.5 intensity right
// channel), so one refill of the bit cache holds this many of them.
constexpr int SLEN_MAX = 5;
constexpr int VALUES_PER_REFILL = BIT_CACHE_MIN_BITS / SLEN_MAX;

// The widest slen in a table of packed MPEG-2/2.5 decompositions.
template <std::size_t SIZE>
constexpr int largest_lsf_slen(const std::array<uint16_t, SIZE>& table) {
    int largest = 0;
    for (const uint16_t entry : table) {
        for (int group = 0; group < 4; ++group) largest = std::max(largest, (entry >> (3 * group)) & 7);
    }
    return largest;
}

static_assert(*std::max_element(mpeg1_slen1, mpeg1_slen1 + 16) <= SLEN_MAX &&
                  *std::max_element(mpeg1_slen2, mpeg1_slen2 + 16) <= SLEN_MAX &&
                  largest_lsf_slen(lsf_slen_table) <= SLEN_MAX && largest_lsf_slen(lsf_intensity_slen_table) <= SLEN_MAX,
              "a scale factor wider than SLEN_MAX");

// A granule starts at most at MAIN_DATA_END_MAX, and its scale factors are
// read whatever its part2_3_length: the refills reach at most a full list of
// the widest ones beyond that.
static_assert(MAIN_DATA_END_MAX + (SCALEFAC_LIST_SIZE * SLEN_MAX + 7) / 8 + BIT_CACHE_LOOKAHEAD <
                  int(sizeof(DecoderState::frame_space[0])),
              "the refills for the scale factors must stay inside the frame buffer");

// Reads `count` scale factors of `slen` bits each; a width of 0 reads nothing
// and yields zeros. Returns the bits read.
int read_scalefactor_group(BitCache& cache, int* scalefacs, int count, int slen) {
    if (slen == 0) {
        std::fill_n(scalefacs, count, 0);
        return 0;
    }
    for (int i = 0; i < count;) {
        refill(cache);
        for (const int stop = std::min(count, i + VALUES_PER_REFILL); i < stop; ++i)
            scalefacs[i] = int(take_bits(cache, slen));
    }
    return count * slen;
}

// Granule 1 of an MPEG-1 long block reads its four band groups only where
// scfsi does not tell it to keep granule 0's values.
struct ScfsiGroup {
    int first;
    int count;
    int scfsi_bit;
    bool uses_slen2;
};
constexpr ScfsiGroup SCFSI_GROUPS[4] = {{0, 6, 8, false}, {6, 5, 4, false}, {11, 5, 2, true}, {16, 5, 1, true}};

int read_mpeg1_long_block(int* scalefacs, int scfsi, int slen1, int slen2, BitCache& cache) {
    // Granule 0 carries scfsi -1: nothing to reuse.
    const int reused = scfsi < 0 ? 0 : scfsi;
    int bits = 0;
    for (const ScfsiGroup& group : SCFSI_GROUPS) {
        if (reused & group.scfsi_bit) continue;
        bits += read_scalefactor_group(cache, scalefacs + group.first, group.count, group.uses_slen2 ? slen2 : slen1);
    }
    scalefacs[21] = 0;
    return bits;
}

int lsf_block_kind(const GranuleInfo& granule) {
    if (granule.block_type != 2) return LONG_BLOCK_KIND;
    return granule.mixed_block_flag ? MIXED_BLOCK_KIND : SHORT_BLOCK_KIND;
}

unsigned lsf_slen_entry(const GranuleInfo& granule, int intensity) {
    return intensity ? lsf_intensity_slen_table[granule.scalefac_compress >> 1]
                     : lsf_slen_table[granule.scalefac_compress];
}

const uint8_t* lsf_group_counts(const GranuleInfo& granule, unsigned entry) {
    return lsf_band_counts[lsf_block_kind(granule)][(entry >> LSF_ROW_SHIFT) & 7u];
}

int lsf_group_slen(unsigned entry, int group) { return int((entry >> (3 * group)) & 7u); }

}  // namespace

int read_scalefactors_mpeg1(int* scalefacs, const GranuleInfo& granule, DecoderState& ctx) {
    const int slen1 = mpeg1_slen1[granule.scalefac_compress];
    const int slen2 = mpeg1_slen2[granule.scalefac_compress];
    BitCache cache = open_bit_cache(ctx);
    int bits;
    if (granule.block_type != 2) {
        bits = read_mpeg1_long_block(scalefacs, granule.scfsi, slen1, slen2, cache);
    } else {
        // Short blocks ignore scfsi. A mixed block's slen1 part holds the eight
        // long bands 0..7 and short bands 3..5 (17 values) instead of bands 0..5.
        const int slen1_count = granule.mixed_block_flag ? 17 : 18;
        bits = read_scalefactor_group(cache, scalefacs, slen1_count, slen1);
        bits += read_scalefactor_group(cache, scalefacs + slen1_count, 18, slen2);
        std::fill_n(scalefacs + slen1_count + 18, 3, 0);
    }
    close_bit_cache(ctx, cache, cache.position);
    return bits;
}

int read_scalefactors_lsf(GranuleInfo& granule, int* scalefacs, int intensity, DecoderState& ctx) {
    const unsigned entry = lsf_slen_entry(granule, intensity);
    granule.preflag = int((entry >> LSF_PREFLAG_SHIFT) & 1u);
    const uint8_t* counts = lsf_group_counts(granule, entry);

    BitCache cache = open_bit_cache(ctx);
    int bits = 0;
    int position = 0;
    for (int group = 0; group < 4; ++group) {
        bits += read_scalefactor_group(cache, scalefacs + position, counts[group], lsf_group_slen(entry, group));
        position += counts[group];
    }
    close_bit_cache(ctx, cache, cache.position);
    // Untransmitted entries: band 21 of a long block, the three windows of
    // band 12 of a short block, and for a mixed block two more, so that its
    // list is as long (38) as in MPEG-1 although its long part has six bands.
    std::fill_n(scalefacs + position, 2 * lsf_block_kind(granule) + 1, 0);
    return bits;
}

void lsf_intensity_limits(const GranuleInfo& granule, int* limits) {
    const unsigned entry = lsf_slen_entry(granule, 1);
    const uint8_t* counts = lsf_group_counts(granule, entry);
    int position = 0;
    for (int group = 0; group < 4; ++group) {
        std::fill_n(limits + position, counts[group], (1 << lsf_group_slen(entry, group)) - 1);
        position += counts[group];
    }
    std::fill_n(limits + position, SCALEFAC_LIST_SIZE - position, 0);
}
