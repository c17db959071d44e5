// The checks of a built executable, each made from its bytes alone through
// the one ELF reader (elf_file.h) and, for machine code, the decoder view
// (decode.h, main_code.h). Nothing here trusts the generator that made the
// build. Each check is in a file of its own named for what it checks and
// adds one "file:0: what is wrong" line per finding.
#pragma once

#include "catalogue.h"
#include "decode.h"
#include "description.h"
#include "elf_file.h"
#include "filler_symbols.h"
#include "findings.h"

#include <string>
#include <vector>

struct MainCode;

// check_form.cpp. Returns whether the file holds 32-bit x86 code that the
// later checks can read.
bool check_header(const ElfFile &file, Findings &findings);
void check_hardening(const ElfFile &file, Findings &findings);

// check_main_calls.cpp
void check_main_calls(const ElfFile &file, const FillerAddresses &fillers, Decoder &decoder,
                      const MainCode &main, const BuildDescription &build, Findings &findings);

// check_call_sites.cpp: main read straight through makes exactly the plan's
// filler calls, and each run's calls stand at one place only.
void check_call_sites(const MainCode &main, const FillerAddresses &fillers,
                      const BuildDescription &build, Findings &findings);

// check_sealed_message.cpp: the stores before run 1 fill exactly the
// L + 14 bytes whose address main hands to strcmp, and nothing else writes
// them before that call.
void check_sealed_message(const ElfFile &file, const FillerAddresses &fillers, Decoder &decoder,
                          const MainCode &main, const BuildDescription &build, Findings &findings);

// check_codec.cpp
void check_codec_calls_nothing(const ElfFile &file, Decoder &decoder, Findings &findings);

// check_filler_addresses.cpp: at every byte offset of every allocated data
// section, and in the operands of the instructions of every executable one.
void check_filler_addresses(const ElfFile &file, const FillerAddresses &fillers,
                            Decoder &decoder, Findings &findings);

// check_plain_texts.cpp
// A text that must not stand in plain form anywhere in an executable.
struct PlainText {
    std::string text;
    std::string what;  // "the password", "the message of lockmsg07, lockmsg42"
};

// The password and every distinct message of `builds`, each named once.
std::vector<PlainText> plain_texts(const std::string &password,
                                   const std::vector<BuildDescription> &builds);

// In the whole file, sections or not; `bytes` may be any file's.
void check_plain_texts(ByteSpan bytes, const std::vector<PlainText> &forbidden,
                       Findings &findings);

// check_filler_routines.cpp: every routine of the catalogue defined once, as
// a global function whose instructions, decoded, are its series followed by
// ret and nothing else, and only int3 (CC) between one routine and the next.
void check_filler_routines(const ElfFile &file, Decoder &decoder,
                           const std::vector<FillerRow> &rows,
                           const std::vector<FillerSymbol> &fillers, Findings &findings);

// run_checks.cpp: all that each command checks in the executable at `path`.
// inspect: the checks above but the filler routines', against `build`, and
// the texts of `forbidden` nowhere in its bytes.
std::vector<std::string> inspect_executable(const std::string &path, const BuildDescription &build,
                                            const std::vector<PlainText> &forbidden);
// fillcheck: the filler routines against the catalogue.
std::vector<std::string> fillcheck_executable(const std::string &path,
                                              const std::vector<FillerRow> &rows);
