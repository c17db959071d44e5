// No filler routine's address is stored in any section the program loads:
// main reaches the routines by direct calls alone.
#include "checks.h"

#include "catalogue.h"

void check_filler_addresses(const ElfFile &file, const FillerAddresses &fillers,
                            Findings &findings)
{
    if (fillers.routine_at.empty())
        return;
    for (const ElfSection &section : file.sections) {
        if (!(section.header.sh_flags & SHF_ALLOC))
            continue;
        const ByteSpan span = section_bytes(file, section);
        for (std::size_t offset = 0; offset + 4 <= span.size(); ++offset) {
            const std::uint8_t *b = span.data() + offset;
            const std::uint32_t value =
                b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
            auto filler = fillers.routine_at.find(value);
            if (filler != fillers.routine_at.end())
                findings.add(section.name + "+" + hex(offset) + " (file offset " +
                             hex(section.header.sh_offset + offset) + ") holds the address of " +
                             filler_name(filler->second));
        }
    }
}
