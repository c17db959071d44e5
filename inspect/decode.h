// The instruction decoder view: 32-bit x86 machine code of an ElfFile
// through capstone, one instruction at an address or a straight read of a
// range, each instruction with capstone's operands and what control flow and
// the path walk need to know of it.
#pragma once

#include "elf_file.h"

#include <capstone/capstone.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class Flow { next, call, jump, branch, ret, halt };

struct Instruction {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    unsigned id = X86_INS_INVALID;    // x86_insn
    std::vector<cs_x86_op> operands;  // as capstone's detail gives them
    std::string text;                 // "mov dword ptr [ebp - 0x5c], 0x6cf7c755"
    Flow flow = Flow::next;
    bool direct = false;  // a call or jump to an immediate target
    std::uint32_t target = 0;
    // The immediate of `push imm32` or `mov dword ptr [esp], imm32`: the
    // first argument of a call that follows at once.
    std::optional<std::uint32_t> argument;
    // `test r, r`: the register whose zeroness the flags now tell.
    std::optional<x86_reg> tests_itself;
    // je (true) or jne (false).
    std::optional<bool> jumps_if_zero;
    // The 32-bit general registers that the instruction may change; for a
    // call, those that the calling convention lets the callee change.
    std::vector<x86_reg> writes;
};

// A capstone handle for 32-bit x86 with operand detail; `open` is false when
// capstone could not give one, and nothing can then be decoded.
struct Decoder {
    csh handle = 0;
    cs_insn *insn = nullptr;
    bool open = false;

    Decoder();
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;
};

// The instruction at `address` in an executable section, or nullopt where
// no section holds code there or its bytes are no instruction.
std::optional<Instruction> decode_at(const ElfFile &file, Decoder &decoder, std::uint32_t address);

// A straight read: every instruction from `begin` in address order, each
// starting where the one before it ends, up to `end`.
struct Code {
    std::uint32_t begin = 0, end = 0;
    std::vector<Instruction> instructions;
    // Where the read stopped before `end`: no instruction could be decoded there.
    std::optional<std::uint32_t> undecodable;
};

Code decode_range(const ElfFile &file, Decoder &decoder, std::uint32_t begin, std::uint32_t end);

// The straight read of a function from its symbol's value to its end.
Code decode_function(const ElfFile &file, Decoder &decoder, const ElfSymbol &function);

// The library function that the PLT stub at `address` jumps to: the stub is
// `jmp dword ptr [slot]`, perhaps after endbr32, and a relocation names the
// symbol that fills the GOT slot.
std::optional<std::string> plt_stub_target(const ElfFile &file, Decoder &decoder,
                                           std::uint32_t address);
