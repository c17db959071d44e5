#include "catalogue.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr std::array<const char *, noop_kinds> kind_names = {"nop", "edx", "ebx",
                                                             "ecx", "esi", "edi"};

std::vector<std::string> split_words(const std::string &line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

bool parse_int(const std::string &word, int &value)
{
    if (word.empty() || word.size() > 6)
        return false;
    const char *end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value);
    return ec == std::errc() && ptr == end;
}

std::string four_digits(int number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d", number);
    return text;
}

// Returns an empty string when the row's first word is the expected number.
std::string check_number(const std::string &word, int expected_number)
{
    int number = 0;
    if (word.size() != 4 || !parse_int(word, number))
        return "'" + word + "' is not a four-digit routine number";
    if (number != expected_number)
        return "row " + word + " where " + four_digits(expected_number) + " belongs";
    return "";
}

// Reads the pass count and block after the number; returns an empty string
// when the row is sound.
std::string parse_row(const std::vector<std::string> &words, int expected_number, FillerRow &row)
{
    const std::string name = filler_name(expected_number);
    if (words.size() < 2 || !parse_int(words[1], row.passes))
        return name + ": missing or bad pass count";
    if (row.passes < 1 || row.passes > max_pass_count)
        return name + ": pass count " + words[1] + " is outside 1 to 21";
    row.block.clear();
    for (std::size_t i = 2; i < words.size(); ++i) {
        Noop kind;
        if (!parse_noop(words[i], kind))
            return name + ": unknown instruction '" + words[i] + "'";
        row.block.push_back(kind);
    }
    if (row.block.empty() || static_cast<int>(row.block.size()) > max_block_length)
        return name + ": block of " + std::to_string(row.block.size()) +
               " instructions, expected 1 to 11";
    const FillerRow canonical = canonical_division(series_of(row));
    if (canonical != row)
        return name + ": not in canonical division, write it as " +
               format_row(expected_number, canonical);
    return "";
}

}  // namespace

const char *noop_name(Noop kind)
{
    return kind_names[static_cast<int>(kind)];
}

bool parse_noop(std::string_view word, Noop &kind)
{
    for (int k = 0; k < noop_kinds; ++k) {
        if (word == kind_names[k]) {
            kind = static_cast<Noop>(k);
            return true;
        }
    }
    return false;
}

std::vector<Noop> series_of(const FillerRow &row)
{
    std::vector<Noop> series;
    for (int pass = 0; pass < row.passes; ++pass)
        series.insert(series.end(), row.block.begin(), row.block.end());
    return series;
}

FillerRow canonical_division(const std::vector<Noop> &series)
{
    const int n = static_cast<int>(series.size());
    for (int length = 1; length <= max_block_length && length <= n; ++length) {
        if (n % length != 0 || n / length > max_pass_count)
            continue;
        bool repeats = true;
        for (int i = length; i < n && repeats; ++i)
            repeats = series[i] == series[i - length];
        if (repeats)
            return {n / length, std::vector<Noop>(series.begin(), series.begin() + length)};
    }
    return {};
}

std::string filler_name(int routine)
{
    return "filler_" + four_digits(routine);
}

int filler_number(std::string_view name)
{
    constexpr std::string_view prefix = "filler_";
    if (name.size() != prefix.size() + 4 || !name.starts_with(prefix))
        return -1;
    int number = 0;
    for (char digit : name.substr(prefix.size())) {
        if (digit < '0' || digit > '9')
            return -1;
        number = number * 10 + (digit - '0');
    }
    return number;
}

std::string format_row(int number, const FillerRow &row)
{
    std::string text = four_digits(number) + " " + std::to_string(row.passes);
    for (Noop kind : row.block)
        text += std::string(" ") + noop_name(kind);
    return text;
}

bool read_catalogue(const std::string &path, std::vector<FillerRow> &rows,
                    std::vector<std::string> &errors)
{
    const std::size_t errors_before = errors.size();
    std::ifstream in(path);
    if (!in) {
        errors.push_back(path + ":0: cannot open");
        return false;
    }
    rows.clear();
    int line_number = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++line_number;
        // Split first, so that a line is blank by the same whitespace that
        // separates words, \v and \f included.
        const std::vector<std::string> words = split_words(line);
        if (words.empty() || words[0][0] == '#')
            continue;
        const int expected = static_cast<int>(rows.size()) + 1;
        if (expected > catalogue_size) {
            errors.push_back(path + ":" + std::to_string(line_number) +
                             ": more than 1000 rows");
            break;
        }
        const std::string where = path + ":" + std::to_string(line_number) + ": ";
        if (const std::string wrong = check_number(words[0], expected); !wrong.empty()) {
            // Every row after a misnumbered one would be reported too.
            errors.push_back(where + wrong);
            break;
        }
        FillerRow row;
        if (const std::string wrong = parse_row(words, expected, row); !wrong.empty())
            errors.push_back(where + wrong);
        rows.push_back(row);
    }
    if (errors.size() == errors_before && static_cast<int>(rows.size()) != catalogue_size)
        errors.push_back(path + ":" + std::to_string(line_number) + ": " +
                         std::to_string(rows.size()) + " rows, expected 1000");
    return errors.size() == errors_before;
}
