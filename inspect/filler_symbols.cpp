#include "filler_symbols.h"

#include "catalogue.h"

#include <algorithm>
#include <tuple>

namespace {

// Fills in `next` and `fill` of every readable routine that another follows
// in its section.
void read_fill(const ElfFile &file, std::vector<FillerSymbol> &fillers)
{
    std::vector<FillerSymbol *> placed;
    for (FillerSymbol &filler : fillers)
        if (filler.unreadable.empty())
            placed.push_back(&filler);
    std::stable_sort(placed.begin(), placed.end(),
                     [](const FillerSymbol *a, const FillerSymbol *b) {
                         return std::tie(a->symbol->section, a->symbol->value) <
                                std::tie(b->symbol->section, b->symbol->value);
                     });
    for (std::size_t i = 0; i + 1 < placed.size(); ++i) {
        FillerSymbol &before = *placed[i];
        const FillerSymbol &after = *placed[i + 1];
        const std::uint64_t end = before.symbol->value + before.bytes.size();
        if (after.symbol->section != before.symbol->section || after.symbol->value < end)
            continue;
        // Both routines were read from this section, so its contents hold
        // the space between them.
        const ElfSection &section = *section_by_index(file, before.symbol->section);
        const ByteSpan contents = section_bytes(file, section);
        const std::uint64_t base = section.header.sh_addr;
        before.next = after.number;
        before.fill = contents.subspan(end - base, after.symbol->value - end);
    }
}

}  // namespace

std::vector<FillerSymbol> read_filler_symbols(const ElfFile &file)
{
    std::vector<FillerSymbol> fillers;
    for (const ElfSymbol &symbol : file.symbols) {
        const int number = filler_number(symbol.name);
        if (number < 0)
            continue;
        FillerSymbol filler;
        filler.number = number;
        filler.symbol = &symbol;
        if (std::optional<ByteSpan> bytes = symbol_bytes(file, symbol, filler.unreadable))
            filler.bytes = *bytes;
        fillers.push_back(filler);
    }
    read_fill(file, fillers);
    return fillers;
}

FillerAddresses filler_addresses(const std::vector<FillerSymbol> &fillers, Findings &findings)
{
    FillerAddresses addresses;
    for (const FillerSymbol &filler : fillers) {
        if (!is_defined(*filler.symbol) || filler.number < 1 || filler.number > catalogue_size)
            continue;
        const std::uint64_t address = filler.symbol->value;
        auto [at, fresh] = addresses.routine_at.emplace(address, filler.number);
        if (!fresh && at->second != filler.number)
            findings.add(filler_name(at->second) + " and " + filler_name(filler.number) +
                         " share the address " + hex(address) +
                         ", so a call cannot tell them apart");
        addresses.address_of[filler.number] = address;
    }
    return addresses;
}
