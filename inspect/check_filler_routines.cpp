// The filler routines against the catalogue, read through the decoder: the
// check knows each catalogue word's instruction on its own terms (below),
// not through the writer of the routines' assembly, so a fault in the
// writer's encoding shows here as the instruction it became.
#include "checks.h"

#include "catalogue.h"

#include <algorithm>
#include <cstring>

namespace {

// One instruction as a routine must hold it: capstone's id, the register an
// xchg exchanges with itself (X86_REG_INVALID for an instruction without
// operands) and its size, which leaves each one encoding only (90, 87 D2,
// 87 DB, 87 C9, 87 F6, 87 FF; C3): no prefix, no longer form.
struct KnownInstruction {
    const char *word;  // the catalogue's word, or nullptr for ret
    unsigned id;       // x86_insn
    x86_reg reg;
    std::uint32_t size;
    const char *text;
};

const KnownInstruction known_noops[] = {
    {"nop", X86_INS_NOP, X86_REG_INVALID, 1, "nop"},
    {"edx", X86_INS_XCHG, X86_REG_EDX, 2, "xchg edx, edx"},
    {"ebx", X86_INS_XCHG, X86_REG_EBX, 2, "xchg ebx, ebx"},
    {"ecx", X86_INS_XCHG, X86_REG_ECX, 2, "xchg ecx, ecx"},
    {"esi", X86_INS_XCHG, X86_REG_ESI, 2, "xchg esi, esi"},
    {"edi", X86_INS_XCHG, X86_REG_EDI, 2, "xchg edi, edi"},
};

const KnownInstruction known_ret{nullptr, X86_INS_RET, X86_REG_INVALID, 1, "ret"};

const KnownInstruction *instruction_for(Noop word)
{
    for (const KnownInstruction &known : known_noops)
        if (std::strcmp(known.word, noop_name(word)) == 0)
            return &known;
    return nullptr;
}

// The instructions one call executes, ret the last; empty when the
// catalogue holds a word that this check knows no instruction for.
std::vector<const KnownInstruction *> expected_instructions(const FillerRow &row)
{
    std::vector<const KnownInstruction *> expected;
    for (Noop word : series_of(row)) {
        const KnownInstruction *known = instruction_for(word);
        if (!known)
            return {};
        expected.push_back(known);
    }
    expected.push_back(&known_ret);
    return expected;
}

// "`xchg esp, esp` (87 e4)"
std::string shown(const std::string &text, ByteSpan bytes)
{
    std::string out = "`" + text + "` (";
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out += (i ? " " : "") + hex_byte(bytes[i]).substr(2);
    return out + ")";
}

std::string shown(const KnownInstruction *known)
{
    return known ? "`" + std::string(known->text) + "`" : "nothing after ret";
}

bool matches(const Instruction &found, const KnownInstruction &known)
{
    if (found.id != known.id || found.size != known.size)
        return false;
    if (known.reg == X86_REG_INVALID)
        return found.operands.empty();
    return found.operands.size() == 2 &&
           std::ranges::all_of(found.operands, [&](const cs_x86_op &op) {
               return op.type == X86_OP_REG && op.reg == known.reg;
           });
}

// Reports the first instruction of the routine that differs from
// `expected`, the routine's end included.
void check_instructions(const FillerSymbol &filler, const Code &code,
                        const std::vector<const KnownInstruction *> &expected,
                        const std::string &name, Findings &findings)
{
    for (std::size_t i = 0;; ++i) {
        const KnownInstruction *want = i < expected.size() ? expected[i] : nullptr;
        const std::string which = name + "instruction " + std::to_string(i);
        if (i == code.instructions.size()) {
            if (code.undecodable)
                findings.add(which + " at +" + hex(*code.undecodable - code.begin) +
                             " cannot be decoded, expected " + shown(want));
            else if (want)
                findings.add(which + ": the routine ends, expected " + shown(want));
            return;
        }
        const Instruction &found = code.instructions[i];
        const std::uint64_t offset = found.address - code.begin;
        if (offset + found.size > filler.bytes.size()) {
            findings.add(which + ", `" + found.text + "`, runs past the routine's end, expected " +
                         shown(want));
            return;
        }
        if (!want || !matches(found, *want)) {
            const ByteSpan bytes = filler.bytes.subspan(offset, found.size);
            findings.add(which + " is " + shown(found.text, bytes) + ", expected " + shown(want));
            return;
        }
    }
}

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

void check_filler_routines(const ElfFile &file, Decoder &decoder,
                           const std::vector<FillerRow> &rows,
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
        const std::vector<const KnownInstruction *> expected =
            expected_instructions(rows[filler.number - 1]);
        if (expected.empty()) {
            findings.add(name + "the catalogue names an instruction this check does not know");
            continue;
        }
        check_instructions(filler, decode_function(file, decoder, *filler.symbol), expected, name,
                           findings);
    }
    for (int number = 1; number <= routines; ++number)
        if (seen[number] == 0)
            findings.add(filler_name(number) + ": missing");
}
