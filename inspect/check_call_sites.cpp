// Every filler call of the plan stands once in main, read straight through
// and apart from the path walk: a path that has a copy of a run of its own
// still makes its planned calls, so only the straight read shows the copy.
#include "checks.h"

#include "main_code.h"

#include <algorithm>
#include <map>

namespace {

// A series of filler calls with no other instruction between them.
struct CallGroup {
    std::vector<std::uint32_t> sites;
    std::vector<int> routines;
};

std::vector<CallGroup> filler_call_groups(const MainCode &main, const FillerAddresses &fillers)
{
    std::vector<CallGroup> groups;
    bool in_group = false;
    for (const Instruction &in : main.straight.instructions) {
        auto filler = in.flow == Flow::call && in.direct ? fillers.routine_at.find(in.target)
                                                         : fillers.routine_at.end();
        if (filler == fillers.routine_at.end()) {
            in_group = false;
            continue;
        }
        if (!in_group)
            groups.push_back({});
        groups.back().sites.push_back(in.address);
        groups.back().routines.push_back(filler->second);
        in_group = true;
    }
    return groups;
}

using Series = std::vector<int>;

// The split of `group` into the fewest series of `known` back to back, as
// the index of the first call of each piece and its series; empty when no
// split makes up the group.
std::vector<std::pair<std::size_t, const Series *>> split(const CallGroup &group,
                                                          const std::vector<const Series *> &known)
{
    const std::vector<int> &calls = group.routines;
    const std::size_t n = calls.size();
    // pieces[i]: the fewest pieces that make up the first i calls, and
    // last[i] the last of them; nullptr where no split makes them up.
    std::vector<std::size_t> pieces(n + 1, 0);
    std::vector<const Series *> last(n + 1, nullptr);
    for (std::size_t end = 1; end <= n; ++end)
        for (const Series *series : known) {
            const std::size_t length = series->size();
            if (length > end || (end > length && !last[end - length]))
                continue;
            if (!std::equal(series->begin(), series->end(), calls.begin() + (end - length)))
                continue;
            if (!last[end] || pieces[end - length] + 1 < pieces[end]) {
                pieces[end] = pieces[end - length] + 1;
                last[end] = series;
            }
        }
    std::vector<std::pair<std::size_t, const Series *>> out;
    if (!last[n])
        return out;
    for (std::size_t end = n; end > 0; end -= last[end]->size())
        out.insert(out.begin(), {end - last[end]->size(), last[end]});
    return out;
}

std::string run_names(const std::vector<int> &runs)
{
    std::string names = runs.size() == 1 ? "run " : "runs ";
    for (std::size_t i = 0; i < runs.size(); ++i)
        names += (i == 0 ? "" : i + 1 == runs.size() ? " and " : ", ") + std::to_string(runs[i]);
    return names;
}

std::string places(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " place" : " places");
}

}  // namespace

void check_call_sites(const MainCode &main, const FillerAddresses &fillers,
                      const BuildDescription &build, Findings &findings)
{
    if (main.straight.undecodable)
        findings.add(main_where(main, *main.straight.undecodable) +
                     ": no instruction can be decoded");
    const std::vector<CallGroup> groups = filler_call_groups(main, fillers);

    std::size_t planned = 0, made = 0;
    for (const std::vector<int> &run : build.runs)
        planned += run.size();
    for (const CallGroup &group : groups)
        made += group.routines.size();
    if (made != planned)
        findings.add("main makes " + std::to_string(made) + " direct filler calls; the plan names " +
                     std::to_string(planned));

    // main puts a real call or a branch between each run and the next, so
    // each run's calls form a group of their own, and a run stands at a
    // place where a group is exactly its series, neither more nor less: a
    // run of one or two calls that matches some calls inside a longer group
    // does not stand there. A copy of a run that flows straight into
    // another run makes one group of both; so a group that is no run's
    // series stands for the runs whose series, back to back, make it up,
    // split into the fewest runs (of equal splits, the one whose later
    // pieces come first in the order of the series). Runs of the plan with
    // the same series share their places, so such a series stands at as
    // many places as there are runs.
    std::map<Series, std::vector<int>> runs_of_series;
    for (int run = 0; run < run_count; ++run)
        runs_of_series[build.runs[run]].push_back(run + 1);
    std::vector<const Series *> known;
    for (const auto &entry : runs_of_series)
        known.push_back(&entry.first);
    std::map<const Series *, std::vector<std::string>> places_of;
    for (const CallGroup &group : groups)
        for (const auto &[first, series] : split(group, known))
            places_of[series].push_back(main_where(main, group.sites[first]));
    for (const auto &[series, runs] : runs_of_series) {
        const std::vector<std::string> &where = places_of[&series];
        if (where.size() == runs.size())
            continue;
        std::string what = run_names(runs) + (runs.size() > 1 ? ", which make the same calls," : "");
        if (where.empty())
            findings.add(what + " stand" + (runs.size() == 1 ? "s" : "") +
                         " at no place in main");
        else
            findings.add(what + " stand" + (runs.size() == 1 ? "s" : "") + " at " +
                         places(where.size()) + " in main: " + join(where));
    }
}
