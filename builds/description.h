// Reader of build descriptions: the shared password file and one file per build.
//
// builds/password.desc holds the accepted password once for all builds:
//     password "..."
// builds/lockmsgNN.desc holds one build's message and its 14 filler runs:
//     message "..."
//     run 1: 512 17 903
//     ...
//     run 14: 44
// Strings are double-quoted; inside them \\ \" and \xHH are the only escapes.
// Blank lines and lines starting with '#' are ignored.
#pragma once

#include <array>
#include <string>
#include <vector>

inline constexpr int run_count = 14;
inline constexpr int max_run_calls = 20;
inline constexpr int filler_count = 1000;
inline constexpr std::size_t password_length = 12;
inline constexpr std::size_t min_message_length = 12;
inline constexpr std::size_t max_message_length = 182;

struct BuildDescription {
    std::string name;                              // "lockmsgNN", from the file name
    std::string message;                           // the plain text
    std::array<std::vector<int>, run_count> runs;  // routine numbers, call order
};

// Each function appends one "file:line: what is wrong" line per finding to
// `errors` and returns true when it found nothing wrong.
bool read_password(const std::string &path, std::string &password,
                   std::vector<std::string> &errors);
bool read_build(const std::string &path, BuildDescription &build,
                std::vector<std::string> &errors);

// The same on text already in memory; `path` names it in the findings.
bool parse_password(const std::string &path, const std::string &text, std::string &password,
                    std::vector<std::string> &errors);
bool parse_build(const std::string &path, const std::string &text, BuildDescription &build,
                 std::vector<std::string> &errors);

// The line is a run line as read_build reads it (well formed or not), so a
// tool that rewrites the runs of a description replaces exactly these.
bool is_run_line(const std::string &line);

// The running-sum encoding of `text` holds a zero byte before its terminator.
bool encoding_has_zero(const std::string &text);
