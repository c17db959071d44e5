// Checks shared by the fuzz harnesses of the description reader. Each is
// written from the rules of the descriptions, not from the reader's code.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Stops the run as a crash, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const std::string &what, const std::string &text)
{
    std::fprintf(stderr, "%s\ninput was %zu bytes\n", what.c_str(), text.size());
    std::abort();
}

// Lines as a line-by-line reader sees them: a last line without a line end
// is a line too.
inline long line_count(const std::string &text)
{
    long lines = 0;
    for (char c : text)
        lines += c == '\n';
    if (!text.empty() && text.back() != '\n')
        ++lines;
    return lines;
}

// Why a text cannot serve as a zero-terminated string held in running-sum
// encoding, or an empty string when it can: a zero byte in the text would
// end it early, and so would a zero byte in its encoding.
inline std::string unsealable(const std::string &text)
{
    unsigned sum = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        sum = (sum + byte) & 0xff;
        if (byte == 0)
            return "a zero byte at byte " + std::to_string(i);
        if (sum == 0)
            return "a zero byte in its encoding at byte " + std::to_string(i);
    }
    return "";
}

// A reader accepts exactly when it has no finding, and gives each finding as
// "<path>:<line>: <what>" with a line from 0 to the number of lines.
inline void check_findings(const std::string &path, bool accepted,
                           const std::vector<std::string> &errors, const std::string &text)
{
    if (accepted && !errors.empty())
        fail("accepted with a finding: " + errors.front(), text);
    if (!accepted && errors.empty())
        fail(path + ": refused without a finding", text);
    const long lines = line_count(text);
    for (const std::string &error : errors) {
        const std::string prefix = path + ":";
        if (error.compare(0, prefix.size(), prefix) != 0)
            fail("finding does not start with '" + prefix + "': " + error, text);
        std::size_t at = prefix.size();
        long line = 0;
        std::size_t digits = 0;
        for (; at < error.size() && error[at] >= '0' && error[at] <= '9' && digits < 10;
             ++at, ++digits)
            line = line * 10 + (error[at] - '0');
        if (digits == 0 || error.compare(at, 2, ": ") != 0 || at + 2 == error.size())
            fail("finding is not '<path>:<line>: <what>': " + error, text);
        if (line > lines)
            fail("finding names line " + std::to_string(line) + " of " +
                     std::to_string(lines) + ": " + error,
                 text);
    }
}
