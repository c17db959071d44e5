// The filler routines against the catalogue.
#include "checks.h"

#include "catalogue.h"

namespace {

// No call reaches the space between two routines; it must trap if one did.
void check_fill(const FillerSymbol &filler, Findings &findings)
{
    for (std::size_t i = 0; i < filler.fill.size(); ++i) {
        if (filler.fill[i] != 0xcc) {
            findings.add("between " + filler_name(filler.number) + " and " +
                         filler_name(filler.next) + ": byte " + hex_byte(filler.fill[i]) +
                         " at " + hex(filler.symbol->value + filler.bytes.size() + i) +
                         " is not int3");
            return;
        }
    }
}

}  // namespace

void check_filler_routines(const std::vector<FillerRow> &rows,
                           const std::vector<FillerSymbol> &fillers, Findings &findings)
{
    const int routines = static_cast<int>(rows.size());
    std::vector<int> seen(routines + 1, 0);
    for (const FillerSymbol &filler : fillers) {
        const std::string name = filler_name(filler.number) + ": ";
        check_fill(filler, findings);
        if (filler.number < 1 || filler.number > routines) {
            findings.add(name + "no such routine in the catalogue");
            continue;
        }
        if (++seen[filler.number] == 2)
            findings.add(name + "defined more than once");
        if (filler.symbol->type != STT_FUNC)
            findings.add(name + "symbol type " + std::to_string(filler.symbol->type) +
                         ", expected a function");
        if (filler.symbol->binding != STB_GLOBAL)
            findings.add(name + "symbol binding " + std::to_string(filler.symbol->binding) +
                         ", expected global");
        if (!filler.unreadable.empty()) {
            findings.add(name + filler.unreadable);
            continue;
        }
        std::vector<std::uint8_t> expected = series_bytes(rows[filler.number - 1]);
        expected.push_back(0xc3);
        if (filler.bytes.size() != expected.size()) {
            findings.add(name + std::to_string(filler.bytes.size()) + " bytes, expected " +
                         std::to_string(expected.size()));
            continue;
        }
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (filler.bytes[i] != expected[i]) {
                findings.add(name + "byte " + std::to_string(i) + " is " +
                             hex_byte(filler.bytes[i]) + ", expected " + hex_byte(expected[i]));
                break;
            }
        }
    }
    for (int number = 1; number <= routines; ++number)
        if (seen[number] == 0)
            findings.add(filler_name(number) + ": missing");
}
