// The filler routines as an ELF file holds them, read through libelf, and
// their comparison with the catalogue.
#pragma once

#include "catalogue.h"

#include <cstdint>
#include <string>
#include <vector>

// One filler_NNNN symbol of a symbol table.
struct FillerSymbol {
    int number = 0;              // NNNN, which may lie outside 1 to 1000
    unsigned type = 0;           // STT_*
    unsigned binding = 0;        // STB_*
    std::uint64_t address = 0;   // st_value
    std::size_t section = 0;     // st_shndx
    std::uint64_t file_offset = 0;    // of its first byte, when `bytes` could be read
    std::vector<std::uint8_t> bytes;  // st_size bytes from st_value
    std::string unreadable;      // why `bytes` could not be read, or empty
    // The routine that follows this one in address order within its section,
    // 0 when none does, and the bytes from this one's end to that one's start.
    int next = 0;
    std::vector<std::uint8_t> fill;
};

// Reads every symbol named filler_ and four digits. Appends one
// "path:0: what is wrong" line to `errors` and returns false when the file is
// no ELF file or has no symbol table.
bool read_filler_symbols(const std::string &path, std::vector<FillerSymbol> &symbols,
                         std::vector<std::string> &errors);

// Appends "elf_name:0: filler_NNNN: what is wrong" to `findings` for every
// routine of the catalogue that is missing, duplicated, not a global function
// or whose bytes are not its series followed by ret (C3), and
// "elf_name:0: between filler_NNNN and filler_MMMM: ..." for a byte other
// than int3 (CC) between two routines that follow each other.
void check_filler_symbols(const std::string &elf_name, const std::vector<FillerRow> &rows,
                          const std::vector<FillerSymbol> &symbols,
                          std::vector<std::string> &findings);
