#include "decode.h"

namespace {

// The 32-bit general register that holds `reg`, or `reg` itself.
x86_reg whole_register(x86_reg reg)
{
    switch (reg) {
    case X86_REG_AL: case X86_REG_AH: case X86_REG_AX: return X86_REG_EAX;
    case X86_REG_BL: case X86_REG_BH: case X86_REG_BX: return X86_REG_EBX;
    case X86_REG_CL: case X86_REG_CH: case X86_REG_CX: return X86_REG_ECX;
    case X86_REG_DL: case X86_REG_DH: case X86_REG_DX: return X86_REG_EDX;
    case X86_REG_SIL: case X86_REG_SI: return X86_REG_ESI;
    case X86_REG_DIL: case X86_REG_DI: return X86_REG_EDI;
    case X86_REG_BPL: case X86_REG_BP: return X86_REG_EBP;
    default: return reg;
    }
}

// Decodes one instruction into decoder.insn from the code at `address`.
bool decode_next(const ElfFile &file, Decoder &decoder, std::uint32_t address)
{
    const ByteSpan code = bytes_at(file, address, Contents::code);
    const std::uint8_t *p = code.data();
    std::size_t size = code.size();
    std::uint64_t at = address;
    return decoder.open && !code.empty() &&
           cs_disasm_iter(decoder.handle, &p, &size, &at, decoder.insn);
}

Flow flow_of(Decoder &d)
{
    const unsigned id = d.insn->id;
    if (id == X86_INS_CALL)
        return Flow::call;
    if (id == X86_INS_JMP)
        return Flow::jump;
    if (cs_insn_group(d.handle, d.insn, X86_GRP_JUMP))
        return Flow::branch;
    if (id == X86_INS_RET)
        return Flow::ret;
    if (cs_insn_group(d.handle, d.insn, X86_GRP_RET) ||
        cs_insn_group(d.handle, d.insn, X86_GRP_IRET) ||
        cs_insn_group(d.handle, d.insn, X86_GRP_INT) || id == X86_INS_HLT || id == X86_INS_UD2)
        return Flow::halt;
    return Flow::next;
}

std::vector<x86_reg> registers_written(Decoder &d, Flow flow)
{
    std::vector<x86_reg> writes;
    cs_regs read, written;
    std::uint8_t read_count = 0, written_count = 0;
    if (cs_regs_access(d.handle, d.insn, read, &read_count, written, &written_count) == CS_ERR_OK)
        for (std::uint8_t i = 0; i < written_count; ++i)
            writes.push_back(whole_register(static_cast<x86_reg>(written[i])));
    if (flow == Flow::call)
        writes.insert(writes.end(), {X86_REG_EAX, X86_REG_ECX, X86_REG_EDX});
    return writes;
}

}  // namespace

Decoder::Decoder()
{
    open = cs_open(CS_ARCH_X86, CS_MODE_32, &handle) == CS_ERR_OK;
    if (open) {
        cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
        insn = cs_malloc(handle);
    }
}

Decoder::~Decoder()
{
    if (insn)
        cs_free(insn, 1);
    if (open)
        cs_close(&handle);
}

std::optional<Instruction> decode_at(const ElfFile &file, Decoder &decoder, std::uint32_t address)
{
    if (!decode_next(file, decoder, address))
        return std::nullopt;
    const cs_insn &insn = *decoder.insn;
    const cs_x86 &x86 = insn.detail->x86;
    Instruction out;
    out.address = address;
    out.size = insn.size;
    out.id = insn.id;
    out.operands.assign(x86.operands, x86.operands + x86.op_count);
    out.text = std::string(insn.mnemonic) + (insn.op_str[0] ? " " : "") + insn.op_str;
    out.flow = flow_of(decoder);
    const auto &ops = out.operands;
    if (ops.size() == 1 && ops[0].type == X86_OP_IMM) {
        out.direct = true;
        out.target = static_cast<std::uint32_t>(ops[0].imm);
    }
    if (insn.id == X86_INS_TEST && ops.size() == 2 && ops[0].type == X86_OP_REG &&
        ops[1].type == X86_OP_REG && ops[0].reg == ops[1].reg)
        out.tests_itself = whole_register(ops[0].reg);
    if (insn.id == X86_INS_JE || insn.id == X86_INS_JNE)
        out.jumps_if_zero = insn.id == X86_INS_JE;
    out.writes = registers_written(decoder, out.flow);
    if (insn.id == X86_INS_PUSH && ops.size() == 1 && ops[0].type == X86_OP_IMM)
        out.argument = static_cast<std::uint32_t>(ops[0].imm);
    if (insn.id == X86_INS_MOV && ops.size() == 2 && ops[0].type == X86_OP_MEM &&
        ops[0].size == 4 && ops[0].mem.base == X86_REG_ESP &&
        ops[0].mem.index == X86_REG_INVALID && ops[0].mem.disp == 0 &&
        ops[1].type == X86_OP_IMM)
        out.argument = static_cast<std::uint32_t>(ops[1].imm);
    return out;
}

Code decode_range(const ElfFile &file, Decoder &decoder, std::uint32_t begin, std::uint32_t end)
{
    Code code{begin, end, {}, std::nullopt};
    for (std::uint32_t address = begin; address < end;) {
        std::optional<Instruction> in = decode_at(file, decoder, address);
        if (!in) {
            code.undecodable = address;
            break;
        }
        address += in->size;
        code.instructions.push_back(std::move(*in));
    }
    return code;
}

Code decode_function(const ElfFile &file, Decoder &decoder, const ElfSymbol &function)
{
    const auto begin = static_cast<std::uint32_t>(function.value);
    return decode_range(file, decoder, begin, static_cast<std::uint32_t>(begin + function.size));
}

std::optional<std::string> plt_stub_target(const ElfFile &file, Decoder &decoder,
                                           std::uint32_t address)
{
    std::optional<Instruction> jump = decode_at(file, decoder, address);
    if (jump && jump->id == X86_INS_ENDBR32)
        jump = decode_at(file, decoder, address + jump->size);
    if (!jump || jump->id != X86_INS_JMP || jump->operands.size() != 1)
        return std::nullopt;
    const cs_x86_op &slot_operand = jump->operands[0];
    if (slot_operand.type != X86_OP_MEM || slot_operand.mem.base != X86_REG_INVALID ||
        slot_operand.mem.index != X86_REG_INVALID)
        return std::nullopt;
    auto slot = file.got_slots.find(static_cast<std::uint32_t>(slot_operand.mem.disp));
    if (slot == file.got_slots.end())
        return std::nullopt;
    return slot->second;
}
