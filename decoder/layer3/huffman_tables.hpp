// Layer III Huffman code tables in their decoding form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "decoder/stream/bit_reader.hpp"

// A code tree in pre-order, 0-branch first: a negative entry -n is an inner
// node (bit 0: next entry, bit 1: n + 1 entries further); a non-negative entry
// is a leaf holding 16 * x + y (pairs) or 8 * v + 4 * w + 2 * x + y (quadruples).
struct HuffmanTable {
    int linbits;
    const int16_t* tree;
};

extern const HuffmanTable pair_tables[32];   // by table_select
extern const HuffmanTable quad_tables[2];    // by count1table_select: A, B

// Pair code words are decoded by table lookup in levels: the first level is
// indexed by the next PAIR_LOOKUP_BITS bits of the stream; a code word longer
// than them continues in a level indexed by the bits after them, and so on.
// A level is at most MAX_LEVEL_BITS wide and no wider than the longest rest of
// a code word it decodes.
constexpr int PAIR_LOOKUP_BITS = 8;
constexpr int MAX_LEVEL_BITS = 8;

struct PairLookupEntry {
    uint8_t bits;          // bits the entry takes: the code word's rest (a leaf) or the whole level (a link)
    uint8_t value;         // a leaf: 16 * x + y; a link: the width of the next level
    uint16_t next_level;   // a link: where the next level starts in the table's lookup; 0 for a leaf
};

// The count1 code words are at most QUAD_LOOKUP_BITS long, so one lookup on
// that many bits decodes any of them.
constexpr int QUAD_LOOKUP_BITS = 6;

struct QuadLookupEntry {
    uint8_t values;      // 8 * v + 4 * w + 2 * x + y, each 0 or 1
    uint8_t code_bits;   // length of the code word
    uint8_t all_bits;    // the code word and the sign bits of its nonzero values
};

using QuadLookup = std::array<QuadLookupEntry, 1 << QUAD_LOOKUP_BITS>;

// Where the walk from `node` along the `width` bits of `index` (most
// significant first) stops: at a leaf, or at the inner node after all of them.
struct TreeStep {
    int node;
    int bits;
};

constexpr TreeStep walk_tree(const int16_t* tree, int node, int index, int width) {
    int bits = 0;
    while (tree[node] < 0 && bits < width) {
        const int zero_subtree_size = -tree[node];
        ++node;
        if ((index >> (width - 1 - bits)) & 1) node += zero_subtree_size;
        ++bits;
    }
    return TreeStep{node, bits};
}

// How many one-bit code words of the all-zero value (the leaf 0) the
// `width` bits of `index` begin with, in a tree that codes it as 1; when
// fewer than two, 0.
constexpr int zero_run_at(const int16_t* tree, int index, int width) {
    const TreeStep one = walk_tree(tree, 0, 1, 1);
    if (one.bits != 1 || tree[one.node] != 0) return 0;
    int run = 0;
    while (run < width && ((index >> (width - 1 - run)) & 1)) ++run;
    return run >= 2 ? run : 0;
}

// Bits of the longest path from `node` to a leaf.
constexpr int tree_depth(const int16_t* tree, int node) {
    if (tree[node] >= 0) return 0;
    const int one_child = node + 1 - tree[node];
    const int zero_depth = tree_depth(tree, node + 1);
    const int one_depth = tree_depth(tree, one_child);
    return 1 + (zero_depth > one_depth ? zero_depth : one_depth);
}

constexpr int level_width(const int16_t* tree, int node) {
    const int depth = tree_depth(tree, node);
    return depth < MAX_LEVEL_BITS ? depth : MAX_LEVEL_BITS;
}

// Entries of the level of `width` bits at `node` and of every level below it.
// A walk that stops on an inner node has taken all `width` bits, so each such
// node is reached by one index alone and has a level of its own.
constexpr int lookup_size(const int16_t* tree, int node, int width) {
    int size = 1 << width;
    for (int index = 0; index < (1 << width); ++index) {
        const TreeStep step = walk_tree(tree, node, index, width);
        if (tree[step.node] < 0) size += lookup_size(tree, step.node, level_width(tree, step.node));
    }
    return size;
}

// Writes the level of `width` bits at `node` to entries[base + start ..] and
// the levels below it from entries[base + free] on; returns the index after
// them all, counted from `base`, where the lookup of the table begins.
template <std::size_t SIZE>
constexpr int build_level(std::array<PairLookupEntry, SIZE>& entries, int base, const int16_t* tree, int node,
                          int width, int start, int free) {
    for (int index = 0; index < (1 << width); ++index) {
        const TreeStep step = walk_tree(tree, node, index, width);
        if (tree[step.node] >= 0) {
            entries[base + start + index] = PairLookupEntry{uint8_t(step.bits), uint8_t(tree[step.node]), 0};
            continue;
        }
        const int next_width = level_width(tree, step.node);
        entries[base + start + index] = PairLookupEntry{uint8_t(width), uint8_t(next_width), uint16_t(free)};
        free = build_level(entries, base, tree, step.node, next_width, free, free + (1 << next_width));
    }
    return free;
}

// The lookups of every table_select, one after another.
template <std::size_t SIZE>
struct PairLookups {
    std::array<PairLookupEntry, SIZE> entries;
    std::array<int, 32> start;   // by table_select
};

// Tables with the same tree (0, 4 and 14; 16 to 23; 24 to 31) share the
// lookup of the first of them.
constexpr int first_with_tree(const HuffmanTable (&tables)[32], int t) {
    int first = 0;
    while (tables[first].tree != tables[t].tree) ++first;
    return first;
}

constexpr int pair_lookups_size(const HuffmanTable (&tables)[32]) {
    int size = 0;
    for (int t = 0; t < 32; ++t) {
        if (first_with_tree(tables, t) == t) size += lookup_size(tables[t].tree, 0, PAIR_LOOKUP_BITS);
    }
    return size;
}

template <std::size_t SIZE>
constexpr PairLookups<SIZE> build_pair_lookups(const HuffmanTable (&tables)[32]) {
    PairLookups<SIZE> lookups{};
    int free = 0;
    for (int t = 0; t < 32; ++t) {
        const int first = first_with_tree(tables, t);
        if (first != t) {
            lookups.start[t] = lookups.start[first];
            continue;
        }
        lookups.start[t] = free;
        free += build_level(lookups.entries, free, tables[t].tree, 0, PAIR_LOOKUP_BITS, 0, 1 << PAIR_LOOKUP_BITS);
    }
    return lookups;
}

// quad_lookup[index]: the code word that the QUAD_LOOKUP_BITS bits of `index`
// begin with. A tree deeper than that makes the walk stop on an inner node,
// which the entry's value cannot hold: the build then fails.
constexpr QuadLookup build_quad_lookup(const int16_t* tree) {
    QuadLookup lookup{};
    for (int index = 0; index < (1 << QUAD_LOOKUP_BITS); ++index) {
        const TreeStep step = walk_tree(tree, 0, index, QUAD_LOOKUP_BITS);
        if (tree[step.node] < 0) throw "count1 code word longer than QUAD_LOOKUP_BITS";
        const int values = tree[step.node];
        const int signs = (values & 1) + ((values >> 1) & 1) + ((values >> 2) & 1) + ((values >> 3) & 1);
        lookup[index] = QuadLookupEntry{uint8_t(values), uint8_t(step.bits), uint8_t(step.bits + signs)};
    }
    return lookup;
}

constexpr std::array<QuadLookup, 2> build_quad_lookups(const HuffmanTable (&tables)[2]) {
    return {build_quad_lookup(tables[0].tree), build_quad_lookup(tables[1].tree)};
}

// A second count1 lookup takes a quadruple with its sign bits in one step:
// it is indexed by the next SIGNED_QUAD_BITS bits, which hold the longest
// code word and four sign bits. It also tells when the bits begin with a
// run of one-bit code words of 0000 (count1 table A codes 0000 as 1).
constexpr int SIGNED_QUAD_BITS = QUAD_LOOKUP_BITS + 4;

struct alignas(4) SignedQuadEntry {
    uint8_t bits;       // the code word and the sign bits of its nonzero values
    uint8_t signs;      // 16 * (8 * v + 4 * w + 2 * x + y) + the four bits after the code word
    uint8_t zero_run;   // the one-bit 0000 code words the bits begin with when 2 or more, else 0
};

using SignedQuadLookup = std::array<SignedQuadEntry, 1 << SIGNED_QUAD_BITS>;

constexpr SignedQuadLookup build_signed_quad_lookup(const QuadLookup& quad_lookup, const int16_t* tree) {
    SignedQuadLookup lookup{};
    for (int index = 0; index < (1 << SIGNED_QUAD_BITS); ++index) {
        const QuadLookupEntry& entry = quad_lookup[index >> (SIGNED_QUAD_BITS - QUAD_LOOKUP_BITS)];
        const int bits_after_code = (index >> (SIGNED_QUAD_BITS - entry.code_bits - 4)) & 15;
        const int zero_run = zero_run_at(tree, index, SIGNED_QUAD_BITS);
        const int signs = 16 * entry.values + bits_after_code;
        lookup[index] = SignedQuadEntry{entry.all_bits, uint8_t(signs), uint8_t(zero_run)};
    }
    return lookup;
}

constexpr std::array<SignedQuadLookup, 2> build_signed_quad_lookups(const std::array<QuadLookup, 2>& lookups,
                                                                    const HuffmanTable (&tables)[2]) {
    return {build_signed_quad_lookup(lookups[0], tables[0].tree), build_signed_quad_lookup(lookups[1], tables[1].tree)};
}

// A second lookup decodes most pairs whole in one step: indexed by the next
// SIGNED_PAIR_BITS bits, it holds each pair whose code word and sign bits lie
// within them and that needs no linbits, with the signs applied. The other
// entries hold no bits: those pairs go through the code-word lookup, and
// bits beginning with two or more one-bit code words of (0, 0) (tables that
// code (0, 0) as 1) are taken as a run.
constexpr int SIGNED_PAIR_BITS = 11;

struct alignas(4) SignedPairEntry {
    uint8_t bits;             // the code word and the sign bits of its nonzero values; 0: not decoded here
    int8_t x;                 // -15 to 15; a pair not decoded here whose code word lies within the bits: |x|
    int8_t y;
    uint8_t code_bits : 4;    // the code word's length when it lies within the bits, else 0
    uint8_t zero_run : 4;     // the one-bit (0, 0) code words the bits begin with when 2 or more, else 0
};

static_assert(SIGNED_PAIR_BITS < 16, "code_bits and zero_run hold 4 bits");

using SignedPairLookup = std::array<SignedPairEntry, 1 << SIGNED_PAIR_BITS>;

// Takes the sign bit at `offset` of the SIGNED_PAIR_BITS bits of `index` for
// a nonzero `value`, and moves the offset past it.
constexpr int with_sign_at(int value, int index, int& offset) {
    if (value == 0) return 0;
    const bool negative = (index >> (SIGNED_PAIR_BITS - 1 - offset++)) & 1;
    return negative ? -value : value;
}

constexpr SignedPairEntry signed_pair_entry(const HuffmanTable& table, int index) {
    const TreeStep step = walk_tree(table.tree, 0, index, SIGNED_PAIR_BITS);
    const int leaf = table.tree[step.node];
    if (leaf < 0) return SignedPairEntry{0, 0, 0, 0, 0};   // a longer code word
    const uint8_t code_bits = uint8_t(step.bits);
    const int zero_run = zero_run_at(table.tree, index, SIGNED_PAIR_BITS);
    if (zero_run != 0) return SignedPairEntry{0, 0, 0, code_bits, uint8_t(zero_run)};
    const int x = leaf >> 4;
    const int y = leaf & 15;
    const int sign_bits = (x != 0) + (y != 0);
    const bool escaped = table.linbits > 0 && (x == 15 || y == 15);
    if (escaped || step.bits + sign_bits > SIGNED_PAIR_BITS)
        return SignedPairEntry{0, int8_t(x), int8_t(y), code_bits, 0};
    int offset = step.bits;
    const int signed_x = with_sign_at(x, index, offset);
    const int signed_y = with_sign_at(y, index, offset);
    return SignedPairEntry{uint8_t(offset), int8_t(signed_x), int8_t(signed_y), code_bits, 0};
}

constexpr SignedPairLookup build_signed_pair_lookup(const HuffmanTable& table) {
    SignedPairLookup lookup{};
    for (int index = 0; index < (1 << SIGNED_PAIR_BITS); ++index) lookup[index] = signed_pair_entry(table, index);
    return lookup;
}

template <std::size_t SIZE>
constexpr std::array<const PairLookupEntry*, 32> lookup_starts(const PairLookups<SIZE>& lookups) {
    std::array<const PairLookupEntry*, 32> starts{};
    for (std::size_t t = 0; t < starts.size(); ++t) starts[t] = lookups.entries.data() + lookups.start[t];
    return starts;
}

// Each table_select's lookups and count1table_select's lookup (in huffman_tables.cpp).
extern const std::array<const PairLookupEntry*, 32> pair_lookups;
extern const std::array<const SignedPairEntry*, 32> signed_pair_lookups;   // null for tables without code words
extern const std::array<QuadLookup, 2> quad_lookups;
extern const std::array<SignedQuadLookup, 2> signed_quad_lookups;

// Decodes one pair code word from the cache, which must hold all its bits (a
// refilled cache holds the longest, 19 bits); returns 16 * x + y.
inline unsigned decode_pair_code(BitCache& cache, const PairLookupEntry* lookup) {
    PairLookupEntry entry = lookup[peek_bits(cache, PAIR_LOOKUP_BITS)];
    while (entry.next_level != 0) {
        skip_bits(cache, entry.bits);
        entry = lookup[entry.next_level + peek_bits(cache, entry.value)];
    }
    skip_bits(cache, entry.bits);
    return entry.value;
}
