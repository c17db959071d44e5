// libFuzzer harness of parse_build. On any text it must not crash, must give
// every finding as "<path>:<line>: <what>" with a line that the text has (0
// for the file as a whole), and may accept only a build within the rules,
// which this harness checks again on its own.
#include <cstdint>
#include <string>
#include <vector>

#include "description.h"
#include "description_checks.h"

namespace {

const std::string build_path = "fuzz/lockmsg99.desc";

void check_build(const BuildDescription &build, const std::string &text)
{
    if (build.message.size() < 12 || build.message.size() > 182)
        fail("accepted a message of " + std::to_string(build.message.size()) + " bytes", text);
    if (const std::string why = unsealable(build.message); !why.empty())
        fail("accepted a message with " + why, text);
    for (std::size_t run = 0; run < build.runs.size(); ++run) {
        const std::vector<int> &calls = build.runs[run];
        if (calls.empty() || calls.size() > 20)
            fail("accepted run " + std::to_string(run + 1) + " of " +
                     std::to_string(calls.size()) + " calls",
                 text);
        for (int routine : calls)
            if (routine < 1 || routine > 1000)
                fail("accepted routine number " + std::to_string(routine), text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    BuildDescription build;
    std::vector<std::string> errors;
    const bool ok = parse_build(build_path, text, build, errors);
    check_findings(build_path, ok, errors, text);
    if (ok)
        check_build(build, text);
    return 0;
}
