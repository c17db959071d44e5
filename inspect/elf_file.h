// The one reader of executables under every check: a file read whole and
// opened with libelf, with its sections, program headers, symbols, dynamic
// section and GOT slots read once when it is opened. The checks read these
// and the file's bytes; none of them opens a file or walks a libelf table
// of its own.
#pragma once

#include "findings.h"

#include <gelf.h>
#include <libelf.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using ByteSpan = std::span<const std::uint8_t>;

struct ElfSection {
    std::size_t index = 0;  // as st_shndx and sh_link name it
    std::string name;
    GElf_Shdr header{};
};

// One entry of a symbol table.
struct ElfSymbol {
    std::string name;
    std::uint64_t value = 0;
    std::uint64_t size = 0;
    unsigned type = 0;         // STT_*
    unsigned binding = 0;      // STB_*
    std::size_t section = 0;   // st_shndx
};

// What the dynamic section says about loading.
struct Dynamic {
    bool present = false;
    std::vector<std::string> needed;
    bool bind_now = false;                  // DT_BIND_NOW, DF_BIND_NOW or DF_1_NOW
    bool textrel = false;                   // DT_TEXTREL or DF_TEXTREL
    std::vector<std::string> search_paths;  // "DT_RPATH \"...\"" and "DT_RUNPATH \"...\""
};

struct ElfEnd {
    void operator()(Elf *elf) const { elf_end(elf); }
};

struct ElfFile {
    std::string path;
    std::vector<std::uint8_t> bytes;   // the whole file; libelf reads it in place
    std::unique_ptr<Elf, ElfEnd> elf;
    GElf_Ehdr header{};
    std::vector<ElfSection> sections;  // in section header order
    std::vector<GElf_Phdr> segments;   // the program headers
    bool has_symbol_table = false;
    std::vector<ElfSymbol> symbols;    // every entry of every SHT_SYMTAB, in file order
    Dynamic dynamic;
    // The name of the symbol whose address a relocation stores in each
    // GOT slot: the slots that PLT stubs jump through.
    std::map<std::uint64_t, std::string> got_slots;
    // The first defined function symbol of each name and each address.
    std::map<std::string, std::size_t, std::less<>> function_by_name;
    std::map<std::uint64_t, std::size_t> function_by_address;
};

// Reads the file at `path` whole and opens it. Returns false with one
// finding, "cannot be read" or "is not an ELF file", when it cannot be
// opened; `file.bytes` then still holds a readable file's bytes.
bool open_elf(const std::string &path, ElfFile &file, Findings &findings);

// Reports the lack of a symbol table, which every check of the file's
// routines needs, and returns whether the file has one.
bool require_symbol_table(const ElfFile &file, Findings &findings);

bool is_defined(const ElfSymbol &symbol);

const ElfSection *section_by_index(const ElfFile &file, std::size_t index);

// The first defined function symbol of that name or at that address, or nullptr.
const ElfSymbol *find_function(const ElfFile &file, std::string_view name);
const ElfSymbol *function_at(const ElfFile &file, std::uint64_t address);

// A section's contents as the file holds them: nothing for SHT_NOBITS, and
// clipped where the section runs past the end of the file.
ByteSpan section_bytes(const ElfFile &file, const ElfSection &section);

enum class Contents { any, code };

// The bytes from `address` to the end of the allocated section holding it;
// Contents::code asks for an executable section. Empty where none holds it.
ByteSpan bytes_at(const ElfFile &file, std::uint64_t address, Contents contents);

// The NUL-terminated string at `address` in an allocated section.
std::optional<std::string> string_at(const ElfFile &file, std::uint64_t address);

// The st_size bytes of a symbol from its value, or nullopt with `why` set
// when its section does not hold them.
std::optional<ByteSpan> symbol_bytes(const ElfFile &file, const ElfSymbol &symbol,
                                     std::string &why);

// Where `bytes`, a span of `file.bytes`, begins in the file.
std::uint64_t file_offset(const ElfFile &file, ByteSpan bytes);
