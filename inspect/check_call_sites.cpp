// Every filler call of the plan stands once in main, read straight through
// and apart from the path walk: a path that has a copy of a run of its own
// still makes its planned calls, so only the straight read shows the copy.
#include "checks.h"

#include "catalogue.h"
#include "main_code.h"

#include <map>

namespace {

// A series of filler calls with no other instruction between them, at the
// address of its first call.
struct CallGroup {
    std::uint32_t site = 0;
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
            groups.push_back({in.address, {}});
        groups.back().routines.push_back(filler->second);
        in_group = true;
    }
    return groups;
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
    // each run's calls form a group of their own: a run stands at a place
    // where a group is exactly its series, neither more nor less. A run of
    // one or two calls that matches some calls inside a longer group stands
    // nowhere for that. Runs of the plan with the same series share their
    // places, so such a series stands at as many places as there are runs.
    std::map<std::vector<int>, std::vector<int>> runs_of_series;
    for (int run = 0; run < run_count; ++run)
        runs_of_series[build.runs[run]].push_back(run + 1);
    for (const auto &[series, runs] : runs_of_series) {
        std::vector<std::string> where;
        for (const CallGroup &group : groups)
            if (group.routines == series)
                where.push_back(main_where(main, group.site));
        if (where.size() == runs.size())
            continue;
        std::string what = run_names(runs) + (runs.size() > 1 ? ", which make the same calls," : "");
        if (where.empty())
            findings.add(what + " stand" + (runs.size() == 1 ? "s" : "") +
                         " at no place in main as a group of adjacent filler calls of its own");
        else
            findings.add(what + " stand" + (runs.size() == 1 ? "s" : "") + " at " +
                         places(where.size()) + " in main: " + join(where));
    }
}
