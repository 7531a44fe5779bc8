#include "decoder/layer3/huffman_decoding.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "decoder/bit_reader.hpp"
#include "decoder/diagnostics.hpp"
#include "decoder/layer3/huffman_tables.hpp"
#include "decoder/layer3/requantisation.hpp"

namespace {

constexpr int MAX_PAIRS = SPECTRUM_VALUES / 2;

static_assert(15 + (1 << 13) - 1 < FOUR_THIRDS_TABLE_SIZE, "a 13-linbits magnitude must have its power");

// Refills happen only at positions up to the end of a granule's bits, so the
// frame buffer holds every byte they read.
static_assert(MAIN_DATA_END_MAX + BIT_CACHE_LOOKAHEAD < int(sizeof(DecoderState::frame_space[0])),
              "a refill at the end of a frame's last granule must stay inside the frame buffer");

// The longest pair: a 19-bit code word, then each value's 13 linbits and sign.
constexpr int LONGEST_PAIR_BITS = 19 + 2 * (13 + 1);
static_assert(LONGEST_PAIR_BITS <= BIT_CACHE_MIN_BITS, "one refill must hold a whole pair");
// The longest quadruple: a 6-bit code word and four sign bits.
constexpr int LONGEST_QUAD_BITS = QUAD_LOOKUP_BITS + 4;
static_assert(2 * LONGEST_QUAD_BITS <= BIT_CACHE_MIN_BITS, "one refill must hold two quadruples");
static_assert(PAIR_LOOKUP_BITS <= 32 && QUAD_LOOKUP_BITS <= 32, "peek_bits reads at most 32 bits");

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
void find_region_lengths(const DecoderState& ctx, const GranuleInfo& granule, int (&lengths)[3]) {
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

}  // namespace

int decode_huffman(DecoderState& ctx, const GranuleInfo& granule, int budget, HuffmanValues& decoded) {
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
