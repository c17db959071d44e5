// The ELF form of a build and its hardening: a 32-bit i386 ET_EXEC that
// needs libc.so.6 alone, loaded by /lib/ld-linux.so.2, with a non-executable
// stack, RELRO, immediate binding, no text relocations and no library search
// path.
#include "checks.h"

namespace {

constexpr const char *expected_interpreter = "/lib/ld-linux.so.2";
constexpr const char *only_library = "libc.so.6";

}  // namespace

bool check_header(const ElfFile &file, Findings &findings)
{
    const GElf_Ehdr &header = file.header;
    const Dynamic &dynamic = file.dynamic;
    bool readable = true;
    if (header.e_ident[EI_CLASS] != ELFCLASS32) {
        findings.add("ELF class is " + std::to_string(header.e_ident[EI_CLASS]) +
                     ", not ELFCLASS32");
        readable = false;
    }
    if (header.e_machine != EM_386) {
        findings.add("machine is " + std::to_string(header.e_machine) + ", not EM_386");
        readable = false;
    }
    if (header.e_type != ET_EXEC)
        findings.add("type is " + std::to_string(header.e_type) + ", not ET_EXEC (a non-PIE executable)");
    if (!dynamic.present)
        findings.add("has no dynamic section");
    else if (dynamic.needed != std::vector<std::string>{only_library})
        findings.add("DT_NEEDED names " + (dynamic.needed.empty() ? "nothing" : join(dynamic.needed)) +
                     "; it must name " + only_library + " alone");
    return readable;
}

void check_hardening(const ElfFile &file, Findings &findings)
{
    const Dynamic &dynamic = file.dynamic;
    bool stack = false, relro = false, interpreter = false;
    for (const GElf_Phdr &ph : file.segments) {
        if (ph.p_type == PT_GNU_STACK) {
            stack = true;
            if (ph.p_flags & PF_X)
                findings.add("the stack is executable (PT_GNU_STACK has PF_X)");
        } else if (ph.p_type == PT_GNU_RELRO) {
            relro = true;
        } else if (ph.p_type == PT_INTERP) {
            interpreter = true;
            std::string name;
            if (ph.p_offset < file.bytes.size() && ph.p_filesz <= file.bytes.size() - ph.p_offset)
                name.assign(file.bytes.begin() + ph.p_offset,
                            file.bytes.begin() + ph.p_offset + ph.p_filesz);
            if (name != std::string(expected_interpreter) + '\0')
                findings.add("the interpreter is " + quoted(name.substr(0, name.find('\0'))) +
                             ", not " + quoted(expected_interpreter));
        }
    }
    if (!stack)
        findings.add("has no PT_GNU_STACK header, so the stack is executable");
    if (!relro)
        findings.add("has no PT_GNU_RELRO header");
    if (!interpreter)
        findings.add("has no PT_INTERP header");
    if (!dynamic.present)
        return;
    if (!dynamic.bind_now)
        findings.add("binds lazily: no DF_BIND_NOW, DF_1_NOW or DT_BIND_NOW");
    if (dynamic.textrel)
        findings.add("has text relocations (DT_TEXTREL or DF_TEXTREL)");
    for (const std::string &search_path : dynamic.search_paths)
        findings.add("has " + search_path);
}
