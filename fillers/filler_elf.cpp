#include "filler_elf.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace {

// The routine number of "filler_NNNN", or -1 for any other name.
int filler_number(const char *name)
{
    if (std::strncmp(name, "filler_", 7) != 0 || std::strlen(name) != 11)
        return -1;
    int number = 0;
    for (const char *p = name + 7; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        number = number * 10 + (*p - '0');
    }
    return number;
}

std::string hex_byte(unsigned byte)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", byte);
    return text;
}

std::string hex_address(std::uint64_t address)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    return text;
}

// Fills in the bytes of `symbol`, or says why they cannot be read.
void read_symbol_bytes(Elf *elf, const GElf_Sym &sym, FillerSymbol &symbol)
{
    symbol.address = sym.st_value;
    symbol.section = sym.st_shndx;
    if (sym.st_shndx == SHN_UNDEF || sym.st_shndx >= SHN_LORESERVE) {
        symbol.unreadable = "not defined in a section";
        return;
    }
    Elf_Scn *scn = elf_getscn(elf, sym.st_shndx);
    GElf_Shdr shdr;
    if (!scn || !gelf_getshdr(scn, &shdr)) {
        symbol.unreadable = "section " + std::to_string(sym.st_shndx) + " cannot be read";
        return;
    }
    if (shdr.sh_type == SHT_NOBITS) {
        symbol.unreadable = "lies in a section without contents";
        return;
    }
    if (sym.st_value < shdr.sh_addr || sym.st_size > shdr.sh_size ||
        sym.st_value - shdr.sh_addr > shdr.sh_size - sym.st_size) {
        symbol.unreadable = "extends beyond its section";
        return;
    }
    Elf_Data *data = elf_rawdata(scn, nullptr);
    if (!data || data->d_size < shdr.sh_size) {
        symbol.unreadable = "section contents cannot be read";
        return;
    }
    const std::uint64_t start = sym.st_value - shdr.sh_addr;
    const auto *base = static_cast<const std::uint8_t *>(data->d_buf) + start;
    symbol.bytes.assign(base, base + sym.st_size);
    symbol.file_offset = shdr.sh_offset + start;
}

void read_symbol_table(Elf *elf, Elf_Scn *scn, const GElf_Shdr &shdr,
                       std::vector<FillerSymbol> &symbols)
{
    Elf_Data *data = elf_getdata(scn, nullptr);
    if (!data || shdr.sh_entsize == 0)
        return;
    const std::size_t count = shdr.sh_size / shdr.sh_entsize;
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Sym sym;
        if (!gelf_getsym(data, static_cast<int>(i), &sym))
            continue;
        const char *name = elf_strptr(elf, shdr.sh_link, sym.st_name);
        const int number = name ? filler_number(name) : -1;
        if (number < 0)
            continue;
        FillerSymbol symbol;
        symbol.number = number;
        symbol.type = GELF_ST_TYPE(sym.st_info);
        symbol.binding = GELF_ST_BIND(sym.st_info);
        read_symbol_bytes(elf, sym, symbol);
        symbols.push_back(symbol);
    }
}

// Fills in `next` and `fill` of every readable routine that another follows
// in its section.
void read_fill(Elf *elf, std::vector<FillerSymbol> &symbols)
{
    std::vector<FillerSymbol *> placed;
    for (FillerSymbol &symbol : symbols)
        if (symbol.unreadable.empty())
            placed.push_back(&symbol);
    std::stable_sort(placed.begin(), placed.end(),
                     [](const FillerSymbol *a, const FillerSymbol *b) {
                         return std::tie(a->section, a->address) <
                                std::tie(b->section, b->address);
                     });
    for (std::size_t i = 0; i + 1 < placed.size(); ++i) {
        FillerSymbol &before = *placed[i];
        const FillerSymbol &after = *placed[i + 1];
        const std::uint64_t end = before.address + before.bytes.size();
        if (after.section != before.section || after.address < end)
            continue;
        // Both routines were read from this section, so its contents hold
        // the space between them.
        Elf_Scn *scn = elf_getscn(elf, before.section);
        GElf_Shdr shdr;
        Elf_Data *data = scn && gelf_getshdr(scn, &shdr) ? elf_rawdata(scn, nullptr) : nullptr;
        if (!data || data->d_size < after.address - shdr.sh_addr)
            continue;
        const auto *base = static_cast<const std::uint8_t *>(data->d_buf);
        before.next = after.number;
        before.fill.assign(base + (end - shdr.sh_addr), base + (after.address - shdr.sh_addr));
    }
}

// No call reaches the space between two routines; it must trap if one did.
void check_fill(const std::string &elf_name, const FillerSymbol &symbol,
                std::vector<std::string> &findings)
{
    for (std::size_t i = 0; i < symbol.fill.size(); ++i) {
        if (symbol.fill[i] != 0xcc) {
            findings.push_back(elf_name + ":0: between " + filler_name(symbol.number) + " and " +
                               filler_name(symbol.next) + ": byte " + hex_byte(symbol.fill[i]) +
                               " at " + hex_address(symbol.address + symbol.bytes.size() + i) +
                               " is not int3");
            return;
        }
    }
}

}  // namespace

bool read_filler_symbols(const std::string &path, std::vector<FillerSymbol> &symbols,
                         std::vector<std::string> &errors)
{
    symbols.clear();
    if (elf_version(EV_CURRENT) == EV_NONE) {
        errors.push_back(path + ":0: libelf is out of date");
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        errors.push_back(path + ":0: cannot open: " + std::strerror(errno));
        return false;
    }
    Elf *elf = elf_begin(fd, ELF_C_READ, nullptr);
    bool found_table = false;
    if (!elf || elf_kind(elf) != ELF_K_ELF) {
        errors.push_back(path + ":0: not an ELF file");
    } else {
        for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
            GElf_Shdr shdr;
            if (gelf_getshdr(scn, &shdr) && shdr.sh_type == SHT_SYMTAB) {
                read_symbol_table(elf, scn, shdr, symbols);
                found_table = true;
            }
        }
        if (found_table)
            read_fill(elf, symbols);
        else
            errors.push_back(path + ":0: no symbol table");
    }
    if (elf)
        elf_end(elf);
    close(fd);
    return found_table;
}

void check_filler_symbols(const std::string &elf_name, const std::vector<FillerRow> &rows,
                          const std::vector<FillerSymbol> &symbols,
                          std::vector<std::string> &findings)
{
    const int routines = static_cast<int>(rows.size());
    std::vector<int> seen(routines + 1, 0);
    for (const FillerSymbol &symbol : symbols) {
        const std::string where = elf_name + ":0: " + filler_name(symbol.number) + ": ";
        check_fill(elf_name, symbol, findings);
        if (symbol.number < 1 || symbol.number > routines) {
            findings.push_back(where + "no such routine in the catalogue");
            continue;
        }
        if (++seen[symbol.number] == 2)
            findings.push_back(where + "defined more than once");
        if (symbol.type != STT_FUNC)
            findings.push_back(where + "symbol type " + std::to_string(symbol.type) +
                               ", expected a function");
        if (symbol.binding != STB_GLOBAL)
            findings.push_back(where + "symbol binding " + std::to_string(symbol.binding) +
                               ", expected global");
        if (!symbol.unreadable.empty()) {
            findings.push_back(where + symbol.unreadable);
            continue;
        }
        std::vector<std::uint8_t> expected = series_bytes(rows[symbol.number - 1]);
        expected.push_back(0xc3);
        if (symbol.bytes.size() != expected.size()) {
            findings.push_back(where + std::to_string(symbol.bytes.size()) + " bytes, expected " +
                               std::to_string(expected.size()));
            continue;
        }
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (symbol.bytes[i] != expected[i]) {
                findings.push_back(where + "byte " + std::to_string(i) + " is " +
                                   hex_byte(symbol.bytes[i]) + ", expected " +
                                   hex_byte(expected[i]));
                break;
            }
        }
    }
    for (int number = 1; number <= routines; ++number)
        if (seen[number] == 0)
            findings.push_back(elf_name + ":0: " + filler_name(number) + ": missing");
}
