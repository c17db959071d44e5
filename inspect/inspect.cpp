// inspect: checks built executables from their bytes against their build
// descriptions. For each executable: a 32-bit i386 ET_EXEC that needs
// libc.so.6 alone; a non-executable stack, RELRO, immediate binding, no text
// relocations, no library search path and the interpreter
// /lib/ld-linux.so.2; every path through main making exactly the calls of the
// reveal, refusal and null-result paths with the filler runs of its plan;
// main, read straight through, making the plan's filler calls and no more,
// each run's at one place only; the sealed array filled before run 1 with
// exactly its L + 14 bytes from the address that main hands to strcmp; no
// filler routine's address stored in any allocated section; and neither the
// password nor any message of the descriptions given in plain text anywhere
// in the file.
//
// usage: inspect PASSWORD_DESC BUILD_DESC... -- ELF...
//
// Each ELF is checked against the description of the same name (lockmsg07
// against lockmsg07.desc); every description given adds its message to the
// texts that must not stand in plain form in any of the ELFs. Prints one
// "ELF:0: what is wrong" line per finding on standard output; exits with 1
// when there is any finding, 0 when every ELF passes, 2 for bad usage.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "checks.h"
#include "description.h"

namespace {

int usage(const std::string &why)
{
    if (!why.empty())
        std::fprintf(stderr, "inspect: %s\n", why.c_str());
    std::fprintf(stderr, "usage: inspect PASSWORD_DESC BUILD_DESC... -- ELF...\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t separator = 0;
    while (separator < args.size() && args[separator] != "--")
        ++separator;
    if (separator == args.size())
        return usage("no -- between the descriptions and the executables");
    if (separator < 2)
        return usage("a password description and at least one build description are needed");
    if (separator + 1 == args.size())
        return usage("no executable given");

    std::vector<std::string> errors;
    std::string password;
    bool ok = read_password(args[0], password, errors);
    std::vector<BuildDescription> builds(separator - 1);
    for (std::size_t i = 1; i < separator; ++i)
        ok = read_build(args[i], builds[i - 1], errors) && ok;
    if (!ok) {
        for (const std::string &error : errors)
            std::printf("%s\n", error.c_str());
        return 1;
    }

    std::vector<const BuildDescription *> checked;
    for (std::size_t i = separator + 1; i < args.size(); ++i) {
        std::string name = std::filesystem::path(args[i]).filename().string();
        const BuildDescription *match = nullptr;
        for (const BuildDescription &build : builds)
            if (build.name == name)
                match = &build;
        if (!match)
            return usage(args[i] + ": no description " + name + ".desc among those given");
        checked.push_back(match);
    }

    std::vector<PlainText> forbidden = plain_texts(password, builds);
    bool clean = true;
    for (std::size_t i = 0; i < checked.size(); ++i) {
        for (const std::string &finding :
             inspect_executable(args[separator + 1 + i], *checked[i], forbidden)) {
            std::printf("%s\n", finding.c_str());
            clean = false;
        }
    }
    return clean ? 0 : 1;
}
