#include "elf_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

bool read_whole_file(const std::string &path, std::vector<std::uint8_t> &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

Elf_Data *section_data(const ElfFile &file, const ElfSection &section)
{
    Elf_Scn *scn = elf_getscn(file.elf.get(), section.index);
    return scn ? elf_getdata(scn, nullptr) : nullptr;
}

void read_sections(ElfFile &file)
{
    Elf *elf = file.elf.get();
    std::size_t names = 0;
    if (elf_getshdrstrndx(elf, &names) != 0)
        return;
    for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
        ElfSection section;
        if (!gelf_getshdr(scn, &section.header))
            continue;
        section.index = elf_ndxscn(scn);
        const char *name = elf_strptr(elf, names, section.header.sh_name);
        section.name = name ? name : "";
        file.sections.push_back(section);
    }
}

void read_segments(ElfFile &file)
{
    std::size_t count = 0;
    if (elf_getphdrnum(file.elf.get(), &count) != 0)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Phdr segment;
        if (gelf_getphdr(file.elf.get(), static_cast<int>(i), &segment))
            file.segments.push_back(segment);
    }
}

void read_symbol_table(ElfFile &file, const ElfSection &table)
{
    Elf_Data *data = section_data(file, table);
    if (!data || table.header.sh_entsize == 0)
        return;
    file.has_symbol_table = true;
    const std::size_t count = table.header.sh_size / table.header.sh_entsize;
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Sym sym;
        if (!gelf_getsym(data, static_cast<int>(i), &sym))
            continue;
        const char *name = elf_strptr(file.elf.get(), table.header.sh_link, sym.st_name);
        if (!name)
            continue;
        file.symbols.push_back({name, sym.st_value, sym.st_size, GELF_ST_TYPE(sym.st_info),
                                GELF_ST_BIND(sym.st_info), sym.st_shndx});
    }
}

void index_functions(ElfFile &file)
{
    for (std::size_t i = 0; i < file.symbols.size(); ++i) {
        const ElfSymbol &symbol = file.symbols[i];
        if (!is_defined(symbol) || symbol.type != STT_FUNC)
            continue;
        file.function_by_name.emplace(symbol.name, i);
        file.function_by_address.emplace(symbol.value, i);
    }
}

void read_dynamic_section(ElfFile &file, const ElfSection &section)
{
    Elf_Data *data = section_data(file, section);
    if (!data || section.header.sh_entsize == 0)
        return;
    Dynamic &dynamic = file.dynamic;
    dynamic.present = true;
    auto text = [&](const GElf_Dyn &entry) {
        const char *s = elf_strptr(file.elf.get(), section.header.sh_link, entry.d_un.d_val);
        return std::string(s ? s : "?");
    };
    const std::size_t count = section.header.sh_size / section.header.sh_entsize;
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

void read_got_slots(ElfFile &file, const ElfSection &section)
{
    const GElf_Shdr &h = section.header;
    Elf_Data *data = section_data(file, section);
    Elf_Scn *symtab = elf_getscn(file.elf.get(), h.sh_link);
    GElf_Shdr symtab_header;
    Elf_Data *symbols = symtab ? elf_getdata(symtab, nullptr) : nullptr;
    if (!data || !symbols || !gelf_getshdr(symtab, &symtab_header))
        return;
    const std::size_t count = h.sh_size / h.sh_entsize;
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
        const auto type = GELF_R_TYPE(info);
        GElf_Sym sym;
        if ((type != R_386_JMP_SLOT && type != R_386_GLOB_DAT) ||
            !gelf_getsym(symbols, static_cast<int>(GELF_R_SYM(info)), &sym))
            continue;
        const char *name = elf_strptr(file.elf.get(), symtab_header.sh_link, sym.st_name);
        if (name)
            file.got_slots[offset] = name;
    }
}

}  // namespace

bool open_elf(const std::string &path, ElfFile &file, Findings &findings)
{
    file = ElfFile{};
    file.path = path;
    if (!read_whole_file(path, file.bytes)) {
        file.bytes.clear();
        findings.add("cannot be read");
        return false;
    }
    elf_version(EV_CURRENT);
    file.elf.reset(elf_memory(reinterpret_cast<char *>(file.bytes.data()), file.bytes.size()));
    if (!file.elf || elf_kind(file.elf.get()) != ELF_K_ELF ||
        !gelf_getehdr(file.elf.get(), &file.header)) {
        file.elf.reset();
        findings.add("is not an ELF file");
        return false;
    }
    read_sections(file);
    read_segments(file);
    for (const ElfSection &section : file.sections) {
        const unsigned type = section.header.sh_type;
        if (type == SHT_SYMTAB)
            read_symbol_table(file, section);
        else if (type == SHT_DYNAMIC)
            read_dynamic_section(file, section);
        else if ((type == SHT_REL || type == SHT_RELA) && section.header.sh_entsize != 0)
            read_got_slots(file, section);
    }
    index_functions(file);
    return true;
}

bool require_symbol_table(const ElfFile &file, Findings &findings)
{
    if (!file.has_symbol_table)
        findings.add("has no symbol table (.symtab), so its routines cannot be found");
    return file.has_symbol_table;
}

bool is_defined(const ElfSymbol &symbol)
{
    return symbol.section != SHN_UNDEF;
}

const ElfSection *section_by_index(const ElfFile &file, std::size_t index)
{
    auto found = std::find_if(file.sections.begin(), file.sections.end(),
                              [&](const ElfSection &section) { return section.index == index; });
    return found == file.sections.end() ? nullptr : &*found;
}

const ElfSymbol *find_function(const ElfFile &file, std::string_view name)
{
    auto found = file.function_by_name.find(name);
    return found == file.function_by_name.end() ? nullptr : &file.symbols[found->second];
}

const ElfSymbol *function_at(const ElfFile &file, std::uint64_t address)
{
    auto found = file.function_by_address.find(address);
    return found == file.function_by_address.end() ? nullptr : &file.symbols[found->second];
}

ByteSpan section_bytes(const ElfFile &file, const ElfSection &section)
{
    const GElf_Shdr &h = section.header;
    if (h.sh_type == SHT_NOBITS || h.sh_offset >= file.bytes.size())
        return {};
    const std::size_t size = std::min<std::uint64_t>(h.sh_size, file.bytes.size() - h.sh_offset);
    return {file.bytes.data() + h.sh_offset, size};
}

ByteSpan bytes_at(const ElfFile &file, std::uint64_t address, Contents contents)
{
    for (const ElfSection &section : file.sections) {
        const GElf_Shdr &h = section.header;
        if (!(h.sh_flags & SHF_ALLOC) ||
            (contents == Contents::code && !(h.sh_flags & SHF_EXECINSTR)))
            continue;
        if (address < h.sh_addr || address - h.sh_addr >= h.sh_size)
            continue;
        const ByteSpan all = section_bytes(file, section);
        const std::uint64_t skip = address - h.sh_addr;
        return skip < all.size() ? all.subspan(skip) : ByteSpan{};
    }
    return {};
}

std::optional<std::string> string_at(const ElfFile &file, std::uint64_t address)
{
    const ByteSpan span = bytes_at(file, address, Contents::any);
    auto end = std::find(span.begin(), span.end(), 0);
    if (span.empty() || end == span.end())
        return std::nullopt;
    return std::string(span.begin(), end);
}

std::optional<ByteSpan> symbol_bytes(const ElfFile &file, const ElfSymbol &symbol,
                                     std::string &why)
{
    if (!is_defined(symbol) || symbol.section >= SHN_LORESERVE) {
        why = "not defined in a section";
        return std::nullopt;
    }
    const ElfSection *section = section_by_index(file, symbol.section);
    if (!section) {
        why = "section " + std::to_string(symbol.section) + " cannot be read";
        return std::nullopt;
    }
    const GElf_Shdr &h = section->header;
    if (h.sh_type == SHT_NOBITS) {
        why = "lies in a section without contents";
        return std::nullopt;
    }
    if (symbol.value < h.sh_addr || symbol.size > h.sh_size ||
        symbol.value - h.sh_addr > h.sh_size - symbol.size) {
        why = "extends beyond its section";
        return std::nullopt;
    }
    const ByteSpan contents = section_bytes(file, *section);
    if (contents.size() < h.sh_size) {
        why = "section contents cannot be read";
        return std::nullopt;
    }
    return contents.subspan(symbol.value - h.sh_addr, symbol.size);
}

std::uint64_t file_offset(const ElfFile &file, ByteSpan bytes)
{
    return static_cast<std::uint64_t>(bytes.data() - file.bytes.data());
}
