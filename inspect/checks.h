// The checks of a built executable, each made from its bytes alone through
// the one ELF reader (elf_file.h) and, for machine code, capstone
// (decode.h). Nothing here trusts the generator that made the build. Each
// check is in a file of its own named for what it checks, and adds one
// "file:0: what is wrong" line per finding.
#pragma once

#include "catalogue.h"
#include "elf_file.h"
#include "filler_symbols.h"
#include "findings.h"

#include <string>
#include <vector>

// check_filler_routines.cpp: every routine of the catalogue defined once, as
// a global function whose bytes are its series followed by ret (C3), and
// only int3 (CC) between one routine and the next.
void check_filler_routines(const std::vector<FillerRow> &rows,
                           const std::vector<FillerSymbol> &fillers, Findings &findings);

// The checks of fillcheck on the executable at `path`.
std::vector<std::string> fillcheck_executable(const std::string &path,
                                              const std::vector<FillerRow> &rows);
