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
    std::uint64_t file_offset = 0;    // of its first byte, when `bytes` could be read
    std::vector<std::uint8_t> bytes;  // st_size bytes from st_value
    std::string unreadable;      // why `bytes` could not be read, or empty
};

// Reads every symbol named filler_ and four digits. Appends one
// "path: what is wrong" line to `errors` and returns false when the file is
// no ELF file or has no symbol table.
bool read_filler_symbols(const std::string &path, std::vector<FillerSymbol> &symbols,
                         std::vector<std::string> &errors);

// Appends "elf_name: filler_NNNN: what is wrong" to `findings` for every
// routine of the catalogue that is missing, duplicated, not a global function
// or whose bytes are not its series followed by ret (C3).
void check_filler_symbols(const std::string &elf_name, const std::vector<FillerRow> &rows,
                          const std::vector<FillerSymbol> &symbols,
                          std::vector<std::string> &findings);
