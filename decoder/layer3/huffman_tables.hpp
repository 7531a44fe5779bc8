// Layer III Huffman code tables in their decoding form.
#pragma once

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
