// The findings of the checks of one file, and the pieces their text is made of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Every finding is one line "file:0: what is wrong": an executable has no
// lines of its own, and the form is the one that editors and linters jump by.
struct Findings {
    std::string file;
    std::vector<std::string> lines;

    void add(const std::string &what) { lines.push_back(file + ":0: " + what); }
};

// 0x8049080
std::string hex(std::uint64_t value);
// 0x0c: a byte always in two digits.
std::string hex_byte(unsigned byte);
// "text", quoted as it stands.
std::string quoted(const std::string &text);
// "a, b, c"
std::string join(const std::vector<std::string> &words);
