// fillcheck against copies of the 32-bit test program, each spoiled in one
// way: it must name the routine and what is wrong on standard output, and
// exit 1.
#include "catalogue.h"
#include "elf_file.h"
#include "filler_symbols.h"
#include "run_command.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

struct Files {
    std::string elf;        // a copy of the test program
    std::string catalogue;  // a copy of the committed catalogue
};

// Where one routine and the fill after it lie in the file.
struct Routine {
    std::uint64_t file_offset = 0;
    std::size_t size = 0;
    std::vector<std::uint8_t> fill;
};

Routine find_routine(const std::string &elf, int number)
{
    ElfFile file;
    Findings findings{elf, {}};
    EXPECT_TRUE(open_elf(elf, file, findings));
    for (const FillerSymbol &filler : read_filler_symbols(file))
        if (filler.number == number)
            return {file_offset(file, filler.bytes), filler.bytes.size(),
                    {filler.fill.begin(), filler.fill.end()}};
    ADD_FAILURE() << "filler " << number << " not in " << elf;
    return {};
}

void xor_byte(const std::string &path, std::uint64_t offset, std::uint8_t mask)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    const auto byte = static_cast<std::uint8_t>(file.get());
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(static_cast<char>(byte ^ mask));
    ASSERT_TRUE(file.good()) << path;
}

// Rewrites one symbol's entry in place, keeping the layout.
void edit_symbol(const std::string &path, const char *name,
                 const std::function<void(GElf_Sym &)> &edit)
{
    ASSERT_NE(elf_version(EV_CURRENT), EV_NONE);
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << path;
    Elf *elf = elf_begin(fd, ELF_C_RDWR, nullptr);
    ASSERT_NE(elf, nullptr) << elf_errmsg(-1);
    elf_flagelf(elf, ELF_C_SET, ELF_F_LAYOUT);
    bool changed = false;
    for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr shdr;
        if (!gelf_getshdr(scn, &shdr) || shdr.sh_type != SHT_SYMTAB)
            continue;
        Elf_Data *data = elf_getdata(scn, nullptr);
        for (std::size_t i = 0; i < shdr.sh_size / shdr.sh_entsize; ++i) {
            GElf_Sym sym;
            gelf_getsym(data, static_cast<int>(i), &sym);
            if (std::strcmp(elf_strptr(elf, shdr.sh_link, sym.st_name), name) != 0)
                continue;
            edit(sym);
            gelf_update_sym(data, static_cast<int>(i), &sym);
            elf_flagdata(data, ELF_C_SET, ELF_F_DIRTY);
            changed = true;
        }
    }
    EXPECT_TRUE(changed) << name;
    EXPECT_GE(elf_update(elf, ELF_C_WRITE), 0) << elf_errmsg(-1);
    elf_end(elf);
    close(fd);
}

void set_symbol_info(const std::string &path, const char *name, unsigned char info)
{
    edit_symbol(path, name, [info](GElf_Sym &sym) { sym.st_info = info; });
}

void resize_symbol(const std::string &path, const char *name, int change)
{
    edit_symbol(path, name, [change](GElf_Sym &sym) { sym.st_size += change; });
}

void replace_catalogue_row(const std::string &path, int number, const FillerRow &row)
{
    std::vector<FillerRow> rows;
    std::vector<std::string> errors;
    ASSERT_TRUE(read_catalogue(path, rows, errors));
    ASSERT_NE(rows[number - 1], row);
    rows[number - 1] = row;
    std::ofstream out(path);
    for (int i = 0; i < catalogue_size; ++i)
        out << format_row(i + 1, rows[i]) << "\n";
}

struct SpoilCase {
    const char *name;
    void (*spoil)(const Files &);
    const char *finding;  // how a finding after "ELF:0: " begins; empty for none
    int status;
    int findings = 1;  // in all, where the spoiling also shows as another fault
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SpoilCase &c, std::ostream *os)
{
    *os << c.name;
}

class SpoiledCopy : public testing::TestWithParam<SpoilCase> {
protected:
    void SetUp() override
    {
        // The process id keeps two runs on one host apart.
        dir = testing::TempDir() + "fillcheck_" + std::to_string(getpid()) + "_" +
              GetParam().name + "/";
        std::filesystem::create_directories(dir);
        files.elf = dir + "filler_call_test";
        files.catalogue = dir + "catalogue.txt";
        std::filesystem::copy_file(CALL_TEST, files.elf,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(CATALOGUE_FILE, files.catalogue,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
    Files files;
};

TEST_P(SpoiledCopy, IsReported)
{
    const SpoilCase &c = GetParam();
    c.spoil(files);
    const Outcome outcome =
        run_command(std::string(FILLCHECK) + " '" + files.catalogue + "' '" + files.elf + "'");
    EXPECT_EQ(outcome.status, c.status) << outcome.out;
    if (!*c.finding) {
        EXPECT_EQ(outcome.out, "");
        return;
    }
    // A line that begins with the expected finding.
    const std::string line = files.elf + ":0: " + c.finding;
    EXPECT_TRUE(outcome.out.rfind(line, 0) == 0 ||
                outcome.out.find("\n" + line) != std::string::npos)
        << outcome.out;
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), c.findings)
        << outcome.out;
}

INSTANTIATE_TEST_SUITE_P(
    Fillcheck, SpoiledCopy,
    testing::Values(
        SpoilCase{"untouched", [](const Files &) {}, "", 0},
        SpoilCase{"one_byte_flipped",
                  [](const Files &f) {
                      // The third byte of filler_0500, inside its series.
                      xor_byte(f.elf, find_routine(f.elf, 500).file_offset + 2, 0x01);
                  },
                  "filler_0500: instruction 1 is `xchg dh, dh` (86 f6), expected `xchg esi, esi`",
                  1},
        SpoilCase{"esi_written_as_esp",
                  [](const Files &f) {
                      // filler_0001 begins with esi.
                      xor_byte(f.elf, find_routine(f.elf, 1).file_offset + 1, 0xf6 ^ 0xe4);
                  },
                  "filler_0001: instruction 0 is `xchg esp, esp` (87 e4), expected `xchg esi, "
                  "esi`",
                  1},
        // filler_0009 is four nop and ret.
        SpoilCase{"nop_with_prefix",
                  [](const Files &f) {
                      xor_byte(f.elf, find_routine(f.elf, 9).file_offset, 0x90 ^ 0x66);
                  },
                  "filler_0009: instruction 0 is `nop` (66 90), expected `nop`", 1},
        SpoilCase{"no_instruction",
                  [](const Files &f) {
                      const Routine r = find_routine(f.elf, 9);
                      xor_byte(f.elf, r.file_offset, 0x90 ^ 0x0f);
                      xor_byte(f.elf, r.file_offset + 1, 0x90 ^ 0x04);
                  },
                  "filler_0009: instruction 0 at +0x0 cannot be decoded, expected `nop`", 1},
        SpoilCase{"ret_replaced",
                  [](const Files &f) {
                      const Routine r = find_routine(f.elf, 1);
                      xor_byte(f.elf, r.file_offset + r.size - 1, 0xc3 ^ 0x90);
                  },
                  "filler_0001: instruction 63 is `nop` (90), expected `ret`", 1},
        // filler_0001 is 63 two-byte no-ops and ret, and one byte of int3
        // follows it.
        SpoilCase{"int3_after_ret",
                  [](const Files &f) { resize_symbol(f.elf, filler_name(1).c_str(), 1); },
                  "filler_0001: instruction 64 is `int3` (cc), expected nothing after ret", 1},
        // What the routine no longer holds now lies in the space after it.
        SpoilCase{"ret_cut_off",
                  [](const Files &f) { resize_symbol(f.elf, filler_name(1).c_str(), -1); },
                  "filler_0001: instruction 63: the routine ends, expected `ret`", 1, 2},
        SpoilCase{"no_op_cut_in_two",
                  [](const Files &f) { resize_symbol(f.elf, filler_name(1).c_str(), -2); },
                  "filler_0001: instruction 62, `xchg edx, edx`, runs past the routine's end, "
                  "expected `xchg edx, edx`",
                  1, 2},
        SpoilCase{"symbol_local",
                  [](const Files &f) {
                      set_symbol_info(f.elf, filler_name(7).c_str(),
                                      GELF_ST_INFO(STB_LOCAL, STT_FUNC));
                  },
                  "filler_0007: symbol binding 0, expected global", 1},
        SpoilCase{"symbol_object",
                  [](const Files &f) {
                      set_symbol_info(f.elf, filler_name(8).c_str(),
                                      GELF_ST_INFO(STB_GLOBAL, STT_OBJECT));
                  },
                  "filler_0008: symbol type 1, expected a function", 1},
        SpoilCase{"catalogue_row_changed",
                  [](const Files &f) {
                      replace_catalogue_row(f.catalogue, 742, {1, {Noop::nop, Noop::edx}});
                  },
                  "filler_0742: ", 1},
        SpoilCase{"fill_byte_changed",
                  [](const Files &f) {
                      // filler_0001 is 127 bytes long, so one byte of fill
                      // aligns filler_0002.
                      const Routine r = find_routine(f.elf, 1);
                      ASSERT_EQ(r.fill, std::vector<std::uint8_t>{0xcc});
                      xor_byte(f.elf, r.file_offset + r.size, 0xcc ^ 0x90);
                  },
                  "between filler_0001 and filler_0002: byte 0x90 at 0x", 1}),
    [](const testing::TestParamInfo<SpoilCase> &info) { return info.param.name; });

TEST(Fillcheck, ExecutableWithoutFillersLacksAll)
{
    const Outcome outcome = run_command(std::string(FILLCHECK) + " " CATALOGUE_FILE " " FILLCHECK);
    EXPECT_EQ(outcome.status, 1);
    const std::string prefix = std::string(FILLCHECK) + ":0: filler_";
    EXPECT_NE(outcome.out.find(prefix + "0001: missing\n"), std::string::npos);
    EXPECT_NE(outcome.out.find(prefix + "1000: missing\n"), std::string::npos);
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 1000);
}

TEST(Fillcheck, NotAnElfFile)
{
    const Outcome outcome =
        run_command(std::string(FILLCHECK) + " " CATALOGUE_FILE " " CATALOGUE_FILE);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, std::string(CATALOGUE_FILE) + ":0: is not an ELF file\n");
}

TEST(Fillcheck, BadUsage)
{
    EXPECT_EQ(run_command(std::string(FILLCHECK) + " " CATALOGUE_FILE).status, 2);
}

}  // namespace
