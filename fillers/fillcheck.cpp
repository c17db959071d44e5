// fillcheck: holds the filler routines of ELF executables against the
// catalogue. For each filler_NNNN symbol the bytes from its value, as many as
// its size, must be exactly the routine's series followed by ret, and the
// symbol a global function; all 1000 routines must be present; and every
// byte between one routine's end and the next routine in its section must be
// int3. Each finding is one "ELF:0: what is wrong" line on standard error.
//
// Usage: fillcheck CATALOGUE ELF...
#include "filler_elf.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: fillcheck CATALOGUE ELF...\n");
        return 2;
    }
    std::vector<FillerRow> rows;
    std::vector<std::string> errors;
    if (!read_catalogue(argv[1], rows, errors)) {
        for (const std::string &error : errors)
            std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    bool clean = true;
    for (int i = 2; i < argc; ++i) {
        std::vector<FillerSymbol> symbols;
        std::vector<std::string> findings;
        if (read_filler_symbols(argv[i], symbols, findings))
            check_filler_symbols(argv[i], rows, symbols, findings);
        for (const std::string &finding : findings)
            std::fprintf(stderr, "%s\n", finding.c_str());
        clean = clean && findings.empty();
    }
    return clean ? 0 : 1;
}
