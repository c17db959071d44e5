// fillcheck: holds the filler routines of ELF executables against the
// catalogue. For each filler_NNNN symbol the instructions decoded from its
// value up to its size must be exactly the routine's series followed by ret,
// and the symbol a global function; all 1000 routines must be present; and
// every byte between one routine's end and the next routine in its section
// must be int3. It needs no build description, so it also checks programs
// that link the filler library for other ends.
//
// usage: fillcheck CATALOGUE ELF...
//
// Prints one "ELF:0: what is wrong" line per finding on standard output, as
// inspect does; exits with 1 when there is any finding, 0 when every ELF
// passes, 2 for bad usage.
#include "checks.h"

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
            std::printf("%s\n", error.c_str());
        return 1;
    }
    bool clean = true;
    for (int i = 2; i < argc; ++i) {
        for (const std::string &finding : fillcheck_executable(argv[i], rows)) {
            std::printf("%s\n", finding.c_str());
            clean = false;
        }
    }
    return clean ? 0 : 1;
}
