// The assembly that fillasm wrote for the build: each routine is its block's
// bytes on one line per pass, then ret, for routines that between them hold
// every kind. The bytes are written out here, apart from fillasm's table.
#include "catalogue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

struct WrittenCase {
    const char *name;
    int routine;
    const char *row;         // its row in the committed catalogue
    const char *block_line;  // the line written once per pass
};

void PrintTo(const WrittenCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<std::string> read_lines(const std::string &path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines from the routine's label to its .size directive, both left out.
std::vector<std::string> body_of(const std::vector<std::string> &lines, const std::string &name)
{
    std::vector<std::string> body;
    bool inside = false;
    for (const std::string &line : lines) {
        if (line == name + ":")
            inside = true;
        else if (inside && line.rfind("\t.size " + name + ",", 0) == 0)
            return body;
        else if (inside)
            body.push_back(line);
    }
    ADD_FAILURE() << name << " is not written whole";
    return {};
}

class Written : public testing::TestWithParam<WrittenCase> {};

TEST_P(Written, BlockOncePerPassThenRet)
{
    const WrittenCase &c = GetParam();
    std::vector<FillerRow> rows;
    std::vector<std::string> errors;
    ASSERT_TRUE(read_catalogue(CATALOGUE_FILE, rows, errors));
    const FillerRow &row = rows[c.routine - 1];
    ASSERT_EQ(format_row(c.routine, row), c.row);

    std::vector<std::string> expected(row.passes, c.block_line);
    expected.push_back("\t.byte 0xc3");
    EXPECT_EQ(body_of(read_lines(FILLERS_SOURCE), filler_name(c.routine)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fillasm, Written,
    testing::Values(
        WrittenCase{"esi_edx", 1, "0001 21 esi edx edx", "\t.byte 0x87,0xf6,0x87,0xd2,0x87,0xd2"},
        WrittenCase{"nop_edi_edx", 3, "0003 3 nop edi edx edx nop edi",
                    "\t.byte 0x90,0x87,0xff,0x87,0xd2,0x87,0xd2,0x90,0x87,0xff"},
        WrittenCase{"edx_ecx_ebx", 4, "0004 18 edx ecx ebx edx ecx edx",
                    "\t.byte 0x87,0xd2,0x87,0xc9,0x87,0xdb,0x87,0xd2,0x87,0xc9,0x87,0xd2"}),
    [](const testing::TestParamInfo<WrittenCase> &info) { return info.param.name; });

}  // namespace
