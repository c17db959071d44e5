// The built programs end to end, each run on a pseudo-terminal of its own:
// what they write on standard output for a line typed at the prompt, their
// exit status, and what the terminal shows meanwhile.
//
// Lines with control bytes are typed on a literal terminal (see
// TerminalMode::literal): its special characters are disabled and its input
// translations off before the program starts, so every byte reaches getpass
// as typed; getpass itself keeps canonical mode, so NL still ends the line.
// The other lines are typed on a terminal as it comes, as a person would.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "build_list.h"
#include "description.h"
#include "running_sum_model.h"
#include "terminal.h"

namespace {

const std::string prompt = "Enter password: ";
const std::string refusal = "PASSWORD INCORRECT!!\n";

std::string revealed(const std::string &message)
{
    return "\n\n**********  CONGRATULATIONS! **********\n\nHERE IS YOUR MESSAGE:\n\n" + message +
           "\n\n";
}

// The build that the cases of one build run against.
std::string first_build()
{
    return split_build_list(LOCKMSG_BUILD_NAMES).at(0);
}

std::string program_of(const std::string &build)
{
    return std::string(LOCKMSG_BIN_DIR) + "/" + build;
}

std::string description_file(const std::string &name)
{
    return std::string(LOCKMSG_DESCRIPTION_DIR) + "/" + name;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

const std::string &password()
{
    static const std::string value = [] {
        std::string text;
        std::vector<std::string> errors;
        if (!read_password(description_file("password.desc"), text, errors))
            ADD_FAILURE() << joined(errors);
        return text;
    }();
    return value;
}

std::string message_of(const std::string &build)
{
    BuildDescription description;
    std::vector<std::string> errors;
    if (!read_build(description_file(build + ".desc"), description, errors))
        ADD_FAILURE() << joined(errors);
    return description.message;
}

// The model: getpass hands over the line up to its first NUL, and the build
// accepts it exactly when its encoding, read as a string, is the digest.
bool accepts(const std::string &line)
{
    std::string text = running_sum_model(line.substr(0, line.find('\0')));
    return text.substr(0, text.find('\0')) == accepted_digest;
}

// The byte that, typed after `prefix`, brings the running sum of the
// encoding to a multiple of 256 (before any byte the sum stands at 1).
char zeroing_byte(const std::string &prefix)
{
    unsigned sum = 1;
    for (char byte : prefix)
        sum += static_cast<unsigned char>(byte);
    return static_cast<char>((256 - sum % 256) % 256);
}

// The password with its byte at `index` replaced so that the running sum
// comes to zero there.
std::string zero_sum_at(std::size_t index)
{
    std::string line = password();
    line[index] = zeroing_byte(line.substr(0, index));
    return line;
}

// What the terminal shows: the prompt, then, if a line end was typed, the
// line end that getpass writes in place of the one it did not echo.
std::string shown(const std::string &typed)
{
    return !typed.empty() && typed.back() == '\n' ? prompt + "\r\n" : prompt;
}

std::string visible(const std::string &bytes)
{
    std::string text;
    for (unsigned char byte : bytes) {
        char escaped[8];
        if (byte >= 0x20 && byte < 0x7f && byte != '\\')
            text += static_cast<char>(byte);
        else {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        }
    }
    return text;
}

// The bytes to type at the prompt, line end included.
Launch typing(const std::string &bytes, TerminalMode mode = TerminalMode::standard)
{
    Launch launch;
    launch.prompt = prompt;
    launch.typed = bytes;
    launch.mode = mode;
    return launch;
}

class TerminalTest : public testing::Test {
protected:
    // Runs `build` and checks what holds for every run: it ends in time,
    // through exit, and writes nothing to standard error.
    static Outcome run(const std::string &build, Launch launch)
    {
        launch.program = program_of(build);
        Outcome outcome = run_on_terminal(launch);
        EXPECT_EQ(outcome.failure, "");
        EXPECT_FALSE(outcome.timed_out)
            << build << " did not end within " << launch.timeout_ms << " ms";
        EXPECT_TRUE(outcome.exited) << build << " ended by signal " << outcome.status;
        EXPECT_EQ(outcome.err, "") << build << " wrote to standard error";
        return outcome;
    }

    static void expect_answer(const Outcome &outcome, bool accepted, const std::string &message)
    {
        EXPECT_EQ(outcome.status, accepted ? 0 : 1);
        EXPECT_EQ(outcome.out, accepted ? revealed(message) : refusal);
    }
};

// One typed line and whether the build accepts it.
struct LineCase {
    const char *name;
    TerminalMode mode;
    std::string (*typed)();  // from the password, line end included
    bool accepted;
};

void PrintTo(const LineCase &row, std::ostream *out)
{
    *out << row.name;
}

std::string name_of(const testing::TestParamInfo<LineCase> &info)
{
    return info.param.name;
}

std::string password_line()
{
    return password() + "\n";
}

std::string other_first_byte()
{
    std::string line = password();
    line[0] = line[0] == 'A' ? 'B' : 'A';
    return line + "\n";
}

std::string empty_line()
{
    return "\n";
}

const LineCase one_build_cases[] = {
    {"AcceptedPassword", TerminalMode::standard, password_line, true},
    {"OtherTwelveBytes", TerminalMode::standard, other_first_byte, false},
    {"LastByteMissing", TerminalMode::standard,
     [] { return password().substr(0, password().size() - 1) + "\n"; }, false},
    {"EmptyLine", TerminalMode::standard, empty_line, false},
    // ^D at the prompt: end of input, and no line end for getpass to show.
    {"EndOfInput", TerminalMode::standard, [] { return std::string("\x04"); }, false},
    {"BlankBefore", TerminalMode::standard, [] { return " " + password() + "\n"; }, false},
    {"BlankAfter", TerminalMode::standard, [] { return password() + " \n"; }, false},
    {"OtherCase", TerminalMode::standard,
     [] {
         std::string line = password();
         for (char &byte : line)
             byte = std::isupper(static_cast<unsigned char>(byte))
                        ? static_cast<char>(std::tolower(static_cast<unsigned char>(byte)))
                        : static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
         return line + "\n";
     },
     false},
    // The encoded text ends where the sum comes to zero: right after the
    // digest, whatever follows it.
    {"ThirteenthByteZeroesSum", TerminalMode::literal,
     [] { return password() + zeroing_byte(password()) + "\n"; }, true},
    {"ThirteenthByteZeroesSumThenMore", TerminalMode::literal,
     [] { return password() + zeroing_byte(password()) + "tail \x01\x03\x04\x7f\xff\r\n"; },
     true},
    {"ThirteenthByteLeavesSum", TerminalMode::literal,
     [] { return password() + static_cast<char>(zeroing_byte(password()) + 1) + "\n"; },
     false},
    {"SumZeroAtFirstByte", TerminalMode::literal, [] { return zero_sum_at(0) + "\n"; }, false},
    {"SumZeroAtSixthByte", TerminalMode::literal, [] { return zero_sum_at(5) + "\n"; }, false},
    // Reads as the first eleven digest bytes: a prefix of the digest is no match.
    {"SumZeroAtTwelfthByte", TerminalMode::literal, [] { return zero_sum_at(11) + "\n"; },
     false},
    {"NulAfterPassword", TerminalMode::literal,
     [] { return password() + std::string(1, '\0') + "tail\n"; }, true},
    {"NulInsidePassword", TerminalMode::literal,
     [] { return password().substr(0, 6) + std::string(1, '\0') + password().substr(6) + "\n"; },
     false},
};

class TypedLine : public TerminalTest, public testing::WithParamInterface<LineCase> {};

TEST_P(TypedLine, GivesTheModelsAnswer)
{
    const LineCase &row = GetParam();
    std::string typed = row.typed();
    std::size_t line_end = typed.find('\n');
    ASSERT_TRUE(line_end == std::string::npos || line_end + 1 == typed.size())
        << "the row's line holds a line end of its own: " << visible(typed);
    ASSERT_EQ(accepts(typed.substr(0, line_end)), row.accepted)
        << "with this password the row does not test what its name says: " << visible(typed);

    Outcome outcome = run(first_build(), typing(typed, row.mode));
    expect_answer(outcome, row.accepted, message_of(first_build()));
    // Echo is off: no typed byte shows, only the prompt and the line end.
    EXPECT_EQ(outcome.terminal, shown(typed));
}

INSTANTIATE_TEST_SUITE_P(OneBuild, TypedLine, testing::ValuesIn(one_build_cases), name_of);

const LineCase stdout_closed_cases[] = {
    {"AcceptedPassword", TerminalMode::standard, password_line, true},
    {"OtherTwelveBytes", TerminalMode::standard, other_first_byte, false},
    {"EmptyLine", TerminalMode::standard, empty_line, false},
};

class StdoutClosed : public TerminalTest, public testing::WithParamInterface<LineCase> {};

// Lines that cannot be written change nothing about the exit status, and
// none of them ends up on the terminal instead.
TEST_P(StdoutClosed, KeepsItsExitStatus)
{
    const LineCase &row = GetParam();
    std::string typed = row.typed();
    Launch launch = typing(typed, row.mode);
    launch.stdout_closed = true;
    Outcome outcome = run(first_build(), launch);
    EXPECT_EQ(outcome.status, row.accepted ? 0 : 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.terminal, shown(typed));
}

INSTANTIATE_TEST_SUITE_P(OneBuild, StdoutClosed, testing::ValuesIn(stdout_closed_cases),
                         name_of);

TEST_F(TerminalTest, GetpassGivingNoLineIsRefused)
{
    Launch launch = typing(password_line());
    launch.preload = GETPASS_NULL_LIBRARY;
    Outcome outcome = run(first_build(), launch);
    expect_answer(outcome, false, "");
    // No prompt: the stand-in getpass ran, not the system library's.
    EXPECT_EQ(outcome.terminal, "");
}

class EveryBuild : public TerminalTest, public testing::WithParamInterface<std::string> {};

std::string build_name_of(const testing::TestParamInfo<std::string> &info)
{
    return info.param;
}

TEST_P(EveryBuild, RevealsItsOwnMessage)
{
    Outcome outcome = run(GetParam(), typing(password_line()));
    expect_answer(outcome, true, message_of(GetParam()));
}

TEST_P(EveryBuild, RefusesOtherPassword)
{
    Outcome outcome = run(GetParam(), typing(other_first_byte()));
    expect_answer(outcome, false, "");
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, EveryBuild,
                         testing::ValuesIn(split_build_list(LOCKMSG_BUILD_NAMES)), build_name_of);

// Random typed lines per build, each answered as the model says. The seed
// comes from the build's name, so every run types the same lines.
constexpr int lines_per_build = 40;
constexpr std::size_t max_line_length = 300;

std::uint32_t seed_of(const std::string &build)
{
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char byte : build)
        hash = (hash ^ byte) * 16777619u;
    return hash;
}

char random_byte(std::mt19937 &random)
{
    unsigned value = random() % 255;  // any byte but the line end
    return static_cast<char>(value >= '\n' ? value + 1 : value);
}

std::string random_bytes(std::mt19937 &random, std::size_t most)
{
    std::string bytes(random() % (most + 1), '\0');
    for (char &byte : bytes)
        byte = random_byte(random);
    return bytes;
}

// Cycles through kinds of line so that every build meets both answers.
std::string random_line(std::mt19937 &random, int index)
{
    const std::string &known = password();
    std::size_t tail_room = max_line_length - known.size() - 1;
    switch (index % 5) {
    case 0:  // accepted, whatever follows the zeroing byte
        return known + zeroing_byte(known) + random_bytes(random, tail_room);
    case 1: {  // one byte changed
        std::string line = known;
        std::size_t at = random() % line.size();
        char changed;
        do
            changed = random_byte(random);
        while (changed == line[at]);
        line[at] = changed;
        return line + random_bytes(random, tail_room);
    }
    case 2:  // the password with anything after it: refused unless the first
             // byte after it zeroes the sum or is a NUL
        return known + random_bytes(random, tail_room + 1);
    case 3:  // accepted: the text ends at the NUL
        return known + std::string(1, '\0') + random_bytes(random, tail_room);
    default:
        return random_bytes(random, max_line_length);
    }
}

class Property : public TerminalTest, public testing::WithParamInterface<std::string> {};

TEST_P(Property, RandomLinesAnsweredAsTheModelSays)
{
    std::mt19937 random(seed_of(GetParam()));
    std::string message = message_of(GetParam());
    for (int index = 0; index < lines_per_build && !HasFailure(); ++index) {
        std::string line = random_line(random, index);
        SCOPED_TRACE("line " + std::to_string(index) + ": \"" + visible(line) + "\"");
        Outcome outcome = run(GetParam(), typing(line + "\n", TerminalMode::literal));
        expect_answer(outcome, accepts(line), message);
        EXPECT_EQ(outcome.terminal, shown("\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, Property,
                         testing::ValuesIn(split_build_list(LOCKMSG_BUILD_NAMES)), build_name_of);

}  // namespace
