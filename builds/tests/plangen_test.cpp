// plangen as a command: the committed run lines are exactly what it prints,
// --write replaces run lines and nothing else, and bad usage is refused.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "build_table.h"
#include "description.h"

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out;
};

std::string quoted(const std::string &word) { return "'" + word + "'"; }

std::string catalogue_path() { return std::string(SOURCE_DIR) + "/fillers/catalogue.txt"; }

// Runs plangen with `args`; standard error is kept apart unless `with_errors`.
Result run_plangen(const std::string &args, bool with_errors = false)
{
    std::string command = quoted(PLANGEN) + " " + args + (with_errors ? " 2>&1" : " 2>/dev/null");
    Result result;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.out.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> file_lines(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return lines_of(text.str());
}

std::string run_line(int k, const std::vector<int> &run)
{
    std::string line = "run " + std::to_string(k + 1) + ":";
    for (int routine : run)
        line += " " + std::to_string(routine);
    return line;
}

TEST(Plangen, CommittedRunLinesAreItsOutput)
{
    std::vector<std::string> committed;
    for (const BuildRow &row : build_table) {
        BuildDescription build;
        std::vector<std::string> errors;
        const std::string path = std::string(SOURCE_DIR) + "/builds/" + std::string(row.name) + ".desc";
        ASSERT_TRUE(read_build(path, build, errors)) << errors.front();
        for (int k = 0; k < run_count; ++k)
            committed.push_back(std::string(row.name) + " " + run_line(k, build.runs[k]));
    }
    const Result printed = run_plangen("--catalogue " + quoted(catalogue_path()) + " --print");
    ASSERT_EQ(printed.status, 0);
    const std::vector<std::string> generated = lines_of(printed.out);
    ASSERT_EQ(generated.size(), committed.size());
    int differing = 0;
    for (std::size_t i = 0; i < committed.size() && differing < 5; ++i)
        if (generated[i] != committed[i]) {
            ADD_FAILURE() << "committed: " << committed[i] << "\ngenerated: " << generated[i];
            ++differing;
        }
}

// A scratch copy of a builds directory, removed afterwards.
class PlangenWrite : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("plangen_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string &name, const std::string &text)
    {
        std::ofstream(dir / name) << text;
    }
};

TEST_F(PlangenWrite, ReplacesRunLinesAndKeepsEveryOtherLine)
{
    write("lockmsg01.desc",
          "# header\n"
          "message \"kept as it is \\x7e\"\n"
          "run 1: 5 6\n"
          "\n"
          "# a note between runs\n"
          "run 2: 7\n"
          // Run lines as the reader reads them, however they are spaced.
          "  run 3 : 8 9\n"
          "run4:10\n");
    write("lockmsg02.desc", "# header\nmessage \"no runs yet\"\n");

    const Result printed = run_plangen("--catalogue " + quoted(catalogue_path()) + " --print");
    ASSERT_EQ(printed.status, 0);
    const Result written = run_plangen(
        "--catalogue " + quoted(catalogue_path()) + " --write " + quoted(dir.string()), true);
    ASSERT_EQ(written.status, 0) << written.out;

    auto printed_runs = [&](const std::string &name) {
        std::vector<std::string> runs;
        for (const std::string &line : lines_of(printed.out))
            if (line.rfind(name + " ", 0) == 0)
                runs.push_back(line.substr(name.size() + 1));
        return runs;
    };
    std::vector<std::string> first = {"# header", "message \"kept as it is \\x7e\""};
    for (const std::string &run : printed_runs("lockmsg01"))
        first.push_back(run);
    first.push_back("");
    first.push_back("# a note between runs");
    EXPECT_EQ(file_lines(dir / "lockmsg01.desc"), first);

    std::vector<std::string> second = {"# header", "message \"no runs yet\""};
    for (const std::string &run : printed_runs("lockmsg02"))
        second.push_back(run);
    EXPECT_EQ(file_lines(dir / "lockmsg02.desc"), second);

    // A missing description is created with a header line, and said so.
    const std::vector<std::string> created = file_lines(dir / "lockmsg03.desc");
    ASSERT_EQ(created.size(), 1u + run_count);
    EXPECT_EQ(created[0].rfind("# lockmsg03 build description", 0), 0u) << created[0];
    EXPECT_NE(written.out.find("lockmsg03.desc"), std::string::npos) << written.out;

    for (const auto &entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().extension(), ".desc") << entry.path();
}

struct UsageCase {
    const char *name;
    const char *args;
    int status;
};

class PlangenUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(PlangenUsage, IsRefused)
{
    const Result result = run_plangen(GetParam().args, true);
    EXPECT_EQ(result.status, GetParam().status) << result.out;
    EXPECT_FALSE(result.out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, PlangenUsage,
    ::testing::Values(UsageCase{"none", "", 2},
                      UsageCase{"no_action", "--catalogue x", 2},
                      UsageCase{"catalogue_without_path", "--print --catalogue", 2},
                      UsageCase{"both_actions", "--catalogue x --print --write /nonexistent", 2},
                      UsageCase{"write_without_directory", "--catalogue x --write", 2},
                      UsageCase{"unknown_option", "--catalogue x --print --fast", 2},
                      UsageCase{"missing_catalogue", "--catalogue /nonexistent/catalogue.txt --print", 1}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
