// Layer III Huffman code tables in their decoding form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "decoder/bit_reader.hpp"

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

template <std::size_t SIZE>
constexpr std::array<const PairLookupEntry*, 32> lookup_starts(const PairLookups<SIZE>& lookups) {
    std::array<const PairLookupEntry*, 32> starts{};
    for (std::size_t t = 0; t < starts.size(); ++t) starts[t] = lookups.entries.data() + lookups.start[t];
    return starts;
}

// Each table_select's lookup and count1table_select's lookup (in huffman_tables.cpp).
extern const std::array<const PairLookupEntry*, 32> pair_lookups;
extern const std::array<QuadLookup, 2> quad_lookups;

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
