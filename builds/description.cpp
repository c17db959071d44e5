#include "description.h"

#include "codec.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

struct Reporter {
    const std::string &path;
    std::vector<std::string> &errors;
    bool ok = true;

    void at(int line, const std::string &what)
    {
        errors.push_back(path + ":" + std::to_string(line) + ": " + what);
        ok = false;
    }
};

std::string trim(const std::string &s)
{
    std::size_t begin = 0, end = s.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(s[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1])))
        --end;
    return s.substr(begin, end - begin);
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Parses a double-quoted string that makes up all of `text`; on failure
// says why in `why`.
std::optional<std::string> parse_quoted(const std::string &text, std::string &why)
{
    if (text.size() < 2 || text.front() != '"') {
        why = "expected a double-quoted string";
        return std::nullopt;
    }
    std::string out;
    std::size_t i = 1;
    for (; i < text.size() && text[i] != '"'; ++i) {
        // A zero byte would end the string early wherever it is read, and
        // it leaves the running sum as it was, so no other check sees it.
        if (text[i] == 0) {
            why = "a zero byte cannot stand in a string";
            return std::nullopt;
        }
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            break;
        if (text[i] == '\\' || text[i] == '"') {
            out += text[i];
        } else if (text[i] == 'x' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            char byte = static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            if (byte == 0) {
                why = "a zero byte cannot stand in a string";
                return std::nullopt;
            }
            out += byte;
            i += 2;
        } else {
            why = "unknown escape in string (only \\\\, \\\" and \\xHH)";
            return std::nullopt;
        }
    }
    if (i >= text.size()) {
        why = "string is not closed";
        return std::nullopt;
    }
    if (i + 1 != text.size()) {
        why = "unexpected text after the closing quote";
        return std::nullopt;
    }
    return out;
}

std::optional<int> parse_number(const std::string &word)
{
    int value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

std::vector<std::string> split_words(const std::string &text)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

// "run 3" and its malformed kin ("run15", "run x"), which read_run judges.
bool is_run_key(const std::string &key)
{
    return key.rfind("run", 0) == 0 && key.size() > 3;
}

// Splits a line into its key and the rest: `message "..."` or `run 3: ...`.
void split_key(const std::string &line, std::string &key, std::string &rest)
{
    std::size_t colon = line.find(':');
    std::size_t space = line.find_first_of(" \t");
    if (line.rfind("run", 0) == 0 && colon != std::string::npos) {
        key = trim(line.substr(0, colon));
        rest = trim(line.substr(colon + 1));
        return;
    }
    key = line.substr(0, space);
    rest = space == std::string::npos ? "" : trim(line.substr(space));
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool read_file(const std::string &path, std::string &text, std::vector<std::string> &errors)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors.push_back(path + ":0: cannot be read");
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

bool skipped(const std::string &line)
{
    std::string t = trim(line);
    return t.empty() || t[0] == '#';
}

// Reads the quoted value of a key that may stand once; `first_line` is 0
// until it has been seen.
std::optional<std::string> read_once(const std::string &key, const std::string &rest, int line,
                                     int &first_line, Reporter &report)
{
    if (first_line != 0) {
        report.at(line, key + " repeated (first at line " + std::to_string(first_line) + ")");
        return std::nullopt;
    }
    first_line = line;
    std::string why;
    auto value = parse_quoted(rest, why);
    if (!value)
        report.at(line, why);
    return value;
}

void check_password(const std::string &password, int line, Reporter &report)
{
    if (password.size() != password_length)
        report.at(line, "password is " + std::to_string(password.size()) + " bytes long, not " +
                            std::to_string(password_length));
    else if (encoding_has_zero(password))
        report.at(line, "the running-sum encoding of the password holds a zero byte");
}

void check_message(const std::string &message, int line, Reporter &report)
{
    if (message.size() < min_message_length || message.size() > max_message_length)
        report.at(line, "message is " + std::to_string(message.size()) + " bytes long, not " +
                            std::to_string(min_message_length) + " to " +
                            std::to_string(max_message_length));
    else if (encoding_has_zero(message))
        report.at(line, "the running-sum encoding of the message holds a zero byte");
}

void read_run(const std::string &key, const std::string &rest, int line,
              BuildDescription &build, std::array<int, run_count> &run_line, Reporter &report)
{
    auto number = parse_number(trim(key.substr(3)));
    if (!number || *number < 1 || *number > run_count) {
        report.at(line, "'" + key + "' is not a run of 1 to " + std::to_string(run_count));
        return;
    }
    int index = *number - 1;
    if (run_line[index] != 0) {
        report.at(line, "run " + std::to_string(*number) + " repeated (first at line " +
                            std::to_string(run_line[index]) + ")");
        return;
    }
    run_line[index] = line;
    std::vector<std::string> words = split_words(rest);
    if (words.empty() || words.size() > static_cast<std::size_t>(max_run_calls)) {
        report.at(line, "run " + std::to_string(*number) + " has " +
                            std::to_string(words.size()) + " calls, not 1 to " +
                            std::to_string(max_run_calls));
        return;
    }
    for (const std::string &word : words) {
        auto routine = parse_number(word);
        if (!routine || *routine < 1 || *routine > filler_count) {
            report.at(line, "'" + word + "' is not a routine number from 1 to " +
                                std::to_string(filler_count));
            return;
        }
        build.runs[index].push_back(*routine);
    }
}

}  // namespace

bool encoding_has_zero(const std::string &text)
{
    std::string encoded = text;
    encode_running_sum(encoded.data());
    return encoded.find('\0') != std::string::npos;
}

bool is_run_line(const std::string &line)
{
    if (skipped(line))
        return false;
    std::string key, rest;
    split_key(trim(line), key, rest);
    return is_run_key(key);
}

bool read_password(const std::string &path, std::string &password,
                   std::vector<std::string> &errors)
{
    std::string text;
    return read_file(path, text, errors) && parse_password(path, text, password, errors);
}

bool read_build(const std::string &path, BuildDescription &build, std::vector<std::string> &errors)
{
    std::string text;
    return read_file(path, text, errors) && parse_build(path, text, build, errors);
}

bool parse_password(const std::string &path, const std::string &text, std::string &password,
                    std::vector<std::string> &errors)
{
    Reporter report{path, errors};
    password.clear();
    std::vector<std::string> lines = split_lines(text);
    int password_line = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int line = static_cast<int>(i) + 1;
        if (skipped(lines[i]))
            continue;
        std::string key, rest;
        split_key(trim(lines[i]), key, rest);
        if (key != "password") {
            report.at(line, "unknown key '" + key + "'");
        } else if (auto value = read_once(key, rest, line, password_line, report)) {
            password = *value;
            check_password(password, line, report);
        }
    }
    if (password_line == 0)
        report.at(static_cast<int>(lines.size()), "no password");
    return report.ok;
}

bool parse_build(const std::string &path, const std::string &text, BuildDescription &build,
                 std::vector<std::string> &errors)
{
    Reporter report{path, errors};
    build = BuildDescription{};
    build.name = std::filesystem::path(path).stem().string();
    std::vector<std::string> lines = split_lines(text);
    int message_line = 0;
    std::array<int, run_count> run_line{};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int line = static_cast<int>(i) + 1;
        if (skipped(lines[i]))
            continue;
        std::string key, rest;
        split_key(trim(lines[i]), key, rest);
        if (is_run_key(key)) {
            read_run(key, rest, line, build, run_line, report);
        } else if (key == "message") {
            if (auto value = read_once(key, rest, line, message_line, report)) {
                build.message = *value;
                check_message(build.message, line, report);
            }
        } else {
            report.at(line, "unknown key '" + key + "'");
        }
    }
    int last = static_cast<int>(lines.size());
    if (message_line == 0)
        report.at(last, "no message");
    for (int run = 0; run < run_count; ++run)
        if (run_line[run] == 0)
            report.at(last, "no run " + std::to_string(run + 1));
    return report.ok;
}
