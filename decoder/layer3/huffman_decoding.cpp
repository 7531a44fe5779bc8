#include "decoder/layer3/huffman_decoding.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "decoder/diagnostics.hpp"
#include "decoder/layer3/huffman_tables.hpp"
#include "decoder/stream/bit_reader.hpp"

namespace {

constexpr int MAX_PAIRS = SPECTRUM_VALUES / 2;

static_assert(15 + (1 << 13) - 1 < FOUR_THIRDS_TABLE_SIZE, "a 13-linbits magnitude must have its power");

// Refills happen only at positions up to the end of a granule's bits, so the
// frame buffer holds every byte they read.
static_assert(MAIN_DATA_END_MAX + BIT_CACHE_LOOKAHEAD < int(sizeof(DecoderState::frame_space[0])),
              "a refill at the end of a frame's last granule must stay inside the frame buffer");

// The longest pair code word, and the most bits that follow a pair's code
// word: each value's 13 linbits and sign.
constexpr int LONGEST_PAIR_CODE_BITS = 19;
constexpr int LONGEST_PAIR_TAIL_BITS = 2 * (13 + 1);
// The longest quadruple: a 6-bit code word and four sign bits.
constexpr int LONGEST_QUAD_BITS = QUAD_LOOKUP_BITS + 4;
static_assert(LONGEST_QUAD_BITS <= SIGNED_QUAD_BITS, "the signed lookup must hold every quadruple");
// The reader takes fields after refills that hold them all.
static_assert(LONGEST_PAIR_CODE_BITS <= BIT_CACHE_MIN_BITS && LONGEST_PAIR_TAIL_BITS <= BIT_CACHE_MIN_BITS &&
                  SIGNED_PAIR_BITS <= BIT_CACHE_MIN_BITS && SIGNED_QUAD_BITS <= BIT_CACHE_MIN_BITS,
              "one refill must hold each field group");
static_assert(PAIR_LOOKUP_BITS <= 32 && SIGNED_PAIR_BITS <= 32 && QUAD_LOOKUP_BITS <= 32 && SIGNED_QUAD_BITS <= 32,
              "peek_bits reads at most 32 bits");

inline float with_sign_bit(float value, uint32_t sign) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    word ^= sign << 31;
    std::memcpy(&value, &word, sizeof word);
    return value;
}

// Where the next value goes: its run of places with one gain, its place,
// the values left in the run, and the run's step and gain.
struct RunCursor {
    const GainRun* run;
    float* out;
    int left;
    int step;
    float gain;
};

RunCursor cursor_at(const GainRun* run) { return RunCursor{run, run->out, run->values, run->step, run->gain}; }

// Moves on by `values` values, which the run holds; past its last one into
// the next run (after the last, the empty one).
inline void advance(RunCursor& cursor, int values) {
    cursor.out += values * cursor.step;
    cursor.left -= values;
    if (cursor.left == 0) cursor = cursor_at(cursor.run + 1);
}

// Stores the next value, `factor` times its run's gain. Rounding is
// symmetric, so the gain times a negative factor is exactly the negated
// product of the gain and the magnitude.
inline void put_value(RunCursor& cursor, float factor) {
    *cursor.out = cursor.gain * factor;
    advance(cursor, 1);
}

// Refills the cache unless it surely holds the next `bits` bits: a refill
// holds at least BIT_CACHE_MIN_BITS, so the cache surely holds the bits
// before `cached_end`.
inline void ensure_bits(BitCache& cache, int& cached_end, int bits) {
    if (cache.position + bits > cached_end) {
        refill(cache);
        cached_end = cache.position + BIT_CACHE_MIN_BITS;
    }
}

// Up to the position `checked` returns, a field group of `bits` bits starts
// at or before `last_start` and the cache holds it; beyond it
// `starts_within` looks again.
inline int checked_up_to(int last_start, int cached_end, int bits) { return std::min(last_start, cached_end - bits); }

// Whether the next field group of `bits` bits starts at or before
// `last_start`, refilling the cache when it may not hold the group.
inline bool starts_within(BitCache& cache, int& cached_end, int& checked, int last_start, int bits) {
    if (cache.position <= checked) return true;
    if (cache.position > last_start) return false;
    ensure_bits(cache, cached_end, bits);
    checked = checked_up_to(last_start, cached_end, bits);
    return true;
}

// The lookups and linbits of one table_select.
struct PairTable {
    const SignedPairEntry* signed_lookup;
    const PairLookupEntry* lookup;
    int linbits;
};

PairTable pair_table(int table_select) {
    return PairTable{signed_pair_lookups[table_select], pair_lookups[table_select], pair_tables[table_select].linbits};
}

// x or y of a pair that the signed lookup does not hold, requantised: a
// magnitude of 15 is extended by linbits bits in the tables that have them,
// and a nonzero magnitude is followed by its sign bit (taken with the
// linbits). A zero gives +0.
inline float requantised_value(BitCache& cache, unsigned magnitude, int linbits, float gain) {
    if (linbits != 0 && magnitude == 15) {
        const unsigned linbits_and_sign = take_bits(cache, linbits + 1);
        return gain * with_sign_bit(four_thirds_table[15 + (linbits_and_sign >> 1)], linbits_and_sign & 1);
    }
    if (magnitude == 0) return gain * four_thirds_table[0];
    return gain * with_sign_bit(four_thirds_table[magnitude], take_bits(cache, 1));
}

// A pair that the signed lookup does not hold whole: its code word, from
// the entry when it lies within the lookup's bits, else through the
// code-word lookup, then its linbits and sign bits.
inline void decode_escaped_pair(BitCache& cache, int& cached_end, const PairTable& table,
                                const SignedPairEntry& entry, float gain, float* out, int step) {
    unsigned x = uint8_t(entry.x);
    unsigned y = uint8_t(entry.y);
    if (entry.code_bits != 0) {
        skip_bits(cache, entry.code_bits);
    } else {
        ensure_bits(cache, cached_end, LONGEST_PAIR_CODE_BITS);
        const unsigned value = decode_pair_code(cache, table.lookup);
        x = value >> 4;
        y = value & 15;
    }
    ensure_bits(cache, cached_end, LONGEST_PAIR_TAIL_BITS);
    out[0] = requantised_value(cache, x, table.linbits, gain);
    out[step] = requantised_value(cache, y, table.linbits, gain);
}

// A run of one-bit code words of (0, 0) at the cursor: as many pairs as the
// run, the `pairs` wanted, the cursor's run of places and the granule's bits
// (a pair starts at or before bit `end`) allow. Returns how many it took.
inline int take_zero_pairs(BitCache& cache, int run, int pairs, int end, RunCursor& cursor) {
    const int taken = std::min({run, pairs, cursor.left / 2, end - cache.position + 1});
    // Pair by pair: a fill of any length compiles to a slower sequence.
    for (int pair = 0; pair < taken; ++pair) {
        cursor.out[2 * pair * cursor.step] = 0.0f;
        cursor.out[(2 * pair + 1) * cursor.step] = 0.0f;
    }
    skip_bits(cache, taken);
    advance(cursor, 2 * taken);
    return taken;
}

// Decodes up to `pairs` pairs with `table` into the places from the cursor
// on, stopping before a pair that would start beyond bit `end`; returns how
// many it decoded. Most pairs come whole from the signed lookup.
int decode_pairs(BitCache& cache, int& cached_end, const PairTable& table, int pairs, int end, RunCursor& cursor) {
    const float* signed_power = signed_four_thirds_table + SIGNED_POWERS_OFFSET;
    int checked = checked_up_to(end, cached_end, SIGNED_PAIR_BITS);
    for (int pair = 0; pair < pairs;) {
        if (!starts_within(cache, cached_end, checked, end, SIGNED_PAIR_BITS)) return pair;
        const SignedPairEntry& entry = table.signed_lookup[peek_bits(cache, SIGNED_PAIR_BITS)];
        if (entry.bits != 0) {
            skip_bits(cache, entry.bits);
            cursor.out[0] = cursor.gain * signed_power[entry.x];
            cursor.out[cursor.step] = cursor.gain * signed_power[entry.y];
            advance(cursor, 2);
            ++pair;
        } else if (entry.zero_run != 0) {
            pair += take_zero_pairs(cache, entry.zero_run, pairs - pair, end, cursor);
        } else {
            decode_escaped_pair(cache, cached_end, table, entry, cursor.gain, cursor.out, cursor.step);
            checked = checked_up_to(end, cached_end, SIGNED_PAIR_BITS);
            advance(cursor, 2);
            ++pair;
        }
    }
    return pairs;
}

// Tables 0, 4 and 14 code every pair as (0, 0) in no bits; their pairs are
// not decoded when the granule's bits are already used up.
int zero_pairs(const BitCache& cache, int pairs, int end, RunCursor& cursor) {
    if (cache.position > end) return 0;
    for (int k = 0; k < 2 * pairs; ++k) put_value(cursor, 0.0f);
    return pairs;
}

// Decodes up to `pairs` pairs with `table_select` into the places from the
// cursor on; returns how many it decoded.
int decode_region(BitCache& cache, int& cached_end, int table_select, int pairs, int end, RunCursor& cursor) {
    if (pair_tables[table_select].tree[0] >= 0) return zero_pairs(cache, pairs, end, cursor);   // a single leaf
    return decode_pairs(cache, cached_end, pair_table(table_select), pairs, end, cursor);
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

// The pairs of the three regions. Decoding stops at the end of the spectrum,
// which corrected region lengths can overshoot, and before a pair that would
// start beyond the granule's bits: the granule is rejected then anyway, and
// stopping keeps damaged side information from running the reader far past
// the frame's data. False when it stopped.
bool decode_big_values(BitCache& cache, int& cached_end, const GranuleInfo& granule, const int (&lengths)[3],
                       int end, RunCursor& cursor, DecodedSpectrum& decoded) {
    int pairs = 0;
    for (int region = 0; region < 3; ++region) {
        const int wanted = std::min(lengths[region], MAX_PAIRS - pairs);
        const int got = decode_region(cache, cached_end, granule.table_select[region], wanted, end, cursor);
        pairs += got;
        decoded.count = 2 * pairs;
        if (got < lengths[region]) return false;
    }
    return true;
}

// quad_factors[16 * values + the four bits after the code word]: each value
// of a quadruple, 0, 1 or -1. The i-th 1 of the quadruple takes the i-th of
// the bits as its sign.
using QuadFactors = std::array<std::array<float, 4>, 256>;

constexpr QuadFactors build_quad_factors() {
    QuadFactors factors{};
    for (int values = 0; values < 16; ++values) {
        for (int signs = 0; signs < 16; ++signs) {
            int rank = 0;
            for (int k = 0; k < 4; ++k) {
                if (((values >> (3 - k)) & 1) == 0) continue;
                const bool negative = (signs >> (3 - rank++)) & 1;
                factors[16 * values + signs][k] = negative ? -1.0f : 1.0f;
            }
        }
    }
    return factors;
}

constexpr QuadFactors quad_factors = build_quad_factors();

// Takes a quadruple whose code word and sign bits the cache holds and the
// granule's bits include, and returns its values.
inline const std::array<float, 4>& take_quad(BitCache& cache, const SignedQuadEntry* lookup) {
    const SignedQuadEntry entry = lookup[peek_bits(cache, SIGNED_QUAD_BITS)];
    skip_bits(cache, entry.bits);
    return quad_factors[entry.signs];
}

// A quadruple at the cursor, value by value: it may reach into the next run.
inline void take_quad_across(BitCache& cache, const SignedQuadEntry* lookup, RunCursor& cursor) {
    for (float factor : take_quad(cache, lookup)) put_value(cursor, factor);
}

// Four values into places STEP apart from `out` on.
template <int STEP>
inline void put_quad_values(const std::array<float, 4>& values, float* out) {
    for (int k = 0; k < 4; ++k) out[k * STEP] = values[k];
}

// A quadruple's values times the run's gain, at `out`. The values are
// copied first, which lets the compiler take them and scale them as one
// vector.
template <int STEP>
inline void put_quad(const std::array<float, 4>& quad_values, float gain, float* out) {
    const std::array<float, 4> factors = quad_values;
    std::array<float, 4> values;
    for (int k = 0; k < 4; ++k) values[k] = gain * factors[k];
    put_quad_values<STEP>(values, out);
}

// A run of one-bit code words of 0000 into places STEP apart from `out` on:
// as many quadruples as the run and the `quads` wanted allow, quadruple by
// quadruple (a fill of any length compiles to a slower sequence). Returns
// how many it took. A run that starts where a quadruple is
// sure lies within the granule's bits, as it lies within the bits of the
// signed lookup.
template <int STEP>
inline int take_zero_quads(BitCache& cache, int run, int quads, float* out) {
    const int taken = std::min(run, quads);
    constexpr std::array<float, 4> zeros{};
    for (int quad = 0; quad < taken; ++quad) put_quad_values<STEP>(zeros, out + 4 * STEP * quad);
    skip_bits(cache, taken);
    return taken;
}

// Up to `quads` quadruples within one run, from `out` on, as long as they
// start at or before `sure_end`, from where the longest quadruple still lies
// within the granule's bits; returns how many it took.
template <int STEP>
int take_quads_within(BitCache& cache, int& cached_end, const SignedQuadEntry* lookup, int quads, int sure_end,
                      float gain, float* out) {
    int checked = checked_up_to(sure_end, cached_end, SIGNED_QUAD_BITS);
    for (int quad = 0; quad < quads;) {
        if (!starts_within(cache, cached_end, checked, sure_end, SIGNED_QUAD_BITS)) return quad;
        const SignedQuadEntry& entry = lookup[peek_bits(cache, SIGNED_QUAD_BITS)];
        if (entry.zero_run != 0) {
            const int zeros = take_zero_quads<STEP>(cache, entry.zero_run, quads - quad, out);
            out += 4 * STEP * zeros;
            quad += zeros;
            continue;
        }
        skip_bits(cache, entry.bits);
        put_quad<STEP>(quad_factors[entry.signs], gain, out);
        out += 4 * STEP;
        ++quad;
    }
    return quads;
}

// Takes quadruples, of the `quads` left, while they surely lie within the
// granule's bits and the spectrum: those within a run at once, one that
// reaches into the next run value by value. Counts them off `quads` and
// their values onto `count`.
void take_sure_quads(BitCache& cache, int& cached_end, const SignedQuadEntry* lookup, int sure_end,
                     RunCursor& cursor, int& quads, int& count) {
    while (quads > 0) {
        const int within = std::min(quads, cursor.left / 4);
        if (within == 0) {
            if (cache.position > sure_end || count + 4 > SPECTRUM_VALUES) return;
            ensure_bits(cache, cached_end, SIGNED_QUAD_BITS);
            take_quad_across(cache, lookup, cursor);
            --quads;
            count += 4;
            continue;
        }
        const float gain = cursor.gain;
        const int taken = cursor.step == 1
                              ? take_quads_within<1>(cache, cached_end, lookup, within, sure_end, gain, cursor.out)
                              : take_quads_within<3>(cache, cached_end, lookup, within, sure_end, gain, cursor.out);
        quads -= taken;
        count += 4 * taken;
        advance(cursor, 4 * taken);
        if (taken < within) return;
    }
}

// The quadruple at the end of the granule's bits or of the spectrum, value
// by value: the end of the bits may cut off its code word (it counts as
// 0000 then) or the sign bit of a 1 (that 1 is not decoded, but its band
// counts as used), and the spectrum ends at a pair.
void decode_last_quad(BitCache& cache, const QuadLookupEntry& entry, int end, RunCursor& cursor,
                      DecodedSpectrum& decoded) {
    if (cache.position + entry.code_bits > end) return;
    skip_bits(cache, entry.code_bits);
    for (int k = 0; k < 4 && decoded.count < SPECTRUM_VALUES; ++k) {
        const unsigned one = (entry.values >> (3 - k)) & 1;
        if (one && cache.position == end) {
            decoded.unsigned_one = decoded.count++;
            put_value(cursor, 0.0f);
            return;
        }
        const uint32_t sign = uint32_t(cache.bits >> 63) & one;
        skip_bits(cache, int(one));
        put_value(cursor, with_sign_bit(one ? 1.0f : 0.0f, sign));
        ++decoded.count;
    }
}

// Quadruples of values -1, 0 or 1 up to bit `end`, as many as the big values
// leave room for: first those that surely lie within the bits and the spectrum,
// then the rest one by one.
void decode_count1(BitCache& cache, int& cached_end, const GranuleInfo& granule, int end, RunCursor& cursor,
                   DecodedSpectrum& decoded) {
    const QuadLookupEntry* lookup = quad_lookups[granule.count1table_select].data();
    const SignedQuadEntry* signed_lookup = signed_quad_lookups[granule.count1table_select].data();
    int quads = (MAX_PAIRS - granule.big_values) / 2;
    int count = decoded.count;
    take_sure_quads(cache, cached_end, signed_lookup, end - LONGEST_QUAD_BITS, cursor, quads, count);
    for (; quads > 0 && cache.position < end && count < SPECTRUM_VALUES; --quads) {
        ensure_bits(cache, cached_end, SIGNED_QUAD_BITS);
        const QuadLookupEntry& entry = lookup[peek_bits(cache, QUAD_LOOKUP_BITS)];
        if (cache.position + entry.all_bits > end || count + 4 > SPECTRUM_VALUES) {
            decoded.count = count;
            decode_last_quad(cache, entry, end, cursor, decoded);
            return;
        }
        take_quad_across(cache, signed_lookup, cursor);
        count += 4;
    }
    decoded.count = count;
}

}  // namespace

int decode_huffman(DecoderState& ctx, const GranuleInfo& granule, int budget, const GainRun* runs,
                   DecodedSpectrum& decoded) {
    int lengths[3];
    find_region_lengths(ctx, granule, lengths);
    decoded.count = 0;
    decoded.unsigned_one = -1;
    // Scale factors beyond the granule's bits leave no Huffman data to decode.
    if (budget < 0) return -budget;
    BitCache cache = open_bit_cache(ctx);
    const int end = ctx.bit_offset + budget;
    int cached_end = cache.position + BIT_CACHE_MIN_BITS;
    RunCursor cursor = cursor_at(runs);
    if (decode_big_values(cache, cached_end, granule, lengths, end, cursor, decoded))
        decode_count1(cache, cached_end, granule, end, cursor, decoded);
    // Bits the encoder left after the spectrum (stuffing) belong to no value.
    close_bit_cache(ctx, cache, std::max(cache.position, end));
    return cache.position - end;
}
