// lockgen on malformed descriptions: each must give one finding that names
// the file and line, exit status 1, and no header at all.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string good_password = "password \"Tr0ub4dor&3x\"\n";
const std::string good_message = "message \"A message of some length.\"\n";

std::string runs_except(int skipped, const std::string &replacement = "")
{
    std::string text;
    for (int run = 1; run <= 14; ++run) {
        if (run == skipped)
            text += replacement;
        else
            text += "run " + std::to_string(run) + ": " + std::to_string(run * 7) + " 1000 1\n";
    }
    return text;
}

struct Result {
    int status = -1;
    std::string errors;
};

class LockgenTest : public testing::Test {
protected:
    // A folder of its own for every case; the names of parameterised cases
    // hold a '/', so they cannot name it.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "lockgen_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern << ": " << std::strerror(errno);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    Result run(const std::string &password_text, const std::string &build_text)
    {
        write(dir / "password.desc", password_text);
        write(dir / "lockmsg99.desc", build_text);
        std::string command = std::string(LOCKGEN_PATH) + " " + (dir / "password.desc").string() +
                              " " + (dir / "lockmsg99.desc").string() + " " + header().string() +
                              " 2>" + (dir / "errors").string();
        Result result;
        int raw = std::system(command.c_str());
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::ifstream in(dir / "errors");
        std::stringstream text;
        text << in.rdbuf();
        result.errors = text.str();
        return result;
    }

    fs::path header() const { return dir / "build_data.h"; }
    fs::path build_file() const { return dir / "lockmsg99.desc"; }
    fs::path password_file() const { return dir / "password.desc"; }

    static void write(const fs::path &path, const std::string &text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path dir;
};

TEST_F(LockgenTest, WritesHeaderForValidDescription)
{
    Result result = run(good_password, good_message + runs_except(0));
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    ASSERT_TRUE(fs::exists(header()));
    std::ifstream in(header());
    std::stringstream text;
    text << in.rdbuf();
    // Only the encodings go into the header.
    EXPECT_EQ(text.str().find("Tr0ub4dor"), std::string::npos);
    EXPECT_EQ(text.str().find("message of"), std::string::npos);
    EXPECT_NE(text.str().find("#define FILLER_RUN_14 filler_0098(); filler_1000(); filler_0001();"),
              std::string::npos);
}

struct BadCase {
    const char *name;
    bool in_password_file;  // which file the finding names
    std::string password_text;
    std::string build_text;
    int line;
    const char *says;
};

void PrintTo(const BadCase &c, std::ostream *out)
{
    *out << c.name;
}

class BadDescription : public LockgenTest, public testing::WithParamInterface<BadCase> {};

TEST_P(BadDescription, IsRejectedWithFileAndLine)
{
    const BadCase &c = GetParam();
    Result result = run(c.password_text, c.build_text);
    EXPECT_EQ(result.status, 1) << "lockgen did not refuse the description";
    std::string where = (c.in_password_file ? password_file() : build_file()).string() + ":" +
                        std::to_string(c.line) + ": ";
    EXPECT_EQ(result.errors.rfind(where, 0), 0u) << result.errors;
    EXPECT_NE(result.errors.find(c.says), std::string::npos) << result.errors;
    EXPECT_FALSE(fs::exists(header())) << "a header was written";
    EXPECT_FALSE(fs::exists(header().string() + ".tmp")) << "a temporary file was left";
}

const std::string m = good_message;

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDescription,
    testing::Values(
        BadCase{"missing_run", false, good_password, m + runs_except(7), 14, "no run 7"},
        BadCase{"extra_run", false, good_password, m + runs_except(0) + "run 15: 4\n", 16,
                "'run 15' is not a run of 1 to 14"},
        BadCase{"repeated_run", false, good_password, m + runs_except(3, "run 2: 5\n"), 4,
                "run 2 repeated (first at line 3)"},
        BadCase{"run_of_no_calls", false, good_password, m + runs_except(5, "run 5:\n"), 6,
                "run 5 has 0 calls"},
        BadCase{"run_of_21_calls", false, good_password,
                m + runs_except(9, "run 9: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21\n"),
                10, "run 9 has 21 calls"},
        BadCase{"routine_0", false, good_password, m + runs_except(1, "run 1: 5 0 6\n"), 2,
                "'0' is not a routine number"},
        BadCase{"routine_1001", false, good_password, m + runs_except(14, "run 14: 1001\n"), 15,
                "'1001' is not a routine number"},
        BadCase{"routine_not_a_number", false, good_password, m + runs_except(2, "run 2: 12 x7\n"), 3,
                "'x7' is not a routine number"},
        BadCase{"message_too_short", false, good_password,
                "message \"eleven byte\"\n" + runs_except(0), 1, "message is 11 bytes long"},
        BadCase{"message_too_long", false, good_password,
                "message \"" + std::string(183, 'a') + "\"\n" + runs_except(0), 1,
                "message is 183 bytes long"},
        // 0x01 0xFE: the running sum comes to 256 at the second byte.
        BadCase{"message_encoding_holds_zero", false, good_password,
                "message \"\\x01\\xfe and more text\"\n" + runs_except(0), 1,
                "encoding of the message holds a zero byte"},
        BadCase{"message_missing", false, good_password, runs_except(0), 14, "no message"},
        BadCase{"message_repeated", false, good_password, m + runs_except(0) + m, 16,
                "message repeated (first at line 1)"},
        BadCase{"message_not_closed", false, good_password, "message \"open\n" + runs_except(0), 1,
                "string is not closed"},
        BadCase{"message_unknown_escape", false, good_password,
                "message \"A message of some length \\q.\"\n" + runs_except(0), 1,
                "unknown escape in string"},
        BadCase{"message_hex_escape_of_one_digit", false, good_password,
                "message \"A message \\x4 of some length.\"\n" + runs_except(0), 1,
                "unknown escape in string"},
        BadCase{"message_text_after_closing_quote", false, good_password,
                "message \"A message of some length.\" junk\n" + runs_except(0), 1,
                "unexpected text after the closing quote"},
        BadCase{"password_text_after_closing_quote", true, "password \"Tr0ub4dor&3x\"x\n",
                m + runs_except(0), 1, "unexpected text after the closing quote"},
        BadCase{"unknown_key", false, good_password, m + "colour \"red\"\n" + runs_except(0), 2,
                "unknown key 'colour'"},
        BadCase{"password_missing", true, "# nothing here\n", m + runs_except(0), 1, "no password"},
        BadCase{"password_repeated", true, good_password + good_password, m + runs_except(0), 2,
                "password repeated"},
        BadCase{"password_too_short", true, "password \"short\"\n", m + runs_except(0), 1,
                "password is 5 bytes long, not 12"},
        // Raw zero bytes keep the running sum unchanged, so only the
        // string reader can refuse them.
        BadCase{"password_raw_zero_bytes", true,
                std::string("password \"ab") + std::string(10, '\0') + "\"\n", m + runs_except(0), 1,
                "a zero byte cannot stand in a string"},
        BadCase{"message_raw_zero_byte", false, good_password,
                std::string("message \"A message ") + '\0' + "of some length.\"\n" + runs_except(0), 1,
                "a zero byte cannot stand in a string"},
        BadCase{"message_escaped_zero_byte", false, good_password,
                "message \"A message \\x00of some length.\"\n" + runs_except(0), 1,
                "a zero byte cannot stand in a string"},
        // 0xFF first: the encoding's first byte is zero.
        BadCase{"password_encoding_holds_zero", true, "password \"\\xffabcdefghijk\"\n",
                m + runs_except(0), 1, "encoding of the password holds a zero byte"}),
    [](const testing::TestParamInfo<BadCase> &info) { return std::string(info.param.name); });

}  // namespace
