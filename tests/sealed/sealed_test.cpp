// Stops each build at the entry of the first filler routine it calls and
// looks for the whole sealed message (digest, zero, encoded message, zero)
// in main's frame: a compiler that sank the stores filling the array past
// the first filler run would leave it incomplete there.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "build_list.h"
#include "catalogue.h"
#include "description.h"
#include "running_sum_model.h"

namespace {

std::string run_command(const std::string &command)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, n);
    pclose(pipe);
    return output;
}

class SealedMessage : public testing::TestWithParam<std::string> {};

TEST_P(SealedMessage, IsCompleteWhenTheFirstFillerRuns)
{
    std::vector<std::string> errors;
    BuildDescription build;
    ASSERT_TRUE(read_build(std::string(BUILDS_DIR) + "/" + GetParam() + ".desc", build, errors))
        << errors.front();

    std::string sealed = accepted_digest + '\0' + running_sum_model(build.message) + '\0';
    const std::string first_filler = filler_name(build.runs[0].front());

    // The array lies in main's frame, a little above the filler's return address.
    std::string find = "find /b $sp, +1024";
    for (unsigned char byte : sealed)
        find += ", " + std::to_string(byte);
    std::string command = std::string(GDB_PATH) +
                          " -q -batch -nx -ex 'set startup-with-shell off' -ex 'break " +
                          first_filler + "' -ex run -ex 'find_placeholder' -ex kill " +
                          BIN_DIR + "/" + GetParam() + " </dev/null 2>&1";
    command.replace(command.find("find_placeholder"), 16, find);
    std::string output = run_command(command);

    EXPECT_NE(output.find("in " + first_filler + " ()"), std::string::npos)
        << "the build did not stop in " << first_filler << ":\n" << output;
    EXPECT_NE(output.find("1 pattern found."), std::string::npos)
        << "the sealed message of " << sealed.size() << " bytes is not in main's frame:\n"
        << output;
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, SealedMessage, testing::ValuesIn(split_build_list(BUILD_LIST)),
                         [](const testing::TestParamInfo<std::string> &info) { return info.param; });

}  // namespace
