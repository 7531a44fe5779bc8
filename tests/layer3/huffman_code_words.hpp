// Test helper: every code word of the standard's Huffman tables, as written
// by tools/generate_huffman_tables.py next to the decoding trees.
#pragma once

struct PairCodeWord {
    int table;
    int x;
    int y;
    const char* code;
};

struct QuadCodeWord {
    int table;   // count1table_select
    int v;
    int w;
    int x;
    int y;
    const char* code;
};

inline const PairCodeWord PAIR_CODE_WORDS[] = {
#include "tests/layer3/huffman_pair_code_words.inc"
};

inline const QuadCodeWord QUAD_CODE_WORDS[] = {
#include "tests/layer3/huffman_quad_code_words.inc"
};
