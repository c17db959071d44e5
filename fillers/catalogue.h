// Reader of the filler catalogue, fillers/catalogue.txt: one row per routine,
// in library order, "NNNN PASSES KIND KIND ...", where a kind is one of
// nop edx ebx ecx esi edi (the last five standing for xchg of that register
// with itself).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class Noop : std::uint8_t { nop, edx, ebx, ecx, esi, edi };
inline constexpr int noop_kinds = 6;

inline constexpr int catalogue_size = 1000;
inline constexpr int max_pass_count = 21;
inline constexpr int max_block_length = 11;

struct FillerRow {
    int passes = 0;           // 1 to 21
    std::vector<Noop> block;  // 1 to 11 instructions

    // Rows in canonical division are equal exactly when their series are.
    friend auto operator<=>(const FillerRow &, const FillerRow &) = default;
};

// rows[0] is filler_0001. Appends "file:line: what is wrong" to `errors` and
// returns false on any malformed or out-of-bounds row, or a count other
// than 1000.
bool read_catalogue(const std::string &path, std::vector<FillerRow> &rows,
                    std::vector<std::string> &errors);

inline int noops_per_call(const FillerRow &row) {
    return row.passes * static_cast<int>(row.block.size());
}

// "nop", "edx", "ebx", "ecx", "esi", "edi": the words of the catalogue.
const char *noop_name(Noop kind);

// False for any word that names no kind.
bool parse_noop(std::string_view word, Noop &kind);

// The instructions one call executes: the block, once per pass.
std::vector<Noop> series_of(const FillerRow &row);

// The catalogue writes each routine in this division: the shortest block whose
// repetition gives `series` with at most 21 passes of at most 11 instructions.
// Returns passes 0 when no division stays within the bounds.
FillerRow canonical_division(const std::vector<Noop> &series);

// The symbol of one routine, e.g. "filler_0001" for routine 1.
std::string filler_name(int routine);

// The number NNNN of a symbol named "filler_NNNN", which may lie outside 1
// to 1000, or -1 for any other name.
int filler_number(std::string_view name);

// One catalogue row, e.g. "0001 21 esi edx edx".
std::string format_row(int number, const FillerRow &row);
