// plangen: chooses the filler plans of the 59 builds and writes them as the
// run lines of the build descriptions.
//
// usage: plangen [--catalogue CATALOGUE] --write BUILDS_DIR
//        plangen [--catalogue CATALOGUE] --print
//
// The catalogue is fillers/catalogue.txt unless named, so that the command in
// the descriptions' first line works from the top of the source tree.
//
// The plans are drawn at random, every call an even choice from the whole
// library, and then repaired by a hill climb over single-call changes until
// every figure below holds at once. The random source is fixed and its range
// reduction is our own, so the same catalogue always gives the same plans.
// --write replaces the run lines of each builds/lockmsgNN.desc and keeps its
// other lines; --print writes "lockmsgNN run N: ..." lines to standard output.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "build_table.h"
#include "catalogue.h"
#include "description.h"
#include "random_source.h"
#include "write_file.h"

namespace {

// ---- The figures the plans must meet ---------------------------------------

constexpr int first_build_routines = 204;  // lockmsg01: 204 different routines of 220 calls
constexpr int last_build_routines = 81;    // lockmsg59: 81 of 85
constexpr int four_times_build = 6;        // lockmsg07, the one plan that names a routine four times
constexpr int runs_with_repeat = 43;
constexpr int doubled_places = 4;          // one routine twice in a row
constexpr int most_builds_per_routine = 17;
constexpr int single_build_routines[] = {273, 974};
constexpr int pairs_twice = 28;            // neighbouring pairs that occur twice; all others once
constexpr int least_shared = 4, most_shared = 43;
constexpr int partner_least_shared = 10, partner_most_shared = 23;
constexpr int sorted_series_length = 5;    // no run holds this many calls in sorted order

// The aims below lie inside the tolerances that the tests allow, so that a
// plan near an aim still passes when rounded.
constexpr int plan_routines_aim_percent = 4;                  // tests: 6 %
constexpr int shared_mean_low_tenths = 179, shared_mean_high_tenths = 181;  // rounds to 18
constexpr int noops_mean_low_cents = 6559, noops_mean_high_cents = 6561;    // rounds to 65.6
constexpr int spread_low = 470, spread_high = 530;            // tests: 450 to 550

constexpr std::uint64_t seed = 0x6c6f636b6d736721;
constexpr long max_steps = 20'000'000;

using Plan = std::array<std::vector<int>, run_count>;

int random_routine(Random &random) { return 1 + below(random, filler_count); }

// ---- Fixed facts derived from the table and the catalogue --------------------

struct Setting {
    std::vector<int> noops;  // [routine]: no-ops one call executes; [0] unused
    std::vector<int> plan_routines_low, plan_routines_high;  // [build]
    std::vector<std::pair<int, int>> partners;               // builds sharing a message
    std::vector<std::pair<int, int>> two_call_runs;          // (build, run)
    std::array<long, run_count> point_calls{};
    long total_calls = 0, total_runs = 0;
    long noops_low = 0, noops_high = 0;
    long shared_sum_low = 0, shared_sum_high = 0;
};

int pair_total() { return build_count * (build_count - 1) / 2; }

// Expected different routines among `calls` even draws from the library,
// 1000 × (1 − 0.999^calls); multiplied out step by step so that no library
// function's rounding enters.
double expected_routines(int calls)
{
    double keep = 1.0;
    for (int i = 0; i < calls; ++i)
        keep *= 1.0 - 1.0 / filler_count;
    return filler_count * (1.0 - keep);
}

Setting make_setting(const std::vector<FillerRow> &catalogue)
{
    Setting s;
    s.noops.assign(filler_count + 1, 0);
    for (int r = 1; r <= filler_count; ++r)
        s.noops[r] = noops_per_call(catalogue[r - 1]);
    for (int b = 0; b < build_count; ++b) {
        const BuildRow &row = build_table[b];
        int calls = plan_calls(row);
        double expected = expected_routines(calls);
        int low = static_cast<int>(expected * (100 - plan_routines_aim_percent) / 100) + 1;
        int high = static_cast<int>(expected * (100 + plan_routines_aim_percent) / 100);
        if (b == 0)
            low = high = first_build_routines;
        if (b == build_count - 1)
            low = high = last_build_routines;
        s.plan_routines_low.push_back(low);
        // Every plan names some routine more than once.
        s.plan_routines_high.push_back(std::min(high, calls - 1));
        if (row.partner > b + 1)
            s.partners.emplace_back(b, row.partner - 1);
        for (int k = 0; k < run_count; ++k) {
            if (row.run_lengths[k] == 2)
                s.two_call_runs.emplace_back(b, k);
            s.point_calls[k] += row.run_lengths[k];
        }
        s.total_calls += calls;
        s.total_runs += run_count;
    }
    s.noops_low = (noops_mean_low_cents * s.total_calls + 99) / 100;
    s.noops_high = noops_mean_high_cents * s.total_calls / 100;
    s.shared_sum_low = (shared_mean_low_tenths * pair_total() + 9) / 10;
    s.shared_sum_high = shared_mean_high_tenths * pair_total() / 10;
    return s;
}

// ---- Running tallies of everything the figures count -------------------------
//
// Routine 0 marks a call not yet chosen; it takes part in no tally.

struct Tally {
    std::vector<Plan> plans;
    std::vector<std::vector<int>> named;   // [build][routine]: calls naming it
    std::vector<int> plan_routines;        // [build]: different routines
    int over_cap = 0;                      // calls beyond three (four in lockmsg07) of one routine
    int four_times = 0;                    // routines that lockmsg07 names four times
    std::vector<int> builds_naming;        // [routine]
    std::vector<int> routines_by_builds;   // [k]: routines named by k builds
    std::vector<std::vector<int>> shared;  // [build][build]: routines both name
    std::vector<int> pairs_by_shared;      // [k]: pairs of builds sharing k routines
    long shared_sum = 0;
    std::vector<int> pair_count;           // [first * 1001 + second]: neighbouring pairs
    int pairs_twice = 0, pairs_beyond_two = 0;
    std::unordered_map<std::uint64_t, int> triple_count;
    int triples_repeated = 0;
    std::vector<bool> run_repeats;         // [build * run_count + run]
    int runs_with_repeat = 0;
    int doubled = 0;
    int sorted_series = 0;
    long noops = 0;
    std::array<long, run_count> point_sum{};
    long first_sum = 0, last_sum = 0;
};

Tally empty_tally()
{
    Tally t;
    t.plans.resize(build_count);
    for (int b = 0; b < build_count; ++b)
        for (int k = 0; k < run_count; ++k)
            t.plans[b][k].assign(build_table[b].run_lengths[k], 0);
    t.named.assign(build_count, std::vector<int>(filler_count + 1, 0));
    t.plan_routines.assign(build_count, 0);
    t.builds_naming.assign(filler_count + 1, 0);
    t.routines_by_builds.assign(build_count + 1, 0);
    t.routines_by_builds[0] = filler_count;
    t.shared.assign(build_count, std::vector<int>(build_count, 0));
    t.pairs_by_shared.assign(filler_count + 1, 0);
    t.pairs_by_shared[0] = pair_total();
    t.pair_count.assign((filler_count + 1) * (filler_count + 1), 0);
    t.run_repeats.assign(build_count * run_count, false);
    return t;
}

void change_shared(Tally &t, int a, int b, int step)
{
    --t.pairs_by_shared[t.shared[a][b]];
    t.shared[a][b] += step;
    t.shared[b][a] += step;
    ++t.pairs_by_shared[t.shared[a][b]];
    t.shared_sum += step;
}

// A routine enters or leaves the set that a build's plan names.
void change_membership(Tally &t, int build, int routine, int step)
{
    t.plan_routines[build] += step;
    --t.routines_by_builds[t.builds_naming[routine]];
    t.builds_naming[routine] += step;
    ++t.routines_by_builds[t.builds_naming[routine]];
    for (int other = 0; other < build_count; ++other)
        if (other != build && t.named[other][routine] > 0)
            change_shared(t, build, other, step);
}

void change_naming(Tally &t, int build, int routine, int step)
{
    if (routine == 0)
        return;
    const int cap = build == four_times_build ? 4 : 3;
    int &n = t.named[build][routine];
    t.over_cap -= std::max(0, n - cap);
    if (build == four_times_build && n == 4)
        --t.four_times;
    n += step;
    t.over_cap += std::max(0, n - cap);
    if (build == four_times_build && n == 4)
        ++t.four_times;
    if (n == 1 && step > 0)
        change_membership(t, build, routine, +1);
    if (n == 0 && step < 0)
        change_membership(t, build, routine, -1);
}

void change_pair(Tally &t, int first, int second, int step)
{
    int &n = t.pair_count[first * (filler_count + 1) + second];
    t.pairs_twice -= n == 2;
    t.pairs_beyond_two -= std::max(0, n - 2);
    n += step;
    t.pairs_twice += n == 2;
    t.pairs_beyond_two += std::max(0, n - 2);
    if (first == second)
        t.doubled += step;
}

void change_triple(Tally &t, int a, int b, int c, int step)
{
    const std::uint64_t key = (static_cast<std::uint64_t>(a) * (filler_count + 1) + b) *
                                  (filler_count + 1) + c;
    int &n = t.triple_count[key];
    t.triples_repeated -= std::max(0, n - 1);
    n += step;
    t.triples_repeated += std::max(0, n - 1);
}

bool sorted_at(const std::vector<int> &run, int start)
{
    bool rising = true, falling = true;
    for (int i = start; i + 1 < start + sorted_series_length; ++i) {
        rising = rising && run[i] < run[i + 1];
        falling = falling && run[i] > run[i + 1];
    }
    return rising || falling;
}

bool has_repeat(const std::vector<int> &run)
{
    for (std::size_t i = 0; i < run.size(); ++i)
        for (std::size_t j = i + 1; j < run.size(); ++j)
            if (run[i] != 0 && run[i] == run[j])
                return true;
    return false;
}

// Adds (step +1) or takes away (step −1) every pair, triple and sorted series
// of the run that holds position i.
void change_neighbourhood(Tally &t, const std::vector<int> &run, int i, int step)
{
    const int length = static_cast<int>(run.size());
    auto chosen = [&](int from, int count) {
        for (int j = from; j < from + count; ++j)
            if (run[j] == 0)
                return false;
        return true;
    };
    for (int j = std::max(0, i - 1); j <= i && j + 1 < length; ++j)
        if (chosen(j, 2))
            change_pair(t, run[j], run[j + 1], step);
    for (int j = std::max(0, i - 2); j <= i && j + 2 < length; ++j)
        if (chosen(j, 3))
            change_triple(t, run[j], run[j + 1], run[j + 2], step);
    for (int j = std::max(0, i - sorted_series_length + 1);
         j <= i && j + sorted_series_length <= length; ++j)
        if (chosen(j, sorted_series_length) && sorted_at(run, j))
            t.sorted_series += step;
}

void change_place_sums(Tally &t, const Setting &s, int k, int i, int length, int routine, int step)
{
    if (routine == 0)
        return;
    t.noops += step * s.noops[routine];
    t.point_sum[k] += step * routine;
    if (i == 0)
        t.first_sum += step * routine;
    if (i == length - 1)
        t.last_sum += step * routine;
}

void set_call(Tally &t, const Setting &s, int build, int k, int i, int routine)
{
    std::vector<int> &run = t.plans[build][k];
    const int length = static_cast<int>(run.size());
    const int old = run[i];
    const int slot = build * run_count + k;
    change_neighbourhood(t, run, i, -1);
    change_naming(t, build, old, -1);
    change_place_sums(t, s, k, i, length, old, -1);
    t.runs_with_repeat -= t.run_repeats[slot];
    run[i] = routine;
    t.run_repeats[slot] = has_repeat(run);
    t.runs_with_repeat += t.run_repeats[slot];
    change_place_sums(t, s, k, i, length, routine, +1);
    change_naming(t, build, routine, +1);
    change_neighbourhood(t, run, i, +1);
}

// ---- How far the tallies stand from the figures ---------------------------

long outside(long value, long low, long high)
{
    return value < low ? low - value : value > high ? value - high : 0;
}

// Distance of a sum from a window of means, in whole units of the mean.
long mean_outside(long sum, long count, long low, long high)
{
    long distance = outside(sum, low * count, high * count);
    return (distance + count - 1) / count;
}

struct Shortfall {
    const char *what;
    long amount;
};

std::vector<Shortfall> shortfalls(const Tally &t, const Setting &s)
{
    long plan_routines = 0;
    for (int b = 0; b < build_count; ++b)
        plan_routines += outside(t.plan_routines[b], s.plan_routines_low[b], s.plan_routines_high[b]);

    // Routines named by too few or too many builds; the two single-build
    // routines are taken out of the histogram and judged on their own.
    long builds_naming = 2L * t.routines_by_builds[0] + t.routines_by_builds[1];
    for (int k = most_builds_per_routine + 1; k <= build_count; ++k)
        builds_naming += static_cast<long>(k - most_builds_per_routine) * t.routines_by_builds[k];
    for (int r : single_build_routines) {
        int n = t.builds_naming[r];
        builds_naming -= std::max(0, 2 - n) + std::max(0, n - most_builds_per_routine);
        builds_naming += std::abs(n - 1);
    }
    int most_builds = build_count;
    while (most_builds > 0 && t.routines_by_builds[most_builds] == 0)
        --most_builds;

    long shared_range = 0;
    int least = -1, most = 0;
    for (int k = 0; k <= filler_count; ++k) {
        if (t.pairs_by_shared[k] == 0)
            continue;
        if (least < 0)
            least = k;
        most = k;
        shared_range += static_cast<long>(t.pairs_by_shared[k]) *
                        outside(k, least_shared, most_shared);
    }
    long partner_range = 0;
    int partner_least = filler_count, partner_most = 0;
    for (auto [a, b] : s.partners) {
        int n = t.shared[a][b];
        partner_range += outside(n, partner_least_shared, partner_most_shared);
        partner_least = std::min(partner_least, n);
        partner_most = std::max(partner_most, n);
    }

    long two_call_runs = 0;
    for (auto [b, k] : s.two_call_runs) {
        const std::vector<int> &run = t.plans[b][k];
        two_call_runs += t.pair_count[run[0] * (filler_count + 1) + run[1]] > 1;
    }

    long spread = mean_outside(t.first_sum, s.total_runs, spread_low, spread_high) +
                  mean_outside(t.last_sum, s.total_runs, spread_low, spread_high);
    for (int k = 0; k < run_count; ++k)
        spread += mean_outside(t.point_sum[k], s.point_calls[k], spread_low, spread_high);

    return {
        {"different routines of a plan", plan_routines},
        {"one routine too often in a plan", t.over_cap},
        {"no routine four times in lockmsg07", t.four_times == 0},
        {"runs with a repeat", std::abs(t.runs_with_repeat - runs_with_repeat)},
        {"places of one routine twice in a row", std::abs(t.doubled - doubled_places)},
        {"builds naming a routine", builds_naming},
        {"most builds naming one routine", std::abs(most_builds - most_builds_per_routine)},
        {"repeated series of three", t.triples_repeated},
        {"pairs occurring twice", std::abs(t.pairs_twice - pairs_twice) + t.pairs_beyond_two},
        {"two-call runs occurring again", two_call_runs},
        {"routines shared by two plans", shared_range + std::max(0, least - least_shared) +
                                             std::max(0, most_shared - most)},
        {"mean routines shared by two plans",
         outside(t.shared_sum, s.shared_sum_low, s.shared_sum_high)},
        {"routines shared by builds of one message",
         partner_range + std::max(0, partner_least - partner_least_shared) +
             std::max(0, partner_most_shared - partner_most)},
        {"runs in sorted order", t.sorted_series},
        {"routine numbers spread over the library", spread},
        // In no-ops; one call moves it by up to 230.
        {"no-ops per call, by 32 no-ops in all",
         (outside(t.noops, s.noops_low, s.noops_high) + 31) / 32},
    };
}

long cost(const Tally &t, const Setting &s)
{
    long total = 0;
    for (const Shortfall &f : shortfalls(t, s))
        total += f.amount;
    return total;
}

// ---- Choosing the plans -------------------------------------------------

struct Place {
    int build, run, index;
};

// A new routine for one call: mostly an even choice from the library; now and
// then one that the same plan or another plan already names, which is what
// the figures on repeats and sharing need more often than chance offers.
int propose(Random &random, const Tally &t, const std::vector<Place> &places, int build)
{
    int choice = below(random, 10);
    if (choice >= 2)
        return random_routine(random);
    if (choice == 1) {
        const Place &p = places[below(random, static_cast<int>(places.size()))];
        return t.plans[p.build][p.run][p.index];
    }
    const Plan &plan = t.plans[build];
    int k = below(random, run_count);
    return plan[k][below(random, static_cast<int>(plan[k].size()))];
}

std::vector<Place> all_places()
{
    std::vector<Place> places;
    for (int b = 0; b < build_count; ++b)
        for (int k = 0; k < run_count; ++k)
            for (int i = 0; i < build_table[b].run_lengths[k]; ++i)
                places.push_back({b, k, i});
    return places;
}

Tally tally_of(const std::vector<Plan> &plans, const Setting &s)
{
    Tally t = empty_tally();
    for (const Place &p : all_places())
        set_call(t, s, p.build, p.run, p.index, plans[p.build][p.run][p.index]);
    return t;
}

struct Outcome {
    std::vector<Plan> plans;
    long steps = 0;
    bool met = false;
    std::vector<Shortfall> left;
};

// Hill climb: a change that leaves the plans no further from the figures is
// kept, so the climb can drift across level ground.
Outcome choose_plans(const Setting &s)
{
    Random random{seed};
    const std::vector<Place> places = all_places();
    Tally t = empty_tally();
    for (const Place &p : places)
        set_call(t, s, p.build, p.run, p.index, random_routine(random));
    long current = cost(t, s);
    long steps = 0;
    for (; current > 0 && steps < max_steps; ++steps) {
        const Place &p = places[below(random, static_cast<int>(places.size()))];
        const int old = t.plans[p.build][p.run][p.index];
        const int routine = propose(random, t, places, p.build);
        if (routine == old)
            continue;
        set_call(t, s, p.build, p.run, p.index, routine);
        long changed = cost(t, s);
        if (changed <= current)
            current = changed;
        else
            set_call(t, s, p.build, p.run, p.index, old);
    }
    // Counted afresh, so that a slip in the running tallies cannot pass
    // unseen.
    Tally fresh = tally_of(t.plans, s);
    Outcome out{t.plans, steps, cost(fresh, s) == 0, {}};
    for (const Shortfall &f : shortfalls(fresh, s))
        if (f.amount != 0)
            out.left.push_back(f);
    return out;
}

// ---- Writing the run lines --------------------------------------------------

std::string run_line(int k, const std::vector<int> &run)
{
    std::string line = "run " + std::to_string(k + 1) + ":";
    for (int routine : run)
        line += " " + std::to_string(routine);
    return line;
}

std::string header_line(std::string_view name)
{
    return "# " + std::string(name) +
           " build description: the message is written by hand; the run lines are "
           "regenerated by build/host/plangen --write builds";
}

// Keeps every line but the run lines, and puts the new run lines where the
// old ones began (at the end if there were none).
bool write_description(const std::filesystem::path &path, std::string_view name, const Plan &plan,
                       bool &created)
{
    std::vector<std::string> kept;
    std::size_t runs_at = std::string::npos;
    created = !std::filesystem::exists(path);
    if (created) {
        kept.push_back(header_line(name));
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::cerr << path.string() << ":0: cannot be read\n";
            return false;
        }
        for (std::string line; std::getline(in, line);) {
            if (is_run_line(line)) {
                runs_at = std::min(runs_at, kept.size());
                continue;
            }
            kept.push_back(line);
        }
    }
    if (runs_at == std::string::npos)
        runs_at = kept.size();
    std::string text;
    for (std::size_t i = 0; i <= kept.size(); ++i) {
        if (i == runs_at)
            for (int k = 0; k < run_count; ++k)
                text += run_line(k, plan[k]) + "\n";
        if (i < kept.size())
            text += kept[i] + "\n";
    }
    return write_atomically(path.string(), text);
}

int usage()
{
    std::cerr << "usage: plangen [--catalogue CATALOGUE] --write BUILDS_DIR\n"
                 "       plangen [--catalogue CATALOGUE] --print\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string catalogue_path = "fillers/catalogue.txt", builds_dir;
    bool print = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--catalogue" && i + 1 < argc)
            catalogue_path = argv[++i];
        else if (arg == "--write" && i + 1 < argc)
            builds_dir = argv[++i];
        else if (arg == "--print")
            print = true;
        else
            return usage();
    }
    if (print == !builds_dir.empty())
        return usage();

    std::vector<FillerRow> catalogue;
    std::vector<std::string> errors;
    if (!read_catalogue(catalogue_path, catalogue, errors)) {
        for (const std::string &e : errors)
            std::cerr << e << "\n";
        return 1;
    }

    const Outcome outcome = choose_plans(make_setting(catalogue));
    if (!outcome.met) {
        std::cerr << "plangen: no plans meet every figure after " << outcome.steps
                  << " steps; still wrong:";
        for (const Shortfall &f : outcome.left)
            std::cerr << " " << f.what << " (" << f.amount << ")";
        std::cerr << "\n";
        return 1;
    }

    if (print) {
        for (int b = 0; b < build_count; ++b)
            for (int k = 0; k < run_count; ++k)
                std::cout << build_table[b].name << " " << run_line(k, outcome.plans[b][k]) << "\n";
        return std::cout.flush() ? 0 : 1;
    }
    bool ok = true;
    for (int b = 0; b < build_count; ++b) {
        const std::string name(build_table[b].name);
        bool created = false;
        ok = write_description(std::filesystem::path(builds_dir) / (name + ".desc"), name,
                               outcome.plans[b], created) && ok;
        if (created)
            std::cerr << name << ".desc did not exist; written with a header line and run lines only\n";
    }
    return ok ? 0 : 1;
}
