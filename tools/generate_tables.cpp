// Computes the decoder's floating-point tables (powers, the synthesis window,
// the factors of the DCT, the IMDCT, alias reduction and intensity stereo) in
// double precision, rounds them to float and writes them as C++ sources with
// exact hexadecimal literals, so that starting a decoder computes nothing.
//
// Usage: generate_tables OUTPUT_ROOT
// Writes decoder/synthesis/synthesis_tables.cpp and decoder/layer3/layer3_tables.cpp
// below OUTPUT_ROOT. Run it with the repository root after changing a table
// and commit what it writes; the build never runs it, and a test checks that
// the committed files are what it writes.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "decoder/layer3/huffman_decoding.hpp"
#include "decoder/layer3/intensity_stereo.hpp"
#include "decoder/layer3/requantisation.hpp"
#include "tools/standard_coefficients.hpp"

namespace {

constexpr double PI = 3.14159265358979323846;

// One table as written: one line of comment (its formula or the standard's
// table), its name, its dimensions (none for a single value) and its values
// in row-major order.
struct Table {
    std::string comment;
    std::string name;
    std::vector<int> dimensions;
    std::vector<float> values;
};

struct SourceFile {
    std::string path;                  // relative to the output root
    std::vector<std::string> headers;  // the declarations of its tables
    std::vector<Table> tables;
};

// ---------------------------------------------------------------- synthesis

// The standard's output samples lie in [-1, 1); 16-bit PCM represents them in
// units of 2^-15, as the ISO reference decoder does. A scale of 32767 would
// make full-scale signals differ from the reference by two units.
constexpr int OUTPUT_SCALE = 32768;

// Stage s of the DCT (i = s - 1) works on blocks of N = 32 >> i values.
Table dct_stage_cosines(int i) {
    const int count = 16 >> i;
    const double divisor = 64 >> i;
    const std::string name = "dct_stage" + std::to_string(i + 1) + "_cosines";
    Table table{name + "[k] = 1 / (2 cos((2k + 1) pi / " + std::to_string(64 >> i) + "))", name, {count}, {}};
    for (int k = 0; k < count; ++k)
        table.values.push_back(static_cast<float>(1.0 / (2.0 * std::cos((2 * k + 1) * PI / divisor))));
    return table;
}

// D[i] of ISO/IEC 11172-3 Table 3-B.3: the base curve holds D[k] (-1)^floor(k/64)
// for k = 0..256, and the second half mirrors the first.
double standard_window(int i) {
    const double base = i <= 256 ? synth_window_base[i] : synth_window_base[512 - i];
    return (i / 64) % 2 == 0 ? base : -base;
}

// Output sample j of a time slot sums 16 terms k = 0..15, term k taking
// D[32k + j] and one DCT value of the slot k slots back. The sign of the
// standard's V vector against the DCT values is folded in: only the terms of
// even k and j < 16 keep the window's sign. Terms of even k for j = 16
// multiply V[16], which is always 0; they are left out and stored as 0.
Table synth_window() {
    Table table{"synth_window[j][k] = +-32768 D[32k + j] (+ for even k and j < 16; 0 for even k and j = 16), "
                "D of ISO/IEC 11172-3 Table 3-B.3",
                "synth_window",
                {32, 16},
                {}};
    for (int j = 0; j < 32; ++j) {
        for (int k = 0; k < 16; ++k) {
            const bool even = k % 2 == 0;
            const double sign = even && j < 16 ? 1.0 : -1.0;
            const double value = even && j == 16 ? 0.0 : sign * OUTPUT_SCALE * standard_window(32 * k + j);
            table.values.push_back(static_cast<float>(value));
        }
    }
    return table;
}

SourceFile synthesis_tables() {
    SourceFile file{"decoder/synthesis/synthesis_tables.cpp", {"decoder/synthesis/synthesis_tables.hpp"}, {}};
    for (int i = 0; i < 5; ++i) file.tables.push_back(dct_stage_cosines(i));
    file.tables.push_back(synth_window());
    return file;
}

// ---------------------------------------------------------------- Layer III

Table gain_table() {
    Table table{"gain_table[p - GAIN_POSITION_MIN] = 2^(-(p + 210) / 4)", "gain_table", {GAIN_TABLE_SIZE}, {}};
    for (int i = 0; i < GAIN_TABLE_SIZE; ++i)
        table.values.push_back(float(std::pow(2.0, -(i + GAIN_POSITION_MIN + 210) / 4.0)));
    return table;
}

Table four_thirds_table() {
    Table table{"four_thirds_table[i] = i^(4/3)", "four_thirds_table", {FOUR_THIRDS_TABLE_SIZE}, {}};
    for (int i = 0; i < FOUR_THIRDS_TABLE_SIZE; ++i) table.values.push_back(float(std::pow(double(i), 4.0 / 3.0)));
    return table;
}

// Rounding is symmetric, so each value is exactly four_thirds_table's with
// the sign of x.
Table signed_four_thirds_table() {
    Table table{"signed_four_thirds_table[x + SIGNED_POWERS_OFFSET] = x |x|^(1/3)", "signed_four_thirds_table",
                {2 * SIGNED_POWERS_OFFSET + 1}, {}};
    for (int x = -SIGNED_POWERS_OFFSET; x <= SIGNED_POWERS_OFFSET; ++x)
        table.values.push_back(float(std::copysign(std::pow(std::fabs(double(x)), 4.0 / 3.0), double(x))));
    return table;
}

// The left and right factors of each intensity position, plain and times
// sqrt(2) (the _ms tables): intensity-coded bands are not mid/side coded, so
// in a mid/side frame they must undo the 1/sqrt(2) in the mid/side gain.
struct IntensityTables {
    Table left;
    Table right;
    Table left_ms;
    Table right_ms;

    void add(double left_factor, double right_factor) {
        const double sqrt2 = std::sqrt(2.0);
        left.values.push_back(float(left_factor));
        right.values.push_back(float(right_factor));
        left_ms.values.push_back(float(sqrt2 * left_factor));
        right_ms.values.push_back(float(sqrt2 * right_factor));
    }

    void append_to(std::vector<Table>& tables) const { tables.insert(tables.end(), {left, right, left_ms, right_ms}); }
};

// MPEG-1, t = tan(i pi / 12): left t / (1 + t), right 1 / (1 + t).
void add_mpeg1_intensity_tables(std::vector<Table>& tables) {
    const std::vector<int> size{MPEG1_IS_POSITIONS};
    IntensityTables factors{
        {"is_ratio_left[i] = t / (1 + t), t = tan(i pi / 12)", "is_ratio_left", size, {}},
        {"is_ratio_right[i] = 1 / (1 + t), t = tan(i pi / 12)", "is_ratio_right", size, {}},
        {"is_ratio_left_ms[i] = sqrt(2) t / (1 + t), t = tan(i pi / 12)", "is_ratio_left_ms", size, {}},
        {"is_ratio_right_ms[i] = sqrt(2) / (1 + t), t = tan(i pi / 12)", "is_ratio_right_ms", size, {}},
    };
    for (int i = 0; i < MPEG1_IS_POSITIONS; ++i) {
        const double t = std::tan(i * PI / 12.0);
        factors.add(t / (1.0 + t), 1.0 / (1.0 + t));
    }
    factors.append_to(tables);
}

// MPEG-2/2.5, base = 2^(-(j + 1) / 4):
//   odd i:  left base^((i + 1) / 2), right 1
//   even i: left 1,                  right base^(i / 2)
void add_lsf_intensity_tables(std::vector<Table>& tables) {
    const std::vector<int> size{2, LSF_IS_POSITIONS};
    const std::string base = ", base = 2^(-(j + 1) / 4)";
    IntensityTables factors{
        {"lsf_is_left[j][i] = odd i: base^((i + 1) / 2), even i: 1" + base, "lsf_is_left", size, {}},
        {"lsf_is_right[j][i] = odd i: 1, even i: base^(i / 2)" + base, "lsf_is_right", size, {}},
        {"lsf_is_left_ms[j][i] = sqrt(2) lsf_is_left[j][i]", "lsf_is_left_ms", size, {}},
        {"lsf_is_right_ms[j][i] = sqrt(2) lsf_is_right[j][i]", "lsf_is_right_ms", size, {}},
    };
    for (int j = 0; j < 2; ++j) {
        const double base_factor = std::pow(2.0, -(j + 1) / 4.0);
        for (int i = 0; i < LSF_IS_POSITIONS; ++i) {
            const bool odd = (i & 1) != 0;
            factors.add(odd ? std::pow(base_factor, (i + 1) / 2) : 1.0, odd ? 1.0 : std::pow(base_factor, i / 2));
        }
    }
    factors.append_to(tables);
}

// Butterfly factors of ISO/IEC 11172-3 Table B.9's coefficients c[i].
void add_alias_reduction_tables(std::vector<Table>& tables) {
    Table cs{"alias_cs[i] = 1 / sqrt(1 + c[i]^2), c of ISO/IEC 11172-3 Table B.9", "alias_cs", {8}, {}};
    Table ca{"alias_ca[i] = c[i] / sqrt(1 + c[i]^2), c of ISO/IEC 11172-3 Table B.9", "alias_ca", {8}, {}};
    for (int i = 0; i < 8; ++i) {
        const double c = alias_coefficients[i];
        const double norm = std::sqrt(1.0 + c * c);
        cs.values.push_back(float(1.0 / norm));
        ca.values.push_back(float(c / norm));
    }
    tables.push_back(cs);
    tables.push_back(ca);
}

// ISO/IEC 11172-3 IMDCT window of block type 0, 1 or 3, k = 0..35.
double long_window(int block_type, int k) {
    const double normal = std::sin((2 * k + 1) * PI / 72.0);
    if (block_type == 1) {
        if (k < 18) return normal;
        if (k < 24) return 1.0;
        if (k < 30) return std::sin((2 * k - 35) * PI / 24.0);
        return 0.0;
    }
    if (block_type == 3) {
        if (k < 6) return 0.0;
        if (k < 12) return std::sin((2 * k - 11) * PI / 24.0);
        if (k < 18) return 1.0;
    }
    return normal;
}

// Entries of each window row that the odd-subband copy covers.
constexpr int IMDCT_WINDOW_LENGTHS[4] = {36, 36, 12, 36};

// Row t: w_t(k) / (2 cos((2k + 19) pi / 72)), w_t the window of block type t;
// row 2: sin((2k + 1) pi / 24) / (2 cos((2k + 7) pi / 24)), k < 12.
std::vector<float> imdct_windows() {
    std::vector<float> windows(4 * 36);
    for (int block_type : {0, 1, 3}) {
        for (int k = 0; k < 36; ++k) {
            const double factor = 1.0 / (2.0 * std::cos((2 * k + 19) * PI / 72.0));
            windows[36 * block_type + k] = float(long_window(block_type, k) * factor);
        }
    }
    for (int k = 0; k < 36; ++k) {
        windows[36 * 2 + k] =
            k < 12 ? float(std::sin((2 * k + 1) * PI / 24.0) / (2.0 * std::cos((2 * k + 7) * PI / 24.0))) : 0.0f;
    }
    return windows;
}

// The IMDCT runs up to eight subbands side by side: each entry of a row
// repeats for even and odd subbands, the odd ones negated at odd positions
// (the frequency inversion of odd subbands), over the entries each row
// covers.
std::vector<float> imdct_lane_windows(const std::vector<float>& windows) {
    std::vector<float> lanes;
    for (int t = 0; t < 4; ++t) {
        for (int k = 0; k < 36; ++k) {
            const bool covered = k < IMDCT_WINDOW_LENGTHS[t];
            const float value = covered ? windows[36 * t + k] : 0.0f;
            const float odd_value = (k & 1) ? -value : value;
            for (int lane = 0; lane < 8; lane += 2) lanes.insert(lanes.end(), {value, odd_value});
        }
    }
    return lanes;
}

void add_imdct_tables(std::vector<Table>& tables) {
    const std::vector<float> windows = imdct_windows();
    tables.push_back({"imdct_windows[t][k] = w_t(k) / (2 cos((2k + 19) pi / 72)); "
                      "row 2: w_2(k) / (2 cos((2k + 7) pi / 24)), k < 12",
                      "imdct_windows", {4, 36}, windows});
    tables.push_back({"imdct_lane_windows[t][8k + l] = (-1)^(k l) imdct_windows[t][k] (0 past the 12 entries of row 2)",
                      "imdct_lane_windows", {4, 288}, imdct_lane_windows(windows)});
    Table cos9{"imdct_cos9[i] = cos(i pi / 18)", "imdct_cos9", {9}, {}};
    Table twiddle36{"imdct_twiddle36[i] = 0.5 / cos((2i + 1) pi / 36)", "imdct_twiddle36", {9}, {}};
    for (int i = 0; i < 9; ++i) {
        cos9.values.push_back(float(std::cos(i * PI / 18.0)));
        twiddle36.values.push_back(float(0.5 / std::cos((2 * i + 1) * PI / 36.0)));
    }
    Table twiddle12{"imdct_twiddle12[i] = 0.5 / cos((2i + 1) pi / 12)", "imdct_twiddle12", {3}, {}};
    for (int i = 0; i < 3; ++i) twiddle12.values.push_back(float(0.5 / std::cos((2 * i + 1) * PI / 12.0)));
    tables.push_back(cos9);
    tables.push_back(twiddle36);
    tables.push_back(twiddle12);
    tables.push_back({"imdct_cos_pi_6 = cos(pi / 6)", "imdct_cos_pi_6", {}, {float(std::cos(PI / 6.0))}});
    tables.push_back({"imdct_cos_pi_3 = cos(pi / 3)", "imdct_cos_pi_3", {}, {float(std::cos(PI / 3.0))}});
}

SourceFile layer3_tables() {
    SourceFile file{"decoder/layer3/layer3_tables.cpp",
                    {"decoder/layer3/alias_reduction.hpp", "decoder/layer3/huffman_decoding.hpp", "decoder/layer3/imdct.hpp",
                     "decoder/layer3/intensity_stereo.hpp", "decoder/layer3/requantisation.hpp"},
                    {gain_table(), four_thirds_table(), signed_four_thirds_table()}};
    add_mpeg1_intensity_tables(file.tables);
    add_lsf_intensity_tables(file.tables);
    add_alias_reduction_tables(file.tables);
    add_imdct_tables(file.tables);
    return file;
}

// ---------------------------------------------------------------- writing

constexpr int VALUES_PER_LINE = 6;

// The exact value: %a prints every bit of the float's mantissa.
std::string hex_literal(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%af", double(value));
    return text;
}

void write_values(std::ofstream& out, const float* values, int count, const char* indent) {
    for (int first = 0; first < count; first += VALUES_PER_LINE) {
        out << indent;
        for (int i = first; i < count && i < first + VALUES_PER_LINE; ++i)
            out << (i > first ? " " : "") << hex_literal(values[i]) << ",";
        out << "\n";
    }
}

void write_table(std::ofstream& out, const Table& table) {
    out << "\n// " << table.comment << "\nconstexpr float " << table.name;
    for (int dimension : table.dimensions) out << "[" << dimension << "]";
    if (table.dimensions.empty()) {
        out << " = " << hex_literal(table.values[0]) << ";\n";
        return;
    }
    out << " = {\n";
    const int row_length = table.dimensions.back();
    if (table.dimensions.size() == 1) {
        write_values(out, table.values.data(), row_length, "    ");
    } else {
        for (size_t row = 0; row < table.values.size() / row_length; ++row) {
            out << "    {\n";
            write_values(out, table.values.data() + row * row_length, row_length, "        ");
            out << "    },\n";
        }
    }
    out << "};\n";
}

bool sizes_match(const Table& table) {
    size_t size = 1;
    for (int dimension : table.dimensions) size *= size_t(dimension);
    return table.values.size() == size;
}

bool write_file(const std::filesystem::path& root, const SourceFile& file) {
    const std::filesystem::path path = root / file.path;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path);
    out << "// Generated by tools/generate_tables.cpp; do not edit. The values are computed\n"
           "// in double precision, rounded to float and written exactly in hexadecimal.\n"
           "// To write this file again, from the repository root:\n"
           "//   cmake --build build/release --target generate_tables && build/release/tools/generate_tables .\n";
    for (const std::string& header : file.headers) out << "#include \"" << header << "\"\n";
    for (const Table& table : file.tables) {
        if (!sizes_match(table)) {
            std::fprintf(stderr, "table %s: values do not fill its dimensions\n", table.name.c_str());
            return false;
        }
        write_table(out, table);
    }
    out.close();
    if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_ROOT\n", argv[0]);
        return 2;
    }
    for (const SourceFile& file : {synthesis_tables(), layer3_tables()}) {
        if (!write_file(argv[1], file)) return 1;
    }
    return 0;
}
