// The committed filler catalogue: its given rows, its exact figures and its
// approximate make-up; and the reader and canonical division it relies on.
#include "catalogue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <sstream>

namespace {

std::vector<Noop> parse_block(const std::string &text)
{
    std::vector<Noop> block;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        Noop kind;
        EXPECT_TRUE(parse_noop(word, kind)) << word;
        block.push_back(kind);
    }
    return block;
}

struct Committed {
    std::vector<FillerRow> rows;
    std::vector<std::string> errors;
    bool ok = false;
};

const Committed &committed()
{
    static const Committed c = [] {
        Committed read;
        read.ok = read_catalogue(CATALOGUE_FILE, read.rows, read.errors);
        return read;
    }();
    return c;
}

void assert_loaded()
{
    std::string errors;
    for (const std::string &e : committed().errors)
        errors += e + "\n";
    ASSERT_TRUE(committed().ok) << errors;
}

const FillerRow &routine(int number)
{
    return committed().rows.at(number - 1);
}

bool single_kind(const std::vector<Noop> &block)
{
    return std::all_of(block.begin(), block.end(), [&](Noop k) { return k == block[0]; });
}

int kinds_in(const std::vector<Noop> &block)
{
    return static_cast<int>(std::set<Noop>(block.begin(), block.end()).size());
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

// The shortest block whose repetition gives the series, bounds or not.
int smallest_period(const std::vector<Noop> &series)
{
    const int n = static_cast<int>(series.size());
    for (int d = 1; d < n; ++d) {
        if (n % d != 0)
            continue;
        bool repeats = true;
        for (int i = d; i < n && repeats; ++i)
            repeats = series[i] == series[i - d];
        if (repeats)
            return d;
    }
    return n;
}

// Numbers (1-based) of the routines for which `pick` holds.
template <typename Pick>
std::set<int> routines_where(Pick pick)
{
    std::set<int> numbers;
    for (int i = 0; i < catalogue_size; ++i)
        if (pick(routine(i + 1)))
            numbers.insert(i + 1);
    return numbers;
}

int block_length(const FillerRow &row)
{
    return static_cast<int>(row.block.size());
}

// --- Rows given whole ------------------------------------------------------

struct RowCase {
    const char *name;
    int number;
    int passes;
    const char *block;
    int noops;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RowCase &c, std::ostream *os)
{
    *os << c.name;
}

class GivenRow : public testing::TestWithParam<RowCase> {
protected:
    void SetUp() override { assert_loaded(); }
};

TEST_P(GivenRow, IsInTheCatalogue)
{
    const RowCase &c = GetParam();
    const FillerRow &row = routine(c.number);
    EXPECT_EQ(row.passes, c.passes);
    EXPECT_EQ(row.block, parse_block(c.block));
    EXPECT_EQ(noops_per_call(row), c.noops);
}

std::string row_name(const testing::TestParamInfo<RowCase> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Telling, GivenRow,
    testing::Values(
        RowCase{"filler_0001", 1, 21, "esi edx edx", 63},
        RowCase{"filler_0002", 2, 8, "edx edi", 16},
        RowCase{"filler_0017", 17, 1, "edx edx edx nop", 4},
        RowCase{"filler_0026", 26, 14, "edi nop ebx edi edx nop ecx edx nop edx esi", 154},
        RowCase{"filler_0046", 46, 1, "ebx", 1},
        RowCase{"filler_0124", 124, 16, "esi edi edx edx esi ebx ebx nop nop", 144},
        RowCase{"filler_0174", 174, 6, "nop edx esi ecx nop", 30},
        RowCase{"filler_0189", 189, 1, "ebx nop edi ecx ecx nop nop edi nop esi ebx", 11},
        RowCase{"filler_0367", 367, 21, "edx edx", 42},
        RowCase{"filler_0375", 375, 21, "ebx ecx edx edx esi edx edx esi ebx nop edx", 231},
        RowCase{"filler_0438", 438, 18, "edx", 18},
        RowCase{"filler_0486", 486, 17, "ecx esi nop ebx ebx edx edx edx ebx", 153},
        RowCase{"filler_0568", 568, 18, "nop", 18},
        RowCase{"filler_0569", 569, 18, "nop", 18},
        RowCase{"filler_0649", 649, 17, "edx edi esi ebx", 68},
        RowCase{"filler_0713", 713, 13, "edx edx edx ebx edx edi ebx esi ecx edx edx", 143},
        RowCase{"filler_1000", 1000, 8, "edx esi nop edx ebx ecx ebx ebx edi", 72}),
    row_name);

// Written in canonical division: two passes of one nop rather than one of
// two, and 45 nop as 15 passes of three since 45 passes exceed the bound.
INSTANTIATE_TEST_SUITE_P(
    EdgeCase, GivenRow,
    testing::Values(RowCase{"filler_0066", 66, 1, "edi", 1},
                    RowCase{"filler_0226", 226, 1, "esi", 1},
                    RowCase{"filler_0350", 350, 1, "edx", 1},
                    RowCase{"filler_0493", 493, 1, "ecx", 1},
                    RowCase{"filler_0694", 694, 1, "ecx", 1},
                    RowCase{"filler_0106", 106, 2, "nop", 2},
                    RowCase{"filler_0833", 833, 2, "nop", 2},
                    RowCase{"filler_0301", 301, 15, "nop nop nop", 45},
                    RowCase{"filler_0013", 13, 13, "edx", 13},
                    RowCase{"filler_0690", 690, 13, "edx", 13},
                    RowCase{"filler_0921", 921, 13, "edx", 13}),
    row_name);

// --- Exact figures -----------------------------------------------------------

class CatalogueFigures : public testing::Test {
protected:
    void SetUp() override { assert_loaded(); }
};

TEST_F(CatalogueFigures, FewestAndMostNoopsPerCall)
{
    EXPECT_EQ(routines_where([](const FillerRow &r) { return noops_per_call(r) == 1; }),
              (std::set<int>{46, 66, 226, 350, 493, 694}));
    const std::set<int> longest = {232, 375, 757, 934};
    EXPECT_EQ(routines_where([](const FillerRow &r) { return noops_per_call(r) >= 231; }),
              longest);
    for (int number : longest) {
        EXPECT_EQ(routine(number).passes, 21) << number;
        EXPECT_EQ(block_length(routine(number)), 11) << number;
    }
}

TEST_F(CatalogueFigures, SeamsOf0174AndTheUnrepeatedBlockOf0189)
{
    const FillerRow &r174 = routine(174);
    EXPECT_EQ(r174.block.front(), Noop::nop);
    EXPECT_EQ(r174.block.back(), Noop::nop);
    EXPECT_EQ(smallest_period(series_of(r174)), 5);
    EXPECT_EQ(smallest_period(series_of(routine(189))), 11);
}

TEST_F(CatalogueFigures, RoutinesByNoopsPerCall)
{
    std::array<int, 7> buckets{};
    long total = 0;
    for (const FillerRow &row : committed().rows) {
        buckets[(noops_per_call(row) - 1) / 33] += 1;
        total += noops_per_call(row);
    }
    EXPECT_EQ(buckets, (std::array<int, 7>{389, 218, 153, 111, 68, 43, 18}));
    EXPECT_EQ(std::lround(total / 100.0), 645) << "mean " << total / 1000.0;
}

TEST_F(CatalogueFigures, GroupsOfIdenticalSeries)
{
    std::map<FillerRow, std::set<int>> by_series;
    for (int i = 0; i < catalogue_size; ++i)
        by_series[routine(i + 1)].insert(i + 1);
    EXPECT_EQ(by_series.size(), 955u);

    int pairs = 0, triples = 0, single_kind_groups = 0, grouped = 0;
    for (const auto &[row, members] : by_series) {
        if (members.size() < 2)
            continue;
        pairs += members.size() == 2;
        triples += members.size() == 3;
        grouped += static_cast<int>(members.size());
        single_kind_groups += single_kind(row.block);
        EXPECT_LE(block_length(row), 3) << "group of " << filler_name(*members.begin());
    }
    EXPECT_EQ(pairs, 35);
    EXPECT_EQ(triples, 5);
    EXPECT_EQ(grouped, 85);
    EXPECT_EQ(single_kind_groups, 29);

    for (const std::set<int> &group : std::vector<std::set<int>>{
             {106, 833}, {568, 569}, {13, 690, 921}, {493, 694}})
        EXPECT_EQ(by_series.at(routine(*group.begin())), group);
}

TEST_F(CatalogueFigures, KindsInABlock)
{
    EXPECT_EQ(routines_where([](const FillerRow &r) { return single_kind(r.block); }).size(),
              113u);
    const std::set<int> all_six =
        routines_where([](const FillerRow &r) { return kinds_in(r.block) == 6; });
    EXPECT_EQ(all_six.size(), 70u);
    int shortest = max_block_length;
    for (int number : all_six)
        shortest = std::min(shortest, block_length(routine(number)));
    EXPECT_EQ(shortest, 7);
    EXPECT_TRUE(all_six.count(303));
    EXPECT_EQ(block_length(routine(303)), 7);
}

TEST_F(CatalogueFigures, RunsOfOneKindInMixedBlocks)
{
    int longest = 0;
    for (const FillerRow &row : committed().rows)
        if (!single_kind(row.block))
            longest = std::max(longest, longest_run(row.block));
    EXPECT_EQ(longest, 5);
    EXPECT_EQ(routines_where([](const FillerRow &r) {
                  return !single_kind(r.block) && longest_run(r.block) >= 5;
              }),
              std::set<int>{218});
}

TEST_F(CatalogueFigures, BlocksServingSeveralRoutines)
{
    std::map<std::vector<Noop>, int> users;
    for (const FillerRow &row : committed().rows)
        users[row.block] += 1;
    for (const auto &[block, count] : users) {
        if (count > 1) {
            EXPECT_LE(block.size(), 5u) << "a block of " << block.size() << " serves " << count;
        }
    }
    EXPECT_GE(users.size(), 810u);
    EXPECT_LE(users.size(), 830u);
}

// --- Approximate figures -------------------------------------------------------

// Shares 2:2:1:1:1:1 in eighths, in the order of Noop.
constexpr std::array<double, noop_kinds> share_of = {0.25, 0.25, 0.125, 0.125, 0.125, 0.125};

void expect_shares(const std::array<int, noop_kinds> &counts, double tolerance,
                   const char *what)
{
    const int total = std::accumulate(counts.begin(), counts.end(), 0);
    for (int k = 0; k < noop_kinds; ++k) {
        const double share = static_cast<double>(counts[k]) / total;
        EXPECT_NEAR(share / share_of[k], 1.0, tolerance)
            << what << ": " << noop_name(static_cast<Noop>(k)) << " share " << share;
    }
}

// Every instruction of every block within 10 % of its share; the first and
// the last instruction of the 1000 blocks, a sample of 1000 only, within 25 %.
TEST_F(CatalogueFigures, InstructionShares)
{
    std::array<int, noop_kinds> all{}, first{}, last{};
    for (const FillerRow &row : committed().rows) {
        for (Noop k : row.block)
            all[static_cast<int>(k)] += 1;
        first[static_cast<int>(row.block.front())] += 1;
        last[static_cast<int>(row.block.back())] += 1;
    }
    expect_shares(all, 0.10, "all block instructions");
    expect_shares(first, 0.25, "first instructions");
    expect_shares(last, 0.25, "last instructions");
}

TEST_F(CatalogueFigures, KindFollowingItself)
{
    int pairs = 0, same = 0;
    for (const FillerRow &row : committed().rows) {
        for (std::size_t i = 1; i < row.block.size(); ++i) {
            pairs += 1;
            same += row.block[i] == row.block[i - 1];
        }
    }
    const double per_hundred = 100.0 * same / pairs;
    EXPECT_GE(per_hundred, 17.0);
    EXPECT_LE(per_hundred, 21.0);
}

TEST_F(CatalogueFigures, PassCountsAndBlockLengthsSpread)
{
    std::map<int, int> passes, lengths;
    std::set<std::pair<int, int>> combinations;
    for (const FillerRow &row : committed().rows) {
        passes[row.passes] += 1;
        lengths[block_length(row)] += 1;
        combinations.insert({row.passes, block_length(row)});
    }
    for (int p = 1; p <= max_pass_count; ++p) {
        EXPECT_GE(passes[p], 35) << "pass count " << p;
        EXPECT_LE(passes[p], 60) << "pass count " << p;
    }
    for (int l = 1; l <= max_block_length; ++l) {
        EXPECT_GE(lengths[l], 70) << "block length " << l;
        EXPECT_LE(lengths[l], 115) << "block length " << l;
    }
    EXPECT_GE(combinations.size(), 220u);
}

// Average ranks, so that ties do not count as order.
std::vector<double> ranks(const std::vector<double> &values)
{
    std::vector<int> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return values[a] < values[b]; });
    std::vector<double> rank(values.size());
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i;
        while (j < order.size() && values[order[j]] == values[order[i]])
            ++j;
        for (std::size_t k = i; k < j; ++k)
            rank[order[k]] = (i + j - 1) / 2.0;
        i = j;
    }
    return rank;
}

double spearman_with_number(const std::vector<double> &values)
{
    const std::vector<double> r = ranks(values);
    const double mean = (r.size() - 1) / 2.0;
    double covariance = 0, var_number = 0, var_value = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        const double dn = static_cast<double>(i) - mean;
        const double dv = r[i] - mean;
        covariance += dn * dv;
        var_number += dn * dn;
        var_value += dv * dv;
    }
    return covariance / std::sqrt(var_number * var_value);
}

// Each tenth of the library has means of pass count, block length and no-ops
// per call within 2.0, 1.0 and 15 of the whole library's (about three
// standard errors of a mean of 100 routines), and none of the three has a
// rank correlation with the routine number beyond 0.1 (three standard errors
// for 1000 routines).
TEST_F(CatalogueFigures, NothingTrendsWithTheRoutineNumber)
{
    struct Measure {
        const char *name;
        double (*of)(const FillerRow &);
        double decile_tolerance;
    };
    const Measure measures[] = {
        {"pass count", [](const FillerRow &r) { return double(r.passes); }, 2.0},
        {"block length", [](const FillerRow &r) { return double(r.block.size()); }, 1.0},
        {"no-ops per call", [](const FillerRow &r) { return double(noops_per_call(r)); }, 15.0},
    };
    for (const Measure &m : measures) {
        std::vector<double> values;
        for (const FillerRow &row : committed().rows)
            values.push_back(m.of(row));
        const double mean = std::accumulate(values.begin(), values.end(), 0.0) / values.size();
        for (int d = 0; d < 10; ++d) {
            const double decile =
                std::accumulate(values.begin() + 100 * d, values.begin() + 100 * (d + 1), 0.0) /
                100;
            EXPECT_NEAR(decile, mean, m.decile_tolerance) << m.name << ", decile " << d + 1;
        }
        EXPECT_LE(std::abs(spearman_with_number(values)), 0.1) << m.name;
    }
}

// --- Canonical division and encoding --------------------------------------------

struct DivisionCase {
    const char *name;
    int passes;  // the series as `passes` times `block`
    const char *block;
    int canonical_passes;  // 0: no division within the bounds
    const char *canonical_block;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DivisionCase &c, std::ostream *os)
{
    *os << c.name;
}

class CanonicalDivision : public testing::TestWithParam<DivisionCase> {};

TEST_P(CanonicalDivision, IsTheShortestBlockWithinTheBounds)
{
    const DivisionCase &c = GetParam();
    const FillerRow division = canonical_division(series_of({c.passes, parse_block(c.block)}));
    EXPECT_EQ(division.passes, c.canonical_passes);
    EXPECT_EQ(division.block, parse_block(c.canonical_block));
}

INSTANTIATE_TEST_SUITE_P(
    Series, CanonicalDivision,
    testing::Values(
        DivisionCase{"twelve_nop_as_twelve_passes", 6, "nop nop", 12, "nop"},
        DivisionCase{"eleven_nop_as_eleven_passes", 1,
                     "nop nop nop nop nop nop nop nop nop nop nop", 11, "nop"},
        DivisionCase{"forty_five_nop_as_fifteen_passes_of_three", 9, "nop nop nop nop nop", 15,
                     "nop nop nop"},
        DivisionCase{"most_of_one_kind", 21, "edx edx edx edx edx edx edx edx edx edx edx", 21,
                     "edx edx edx edx edx edx edx edx edx edx edx"},
        DivisionCase{"repeated_pair_folds_into_passes", 5, "edx ebx edx ebx", 10, "edx ebx"},
        DivisionCase{"repeated_pair_beyond_the_bound_stays_doubled", 11, "edx ebx edx ebx", 11,
                     "edx ebx edx ebx"},
        DivisionCase{"seams_do_not_fold", 6, "nop edx esi ecx nop", 6, "nop edx esi ecx nop"},
        DivisionCase{"single_instruction", 1, "ecx", 1, "ecx"}),
    [](const testing::TestParamInfo<DivisionCase> &info) { return info.param.name; });

// 23 is prime and above 21, 232 above 21 * 11: no division fits; 22 nop
// need two per pass.
TEST(CanonicalDivisionBounds, SeriesAtAndBeyondTheBounds)
{
    EXPECT_EQ(canonical_division(std::vector<Noop>(23, Noop::nop)).passes, 0);
    EXPECT_EQ(canonical_division(std::vector<Noop>(232, Noop::nop)).passes, 0);
    EXPECT_EQ(canonical_division({}).passes, 0);
    const FillerRow twenty_two = canonical_division(std::vector<Noop>(22, Noop::nop));
    EXPECT_EQ(twenty_two.passes, 11);
    EXPECT_EQ(twenty_two.block, parse_block("nop nop"));
}

// --- The reader's findings ---------------------------------------------------------

struct MalformedCase {
    const char *name;
    int row;                  // the row to replace, 1 to 1000
    const char *replacement;  // its lines in its place; nullptr: remove the row
    const char *extra;        // a line to append, or nullptr
    int line;                 // the line the finding names
    const char *finding;      // nullptr: the catalogue reads without a finding
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MalformedCase &c, std::ostream *os)
{
    *os << c.name;
}

// Removes the file when the test ends.
struct RemovedFile {
    std::string path;
    ~RemovedFile() { std::filesystem::remove(path); }
};

class MalformedCatalogue : public testing::TestWithParam<MalformedCase> {
protected:
    void SetUp() override { assert_loaded(); }
};

// The committed catalogue with one row changed: every other row stays sound,
// so each case shows exactly the one finding, or none.
TEST_P(MalformedCatalogue, IsReportedAtItsLine)
{
    const MalformedCase &c = GetParam();
    // The process id keeps two runs on one host apart.
    const RemovedFile file{testing::TempDir() + "catalogue_" + std::to_string(getpid()) + "_" +
                           c.name + ".txt"};
    const std::string &path = file.path;
    {
        std::ofstream out(path);
        out << "# a header line\n";
        for (int i = 0; i < catalogue_size; ++i) {
            if (i + 1 != c.row)
                out << format_row(i + 1, routine(i + 1)) << "\n";
            else if (c.replacement)
                out << c.replacement << "\n";
        }
        if (c.extra)
            out << c.extra << "\n";
    }
    std::vector<FillerRow> rows;
    std::vector<std::string> errors;
    const bool ok = read_catalogue(path, rows, errors);
    std::string all;
    for (const std::string &e : errors)
        all += e + "\n";
    if (!c.finding) {
        EXPECT_TRUE(ok) << all;
        EXPECT_EQ(rows, committed().rows);
        return;
    }
    EXPECT_FALSE(ok);
    ASSERT_EQ(errors.size(), 1u) << all;
    EXPECT_EQ(errors[0], path + ":" + std::to_string(c.line) + ": " + c.finding);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MalformedCatalogue,
    testing::Values(
        MalformedCase{"bad_number", 5, "00x5 3 nop edx", nullptr, 6,
                      "'00x5' is not a four-digit routine number"},
        MalformedCase{"wrong_order", 5, "0006 3 nop edx", nullptr, 6, "row 0006 where 0005 belongs"},
        MalformedCase{"unknown_kind", 7, "0007 3 nop eax", nullptr, 8,
                      "filler_0007: unknown instruction 'eax'"},
        MalformedCase{"bad_pass_count", 8, "0008 x nop edx", nullptr, 9,
                      "filler_0008: missing or bad pass count"},
        MalformedCase{"no_passes", 8, "0008 0 nop edx", nullptr, 9,
                      "filler_0008: pass count 0 is outside 1 to 21"},
        MalformedCase{"too_many_passes", 8, "0008 22 nop edx", nullptr, 9,
                      "filler_0008: pass count 22 is outside 1 to 21"},
        MalformedCase{"empty_block", 9, "0009 3", nullptr, 10,
                      "filler_0009: block of 0 instructions, expected 1 to 11"},
        MalformedCase{"block_too_long", 9, "0009 1 nop edx nop edx nop edx nop edx nop edx nop ebx",
                      nullptr, 10, "filler_0009: block of 12 instructions, expected 1 to 11"},
        MalformedCase{"single_kind_not_canonical", 10, "0010 2 nop nop", nullptr, 11,
                      "filler_0010: not in canonical division, write it as 0010 4 nop"},
        MalformedCase{"repetition_not_canonical", 10, "0010 3 edx ebx edx ebx", nullptr, 11,
                      "filler_0010: not in canonical division, write it as 0010 6 edx ebx"},
        MalformedCase{"row_missing", 1000, nullptr, nullptr, 1000, "999 rows, expected 1000"},
        MalformedCase{"row_too_many", 0, nullptr, "1001 1 nop", 1002, "more than 1000 rows"},
        // Whitespace that separates no words makes a blank line.
        MalformedCase{"vertical_tab_line_is_blank", 1, "\v\n0001 21 esi edx edx", nullptr, 0,
                      nullptr},
        MalformedCase{"form_feed_line_is_blank", 1, "\f\n0001 21 esi edx edx", nullptr, 0,
                      nullptr},
        MalformedCase{"blank_line_still_counts_as_a_line", 5, "\v \f\n00x5 3 nop edx", nullptr, 7,
                      "'00x5' is not a four-digit routine number"}),
    [](const testing::TestParamInfo<MalformedCase> &info) { return info.param.name; });

TEST(CatalogueReader, MissingFile)
{
    std::vector<FillerRow> rows;
    std::vector<std::string> errors;
    EXPECT_FALSE(read_catalogue("/nonexistent/catalogue.txt", rows, errors));
    EXPECT_EQ(errors, std::vector<std::string>{"/nonexistent/catalogue.txt:0: cannot open"});
}

}  // namespace
