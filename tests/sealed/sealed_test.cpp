// Stops each build at the entry of the first filler routine it calls and
// looks for the whole sealed message (digest, zero, encoded message, zero)
// in main's frame: a compiler that sank the stores filling the array past
// the first filler run would leave it incomplete there.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "codec.h"
#include "description.h"

namespace {

std::vector<std::string> build_names()
{
    std::vector<std::string> names;
    std::stringstream list(BUILD_LIST);
    for (std::string name; std::getline(list, name, ',');)
        names.push_back(name);
    return names;
}

std::string encoded(std::string text)
{
    encode_running_sum(text.data());
    return text;
}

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
    std::string password;
    BuildDescription build;
    ASSERT_TRUE(read_password(std::string(BUILDS_DIR) + "/password.desc", password, errors));
    ASSERT_TRUE(read_build(std::string(BUILDS_DIR) + "/" + GetParam() + ".desc", build, errors))
        << errors.front();

    std::string sealed = encoded(password) + '\0' + encoded(build.message) + '\0';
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

INSTANTIATE_TEST_SUITE_P(AllBuilds, SealedMessage, testing::ValuesIn(build_names()),
                         [](const testing::TestParamInfo<std::string> &info) { return info.param; });

}  // namespace
