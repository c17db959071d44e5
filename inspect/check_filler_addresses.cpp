// No filler routine's address is stored in any section the program loads:
// main reaches the routines by direct calls alone. Data may hold an address
// at any byte offset. Code holds one only as an instruction's operand, so
// code is decoded and only its immediates and memory displacements are
// read: four bytes that straddle two instructions store nothing.
#include "checks.h"

#include "catalogue.h"

#include <algorithm>
#include <set>

namespace {

struct AddressScan {
    const FillerAddresses &fillers;
    const ElfSection &section;
    Findings &findings;
};

// ".text+0x1a3 (file offset 0x11a3)"
std::string place(const AddressScan &scan, std::uint64_t offset)
{
    return scan.section.name + "+" + hex(offset) + " (file offset " +
           hex(scan.section.header.sh_offset + offset) + ")";
}

const int *routine_at(const AddressScan &scan, std::uint64_t value)
{
    auto filler = scan.fillers.routine_at.find(value);
    return filler == scan.fillers.routine_at.end() ? nullptr : &filler->second;
}

// Every four bytes from every offset of `bytes`, which begin `offset` bytes
// into the section.
void scan_as_data(const AddressScan &scan, ByteSpan bytes, std::uint64_t offset)
{
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        const std::uint8_t *b = bytes.data() + i;
        const std::uint32_t value =
            b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        if (const int *routine = routine_at(scan, value))
            scan.findings.add(place(scan, offset + i) + " holds the address of " +
                              filler_name(*routine));
    }
}

// The values an instruction holds in its operands. The immediate of a direct
// call or jump is its target, which the encoding holds as a distance from
// the next instruction, not as an address; the far forms, whose two
// immediates do hold one, are not `direct`.
std::vector<std::uint32_t> operand_values(const Instruction &in)
{
    const bool relative =
        in.direct && (in.flow == Flow::call || in.flow == Flow::jump || in.flow == Flow::branch);
    std::vector<std::uint32_t> values;
    for (const cs_x86_op &op : in.operands) {
        if (op.type == X86_OP_IMM && !relative)
            values.push_back(static_cast<std::uint32_t>(op.imm));
        if (op.type == X86_OP_MEM)
            values.push_back(static_cast<std::uint32_t>(op.mem.disp));
    }
    return values;
}

// Where an instruction is known to begin: the section's start and each
// function symbol's value in it, those of size 0 included (_init, _fini and
// the start-up code's helpers have no size). Each straight read goes on to
// the next start, through what follows a function outside its size: the
// padding between functions (int3 or nops, which decode whole) and code
// whose symbol has no size. The PLT, which has no symbols, begins its
// section.
std::vector<std::uint64_t> read_starts(const ElfFile &file, const ElfSection &section)
{
    const std::uint64_t begin = section.header.sh_addr, end = begin + section.header.sh_size;
    std::set<std::uint64_t> starts{begin, end};
    for (const ElfSymbol &symbol : file.symbols)
        if (symbol.type == STT_FUNC && is_defined(symbol) && symbol.section == section.index &&
            symbol.value > begin && symbol.value < end)
            starts.insert(symbol.value);
    return {starts.begin(), starts.end()};
}

void scan_code(const ElfFile &file, Decoder &decoder, const AddressScan &scan)
{
    const std::uint64_t base = scan.section.header.sh_addr;
    const ByteSpan contents = section_bytes(file, scan.section);
    const std::vector<std::uint64_t> starts = read_starts(file, scan.section);
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const Code code = decode_range(file, decoder, static_cast<std::uint32_t>(starts[i]),
                                       static_cast<std::uint32_t>(starts[i + 1]));
        for (const Instruction &in : code.instructions)
            for (std::uint32_t value : operand_values(in))
                if (const int *routine = routine_at(scan, value))
                    scan.findings.add(place(scan, in.address - base) + " holds the address of " +
                                      filler_name(*routine) + " in `" + in.text + "`");
        // Bytes that are no instruction are read as data, so that no
        // address escapes the scan there.
        if (code.undecodable) {
            const std::uint64_t from = std::min<std::uint64_t>(*code.undecodable - base,
                                                               contents.size());
            const std::uint64_t to = std::min<std::uint64_t>(starts[i + 1] - base,
                                                             contents.size());
            scan_as_data(scan, contents.subspan(from, to - from), from);
        }
    }
}

}  // namespace

void check_filler_addresses(const ElfFile &file, const FillerAddresses &fillers,
                            Decoder &decoder, Findings &findings)
{
    if (fillers.routine_at.empty())
        return;
    for (const ElfSection &section : file.sections) {
        if (!(section.header.sh_flags & SHF_ALLOC))
            continue;
        const AddressScan scan{fillers, section, findings};
        if (section.header.sh_flags & SHF_EXECINSTR)
            scan_code(file, decoder, scan);
        else
            scan_as_data(scan, section_bytes(file, section), 0);
    }
}
