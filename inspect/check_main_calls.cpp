// main's calls against the plan: every path through main is one of the
// reveal, refusal and null-result paths, makes its real calls with their
// constant strings, and makes the filler calls of each run in the plan's
// order, one straight after another.
#include "checks.h"

#include "catalogue.h"
#include "main_code.h"

#include <algorithm>

namespace {

// A filler run of the plan (run > 0), or a call of a real step with, where
// it passes a constant string, that string.
struct Step {
    int run = 0;
    std::string call;
    std::optional<std::string> argument;
};

struct ExpectedPath {
    std::string name;
    std::vector<Step> steps;
    bool returns = false;
};

std::vector<ExpectedPath> expected_paths()
{
    auto run = [](int number) { return Step{number, "", std::nullopt}; };
    auto call = [](const char *name) { return Step{0, name, std::nullopt}; };
    auto line = [](const char *text) { return Step{0, "puts", text}; };
    const Step prompt{0, "getpass", "Enter password: "};
    const Step refusal{0, "puts", "PASSWORD INCORRECT!!"};
    return {
        {"reveal",
         {run(1), prompt, run(2), call("encode_running_sum"), run(3), call("strcmp"), run(4),
          call("decode_running_sum"), run(5), line(""), run(6), line(""), run(7),
          line("**********  CONGRATULATIONS! **********"), run(8), line(""), run(9),
          line("HERE IS YOUR MESSAGE:"), line(""), run(10), call("puts"), run(11), line(""),
          run(12)},
         true},
        {"refusal",
         {run(1), prompt, run(2), call("encode_running_sum"), run(3), call("strcmp"), run(13),
          refusal, run(14), call("exit")},
         false},
        // A null result from getpass skips the encoding and the comparison
        // but not run 3: main tests the pointer before each of them, and
        // run 3 stands once in main, on all three paths.
        {"null-result", {run(1), prompt, run(2), run(3), run(13), refusal, run(14), call("exit")},
         false},
    };
}

// The real calls of a path in order, with fillers left out.
std::vector<std::string> real_calls(const Path &path)
{
    std::vector<std::string> calls;
    for (const Call &call : path.calls)
        if (call.callee.filler == 0)
            calls.push_back(call.callee.name);
    return calls;
}

std::vector<std::string> real_calls(const ExpectedPath &path)
{
    std::vector<std::string> calls;
    for (const Step &step : path.steps)
        if (step.run == 0)
            calls.push_back(step.call);
    return calls;
}

std::string describe(const ExpectedPath &path)
{
    std::vector<std::string> steps;
    for (const Step &step : path.steps)
        steps.push_back(step.run ? "run " + std::to_string(step.run) : step.call);
    return join(steps) + (path.returns ? ", return" : "");
}

void compare_run(const MainCode &main, int run, const std::vector<const Call *> &calls,
                 const std::vector<int> &plan, Findings &findings)
{
    std::string prefix = "run " + std::to_string(run) + ": ";
    for (std::size_t i = 1; i < calls.size(); ++i)
        if (calls[i]->site != calls[i - 1]->end) {
            findings.add(prefix + "an instruction stands between call " + std::to_string(i) +
                              " and call " + std::to_string(i + 1) + ", at " +
                              main_where(main, calls[i - 1]->end));
            break;
        }
    std::size_t common = std::min(calls.size(), plan.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (calls[i]->callee.filler != plan[i]) {
            findings.add(prefix + "call " + std::to_string(i + 1) + ", " +
                              main_where(main, calls[i]->site) + ", is " + calls[i]->callee.name +
                              "; the plan names " + filler_name(plan[i]));
            return;
        }
    }
    if (calls.size() != plan.size())
        findings.add(prefix + std::to_string(calls.size()) + " filler calls" +
                          (calls.empty() ? "" : " from " + main_where(main, calls.front()->site)) +
                          "; the plan names " + std::to_string(plan.size()));
}

void compare_argument(const ElfFile &file, const MainCode &main, const Call &call,
                      const std::string &expected, Findings &findings)
{
    std::optional<std::string> actual;
    if (call.argument)
        actual = string_at(file, *call.argument);
    if (!actual)
        findings.add(main_where(main, call.site) + ": " + call.callee.name +
                          " is not given a constant string; expected " + quoted(expected));
    else if (*actual != expected)
        findings.add(main_where(main, call.site) + ": " + call.callee.name + " is given " +
                          quoted(*actual) + ", not " + quoted(expected));
}

// Holds a path whose real calls are those of `expected` against it: the
// filler calls of each run against the plan, no filler call where no run
// stands, and the constant string of each real call.
void compare_path(const ElfFile &file, const MainCode &main, const Path &path,
                  const ExpectedPath &expected, const BuildDescription &build, Findings &findings)
{
    std::size_t next = 0;
    auto stray_fillers = [&](const std::string &before) {
        for (; next < path.calls.size() && path.calls[next].callee.filler; ++next)
            findings.add(main_where(main, path.calls[next].site) + ": " +
                              path.calls[next].callee.name + " is called where no run stands (before " +
                              before + ")");
    };
    for (std::size_t s = 0; s < expected.steps.size(); ++s) {
        const Step &step = expected.steps[s];
        if (step.run) {
            // Where runs follow each other with no real call between them
            // (runs 2, 3 and 13 on the null-result path), each but the last
            // takes as many filler calls as its plan names.
            const std::vector<int> &plan = build.runs[step.run - 1];
            bool run_follows = s + 1 < expected.steps.size() && expected.steps[s + 1].run;
            std::vector<const Call *> run;
            for (; next < path.calls.size() && path.calls[next].callee.filler &&
                   !(run_follows && run.size() == plan.size());
                 ++next)
                run.push_back(&path.calls[next]);
            compare_run(main, step.run, run, plan, findings);
            continue;
        }
        stray_fillers(step.call);
        if (step.argument)
            compare_argument(file, main, path.calls[next], *step.argument, findings);
        ++next;
    }
    stray_fillers("the return");
}

}  // namespace

void check_main_calls(const ElfFile &file, const FillerAddresses &fillers, Decoder &decoder,
                      const MainCode &main, const BuildDescription &build, Findings &findings)
{
    for (const auto &run : build.runs)
        for (int routine : run)
            if (!fillers.address_of.count(routine))
                findings.add("the plan names " + filler_name(routine) +
                             ", which is not in the symbol table");
    std::vector<Path> paths = walk_main_paths(file, fillers, decoder, main, findings);

    std::vector<ExpectedPath> expected = expected_paths();
    std::vector<bool> found(expected.size(), false);
    for (const Path &path : paths) {
        std::vector<std::string> calls = real_calls(path);
        auto match = std::find_if(expected.begin(), expected.end(), [&](const ExpectedPath &e) {
            return e.returns == path.returns && real_calls(e) == calls;
        });
        if (match == expected.end()) {
            findings.add("a path of main makes the calls " + join(calls) +
                         (path.returns ? " and returns" : "") + " (fillers left out), " +
                         "which is none of the reveal, refusal and null-result paths");
            continue;
        }
        found[match - expected.begin()] = true;
        compare_path(file, main, path, *match, build, findings);
    }
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (!found[i])
            findings.add("no path of main is the " + expected[i].name + " path: " +
                         describe(expected[i]));
}
