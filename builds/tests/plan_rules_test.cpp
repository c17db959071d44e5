// The filler plans of the committed build descriptions against every rule
// on plans. Each figure is counted here from scratch, apart from the
// generator that chose the plans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue.h"
#include "committed_builds.h"

namespace {

using Calls = std::vector<int>;

struct Committed {
    std::vector<BuildDescription> builds;  // in table order
    std::vector<FillerRow> catalogue;
    std::vector<std::string> errors;
};

const Committed &committed()
{
    static const Committed data = [] {
        Committed c;
        for (const CommittedBuild &read : committed_builds()) {
            c.builds.push_back(read.build);
            c.errors.insert(c.errors.end(), read.errors.begin(), read.errors.end());
        }
        read_catalogue(std::string(SOURCE_DIR) + "/fillers/catalogue.txt", c.catalogue, c.errors);
        return c;
    }();
    return data;
}

// Every plan rule is judged on the committed descriptions; a reading error
// stops the test there.
class Plans : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(committed().errors.empty()) << joined(committed().errors);
    }
    const std::vector<BuildDescription> &builds() const { return committed().builds; }
    const BuildDescription &build(int number) const { return builds()[number - 1]; }

    std::vector<Calls> all_runs() const
    {
        std::vector<Calls> runs;
        for (const BuildDescription &b : builds())
            runs.insert(runs.end(), b.runs.begin(), b.runs.end());
        return runs;
    }
};

std::vector<int> calls_of(const BuildDescription &build)
{
    std::vector<int> calls;
    for (const Calls &run : build.runs)
        calls.insert(calls.end(), run.begin(), run.end());
    return calls;
}

std::map<int, int> times_named(const BuildDescription &build)
{
    std::map<int, int> times;
    for (int routine : calls_of(build))
        ++times[routine];
    return times;
}

std::set<int> routines_of(const BuildDescription &build)
{
    std::vector<int> calls = calls_of(build);
    return {calls.begin(), calls.end()};
}

int most_times_named(const BuildDescription &build)
{
    int most = 0;
    for (auto [routine, times] : times_named(build))
        most = std::max(most, times);
    return most;
}

int shared_routines(const BuildDescription &a, const BuildDescription &b)
{
    std::set<int> ra = routines_of(a), rb = routines_of(b);
    std::vector<int> both;
    std::set_intersection(ra.begin(), ra.end(), rb.begin(), rb.end(), std::back_inserter(both));
    return static_cast<int>(both.size());
}

// How often each series of `length` neighbouring calls occurs inside the runs.
std::map<Calls, int> series_counts(const std::vector<Calls> &runs, std::size_t length)
{
    std::map<Calls, int> counts;
    for (const Calls &run : runs)
        for (std::size_t i = 0; i + length <= run.size(); ++i)
            ++counts[Calls(run.begin() + i, run.begin() + i + length)];
    return counts;
}

// Places where `part` stands as a contiguous part of `run`.
int occurrences(const Calls &part, const Calls &run)
{
    int found = 0;
    for (std::size_t i = 0; i + part.size() <= run.size(); ++i)
        found += std::equal(part.begin(), part.end(), run.begin() + i);
    return found;
}

// Strictly rising or strictly falling numbers over `length` neighbouring calls.
bool has_sorted_series(const Calls &run, std::size_t length)
{
    for (std::size_t i = 0; i + length <= run.size(); ++i) {
        bool rising = true, falling = true;
        for (std::size_t j = i; j + 1 < i + length; ++j) {
            rising = rising && run[j] < run[j + 1];
            falling = falling && run[j] > run[j + 1];
        }
        if (rising || falling)
            return true;
    }
    return false;
}

bool has_repeat(const Calls &run)
{
    return std::set<int>(run.begin(), run.end()).size() < run.size();
}

double expected_routines(int calls)
{
    return 1000.0 * (1.0 - std::pow(0.999, calls));
}

double rounded(double value, int decimals)
{
    double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// ---- The counting helpers on small runs whose answer is known ---------------

struct SeriesCase {
    const char *name;
    Calls run;
    bool sorted;
};

class SortedSeries : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(SortedSeries, FindsFiveInOrder)
{
    EXPECT_EQ(has_sorted_series(GetParam().run, 5), GetParam().sorted);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SortedSeries,
    ::testing::Values(SeriesCase{"rising_five", {3, 10, 400, 401, 999}, true},
                      SeriesCase{"falling_five_at_the_end", {7, 900, 800, 700, 600, 500}, true},
                      SeriesCase{"four_rising_then_fall", {1, 2, 3, 4, 3, 5}, false},
                      SeriesCase{"equal_neighbours_break_order", {1, 2, 2, 3, 4}, false},
                      SeriesCase{"four_calls_only", {1, 2, 3, 4}, false},
                      SeriesCase{"up_and_down", {5, 1, 6, 2, 7, 3, 8}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SeriesHelpers, CountOverlappingAndContainedSeries)
{
    EXPECT_EQ(occurrences({7, 8}, {1, 7, 8, 2, 7, 8}), 2);
    EXPECT_EQ(occurrences({7, 8}, {8, 7}), 0);
    EXPECT_EQ(occurrences({4, 4}, {4, 4, 4}), 2);
    std::map<Calls, int> triples = series_counts({{1, 2, 3, 1, 2, 3}, {2, 3}}, 3);
    EXPECT_EQ(triples.at(Calls({1, 2, 3})), 2);
    EXPECT_EQ(triples.size(), 3u);
}

// ---- Totals -----------------------------------------------------------------

// The runs need no count: the reader takes no build without its 14 runs.
TEST_F(Plans, TotalOfCalls)
{
    int calls = 0;
    for (const BuildDescription &b : builds())
        calls += static_cast<int>(calls_of(b).size());
    EXPECT_EQ(calls, 8517);
}

TEST_F(Plans, RepeatsInsideRuns)
{
    int runs_with_repeat = 0, twice_in_a_row = 0;
    for (const Calls &run : all_runs()) {
        runs_with_repeat += has_repeat(run);
        for (std::size_t i = 0; i + 1 < run.size(); ++i)
            twice_in_a_row += run[i] == run[i + 1];
    }
    EXPECT_EQ(runs_with_repeat, 43);
    EXPECT_EQ(twice_in_a_row, 4);
}

TEST_F(Plans, SixSingleCallRunsInLockmsg52AndNoMoreElsewhere)
{
    auto single_call_runs = [](const BuildDescription &b) {
        return std::count_if(b.runs.begin(), b.runs.end(),
                             [](const Calls &run) { return run.size() == 1; });
    };
    EXPECT_EQ(single_call_runs(build(52)), 6);
    for (const BuildDescription &b : builds()) {
        if (b.name != "lockmsg52") {
            EXPECT_LT(single_call_runs(b), 6) << b.name;
        }
    }
}

// ---- Per plan ---------------------------------------------------------------

TEST_F(Plans, DifferentRoutinesOfTheLargestAndSmallestPlans)
{
    EXPECT_EQ(routines_of(build(1)).size(), 204u);
    EXPECT_EQ(calls_of(build(1)).size(), 220u);
    EXPECT_EQ(routines_of(build(59)).size(), 81u);
    EXPECT_EQ(calls_of(build(59)).size(), 85u);
    std::size_t least = 1000, most = 0;
    for (const BuildDescription &b : builds()) {
        least = std::min(least, routines_of(b).size());
        most = std::max(most, routines_of(b).size());
    }
    EXPECT_EQ(least, 81u);
    EXPECT_EQ(most, 204u);
}

// The parameter is the build's index in the table.
class EachPlan : public Plans, public ::testing::WithParamInterface<int> {
protected:
    const BuildDescription &plan() const { return builds()[GetParam()]; }
};

TEST_P(EachPlan, DifferentRoutinesAsAnEvenChoiceGives)
{
    const int calls = static_cast<int>(calls_of(plan()).size());
    const double expected = expected_routines(calls);
    const double routines = static_cast<double>(routines_of(plan()).size());
    EXPECT_NEAR(routines, expected, 0.06 * expected) << calls << " calls";
}

TEST_P(EachPlan, NamesSomeRoutineMoreThanOnceAndNoneTooOften)
{
    const int most = most_times_named(plan());
    EXPECT_GE(most, 2);
    // lockmsg07 is the one plan that names a routine four times.
    if (plan().name == "lockmsg07") {
        EXPECT_EQ(most, 4);
    } else {
        EXPECT_LE(most, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, EachPlan, ::testing::Range(0, build_count),
                         [](const auto &info) { return std::string(build_table[info.param].name); });

// ---- Per routine ------------------------------------------------------------

TEST_F(Plans, EveryRoutineNamedByOneToSeventeenBuilds)
{
    std::map<int, int> builds_naming;
    for (const BuildDescription &b : builds())
        for (int routine : routines_of(b))
            ++builds_naming[routine];
    std::vector<int> single;
    int most = 0;
    for (int routine = 1; routine <= filler_count; ++routine) {
        const auto found = builds_naming.find(routine);
        const int n = found == builds_naming.end() ? 0 : found->second;
        EXPECT_GE(n, 1) << filler_name(routine);
        EXPECT_LE(n, 17) << filler_name(routine);
        most = std::max(most, n);
        if (n == 1)
            single.push_back(routine);
    }
    EXPECT_EQ(most, 17);
    EXPECT_EQ(single, (std::vector<int>{273, 974}));
    // The lookups above add no key, so this counts the routines the plans name.
    EXPECT_EQ(builds_naming.size(), 1000u) << "the plans do not name exactly the 1000 routines";
}

// ---- Sequences --------------------------------------------------------------

TEST_F(Plans, NoSeriesOfThreeRecurs)
{
    for (const auto &[series, count] : series_counts(all_runs(), 3))
        EXPECT_EQ(count, 1) << series[0] << " " << series[1] << " " << series[2];
}

TEST_F(Plans, NoWholeRunRecurs)
{
    const std::vector<Calls> runs = all_runs();
    for (std::size_t a = 0; a < runs.size(); ++a) {
        if (runs[a].size() < 2)
            continue;
        int found = 0;
        for (const Calls &run : runs)
            found += occurrences(runs[a], run);
        EXPECT_EQ(found, 1) << "run " << a % run_count + 1 << " of "
                            << builds()[a / run_count].name;
    }
}

TEST_F(Plans, TwentyEightPairsOccurTwiceAndAllOthersOnce)
{
    int twice = 0;
    for (const auto &[pair, count] : series_counts(all_runs(), 2)) {
        EXPECT_LE(count, 2) << pair[0] << " " << pair[1];
        twice += count == 2;
    }
    EXPECT_EQ(twice, 28);
}

// ---- Sharing between plans -----------------------------------------------------

TEST_F(Plans, TwoPlansShareFourToFortyThreeRoutinesEighteenOnAverage)
{
    int least = 1000, most = 0, pairs = 0;
    long sum = 0;
    for (int a = 0; a < build_count; ++a)
        for (int b = a + 1; b < build_count; ++b) {
            const int n = shared_routines(builds()[a], builds()[b]);
            least = std::min(least, n);
            most = std::max(most, n);
            sum += n;
            ++pairs;
        }
    EXPECT_EQ(pairs, 1711);
    EXPECT_EQ(least, 4);
    EXPECT_EQ(most, 43);
    EXPECT_EQ(std::round(static_cast<double>(sum) / pairs), 18.0) << sum << " over " << pairs;
}

TEST_F(Plans, BuildsOfOneMessageShareTenToTwentyThree)
{
    int least = 1000, most = 0, pairs = 0;
    for (int a = 0; a < build_count; ++a) {
        const int partner = build_table[a].partner;
        if (partner <= a + 1)
            continue;
        const int n = shared_routines(builds()[a], builds()[partner - 1]);
        least = std::min(least, n);
        most = std::max(most, n);
        ++pairs;
    }
    EXPECT_EQ(pairs, 8);
    EXPECT_EQ(least, 10);
    EXPECT_EQ(most, 23);
}

// ---- Sizes of the routines called ---------------------------------------------

TEST_F(Plans, CallsExecuteSlightlyMoreNoopsThanTheLibraryAverage)
{
    const std::vector<FillerRow> &catalogue = committed().catalogue;
    ASSERT_EQ(catalogue.size(), 1000u);
    long library = 0;
    for (const FillerRow &row : catalogue)
        library += noops_per_call(row);
    long called = 0, calls = 0;
    for (const BuildDescription &b : builds())
        for (int routine : calls_of(b)) {
            called += noops_per_call(catalogue[routine - 1]);
            ++calls;
        }
    EXPECT_EQ(rounded(static_cast<double>(library) / 1000, 1), 64.5);
    EXPECT_EQ(rounded(static_cast<double>(called) / calls, 1), 65.6) << called << " over " << calls;
}

// ---- Spread over the library -----------------------------------------------

double mean(const std::vector<int> &numbers)
{
    double sum = 0;
    for (int n : numbers)
        sum += n;
    return sum / static_cast<double>(numbers.size());
}

TEST_F(Plans, MeanRoutineNumberNearTheMiddleEverywhere)
{
    std::vector<int> first, last;
    for (int k = 0; k < run_count; ++k) {
        std::vector<int> at_point;
        for (const BuildDescription &b : builds()) {
            const Calls &run = b.runs[k];
            at_point.insert(at_point.end(), run.begin(), run.end());
            first.push_back(run.front());
            last.push_back(run.back());
        }
        const double m = mean(at_point);
        EXPECT_GE(m, 450) << "run point " << k + 1;
        EXPECT_LE(m, 550) << "run point " << k + 1;
    }
    for (const auto &[name, places] : {std::pair{"first", first}, std::pair{"last", last}}) {
        EXPECT_GE(mean(places), 450) << name << " place of runs";
        EXPECT_LE(mean(places), 550) << name << " place of runs";
    }
}

TEST_F(Plans, NoRunHoldsFiveCallsInSortedOrder)
{
    for (const BuildDescription &b : builds())
        for (int k = 0; k < run_count; ++k)
            EXPECT_FALSE(has_sorted_series(b.runs[k], 5)) << b.name << " run " << k + 1;
}

}  // namespace
