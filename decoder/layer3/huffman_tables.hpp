// Layer III Huffman code tables in their decoding form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A code tree in pre-order, 0-branch first: a negative entry -n is an inner
// node (bit 0: next entry, bit 1: n + 1 entries further); a non-negative entry
// is a leaf holding 16 * x + y (pairs) or 8 * v + 4 * w + 2 * x + y (quadruples).
struct HuffmanTable {
    int linbits;
    const int16_t* tree;
};

extern const HuffmanTable pair_tables[32];   // by table_select
extern const HuffmanTable quad_tables[2];    // by count1table_select: A, B

// Huffman decoding takes the first LOOKUP_BITS bits of a code word in one
// step: for every table and every value of the next 8 bits, where the bitwise
// walk stands after them (a leaf reached within them, or the inner node after
// all 8) and how many of them it consumed.
constexpr int LOOKUP_BITS = 8;

struct TreeJump {
    int16_t node;
    int16_t bits;
};

using TreeJumps = std::array<TreeJump, 1 << LOOKUP_BITS>;

// jumps[value] = the walk from the root of `tree` along the LOOKUP_BITS bits
// of `value`, most significant first, stopping at a leaf.
constexpr TreeJumps build_tree_jumps(const int16_t* tree) {
    TreeJumps jumps{};
    for (int value = 0; value < (1 << LOOKUP_BITS); ++value) {
        int node = 0;
        int bits = 0;
        while (tree[node] < 0 && bits < LOOKUP_BITS) {
            const int zero_subtree_size = -tree[node];
            ++node;
            if ((value >> (LOOKUP_BITS - 1 - bits)) & 1) node += zero_subtree_size;
            ++bits;
        }
        jumps[value] = TreeJump{int16_t(node), int16_t(bits)};
    }
    return jumps;
}

template <std::size_t TABLE_COUNT>
constexpr std::array<TreeJumps, TABLE_COUNT> build_jump_tables(const HuffmanTable (&tables)[TABLE_COUNT]) {
    std::array<TreeJumps, TABLE_COUNT> jumps{};
    for (std::size_t t = 0; t < TABLE_COUNT; ++t) jumps[t] = build_tree_jumps(tables[t].tree);
    return jumps;
}

using PairJumpTables = std::array<TreeJumps, 32>;
using QuadJumpTables = std::array<TreeJumps, 2>;

extern const PairJumpTables pair_jumps;   // by table_select
extern const QuadJumpTables quad_jumps;   // by count1table_select
