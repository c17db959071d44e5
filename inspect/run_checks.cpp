// What each command checks in one executable, in the order its findings
// are printed.
#include "checks.h"

#include "main_code.h"

#include <set>

namespace {

// A finding met again, as where several paths of main reach one place, is
// printed once.
std::vector<std::string> without_repeats(const std::vector<std::string> &lines)
{
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string &line : lines)
        if (seen.insert(line).second)
            out.push_back(line);
    return out;
}

}  // namespace

std::vector<std::string> inspect_executable(const std::string &path, const BuildDescription &build,
                                            const std::vector<PlainText> &forbidden)
{
    Findings findings{path, {}};
    ElfFile file;
    if (!open_elf(path, file, findings)) {
        check_plain_texts(file.bytes, forbidden, findings);
        return findings.lines;
    }
    const bool readable = check_header(file, findings);
    check_hardening(file, findings);
    if (readable && require_symbol_table(file, findings)) {
        const FillerAddresses fillers = filler_addresses(read_filler_symbols(file), findings);
        Decoder decoder;
        if (std::optional<MainCode> main = read_main(file, decoder, findings)) {
            check_main_calls(file, fillers, decoder, *main, build, findings);
            check_call_sites(*main, fillers, build, findings);
            check_sealed_message(file, fillers, decoder, *main, build, findings);
        }
        check_codec_calls_nothing(file, decoder, findings);
        check_filler_addresses(file, fillers, decoder, findings);
    }
    check_plain_texts(file.bytes, forbidden, findings);
    return without_repeats(findings.lines);
}

std::vector<std::string> fillcheck_executable(const std::string &path,
                                              const std::vector<FillerRow> &rows)
{
    Findings findings{path, {}};
    ElfFile file;
    if (open_elf(path, file, findings) && require_symbol_table(file, findings)) {
        Decoder decoder;
        check_filler_routines(file, decoder, rows, read_filler_symbols(file), findings);
    }
    return findings.lines;
}
