#include "catalogue.h"
#include "inspect_checks.h"

#include <capstone/capstone.h>
#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>

namespace {

constexpr const char *expected_interpreter = "/lib/ld-linux.so.2";
constexpr const char *only_library = "libc.so.6";
// main has three paths; far more means a main unlike the one we build, and
// counting them all could take a very long time.
constexpr std::size_t max_paths = 64;

struct Section {
    std::string name;
    GElf_Shdr header;
    Elf_Scn *scn;
};

struct Image {
    std::string path;
    std::vector<unsigned char> bytes;  // the whole file
    Elf *elf = nullptr;
    std::vector<Section> sections;
    std::vector<std::string> findings;

    void report(const std::string &what) { findings.push_back(path + ":0: " + what); }
};

struct Span {
    const unsigned char *data = nullptr;
    std::size_t size = 0;
};

std::string hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The routine number of "filler_NNNN", or 0 for any other name.
int filler_number(const char *name)
{
    if (std::strncmp(name, "filler_", 7) != 0 || std::strlen(name) != 11)
        return 0;
    int number = 0;
    for (const char *p = name + 7; *p; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        number = number * 10 + (*p - '0');
    }
    return number >= 1 && number <= filler_count ? number : 0;
}

std::string join(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &word : words)
        text += (text.empty() ? "" : ", ") + word;
    return text;
}

std::string quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

bool read_whole_file(const std::string &path, std::vector<unsigned char> &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

void read_sections(Image &image)
{
    std::size_t names = 0;
    if (elf_getshdrstrndx(image.elf, &names) != 0)
        return;
    for (Elf_Scn *scn = elf_nextscn(image.elf, nullptr); scn; scn = elf_nextscn(image.elf, scn)) {
        Section section{"", {}, scn};
        if (!gelf_getshdr(scn, &section.header))
            continue;
        const char *name = elf_strptr(image.elf, names, section.header.sh_name);
        section.name = name ? name : "";
        image.sections.push_back(section);
    }
}

// The file bytes of an allocated section with contents, clipped to the file.
Span section_bytes(const Image &image, const GElf_Shdr &header)
{
    if (header.sh_type == SHT_NOBITS || header.sh_offset >= image.bytes.size())
        return {};
    std::size_t size = std::min<std::uint64_t>(header.sh_size, image.bytes.size() - header.sh_offset);
    return {image.bytes.data() + header.sh_offset, size};
}

// The bytes from `address` to the end of the allocated section holding it;
// `code` asks for an executable section.
Span bytes_at(const Image &image, std::uint64_t address, bool code)
{
    for (const Section &section : image.sections) {
        const GElf_Shdr &h = section.header;
        if (!(h.sh_flags & SHF_ALLOC) || (code && !(h.sh_flags & SHF_EXECINSTR)))
            continue;
        if (address < h.sh_addr || address - h.sh_addr >= h.sh_size)
            continue;
        Span all = section_bytes(image, h);
        std::uint64_t skip = address - h.sh_addr;
        if (skip >= all.size)
            return {};
        return {all.data + skip, all.size - skip};
    }
    return {};
}

std::optional<std::string> string_at(const Image &image, std::uint64_t address)
{
    Span span = bytes_at(image, address, false);
    const unsigned char *end = std::find(span.data, span.data + span.size, 0);
    if (!span.data || end == span.data + span.size)
        return std::nullopt;
    return std::string(span.data, end);
}

// ---- ELF header and dynamic section ----

struct Dynamic {
    bool present = false;
    std::vector<std::string> needed;
    bool bind_now = false;
    bool textrel = false;
    std::vector<std::string> search_paths;  // "DT_RPATH \"...\"" and "DT_RUNPATH \"...\""
};

Dynamic read_dynamic(const Image &image)
{
    Dynamic dynamic;
    for (const Section &section : image.sections) {
        if (section.header.sh_type != SHT_DYNAMIC || section.header.sh_entsize == 0)
            continue;
        Elf_Data *data = elf_getdata(section.scn, nullptr);
        if (!data)
            continue;
        dynamic.present = true;
        auto text = [&](const GElf_Dyn &entry) {
            const char *s = elf_strptr(image.elf, section.header.sh_link, entry.d_un.d_val);
            return std::string(s ? s : "?");
        };
        std::size_t count = section.header.sh_size / section.header.sh_entsize;
        for (std::size_t i = 0; i < count; ++i) {
            GElf_Dyn entry;
            if (!gelf_getdyn(data, static_cast<int>(i), &entry) || entry.d_tag == DT_NULL)
                break;
            switch (entry.d_tag) {
            case DT_NEEDED: dynamic.needed.push_back(text(entry)); break;
            case DT_BIND_NOW: dynamic.bind_now = true; break;
            case DT_TEXTREL: dynamic.textrel = true; break;
            case DT_FLAGS:
                dynamic.bind_now |= (entry.d_un.d_val & DF_BIND_NOW) != 0;
                dynamic.textrel |= (entry.d_un.d_val & DF_TEXTREL) != 0;
                break;
            case DT_FLAGS_1: dynamic.bind_now |= (entry.d_un.d_val & DF_1_NOW) != 0; break;
            case DT_RPATH: dynamic.search_paths.push_back("DT_RPATH " + quoted(text(entry))); break;
            case DT_RUNPATH: dynamic.search_paths.push_back("DT_RUNPATH " + quoted(text(entry))); break;
            }
        }
    }
    return dynamic;
}

// Returns whether the file holds 32-bit x86 code that the later checks can read.
bool check_header(Image &image, const GElf_Ehdr &header, const Dynamic &dynamic)
{
    bool readable = true;
    if (header.e_ident[EI_CLASS] != ELFCLASS32) {
        image.report("ELF class is " + std::to_string(header.e_ident[EI_CLASS]) +
                     ", not ELFCLASS32");
        readable = false;
    }
    if (header.e_machine != EM_386) {
        image.report("machine is " + std::to_string(header.e_machine) + ", not EM_386");
        readable = false;
    }
    if (header.e_type != ET_EXEC)
        image.report("type is " + std::to_string(header.e_type) + ", not ET_EXEC (a non-PIE executable)");
    if (!dynamic.present)
        image.report("has no dynamic section");
    else if (dynamic.needed != std::vector<std::string>{only_library})
        image.report("DT_NEEDED names " + (dynamic.needed.empty() ? "nothing" : join(dynamic.needed)) +
                     "; it must name " + only_library + " alone");
    return readable;
}

void check_hardening(Image &image, const Dynamic &dynamic)
{
    bool stack = false, relro = false, interpreter = false;
    std::size_t count = 0;
    elf_getphdrnum(image.elf, &count);
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Phdr ph;
        if (!gelf_getphdr(image.elf, static_cast<int>(i), &ph))
            continue;
        if (ph.p_type == PT_GNU_STACK) {
            stack = true;
            if (ph.p_flags & PF_X)
                image.report("the stack is executable (PT_GNU_STACK has PF_X)");
        } else if (ph.p_type == PT_GNU_RELRO) {
            relro = true;
        } else if (ph.p_type == PT_INTERP) {
            interpreter = true;
            std::string name;
            if (ph.p_offset < image.bytes.size() && ph.p_filesz <= image.bytes.size() - ph.p_offset)
                name.assign(image.bytes.begin() + ph.p_offset,
                            image.bytes.begin() + ph.p_offset + ph.p_filesz);
            if (name != std::string(expected_interpreter) + '\0')
                image.report("the interpreter is " + quoted(name.substr(0, name.find('\0'))) +
                             ", not " + quoted(expected_interpreter));
        }
    }
    if (!stack)
        image.report("has no PT_GNU_STACK header, so the stack is executable");
    if (!relro)
        image.report("has no PT_GNU_RELRO header");
    if (!interpreter)
        image.report("has no PT_INTERP header");
    if (!dynamic.present)
        return;
    if (!dynamic.bind_now)
        image.report("binds lazily: no DF_BIND_NOW, DF_1_NOW or DT_BIND_NOW");
    if (dynamic.textrel)
        image.report("has text relocations (DT_TEXTREL or DF_TEXTREL)");
    for (const std::string &search_path : dynamic.search_paths)
        image.report("has " + search_path);
}

// ---- symbols ----

struct Symbols {
    bool present = false;
    std::optional<GElf_Sym> main;
    std::map<std::string, std::uint64_t> functions;  // defined functions by name
    std::map<std::string, std::uint64_t> sizes;      // and their sizes
    std::map<std::uint64_t, std::string> names;       // and by address, the first name
    std::map<std::uint64_t, int> filler_at;           // address -> routine number
    std::map<int, std::uint64_t> filler_address;
};

Symbols read_symbols(Image &image)
{
    Symbols symbols;
    for (const Section &section : image.sections) {
        if (section.header.sh_type != SHT_SYMTAB || section.header.sh_entsize == 0)
            continue;
        Elf_Data *data = elf_getdata(section.scn, nullptr);
        if (!data)
            continue;
        symbols.present = true;
        std::size_t count = section.header.sh_size / section.header.sh_entsize;
        for (std::size_t i = 0; i < count; ++i) {
            GElf_Sym sym;
            if (!gelf_getsym(data, static_cast<int>(i), &sym) || sym.st_shndx == SHN_UNDEF)
                continue;
            const char *name = elf_strptr(image.elf, section.header.sh_link, sym.st_name);
            if (!name)
                continue;
            if (int number = filler_number(name)) {
                auto [at, fresh] = symbols.filler_at.emplace(sym.st_value, number);
                if (!fresh && at->second != number)
                    image.report(filler_name(at->second) + " and " + filler_name(number) +
                                 " share the address " + hex(sym.st_value) +
                                 ", so a call cannot tell them apart");
                symbols.filler_address[number] = sym.st_value;
            }
            if (GELF_ST_TYPE(sym.st_info) != STT_FUNC)
                continue;
            if (std::strcmp(name, "main") == 0)
                symbols.main = sym;
            symbols.functions.emplace(name, sym.st_value);
            symbols.sizes.emplace(name, sym.st_size);
            symbols.names.emplace(sym.st_value, name);
        }
    }
    if (!symbols.present)
        image.report("has no symbol table (.symtab), so main and the filler routines cannot be found");
    return symbols;
}

// The symbol name of each GOT slot that a relocation fills: the slots that
// PLT stubs jump through.
std::map<std::uint64_t, std::string> read_got_slots(const Image &image)
{
    std::map<std::uint64_t, std::string> slots;
    for (const Section &section : image.sections) {
        const GElf_Shdr &h = section.header;
        if ((h.sh_type != SHT_REL && h.sh_type != SHT_RELA) || h.sh_entsize == 0)
            continue;
        Elf_Data *data = elf_getdata(section.scn, nullptr);
        Elf_Scn *symtab = elf_getscn(image.elf, h.sh_link);
        GElf_Shdr symtab_header;
        Elf_Data *symbols = symtab ? elf_getdata(symtab, nullptr) : nullptr;
        if (!data || !symbols || !gelf_getshdr(symtab, &symtab_header))
            continue;
        std::size_t count = h.sh_size / h.sh_entsize;
        for (std::size_t i = 0; i < count; ++i) {
            GElf_Rel rel;
            GElf_Rela rela;
            std::uint64_t offset = 0, info = 0;
            if (h.sh_type == SHT_REL && gelf_getrel(data, static_cast<int>(i), &rel)) {
                offset = rel.r_offset;
                info = rel.r_info;
            } else if (h.sh_type == SHT_RELA && gelf_getrela(data, static_cast<int>(i), &rela)) {
                offset = rela.r_offset;
                info = rela.r_info;
            } else {
                continue;
            }
            auto type = GELF_R_TYPE(info);
            GElf_Sym sym;
            if ((type != R_386_JMP_SLOT && type != R_386_GLOB_DAT) ||
                !gelf_getsym(symbols, static_cast<int>(GELF_R_SYM(info)), &sym))
                continue;
            const char *name = elf_strptr(image.elf, symtab_header.sh_link, sym.st_name);
            if (name)
                slots[offset] = name;
        }
    }
    return slots;
}

// ---- main's code ----

enum class Flow { next, call, jump, branch, ret, halt };

struct Instruction {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    Flow flow = Flow::next;
    bool direct = false;  // a call or jump to an immediate target
    std::uint32_t target = 0;
    // The immediate of `push imm32` or `mov dword ptr [esp], imm32`: the
    // first argument of a call that follows at once.
    std::optional<std::uint32_t> argument;
    std::string text;
    // `test r, r`: the register whose zeroness the flags now tell.
    std::optional<x86_reg> tests_itself;
    // je (true) or jne (false).
    std::optional<bool> jumps_if_zero;
    // The 32-bit general registers that the instruction may change; for a
    // call, those that the calling convention lets the callee change.
    std::vector<x86_reg> writes;
};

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

struct Disassembler {
    csh handle = 0;
    cs_insn *insn = nullptr;
    bool open = false;

    Disassembler()
    {
        open = cs_open(CS_ARCH_X86, CS_MODE_32, &handle) == CS_ERR_OK;
        if (open) {
            cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
            insn = cs_malloc(handle);
        }
    }
    ~Disassembler()
    {
        if (insn)
            cs_free(insn, 1);
        if (open)
            cs_close(&handle);
    }
    Disassembler(const Disassembler &) = delete;
    Disassembler &operator=(const Disassembler &) = delete;
};

std::optional<Instruction> decode(const Image &image, Disassembler &d, std::uint32_t address)
{
    Span code = bytes_at(image, address, true);
    const std::uint8_t *p = code.data;
    std::size_t size = code.size;
    std::uint64_t at = address;
    if (!p || !cs_disasm_iter(d.handle, &p, &size, &at, d.insn))
        return std::nullopt;
    const cs_insn &insn = *d.insn;
    const cs_x86 &x86 = insn.detail->x86;
    Instruction out;
    out.address = address;
    out.size = insn.size;
    out.text = std::string(insn.mnemonic) + (insn.op_str[0] ? " " : "") + insn.op_str;
    if (insn.id == X86_INS_CALL)
        out.flow = Flow::call;
    else if (insn.id == X86_INS_JMP)
        out.flow = Flow::jump;
    else if (cs_insn_group(d.handle, d.insn, X86_GRP_JUMP))
        out.flow = Flow::branch;
    else if (insn.id == X86_INS_RET)
        out.flow = Flow::ret;
    else if (cs_insn_group(d.handle, d.insn, X86_GRP_RET) ||
             cs_insn_group(d.handle, d.insn, X86_GRP_IRET) ||
             cs_insn_group(d.handle, d.insn, X86_GRP_INT) || insn.id == X86_INS_HLT ||
             insn.id == X86_INS_UD2)
        out.flow = Flow::halt;
    if (x86.op_count == 1 && x86.operands[0].type == X86_OP_IMM) {
        out.direct = true;
        out.target = static_cast<std::uint32_t>(x86.operands[0].imm);
    }
    if (insn.id == X86_INS_TEST && x86.op_count == 2 && x86.operands[0].type == X86_OP_REG &&
        x86.operands[1].type == X86_OP_REG && x86.operands[0].reg == x86.operands[1].reg)
        out.tests_itself = whole_register(x86.operands[0].reg);
    if (insn.id == X86_INS_JE || insn.id == X86_INS_JNE)
        out.jumps_if_zero = insn.id == X86_INS_JE;
    cs_regs read, written;
    std::uint8_t read_count = 0, written_count = 0;
    if (cs_regs_access(d.handle, d.insn, read, &read_count, written, &written_count) == CS_ERR_OK)
        for (std::uint8_t i = 0; i < written_count; ++i)
            out.writes.push_back(whole_register(static_cast<x86_reg>(written[i])));
    if (out.flow == Flow::call)
        out.writes.insert(out.writes.end(), {X86_REG_EAX, X86_REG_ECX, X86_REG_EDX});
    if (insn.id == X86_INS_PUSH && x86.op_count == 1 && x86.operands[0].type == X86_OP_IMM)
        out.argument = static_cast<std::uint32_t>(x86.operands[0].imm);
    if (insn.id == X86_INS_MOV && x86.op_count == 2 && x86.operands[0].type == X86_OP_MEM &&
        x86.operands[0].size == 4 && x86.operands[0].mem.base == X86_REG_ESP &&
        x86.operands[0].mem.index == X86_REG_INVALID && x86.operands[0].mem.disp == 0 &&
        x86.operands[1].type == X86_OP_IMM)
        out.argument = static_cast<std::uint32_t>(x86.operands[1].imm);
    return out;
}

struct Callee {
    std::string name;
    int filler = 0;        // routine number, or 0
    bool allowed = false;  // a routine that main may call
};

// The library function that the PLT stub at `address` jumps to: the stub
// is `jmp dword ptr [slot]`, perhaps after endbr32, and a relocation names
// the symbol that fills the slot.
std::optional<std::string> plt_target(const Image &image, Disassembler &d,
                                      const std::map<std::uint64_t, std::string> &slots,
                                      std::uint32_t address)
{
    Span code = bytes_at(image, address, true);
    const std::uint8_t *p = code.data;
    std::size_t size = code.size;
    std::uint64_t at = address;
    if (!p || !cs_disasm_iter(d.handle, &p, &size, &at, d.insn))
        return std::nullopt;
    if (d.insn->id == X86_INS_ENDBR32 && !cs_disasm_iter(d.handle, &p, &size, &at, d.insn))
        return std::nullopt;
    const cs_x86 &x86 = d.insn->detail->x86;
    if (d.insn->id != X86_INS_JMP || x86.op_count != 1 || x86.operands[0].type != X86_OP_MEM ||
        x86.operands[0].mem.base != X86_REG_INVALID || x86.operands[0].mem.index != X86_REG_INVALID)
        return std::nullopt;
    auto slot = slots.find(static_cast<std::uint32_t>(x86.operands[0].mem.disp));
    if (slot == slots.end())
        return std::nullopt;
    return slot->second;
}

struct Call {
    std::uint32_t site = 0;
    std::uint32_t end = 0;  // the address after the call instruction
    Callee callee;
    std::optional<std::uint32_t> argument;
};

struct Path {
    std::vector<Call> calls;
    bool returns = false;  // ends at ret; otherwise at the call of exit
};

// The state of one enumeration of main's paths. Each instruction is decoded,
// and each call site judged, once.
struct Walk {
    Image &image;
    const Symbols &symbols;
    const std::map<std::uint64_t, std::string> &slots;
    Disassembler &disassembler;
    std::uint32_t begin = 0, end = 0;
    std::map<std::uint32_t, std::optional<Instruction>> decoded;
    std::map<std::uint32_t, Callee> callees;
    std::vector<Path> paths;
    bool too_many = false;

    std::string where(std::uint32_t address) const
    {
        return "main+" + hex(address - begin) + " (" + hex(address) + ")";
    }
};

Callee resolve_callee(Walk &walk, std::uint32_t target)
{
    if (auto filler = walk.symbols.filler_at.find(target); filler != walk.symbols.filler_at.end())
        return {filler_name(filler->second), filler->second, true};
    for (const char *codec : {"encode_running_sum", "decode_running_sum"}) {
        auto function = walk.symbols.functions.find(codec);
        if (function != walk.symbols.functions.end() && function->second == target)
            return {codec, 0, true};
    }
    if (auto library = plt_target(walk.image, walk.disassembler, walk.slots, target)) {
        bool allowed = *library == "getpass" || *library == "strcmp" || *library == "puts" ||
                       *library == "exit";
        return {allowed ? *library : *library + "@plt", 0, allowed};
    }
    auto name = walk.symbols.names.find(target);
    return {name != walk.symbols.names.end() ? name->second : hex(target), 0, false};
}

const Instruction *instruction_at(Walk &walk, std::uint32_t address)
{
    auto known = walk.decoded.find(address);
    if (known != walk.decoded.end())
        return known->second ? &*known->second : nullptr;
    std::optional<Instruction> in = decode(walk.image, walk.disassembler, address);
    if (!in)
        walk.image.report(walk.where(address) + ": no instruction can be decoded");
    else if (in->flow == Flow::call && !in->direct)
        walk.image.report(walk.where(address) + ": `" + in->text + "` is not a direct call");
    else if (in->flow == Flow::jump && !in->direct)
        walk.image.report(walk.where(address) + ": `" + in->text + "` is an indirect jump");
    else if (in->flow == Flow::call) {
        Callee callee = resolve_callee(walk, in->target);
        if (!callee.allowed)
            walk.image.report(walk.where(address) + ": calls " + callee.name +
                              ", which is none of the filler routines, encode_running_sum, "
                              "decode_running_sum, getpass, strcmp, puts and exit");
        walk.callees[address] = callee;
    }
    auto &slot = walk.decoded[address] = in;
    return slot ? &*slot : nullptr;
}

// What a path has learnt of its registers: which are zero and which are not,
// from a `test r, r` and the je or jne after it. A later test of the same
// register, unchanged, can only go the same way, so the paths that would go
// the other way are never walked: they cannot happen.
using Facts = std::map<x86_reg, bool>;

// Follows one path from `address` to its end, taking both ways at each
// conditional branch that its facts do not decide. `visited` holds the
// instructions of this path so far.
void walk_path(Walk &walk, std::uint32_t address, Path path, std::set<std::uint32_t> visited,
               std::optional<std::uint32_t> argument, Facts facts = {},
               std::optional<x86_reg> tested = std::nullopt)
{
    for (;;) {
        if (walk.paths.size() >= max_paths) {
            walk.too_many = true;
            return;
        }
        if (address < walk.begin || address >= walk.end) {
            walk.image.report("main jumps out of itself, to " + hex(address));
            return;
        }
        if (!visited.insert(address).second) {
            walk.image.report(walk.where(address) + ": main loops back here");
            return;
        }
        const Instruction *in = instruction_at(walk, address);
        if (!in)
            return;
        switch (in->flow) {
        case Flow::next:
            break;
        case Flow::call: {
            // A call that main may not make has been reported at its site;
            // leaving it out of the path lets the rest be held against the
            // plan as usual.
            auto callee = walk.callees.find(address);
            if (callee == walk.callees.end() || !callee->second.allowed)
                break;
            path.calls.push_back({address, address + in->size, callee->second, argument});
            if (callee->second.name == "exit") {
                walk.paths.push_back(path);
                return;
            }
            break;
        }
        case Flow::jump:
            if (!in->direct)
                return;
            address = in->target;
            argument = std::nullopt;
            continue;
        case Flow::branch:
            if (in->direct && tested && in->jumps_if_zero) {
                bool zero_if_taken = *in->jumps_if_zero;
                auto known = facts.find(*tested);
                if (known != facts.end()) {
                    if (known->second == zero_if_taken) {
                        address = in->target;
                        argument = std::nullopt;
                        tested = std::nullopt;
                        continue;
                    }
                    break;
                }
                Facts taken = facts;
                taken[*tested] = zero_if_taken;
                walk_path(walk, in->target, path, visited, std::nullopt, taken);
                facts[*tested] = !zero_if_taken;
            } else if (in->direct) {
                walk_path(walk, in->target, path, visited, std::nullopt, facts);
            }
            break;
        case Flow::ret:
            path.returns = true;
            walk.paths.push_back(path);
            return;
        case Flow::halt:
            walk.image.report(walk.where(address) + ": a path of main ends at `" + in->text + "`");
            return;
        }
        for (x86_reg reg : in->writes)
            facts.erase(reg);
        tested = in->tests_itself;
        argument = in->argument;
        address += in->size;
    }
}

// ---- the expected paths ----

// A filler run of the plan (run > 0), or a call of a real step with, where
// it passes a constant string, that string.
struct Step {
    int run = 0;
    std::string call;
    std::optional<std::string> argument;
};

struct ExpectedPath {
    std::string name;
    std::vector<Step> steps;
    bool returns = false;
};

std::vector<ExpectedPath> expected_paths()
{
    auto run = [](int number) { return Step{number, "", std::nullopt}; };
    auto call = [](const char *name) { return Step{0, name, std::nullopt}; };
    auto line = [](const char *text) { return Step{0, "puts", text}; };
    const Step prompt{0, "getpass", "Enter password: "};
    const Step refusal{0, "puts", "PASSWORD INCORRECT!!"};
    return {
        {"reveal",
         {run(1), prompt, run(2), call("encode_running_sum"), run(3), call("strcmp"), run(4),
          call("decode_running_sum"), run(5), line(""), run(6), line(""), run(7),
          line("**********  CONGRATULATIONS! **********"), run(8), line(""), run(9),
          line("HERE IS YOUR MESSAGE:"), line(""), run(10), call("puts"), run(11), line(""),
          run(12)},
         true},
        {"refusal",
         {run(1), prompt, run(2), call("encode_running_sum"), run(3), call("strcmp"), run(13),
          refusal, run(14), call("exit")},
         false},
        {"null-result", {run(1), prompt, run(2), run(3), run(13), refusal, run(14), call("exit")},
         false},
    };
}

// The real calls of a path in order, with fillers left out.
std::vector<std::string> real_calls(const Path &path)
{
    std::vector<std::string> calls;
    for (const Call &call : path.calls)
        if (call.callee.filler == 0)
            calls.push_back(call.callee.name);
    return calls;
}

std::vector<std::string> real_calls(const ExpectedPath &path)
{
    std::vector<std::string> calls;
    for (const Step &step : path.steps)
        if (step.run == 0)
            calls.push_back(step.call);
    return calls;
}

std::string describe(const ExpectedPath &path)
{
    std::vector<std::string> steps;
    for (const Step &step : path.steps)
        steps.push_back(step.run ? "run " + std::to_string(step.run) : step.call);
    return join(steps) + (path.returns ? ", return" : "");
}

void compare_run(Walk &walk, int run, const std::vector<const Call *> &calls,
                 const std::vector<int> &plan)
{
    std::string prefix = "run " + std::to_string(run) + ": ";
    for (std::size_t i = 1; i < calls.size(); ++i)
        if (calls[i]->site != calls[i - 1]->end) {
            walk.image.report(prefix + "an instruction stands between call " + std::to_string(i) +
                              " and call " + std::to_string(i + 1) + ", at " +
                              walk.where(calls[i - 1]->end));
            break;
        }
    std::size_t common = std::min(calls.size(), plan.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (calls[i]->callee.filler != plan[i]) {
            walk.image.report(prefix + "call " + std::to_string(i + 1) + ", " +
                              walk.where(calls[i]->site) + ", is " + calls[i]->callee.name +
                              "; the plan names " + filler_name(plan[i]));
            return;
        }
    }
    if (calls.size() != plan.size())
        walk.image.report(prefix + std::to_string(calls.size()) + " filler calls" +
                          (calls.empty() ? "" : " from " + walk.where(calls.front()->site)) +
                          "; the plan names " + std::to_string(plan.size()));
}

void compare_argument(Walk &walk, const Call &call, const std::string &expected)
{
    std::optional<std::string> actual;
    if (call.argument)
        actual = string_at(walk.image, *call.argument);
    if (!actual)
        walk.image.report(walk.where(call.site) + ": " + call.callee.name +
                          " is not given a constant string; expected " + quoted(expected));
    else if (*actual != expected)
        walk.image.report(walk.where(call.site) + ": " + call.callee.name + " is given " +
                          quoted(*actual) + ", not " + quoted(expected));
}

// Holds a path whose real calls are those of `expected` against it: the
// filler calls of each run against the plan, no filler call where no run
// stands, and the constant string of each real call.
void compare_path(Walk &walk, const Path &path, const ExpectedPath &expected,
                  const BuildDescription &build)
{
    std::size_t next = 0;
    auto stray_fillers = [&](const std::string &before) {
        for (; next < path.calls.size() && path.calls[next].callee.filler; ++next)
            walk.image.report(walk.where(path.calls[next].site) + ": " +
                              path.calls[next].callee.name + " is called where no run stands (before " +
                              before + ")");
    };
    for (std::size_t s = 0; s < expected.steps.size(); ++s) {
        const Step &step = expected.steps[s];
        if (step.run) {
            // Where two runs follow each other with no real call between
            // them (runs 2 and 3 on the null-result path), the first takes
            // as many filler calls as its plan names.
            const std::vector<int> &plan = build.runs[step.run - 1];
            bool run_follows = s + 1 < expected.steps.size() && expected.steps[s + 1].run;
            std::vector<const Call *> run;
            for (; next < path.calls.size() && path.calls[next].callee.filler &&
                   !(run_follows && run.size() == plan.size());
                 ++next)
                run.push_back(&path.calls[next]);
            compare_run(walk, step.run, run, plan);
            continue;
        }
        stray_fillers(step.call);
        if (step.argument)
            compare_argument(walk, path.calls[next], *step.argument);
        ++next;
    }
    stray_fillers("the return");
}

void check_main_calls(Image &image, const Symbols &symbols, const BuildDescription &build)
{
    if (!symbols.main) {
        image.report("has no function symbol main");
        return;
    }
    for (const auto &run : build.runs)
        for (int routine : run)
            if (!symbols.filler_address.count(routine))
                image.report("the plan names " + filler_name(routine) +
                             ", which is not in the symbol table");
    Disassembler disassembler;
    if (!disassembler.open) {
        image.report("capstone cannot be opened for 32-bit x86");
        return;
    }
    std::map<std::uint64_t, std::string> slots = read_got_slots(image);
    auto begin = static_cast<std::uint32_t>(symbols.main->st_value);
    auto end = static_cast<std::uint32_t>(symbols.main->st_value + symbols.main->st_size);
    Walk walk{image, symbols, slots, disassembler, begin, end, {}, {}, {}, false};
    walk_path(walk, walk.begin, {}, {}, std::nullopt);
    if (walk.too_many)
        image.report("main has more than " + std::to_string(max_paths) + " paths");

    std::vector<ExpectedPath> expected = expected_paths();
    std::vector<bool> found(expected.size(), false);
    for (const Path &path : walk.paths) {
        std::vector<std::string> calls = real_calls(path);
        auto match = std::find_if(expected.begin(), expected.end(), [&](const ExpectedPath &e) {
            return e.returns == path.returns && real_calls(e) == calls;
        });
        if (match == expected.end()) {
            image.report("a path of main makes the calls " + join(calls) +
                         (path.returns ? " and returns" : "") + " (fillers left out), " +
                         "which is none of the reveal, refusal and null-result paths");
            continue;
        }
        found[match - expected.begin()] = true;
        compare_path(walk, path, *match, build);
    }
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (!found[i])
            image.report("no path of main is the " + expected[i].name + " path: " +
                         describe(expected[i]));
}

// ---- bytes ----

// The codec calls nothing and never leaves its own code: a compiler that
// turned the scan for the end into a call of strlen would break that.
void check_codec_calls_nothing(Image &image, const Symbols &symbols)
{
    Disassembler disassembler;
    if (!disassembler.open)
        return;
    for (const char *routine : {"encode_running_sum", "decode_running_sum"}) {
        auto start = symbols.functions.find(routine);
        if (start == symbols.functions.end()) {
            image.report("has no function symbol " + std::string(routine));
            continue;
        }
        auto begin = static_cast<std::uint32_t>(start->second);
        auto end = static_cast<std::uint32_t>(begin + symbols.sizes.at(routine));
        for (std::uint32_t address = begin; address < end;) {
            std::optional<Instruction> in = decode(image, disassembler, address);
            std::string where = std::string(routine) + "+" + hex(address - begin);
            if (!in) {
                image.report(where + ": no instruction can be decoded");
                break;
            }
            bool leaves = (in->flow == Flow::jump || in->flow == Flow::branch) &&
                          (!in->direct || in->target < begin || in->target >= end);
            if (in->flow == Flow::call || leaves)
                image.report(where + ": `" + in->text + "`: the codec calls nothing and stays in itself");
            address += in->size;
        }
    }
}

void check_filler_addresses(Image &image, const Symbols &symbols)
{
    if (symbols.filler_at.empty())
        return;
    for (const Section &section : image.sections) {
        if (!(section.header.sh_flags & SHF_ALLOC))
            continue;
        Span span = section_bytes(image, section.header);
        for (std::size_t offset = 0; offset + 4 <= span.size; ++offset) {
            const unsigned char *b = span.data + offset;
            std::uint32_t value = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
            auto filler = symbols.filler_at.find(value);
            if (filler != symbols.filler_at.end())
                image.report(section.name + "+" + hex(offset) + " (file offset " +
                             hex(section.header.sh_offset + offset) + ") holds the address of " +
                             filler_name(filler->second));
        }
    }
}

void check_plain_texts(Image &image, const std::vector<PlainText> &forbidden)
{
    for (const PlainText &plain : forbidden) {
        if (plain.text.empty())
            continue;
        auto at = image.bytes.begin();
        while ((at = std::search(at, image.bytes.end(), plain.text.begin(), plain.text.end())) !=
               image.bytes.end()) {
            image.report("file offset " + hex(at - image.bytes.begin()) + " holds " + plain.what +
                         " in plain text");
            ++at;
        }
    }
}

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

std::vector<PlainText> plain_texts(const std::string &password,
                                   const std::vector<BuildDescription> &builds)
{
    std::vector<PlainText> texts{{password, "the password"}};
    std::map<std::string, std::size_t> index;
    for (const BuildDescription &build : builds) {
        auto [at, fresh] = index.emplace(build.message, texts.size());
        if (fresh)
            texts.push_back({build.message, "the message of " + build.name});
        else
            texts[at->second].what += ", " + build.name;
    }
    return texts;
}

std::vector<std::string> inspect_executable(const std::string &path, const BuildDescription &build,
                                            const std::vector<PlainText> &forbidden)
{
    Image image;
    image.path = path;
    if (!read_whole_file(path, image.bytes)) {
        image.report("cannot be read");
        return image.findings;
    }
    elf_version(EV_CURRENT);
    image.elf = elf_memory(reinterpret_cast<char *>(image.bytes.data()), image.bytes.size());
    GElf_Ehdr header;
    if (!image.elf || elf_kind(image.elf) != ELF_K_ELF || !gelf_getehdr(image.elf, &header)) {
        image.report("is not an ELF file");
        check_plain_texts(image, forbidden);
        if (image.elf)
            elf_end(image.elf);
        return image.findings;
    }
    read_sections(image);
    Dynamic dynamic = read_dynamic(image);
    bool readable = check_header(image, header, dynamic);
    check_hardening(image, dynamic);
    if (readable) {
        Symbols symbols = read_symbols(image);
        if (symbols.present) {
            check_main_calls(image, symbols, build);
            check_codec_calls_nothing(image, symbols);
            check_filler_addresses(image, symbols);
        }
    }
    check_plain_texts(image, forbidden);
    elf_end(image.elf);
    return without_repeats(image.findings);
}
