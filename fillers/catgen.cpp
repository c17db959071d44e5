// catgen: writes the filler catalogue.
//
// The rows that the library's users rely on are fixed below; every other row
// is drawn at random: a pass count of 1 to 21, a block length of 1 to 11 and
// each instruction's kind by its share, written in canonical division. Then
// single rows (or whole groups of identical routines) are drawn again until
// the library's figures all hold. The seed is fixed and the generator and its
// range reduction are our own, so the output is the same on every machine.
//
// Usage: catgen OUTPUT
#include "catalogue.h"
#include "random_source.h"
#include "write_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

constexpr std::uint64_t seed = 0x6c6f636b6d736701;
constexpr long max_redraws = 2'000'000;

constexpr const char *header =
    "# Filler catalogue: pass count and no-op block of filler_0001..filler_1000. "
    "Regenerate: build/host/catgen fillers/catalogue.txt";

// Shares 2:2:1:1:1:1 in eighths.
Noop draw_kind(Random &rng)
{
    constexpr std::array<Noop, 8> by_eighth = {Noop::nop, Noop::nop, Noop::edx, Noop::edx,
                                               Noop::ebx, Noop::ecx, Noop::esi, Noop::edi};
    return by_eighth[below(rng, 8)];
}

FillerRow draw_row(Random &rng)
{
    FillerRow drawn;
    drawn.passes = between(rng, 1, max_pass_count);
    const int length = between(rng, 1, max_block_length);
    for (int i = 0; i < length; ++i)
        drawn.block.push_back(draw_kind(rng));
    return canonical_division(series_of(drawn));
}

bool single_kind(const std::vector<Noop> &block)
{
    return std::all_of(block.begin(), block.end(), [&](Noop k) { return k == block[0]; });
}

bool all_six(const std::vector<Noop> &block)
{
    std::array<bool, noop_kinds> seen{};
    for (Noop k : block)
        seen[static_cast<int>(k)] = true;
    return std::all_of(seen.begin(), seen.end(), [](bool s) { return s; });
}

int longest_run(const std::vector<Noop> &block)
{
    int longest = 0, run = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        run = (i > 0 && block[i] == block[i - 1]) ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// What a row may be, by its place in the library.
enum class Rule {
    fixed,          // given whole in the table below
    free,           // any routine of the library's ordinary make-up
    longest,        // 21 passes of a mixed block of 11: the most no-ops
    run_of_five,    // the one mixed block that repeats a kind five times in a row
    all_six_short,  // 7 instructions holding all six kinds
    group_single,   // shared by a group of routines; a block of one kind
    group_mixed,    // shared by a group of routines; a mixed block
};

// Only the six fixed routines execute a single no-op and only the four
// longest ones 231; mixed blocks repeat a kind at most four times in a row,
// and all six kinds need at least seven instructions.
bool ordinary(const FillerRow &row)
{
    const int noops = noops_per_call(row);
    if (noops < 2 || noops > 230)
        return false;
    if (all_six(row.block) && row.block.size() < 7)
        return false;
    return single_kind(row.block) || longest_run(row.block) <= 4;
}

bool fits_rule(Rule rule, const FillerRow &row)
{
    const bool mixed = !single_kind(row.block);
    const std::size_t length = row.block.size();
    switch (rule) {
    case Rule::fixed:
        return false;
    case Rule::free:
        return ordinary(row);
    case Rule::longest:
        return row.passes == 21 && length == 11 && mixed && longest_run(row.block) <= 4;
    case Rule::run_of_five:
        return mixed && longest_run(row.block) == 5 && noops_per_call(row) < 231;
    case Rule::all_six_short:
        return length == 7 && all_six(row.block) && noops_per_call(row) < 231;
    case Rule::group_single:
        return length <= 3 && !mixed && ordinary(row);
    case Rule::group_mixed:
        return length <= 3 && mixed && ordinary(row);
    }
    return false;
}

struct FixedRow {
    int number;
    int passes;
    const char *block;
};

constexpr FixedRow fixed_rows[] = {
    {1, 21, "esi edx edx"},
    {2, 8, "edx edi"},
    {13, 13, "edx"},
    {17, 1, "edx edx edx nop"},
    {26, 14, "edi nop ebx edi edx nop ecx edx nop edx esi"},
    {46, 1, "ebx"},
    {66, 1, "edi"},
    {106, 2, "nop"},
    {124, 16, "esi edi edx edx esi ebx ebx nop nop"},
    {174, 6, "nop edx esi ecx nop"},
    {189, 1, "ebx nop edi ecx ecx nop nop edi nop esi ebx"},
    {226, 1, "esi"},
    {301, 15, "nop nop nop"},
    {350, 1, "edx"},
    {367, 21, "edx edx"},
    {375, 21, "ebx ecx edx edx esi edx edx esi ebx nop edx"},
    {438, 18, "edx"},
    {486, 17, "ecx esi nop ebx ebx edx edx edx ebx"},
    {493, 1, "ecx"},
    {568, 18, "nop"},
    {569, 18, "nop"},
    {649, 17, "edx edi esi ebx"},
    {690, 13, "edx"},
    {694, 1, "ecx"},
    {713, 13, "edx edx edx ebx edx edi ebx esi ecx edx edx"},
    {833, 2, "nop"},
    {921, 13, "edx"},
    {1000, 8, "edx esi nop edx ebx ecx ebx ebx edi"},
};

constexpr std::pair<int, Rule> shaped_rows[] = {
    {232, Rule::longest},     {757, Rule::longest},      {934, Rule::longest},
    {218, Rule::run_of_five}, {303, Rule::all_six_short},
};

// Groups of identical routines besides those among the fixed rows (three
// pairs and a triple, all of a single kind): the library has 35 pairs and 5
// triples, 29 of the 40 of a single kind.
constexpr int new_pairs = 32;
constexpr int new_triples = 4;
constexpr int new_single_groups = 25;

struct Library {
    std::vector<FillerRow> rows;
    std::vector<Rule> rules;
    std::vector<std::vector<int>> groups;  // member indices of each new group
    std::vector<int> group_of;             // -1 for a routine of no new group
};

// Everything the figures are computed from, kept up to date row by row.
struct Tally {
    std::array<int, 7> buckets{};  // no-ops per call in steps of 33
    long noops = 0;
    long passes = 0;
    int single_kind = 0;
    int all_six = 0;
    std::array<int, noop_kinds> kinds{}, firsts{}, lasts{};
    int instructions = 0;
    int pairs = 0, same_pairs = 0;
    std::array<int, max_pass_count + 1> pass_use{};
    std::array<int, max_block_length + 1> length_use{};
    std::array<std::array<int, max_block_length + 1>, max_pass_count + 1> combos{};
    int combos_used = 0;
    std::array<std::array<long, 3>, 10> deciles{};  // sums of passes, length, no-ops
    std::map<std::vector<Noop>, int> block_use;
    std::map<FillerRow, int> series_use;
};

void count_row(Tally &t, int index, const FillerRow &row, int sign)
{
    const int noops = noops_per_call(row);
    const int length = static_cast<int>(row.block.size());
    t.buckets[(noops - 1) / 33] += sign;
    t.noops += sign * noops;
    t.passes += sign * row.passes;
    t.single_kind += sign * single_kind(row.block);
    t.all_six += sign * all_six(row.block);
    for (int i = 0; i < length; ++i) {
        t.kinds[static_cast<int>(row.block[i])] += sign;
        if (i > 0)
            t.same_pairs += sign * (row.block[i] == row.block[i - 1]);
    }
    t.firsts[static_cast<int>(row.block.front())] += sign;
    t.lasts[static_cast<int>(row.block.back())] += sign;
    t.instructions += sign * length;
    t.pairs += sign * (length - 1);
    t.pass_use[row.passes] += sign;
    t.length_use[length] += sign;
    int &combo = t.combos[row.passes][length];
    t.combos_used += (combo == 0 && sign > 0) - (combo == 1 && sign < 0);
    combo += sign;
    std::array<long, 3> &decile = t.deciles[index / 100];
    decile[0] += sign * row.passes;
    decile[1] += sign * length;
    decile[2] += sign * noops;
    if ((t.block_use[row.block] += sign) == 0)
        t.block_use.erase(row.block);
    if ((t.series_use[row] += sign) == 0)
        t.series_use.erase(row);
}

long outside(long value, long low, long high)
{
    return value < low ? low - value : value > high ? value - high : 0;
}

// How far the library is from its figures, zero when all hold, in units of
// 1/8000 of a routine or instruction: integers, so that every machine takes
// the same decisions. The ranges are narrower than the tests' tolerances, to
// leave a margin.
long distance(const Tally &t)
{
    constexpr long unit = 8000;
    constexpr std::array<int, 7> bucket_target = {389, 218, 153, 111, 68, 43, 18};
    constexpr std::array<long, noop_kinds> eighths = {2, 2, 1, 1, 1, 1};
    long d = 0;
    for (int b = 0; b < 7; ++b)
        d += unit * std::abs(t.buckets[b] - bucket_target[b]);
    d += unit * outside(t.noops, 64'480, 64'520);
    d += unit * (std::abs(t.single_kind - 113) + std::abs(t.all_six - 70));
    d += unit * outside(static_cast<long>(t.block_use.size()), 815, 825);
    // Shares within 5 % over all instructions, 12 % over first and last ones.
    for (int k = 0; k < noop_kinds; ++k) {
        d += outside(unit * t.kinds[k], 950 * eighths[k] * t.instructions,
                     1050 * eighths[k] * t.instructions);
        d += outside(unit * t.firsts[k], 880'000 * eighths[k], 1'120'000 * eighths[k]);
        d += outside(unit * t.lasts[k], 880'000 * eighths[k], 1'120'000 * eighths[k]);
    }
    d += outside(unit * t.same_pairs, 1440L * t.pairs, 1600L * t.pairs);
    for (int p = 1; p <= max_pass_count; ++p)
        d += unit * outside(t.pass_use[p], 40, 56);
    for (int l = 1; l <= max_block_length; ++l)
        d += unit * outside(t.length_use[l], 76, 106);
    d += unit * outside(t.combos_used, 225, 231);
    // Each decile of 100 routines should sum to a tenth of the library's
    // totals: means within 1.5 passes, 0.7 instructions and 10 no-ops.
    for (const auto &decile : t.deciles) {
        d += outside(unit * decile[0], 800 * t.passes - 150 * unit, 800 * t.passes + 150 * unit);
        d += outside(unit * decile[1], 800L * t.instructions - 70 * unit,
                     800L * t.instructions + 70 * unit);
        d += outside(unit * decile[2], 800 * t.noops - 1000 * unit, 800 * t.noops + 1000 * unit);
    }
    return d;
}

std::vector<Noop> parse_block(const char *text)
{
    std::vector<Noop> block;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        Noop kind;
        if (!parse_noop(word, kind)) {
            std::fprintf(stderr, "catgen: unknown instruction '%s' in a fixed row\n", word.c_str());
            std::exit(1);
        }
        block.push_back(kind);
    }
    return block;
}

FillerRow draw_for(Random &rng, Rule rule)
{
    for (;;) {
        FillerRow row = draw_row(rng);
        if (fits_rule(rule, row))
            return row;
    }
}

// A routine's series is its own unless it belongs to a group, and a block
// longer than five serves one routine only. `t` holds every row but those
// about to be drawn.
bool fits_library(const Tally &t, const FillerRow &row)
{
    if (t.series_use.count(row))
        return false;
    return row.block.size() <= 5 || !t.block_use.count(row.block);
}

std::vector<int> members_of(const Library &lib, int index)
{
    if (lib.group_of[index] >= 0)
        return lib.groups[lib.group_of[index]];
    return {index};
}

// Places the fixed rows, marks the shaped ones and picks the members of the
// new groups; which groups repeat a single kind is drawn too.
Library lay_out_library(Random &rng)
{
    Library lib;
    lib.rows.resize(catalogue_size);
    lib.rules.assign(catalogue_size, Rule::free);
    lib.group_of.assign(catalogue_size, -1);
    for (const FixedRow &fixed : fixed_rows) {
        const FillerRow row{fixed.passes, parse_block(fixed.block)};
        if (canonical_division(series_of(row)) != row) {
            std::fprintf(stderr, "catgen: fixed row %04d is not in canonical division\n",
                         fixed.number);
            std::exit(1);
        }
        lib.rows[fixed.number - 1] = row;
        lib.rules[fixed.number - 1] = Rule::fixed;
    }
    for (const auto &[number, rule] : shaped_rows)
        lib.rules[number - 1] = rule;

    std::vector<int> sizes(new_pairs, 2);
    sizes.insert(sizes.end(), new_triples, 3);
    std::vector<int> single(sizes.size(), 0);
    std::fill(single.begin(), single.begin() + new_single_groups, 1);
    for (std::size_t i = sizes.size(); i > 1; --i)
        std::swap(single[i - 1], single[below(rng, static_cast<int>(i))]);

    std::vector<int> open;
    for (int i = 0; i < catalogue_size; ++i)
        if (lib.rules[i] == Rule::free)
            open.push_back(i);
    for (std::size_t g = 0; g < sizes.size(); ++g) {
        std::vector<int> members;
        for (int m = 0; m < sizes[g]; ++m) {
            const int pick = below(rng, static_cast<int>(open.size()));
            members.push_back(open[pick]);
            open.erase(open.begin() + pick);
        }
        std::sort(members.begin(), members.end());
        for (int index : members) {
            lib.rules[index] = single[g] ? Rule::group_single : Rule::group_mixed;
            lib.group_of[index] = static_cast<int>(g);
        }
        lib.groups.push_back(members);
    }
    return lib;
}

// Draws the rows of `index` (the whole group if it belongs to one) again and
// keeps the new draw if it leaves the library no farther from its figures.
// Each draw is tried against the library without the rows it replaces.
void redraw(Random &rng, Library &lib, Tally &t, int index, long &current)
{
    const std::vector<int> members = members_of(lib, index);
    const FillerRow old = lib.rows[index];
    for (int m : members)
        count_row(t, m, old, -1);
    const FillerRow fresh = draw_for(rng, lib.rules[index]);
    if (fits_library(t, fresh)) {
        for (int m : members)
            count_row(t, m, fresh, +1);
        const long d = distance(t);
        if (d <= current) {
            current = d;
            for (int m : members)
                lib.rows[m] = fresh;
            return;
        }
        for (int m : members)
            count_row(t, m, fresh, -1);
    }
    for (int m : members)
        count_row(t, m, old, +1);
}

bool write_catalogue(const std::string &path, const Library &lib)
{
    std::string text = std::string(header) + '\n';
    for (int i = 0; i < catalogue_size; ++i)
        text += format_row(i + 1, lib.rows[i]) + '\n';
    return write_atomically(path, text);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: catgen OUTPUT\n");
        return 2;
    }
    Random rng{seed};
    Library lib = lay_out_library(rng);
    Tally tally;
    for (int i = 0; i < catalogue_size; ++i)
        if (lib.rules[i] == Rule::fixed)
            count_row(tally, i, lib.rows[i], +1);
    for (int i = 0; i < catalogue_size; ++i) {
        if (lib.rules[i] == Rule::fixed || !lib.rows[i].block.empty())
            continue;
        FillerRow row;
        do
            row = draw_for(rng, lib.rules[i]);
        while (!fits_library(tally, row));
        for (int m : members_of(lib, i)) {
            lib.rows[m] = row;
            count_row(tally, m, row, +1);
        }
    }

    long current = distance(tally);
    long redraws = 0;
    for (; current > 0 && redraws < max_redraws; ++redraws) {
        const int index = below(rng, catalogue_size);
        if (lib.rules[index] != Rule::fixed)
            redraw(rng, lib, tally, index, current);
    }
    if (current > 0) {
        std::fprintf(stderr, "catgen: figures still %ld/8000 off after %ld redraws\n",
                     current, redraws);
        return 1;
    }
    return write_catalogue(argv[1], lib) ? 0 : 1;
}
