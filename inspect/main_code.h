// main's decoded code, read two ways: straight through from its symbol's
// start to its end, and along each path that control can take through it.
#pragma once

#include "decode.h"
#include "elf_file.h"
#include "filler_symbols.h"
#include "findings.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct MainCode {
    const ElfSymbol *symbol = nullptr;
    Code straight;                                // every instruction, in address order
    std::map<std::uint32_t, std::size_t> at;      // address -> index in straight.instructions
};

// Reports a file without a function symbol main, or capstone that cannot
// decode, and gives nullopt then.
std::optional<MainCode> read_main(const ElfFile &file, Decoder &decoder, Findings &findings);

// "main+0x1c (0x804909c)": how a finding names a place in main.
std::string main_where(const MainCode &main, std::uint32_t address);

struct Callee {
    std::string name;
    int filler = 0;        // routine number, or 0
    bool allowed = false;  // a routine that main may call
};

struct Call {
    std::uint32_t site = 0;
    std::uint32_t end = 0;  // the address after the call instruction
    Callee callee;
    std::optional<std::uint32_t> argument;  // the constant it is given, if any
};

struct Path {
    std::vector<Call> calls;  // the calls that main may make, in order
    bool returns = false;     // ends at ret; otherwise at the call of exit
};

// Every feasible path through main from its entry. Reports, once each, the
// places a path reaches where main does what it must not: a call of a
// routine other than the filler routines, the codec, getpass, strcmp, puts
// and exit, an indirect call or jump, a jump out of main, a loop, an end
// other than ret or exit, and more paths than main can have.
std::vector<Path> walk_main_paths(const ElfFile &file, const FillerAddresses &fillers,
                                  Decoder &decoder, const MainCode &main, Findings &findings);
