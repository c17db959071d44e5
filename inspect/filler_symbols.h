// The filler routines as an executable's symbol table holds them.
#pragma once

#include "elf_file.h"
#include "findings.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One filler_NNNN symbol of a symbol table.
struct FillerSymbol {
    int number = 0;                     // NNNN, which may lie outside 1 to 1000
    const ElfSymbol *symbol = nullptr;  // in the ElfFile it was read from
    ByteSpan bytes;                     // st_size bytes from st_value
    std::string unreadable;             // why `bytes` could not be read, or empty
    // The routine that follows this one in address order within its section,
    // 0 when none does, and the bytes from this one's end to that one's start.
    int next = 0;
    ByteSpan fill;
};

// Every symbol named filler_ and four digits, in symbol table order.
std::vector<FillerSymbol> read_filler_symbols(const ElfFile &file);

// Where main's calls can land: the defined routines 1 to 1000 by address and
// by number.
struct FillerAddresses {
    std::map<std::uint64_t, int> routine_at;
    std::map<int, std::uint64_t> address_of;
};

// Reports two routines at one address, which no call could tell apart.
FillerAddresses filler_addresses(const std::vector<FillerSymbol> &fillers, Findings &findings);
