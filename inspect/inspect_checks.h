// Checks of one built executable against its build description, made from
// the executable's bytes alone: its ELF headers and dynamic section through
// libelf, the machine code of main through capstone. Nothing here trusts
// the generator that made the build.
#pragma once

#include <string>
#include <vector>

#include "description.h"

// A text that must not stand in plain form anywhere in an executable.
struct PlainText {
    std::string text;
    std::string what;  // "the password", "the message of lockmsg07, lockmsg42"
};

// The password and every distinct message of `builds`, each named once.
std::vector<PlainText> plain_texts(const std::string &password,
                                   const std::vector<BuildDescription> &builds);

// Checks the executable at `path` against `build` and looks for every text of
// `forbidden` in its bytes. Returns one "path:0: what is wrong" line per
// finding, none when the executable passes.
std::vector<std::string> inspect_executable(const std::string &path, const BuildDescription &build,
                                            const std::vector<PlainText> &forbidden);
