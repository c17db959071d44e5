// The inspector against fixture executables that carry one fault each:
// copies of the fixture build with some bytes changed, and the fixture's
// main flow linked another way or with one call more. Each fault must give
// a finding that names it; the fixture as built must give none.
#include <gtest/gtest.h>

#include <capstone/capstone.h>
#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "checks.h"
#include "description.h"
#include "main_code.h"
#include "run_command.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

const std::string fixture = std::string(FIXTURE_DIR) + "/inspect_fixture";

// A message that no fixture holds, as if from another build's description.
BuildDescription other_build()
{
    BuildDescription other;
    other.name = "lockmsg_other";
    other.message = "The message of some other build.";
    return other;
}

struct Expectations {
    std::string password;
    BuildDescription build;
    std::vector<PlainText> forbidden;
};

const Expectations &expectations()
{
    static const Expectations loaded = [] {
        Expectations e;
        std::vector<std::string> errors;
        if (!read_password(PASSWORD_DESC, e.password, errors) ||
            !read_build(FIXTURE_DESC, e.build, errors))
            ADD_FAILURE() << errors.front();
        e.forbidden = plain_texts(e.password, {e.build, other_build()});
        return e;
    }();
    return loaded;
}

// What the mutations need to know of the fixture, read through libelf.
struct Section {
    std::uint64_t address = 0, offset = 0, size = 0;
};

struct Layout {
    std::map<std::string, GElf_Sym> symbols;
    std::map<std::string, Section> sections;
};

Layout read_layout(const Bytes &bytes)
{
    Layout layout;
    elf_version(EV_CURRENT);
    Bytes copy = bytes;
    Elf *elf = elf_memory(reinterpret_cast<char *>(copy.data()), copy.size());
    std::size_t names = 0;
    if (!elf || elf_getshdrstrndx(elf, &names) != 0) {
        ADD_FAILURE() << "fixture is no ELF file";
        return layout;
    }
    for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr h;
        gelf_getshdr(scn, &h);
        layout.sections[elf_strptr(elf, names, h.sh_name)] = {h.sh_addr, h.sh_offset, h.sh_size};
        if (h.sh_type != SHT_SYMTAB)
            continue;
        Elf_Data *data = elf_getdata(scn, nullptr);
        for (std::size_t i = 0; i < h.sh_size / h.sh_entsize; ++i) {
            GElf_Sym sym;
            gelf_getsym(data, static_cast<int>(i), &sym);
            layout.symbols[elf_strptr(elf, h.sh_link, sym.st_name)] = sym;
        }
    }
    elf_end(elf);
    return layout;
}

std::uint32_t address_of(const Layout &layout, const std::string &symbol)
{
    auto found = layout.symbols.find(symbol);
    EXPECT_NE(found, layout.symbols.end()) << symbol;
    return found == layout.symbols.end() ? 0 : static_cast<std::uint32_t>(found->second.st_value);
}

std::size_t offset_in(const Layout &layout, const std::string &section, std::size_t at)
{
    auto found = layout.sections.find(section);
    EXPECT_NE(found, layout.sections.end()) << section;
    return found == layout.sections.end() ? 0 : found->second.offset + at;
}

void put32(Bytes &bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<unsigned char>(value >> (8 * i));
}

// The file offset of main's call of `routine`: E8 and a rel32 that lands on
// the routine's entry exactly, a pattern that no other bytes of main match
// by chance. The fixture's plan names the routines used here once each.
std::size_t call_site(const Bytes &bytes, const Layout &layout, const std::string &routine)
{
    const GElf_Sym &main = layout.symbols.at("main");
    const Section &text = layout.sections.at(".text");
    std::uint32_t target = address_of(layout, routine);
    for (std::uint64_t at = main.st_value; at + 5 <= main.st_value + main.st_size; ++at) {
        std::size_t offset = text.offset + (at - text.address);
        std::uint32_t rel = 0;
        for (int i = 0; i < 4; ++i)
            rel |= static_cast<std::uint32_t>(bytes[offset + 1 + i]) << (8 * i);
        if (bytes[offset] == 0xe8 && static_cast<std::uint32_t>(at + 5 + rel) == target)
            return offset;
    }
    ADD_FAILURE() << "main makes no call of " << routine;
    return 0;
}

// ---- the mutations ----

// main's call of `from` becomes a call of `to`.
void retarget(Bytes &bytes, const Layout &layout, const std::string &from, const std::string &to)
{
    std::size_t site = call_site(bytes, layout, from);
    std::uint32_t next = static_cast<std::uint32_t>(layout.sections.at(".text").address +
                                                    (site - layout.sections.at(".text").offset) + 5);
    put32(bytes, site + 1, address_of(layout, to) - next);
}

void retarget_call(Bytes &bytes, const Layout &layout)
{
    retarget(bytes, layout, "filler_0597", "filler_0999");
}

void drop_call(Bytes &bytes, const Layout &layout, const std::string &routine)
{
    std::size_t site = call_site(bytes, layout, routine);
    std::fill_n(bytes.begin() + site, 5, 0x90);
}

// The decoder's first instruction becomes a call of a filler routine.
void codec_makes_a_call(Bytes &bytes, const Layout &layout)
{
    std::uint32_t at = address_of(layout, "decode_running_sum");
    const Section &text = layout.sections.at(".text");
    std::size_t site = text.offset + (at - text.address);
    bytes[site] = 0xE8;
    put32(bytes, site + 1, address_of(layout, "filler_0001") - (at + 5));
}

// The middle one of run 6 (12 212 13).
void drop_middle_call(Bytes &bytes, const Layout &layout)
{
    drop_call(bytes, layout, "filler_0212");
}

// The last one of run 13 (800 801 802).
void drop_last_call(Bytes &bytes, const Layout &layout)
{
    drop_call(bytes, layout, "filler_0802");
}

// Run 7's first call (44) becomes a call of 486, run 5's one routine: run 5
// then matches a call inside run 7's group but still stands once.
void run_5_inside_run_7(Bytes &bytes, const Layout &layout)
{
    retarget(bytes, layout, "filler_0044", "filler_0486");
}

// One instruction of main, decoded with capstone apart from the inspector.
struct MainInstruction {
    std::size_t offset = 0;  // in the file
    std::size_t size = 0;
    unsigned id = 0;
    std::vector<cs_x86_op> operands;
};

// main's instructions from its start to its first call, which is run 1's.
std::vector<MainInstruction> main_before_run_1(const Bytes &bytes, const Layout &layout)
{
    std::vector<MainInstruction> out;
    const GElf_Sym &main = layout.symbols.at("main");
    const Section &text = layout.sections.at(".text");
    csh handle;
    if (cs_open(CS_ARCH_X86, CS_MODE_32, &handle) != CS_ERR_OK) {
        ADD_FAILURE() << "capstone cannot be opened";
        return out;
    }
    cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
    cs_insn *insn = cs_malloc(handle);
    const std::size_t start = text.offset + (main.st_value - text.address);
    const std::uint8_t *code = bytes.data() + start;
    std::size_t size = main.st_size;
    std::uint64_t address = main.st_value;
    while (cs_disasm_iter(handle, &code, &size, &address, insn) && insn->id != X86_INS_CALL) {
        const cs_x86 &x86 = insn->detail->x86;
        out.push_back({static_cast<std::size_t>(code - bytes.data()) - insn->size, insn->size,
                       insn->id, {x86.operands, x86.operands + x86.op_count}});
    }
    cs_free(insn, 1);
    cs_close(&handle);
    return out;
}

bool is_ebp_place(const cs_x86_op &op)
{
    return op.type == X86_OP_MEM && op.mem.base == X86_REG_EBP && op.mem.index == X86_REG_INVALID;
}

// The fill's stores of a whole word of constant bytes, by their offset from ebp.
std::map<std::int64_t, MainInstruction> word_stores(const Bytes &bytes, const Layout &layout)
{
    std::map<std::int64_t, MainInstruction> stores;
    for (const MainInstruction &in : main_before_run_1(bytes, layout))
        if (in.id == X86_INS_MOV && is_ebp_place(in.operands[0]) && in.operands[0].size == 4 &&
            in.operands[1].type == X86_OP_IMM)
            stores[in.operands[0].mem.disp] = in;
    EXPECT_GE(stores.size(), 3u) << "main's fill has too few word stores";
    return stores;
}

// The store of the array's third word becomes nops.
void drop_fill_store(Bytes &bytes, const Layout &layout)
{
    auto stores = word_stores(bytes, layout);
    const MainInstruction &third = stores.at(stores.begin()->first + 8);
    std::fill_n(bytes.begin() + third.offset, third.size, 0x90);
}

// Run 2's last call (250) becomes `mov byte ptr [ebp + d], 0` into the
// array's 21st byte, between run 1 and strcmp.
void store_into_array(Bytes &bytes, const Layout &layout)
{
    const std::int64_t array = word_stores(bytes, layout).begin()->first;
    const std::size_t site = call_site(bytes, layout, "filler_0250");
    const unsigned char store[5] = {0xc6, 0x45, static_cast<unsigned char>(array + 20), 0x00, 0x90};
    std::copy(store, store + 5, bytes.begin() + site);
}

// The lea that gives strcmp the array's address points 4 bytes lower.
void strcmp_given_lower_address(Bytes &bytes, const Layout &layout)
{
    const std::int64_t array = word_stores(bytes, layout).begin()->first;
    for (const MainInstruction &in : main_before_run_1(bytes, layout))
        if (in.id == X86_INS_LEA && is_ebp_place(in.operands[1]) &&
            in.operands[1].mem.disp == array && in.size == 3) {
            bytes.at(in.offset + 2) = static_cast<unsigned char>(array - 4);
            return;
        }
    ADD_FAILURE() << "main has no lea of the array's address before run 1";
}

// The lea that gives strcmp the array's address becomes `mov esi, eax`.
void strcmp_argument_not_from_lea(Bytes &bytes, const Layout &layout)
{
    const std::int64_t array = word_stores(bytes, layout).begin()->first;
    for (const MainInstruction &in : main_before_run_1(bytes, layout))
        if (in.id == X86_INS_LEA && is_ebp_place(in.operands[1]) &&
            in.operands[1].mem.disp == array && in.operands[0].reg == X86_REG_ESI &&
            in.size == 3) {
            const unsigned char mov_esi_eax[3] = {0x89, 0xc6, 0x90};
            std::copy(mov_esi_eax, mov_esi_eax + 3, bytes.begin() + in.offset);
            return;
        }
    ADD_FAILURE() << "main has no lea esi of the array's address before run 1";
}

// The store of the array's first word goes through eax instead of ebp.
void fill_store_through_eax(Bytes &bytes, const Layout &layout)
{
    const MainInstruction &first = word_stores(bytes, layout).begin()->second;
    ASSERT_EQ(bytes.at(first.offset + 1), 0x45);  // [ebp + disp8]
    bytes.at(first.offset + 1) = 0x40;             // [eax + disp8]
}

void call_through_register(Bytes &bytes, const Layout &layout)
{
    std::size_t site = call_site(bytes, layout, "filler_0044");
    const unsigned char call_eax[5] = {0xff, 0xd0, 0x90, 0x90, 0x90};
    std::copy(call_eax, call_eax + 5, bytes.begin() + site);
}

void filler_address_in_data(Bytes &bytes, const Layout &layout)
{
    put32(bytes, offset_in(layout, ".data", 0), address_of(layout, "filler_0001"));
}

// At an odd offset, where no aligned scan would look.
void filler_address_in_rodata(Bytes &bytes, const Layout &layout)
{
    put32(bytes, offset_in(layout, ".rodata", 1), address_of(layout, "filler_0750"));
}

// ---- filler addresses in code ----

// The file offset of an address in .text.
std::size_t text_offset(const Layout &layout, std::uint32_t address)
{
    const Section &text = layout.sections.at(".text");
    return text.offset + (address - text.address);
}

// Two places for six bytes of code that the inspector reads only for stored
// addresses, each at an instruction boundary that a straight read meets.

// The start of filler_0001, 21 passes of six bytes (87 F6 87 D2 87 D2): the
// rest stays a whole number of its no-ops.
std::size_t in_a_routine(const Layout &layout)
{
    return text_offset(layout, address_of(layout, "filler_0001"));
}

// One byte into the int3 fill after the first routine that is followed by
// eight bytes of fill or more: code outside any function symbol.
std::size_t between_routines(const Layout &layout)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> routines;  // start, end
    for (const auto &[name, sym] : layout.symbols)
        if (name.rfind("filler_", 0) == 0)
            routines.emplace_back(sym.st_value, sym.st_value + sym.st_size);
    std::sort(routines.begin(), routines.end());
    for (std::size_t i = 0; i + 1 < routines.size(); ++i)
        if (routines[i + 1].first - routines[i].second >= 8)
            return text_offset(layout, static_cast<std::uint32_t>(routines[i].second + 1));
    ADD_FAILURE() << "no fill of eight bytes between two routines";
    return 0;
}

// Two bytes of code, then `address`, at `offset`.
void write_with_address(Bytes &bytes, std::size_t offset, unsigned char first,
                        unsigned char second, std::uint32_t address)
{
    bytes.at(offset) = first;
    bytes.at(offset + 1) = second;
    put32(bytes, offset + 2, address);
}

// nop; mov eax, filler_0042
void filler_address_as_immediate(Bytes &bytes, const Layout &layout)
{
    write_with_address(bytes, in_a_routine(layout), 0x90, 0xb8,
                       address_of(layout, "filler_0042"));
}

// call dword ptr [filler_0043]
void filler_address_as_displacement(Bytes &bytes, const Layout &layout)
{
    write_with_address(bytes, in_a_routine(layout), 0xff, 0x15,
                       address_of(layout, "filler_0043"));
}

// 0F 04 is no instruction; the address after it is read as data.
void filler_address_after_undecodable_code(Bytes &bytes, const Layout &layout)
{
    write_with_address(bytes, in_a_routine(layout), 0x0f, 0x04,
                       address_of(layout, "filler_0044"));
}

// nop; mov eax, filler_0045, in the fill between two routines.
void filler_address_between_routines(Bytes &bytes, const Layout &layout)
{
    write_with_address(bytes, between_routines(layout), 0x90, 0xb8,
                       address_of(layout, "filler_0045"));
}

void write_text(Bytes &bytes, std::size_t offset, const std::string &text)
{
    ASSERT_LE(offset + text.size(), bytes.size());
    std::copy(text.begin(), text.end(), bytes.begin() + offset);
}

// Into .comment, which no program header loads.
void password_in_comment(Bytes &bytes, const Layout &layout)
{
    write_text(bytes, offset_in(layout, ".comment", 0), expectations().password);
}

void message_at_end(Bytes &bytes, const Layout &)
{
    const std::string &message = expectations().build.message;
    bytes.insert(bytes.end(), message.begin(), message.end());
}

void other_message_at_end(Bytes &bytes, const Layout &)
{
    const std::string message = other_build().message;
    bytes.insert(bytes.end(), message.begin(), message.end());
}

void change_banner(Bytes &bytes, const Layout &)
{
    const std::string banner = "CONGRATULATIONS!";
    auto at = std::search(bytes.begin(), bytes.end(), banner.begin(), banner.end());
    ASSERT_NE(at, bytes.end());
    at[banner.size() - 2] = 'Z';
}

void machine_x86_64(Bytes &bytes, const Layout &)
{
    bytes.at(18) = EM_X86_64;
    bytes.at(19) = 0;
}

void type_shared_object(Bytes &bytes, const Layout &)
{
    bytes.at(16) = ET_DYN;
    bytes.at(17) = 0;
}

// ---- the table ----

struct Fault {
    const char *name;
    const char *executable;                      // in FIXTURE_DIR
    void (*mutate)(Bytes &, const Layout &);     // nullptr: the executable as built
    const char *finding;                         // text that some finding holds
    const char *absent = nullptr;                // text that no finding holds
};

const Fault faults[] = {
    {"plan_mismatch", "inspect_fixture", retarget_call,
     "is filler_0999; the plan names filler_0597"},
    {"middle_call_dropped", "inspect_fixture", drop_middle_call,
     "is filler_0013; the plan names filler_0212"},
    // The dropped call's nops now stand between two calls of its run.
    {"nothing_between_calls_of_a_run", "inspect_fixture", drop_middle_call,
     "an instruction stands between call 1 and call 2"},
    {"codec_makes_a_call", "inspect_fixture", codec_makes_a_call,
     "decode_running_sum+0x0: `call"},
    {"last_call_dropped", "inspect_fixture", drop_last_call, "run 13: 2 filler calls from main+"},
    {"call_through_register", "inspect_fixture", call_through_register,
     "`call eax` is not a direct call"},
    {"extra_call", "inspect_fixture_extra_call", nullptr,
     "calls extra_step, which is none of the filler routines"},
    {"run_copy", "inspect_fixture_run_copy", nullptr, "run 3 stands at 2 places in main: main+"},
    // The copy flows straight into run 13: one group of both runs' calls.
    {"run_copy_into_run_13", "inspect_fixture_no_barrier", nullptr,
     "run 3 stands at 2 places in main: main+"},
    {"filler_calls_counted", "inspect_fixture", drop_last_call,
     "main makes 47 direct filler calls; the plan names 48"},
    {"run_changed_stands_nowhere", "inspect_fixture", retarget_call,
     "run 3 stands at no place in main"},
    {"short_run_inside_another", "inspect_fixture", run_5_inside_run_7,
     "run 7 stands at no place in main", "run 5 stands"},
    {"longer_array", "inspect_fixture_longer_array", nullptr,
     "sealed_message: from strcmp's second argument at ebp-0x60 to the top of main's locals at "
     "ebp-0x18 are 72 bytes, where L + 14 = 68 take 68 (in words of 4): the array is longer than "
     "its stores, and bytes ebp-0x1c to ebp-0x19 are never written"},
    {"fill_store_dropped", "inspect_fixture", drop_fill_store,
     "sealed_message: the stores before run 1 cover 64 bytes from ebp-0x5c, not the 68"},
    {"fill_hole_named", "inspect_fixture", drop_fill_store,
     "sealed_message: bytes ebp-0x54 to ebp-0x51 between its stores are never written"},
    {"store_into_array_before_strcmp", "inspect_fixture", store_into_array,
     "`mov byte ptr [ebp - 0x48], 0` writes byte ebp-0x48 of the array before strcmp"},
    {"strcmp_given_lower_address", "inspect_fixture", strcmp_given_lower_address,
     "cover 68 bytes from ebp-0x5c, not the 68 (L + 14) from ebp-0x60, which main hands to strcmp"},
    {"strcmp_argument_not_from_lea", "inspect_fixture", strcmp_argument_not_from_lea,
     "comes from `mov esi, eax`, which is no lea of a place in main's frame"},
    {"fill_store_not_placed", "inspect_fixture", fill_store_through_eax,
     "`mov dword ptr [eax - 0x5c], 0x6cf7c755`: its place in main's frame is not known, so the "
     "writes before strcmp cannot all be placed"},
    {"filler_address_in_data", "inspect_fixture", filler_address_in_data,
     ".data+0x0 (file offset "},
    {"filler_address_in_rodata", "inspect_fixture", filler_address_in_rodata,
     ".rodata+0x1 (file offset "},
    {"filler_address_as_immediate", "inspect_fixture", filler_address_as_immediate,
     "holds the address of filler_0042 in `mov eax, 0x"},
    {"filler_address_as_displacement", "inspect_fixture", filler_address_as_displacement,
     "holds the address of filler_0043 in `call dword ptr [0x"},
    {"filler_address_after_undecodable_code", "inspect_fixture",
     filler_address_after_undecodable_code, ") holds the address of filler_0044"},
    {"filler_address_between_routines", "inspect_fixture", filler_address_between_routines,
     "holds the address of filler_0045 in `mov eax, 0x"},
    {"password_in_plain_text", "inspect_fixture", password_in_comment,
     "holds the password in plain text"},
    {"message_in_plain_text", "inspect_fixture", message_at_end,
     "holds the message of inspect_fixture in plain text"},
    {"other_message_in_plain_text", "inspect_fixture", other_message_at_end,
     "holds the message of lockmsg_other in plain text"},
    {"banner_changed", "inspect_fixture", change_banner,
     "puts is given \"**********  CONGRATULATIONZ! **********\""},
    {"machine", "inspect_fixture", machine_x86_64, "machine is 62, not EM_386"},
    {"shared_object", "inspect_fixture", type_shared_object, "type is 3, not ET_EXEC"},
    {"needs_libm", "inspect_fixture_libm", nullptr, "libm.so.6"},
    {"executable_stack", "inspect_fixture_execstack", nullptr, "the stack is executable"},
    {"lazy_binding", "inspect_fixture_lazy", nullptr, "binds lazily"},
    {"no_relro", "inspect_fixture_norelro", nullptr, "has no PT_GNU_RELRO header"},
    {"search_path", "inspect_fixture_rpath", nullptr, "\"/opt/lockmsg/lib\""},
    {"interpreter", "inspect_fixture_interp", nullptr,
     "the interpreter is \"/lib/ld-other.so.2\""},
};

// gtest names a row by this in its messages, rather than by its bytes.
void PrintTo(const Fault &fault, std::ostream *out)
{
    *out << fault.name;
}

Bytes read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.flush()) << path;
}

std::string lines(const std::vector<std::string> &findings)
{
    std::string text;
    for (const std::string &finding : findings)
        text += finding + "\n";
    return text.empty() ? "(no findings)\n" : text;
}

class TempDir : public testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("inspect_test." + std::to_string(::getpid()) + "." +
               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

class FaultTest : public TempDir, public testing::WithParamInterface<Fault> {};

TEST_P(FaultTest, IsFound)
{
    const Fault &fault = GetParam();
    Bytes bytes = read_bytes(std::string(FIXTURE_DIR) + "/" + fault.executable);
    if (fault.mutate)
        fault.mutate(bytes, read_layout(bytes));
    fs::path copy = dir / fault.executable;
    write_bytes(copy, bytes);

    std::vector<std::string> findings =
        inspect_executable(copy.string(), expectations().build, expectations().forbidden);
    bool found = std::any_of(findings.begin(), findings.end(), [&](const std::string &line) {
        return line.find(fault.finding) != std::string::npos;
    });
    EXPECT_TRUE(found) << "no finding holds: " << fault.finding << "\nfindings:\n" << lines(findings);
    if (fault.absent) {
        for (const std::string &line : findings)
            EXPECT_EQ(line.find(fault.absent), std::string::npos) << line;
    }
    for (const std::string &line : findings)
        EXPECT_EQ(line.rfind(copy.string() + ":0: ", 0), 0u) << line;
}

INSTANTIATE_TEST_SUITE_P(Inspect, FaultTest, testing::ValuesIn(faults),
                         [](const testing::TestParamInfo<Fault> &info) {
                             return std::string(info.param.name);
                         });

// Faults that every path of main hides: the path walk and every other
// check pass them, and only the check named for them reports.
struct HiddenFault {
    const char *name;
    const char *executable;                 // in FIXTURE_DIR, as built
    std::vector<std::string> only_findings;  // every finding holds one of these
};

const HiddenFault hidden_faults[] = {
    {"run_copy", "inspect_fixture_run_copy",
     {"direct filler calls; the plan names 48", "run 3 stands at 2 places in main: "}},
    {"run_copy_into_run_13", "inspect_fixture_no_barrier",
     {"direct filler calls; the plan names 48", "run 3 stands at 2 places in main: "}},
    {"longer_array", "inspect_fixture_longer_array", {"sealed_message: "}},
};

void PrintTo(const HiddenFault &fault, std::ostream *out)
{
    *out << fault.name;
}

class HiddenFaultTest : public testing::TestWithParam<HiddenFault> {};

TEST_P(HiddenFaultTest, OnlyItsCheckReports)
{
    const HiddenFault &fault = GetParam();
    std::vector<std::string> findings =
        inspect_executable(std::string(FIXTURE_DIR) + "/" + fault.executable, expectations().build,
                           expectations().forbidden);
    EXPECT_FALSE(findings.empty());
    for (const std::string &line : findings)
        EXPECT_TRUE(std::any_of(fault.only_findings.begin(), fault.only_findings.end(),
                                [&](const std::string &only) {
                                    return line.find(only) != std::string::npos;
                                }))
            << "a finding of another check: " << line;
}

INSTANTIATE_TEST_SUITE_P(Inspect, HiddenFaultTest, testing::ValuesIn(hidden_faults),
                         [](const testing::TestParamInfo<HiddenFault> &info) {
                             return std::string(info.param.name);
                         });

// ---- the call sites, on a main made of calls alone ----

// main read straight through, written as the routines it calls: "1 2 | 3"
// is two calls with nothing between them, an instruction of another kind,
// and a third call.
struct CallLayout {
    const char *name;
    std::vector<std::vector<int>> runs;  // the plan's first runs
    const char *layout;
    std::vector<std::string> findings;  // what each finding holds, in order
};

const CallLayout call_layouts[] = {
    {"each_run_once", {{1, 2}, {3}}, "1 2 | 3", {}},
    {"run_made_of_two_other_runs", {{1, 2}, {1}, {2}}, "1 2 | 1 | 2", {}},
    {"short_run_inside_a_longer_one", {{5}, {4, 5, 6}}, "5 | 4 5 6", {}},
    {"runs_of_the_same_calls", {{7}, {7}}, "7 | 7", {}},
    {"copy_flows_into_the_next_run", {{1, 2}, {3, 4}}, "1 2 | 1 2 3 4",
     {"main makes 18 direct filler calls; the plan names 16",
      "run 1 stands at 2 places in main: main+0x0 (0x1000), main+0xb (0x100b)"}},
    {"copy_apart", {{1, 2}, {3}}, "1 2 | 3 | 1 2",
     {"main makes 17 direct filler calls; the plan names 15",
      "run 1 stands at 2 places in main: main+0x0 (0x1000), main+0x11 (0x1011)"}},
    {"same_calls_once_too_often", {{7}, {7}}, "7 | 7 | 7",
     {"main makes 15 direct filler calls; the plan names 14",
      "runs 1 and 2, which make the same calls, stand at 3 places in main: "}},
    {"run_in_another_order", {{1, 2}}, "2 1", {"run 1 stands at no place in main"}},
    {"run_split_by_an_instruction", {{1, 2}, {3}}, "1 | 2 | 3", {"run 1 stands at no place in main"}},
};

void PrintTo(const CallLayout &layout, std::ostream *out)
{
    *out << layout.name;
}

class CallSiteTest : public testing::TestWithParam<CallLayout> {};

// Routine n lies at 0x100000 + n; main's calls are 5 bytes and its other
// instructions 1 byte, from 0x1000. The plan's runs after the row's own are
// one call each of routines 101 onwards, laid out after the row's calls.
TEST_P(CallSiteTest, Findings)
{
    const CallLayout &row = GetParam();
    BuildDescription build;
    std::string layout = row.layout;
    for (int run = 0; run < run_count; ++run) {
        if (run < static_cast<int>(row.runs.size())) {
            build.runs[run] = row.runs[run];
            continue;
        }
        build.runs[run] = {101 + run};
        layout += " | " + std::to_string(101 + run);
    }
    FillerAddresses fillers;
    MainCode main;
    main.straight.begin = 0x1000;
    std::uint32_t address = 0x1000;
    std::istringstream words(layout);
    for (std::string word; words >> word;) {
        Instruction in;
        in.address = address;
        in.size = word == "|" ? 1 : 5;
        if (word != "|") {
            const int routine = std::stoi(word);
            in.flow = Flow::call;
            in.direct = true;
            in.target = 0x100000 + routine;
            fillers.routine_at[in.target] = routine;
        }
        main.at[address] = main.straight.instructions.size();
        main.straight.instructions.push_back(in);
        address += in.size;
    }
    main.straight.end = address;

    Findings findings{"main", {}};
    check_call_sites(main, fillers, build, findings);
    ASSERT_EQ(findings.lines.size(), row.findings.size()) << lines(findings.lines);
    for (std::size_t i = 0; i < row.findings.size(); ++i)
        EXPECT_NE(findings.lines[i].find(row.findings[i]), std::string::npos)
            << findings.lines[i] << "\ndoes not hold: " << row.findings[i];
}

INSTANTIATE_TEST_SUITE_P(Inspect, CallSiteTest, testing::ValuesIn(call_layouts),
                         [](const testing::TestParamInfo<CallLayout> &info) {
                             return std::string(info.param.name);
                         });

TEST(Inspect, FixtureAsBuiltPasses)
{
    std::vector<std::string> findings =
        inspect_executable(fixture, expectations().build, expectations().forbidden);
    EXPECT_TRUE(findings.empty()) << lines(findings);
}

// ---- four bytes across two instructions ----

// Where two instructions go, with nothing else of the fixture changed: the
// file offset of an instruction boundary that a straight read meets.
struct StraddlePlace {
    const char *name;
    std::size_t (*offset)(const Layout &);
};

void PrintTo(const StraddlePlace &place, std::ostream *out)
{
    *out << place.name;
}

const StraddlePlace straddle_places[] = {
    {"in_a_routine", in_a_routine},
    {"between_routines", between_routines},
};

class StraddleTest : public TempDir, public testing::WithParamInterface<StraddlePlace> {};

// `mov ax, imm16` and `add al, 8`: the immediate's two bytes and the two
// bytes of the next instruction spell filler_0002's address, which no
// operand holds.
TEST_P(StraddleTest, IsNoStoredAddress)
{
    Bytes bytes = read_bytes(fixture);
    const Layout layout = read_layout(bytes);
    const std::uint32_t address = address_of(layout, "filler_0002");
    ASSERT_EQ(address >> 16, 0x0804u);
    const Bytes code = {0x66, 0xb8, static_cast<unsigned char>(address),
                        static_cast<unsigned char>(address >> 8), 0x04, 0x08};
    std::copy(code.begin(), code.end(), bytes.begin() + GetParam().offset(layout));
    const fs::path copy = dir / "inspect_fixture";
    write_bytes(copy, bytes);

    const std::vector<std::string> findings =
        inspect_executable(copy.string(), expectations().build, expectations().forbidden);
    EXPECT_TRUE(findings.empty()) << lines(findings);
}

INSTANTIATE_TEST_SUITE_P(Inspect, StraddleTest, testing::ValuesIn(straddle_places),
                         [](const testing::TestParamInfo<StraddlePlace> &info) {
                             return std::string(info.param.name);
                         });

// ---- the command line ----

Outcome run_inspect(const std::string &arguments)
{
    return run_command(std::string(INSPECT_PATH) + " " + arguments);
}

struct Usage {
    const char *name;
    std::string arguments;
    int status;
    const char *out;  // what standard output holds, or nullptr for nothing
};

const std::string password_desc = PASSWORD_DESC;
const std::string fixture_desc = FIXTURE_DESC;

const Usage usages[] = {
    {"passes", password_desc + " " + fixture_desc + " -- " + fixture, 0, nullptr},
    {"no_separator", password_desc + " " + fixture_desc + " " + fixture, 2, nullptr},
    {"no_build_description", password_desc + " -- " + fixture, 2, nullptr},
    {"no_executable", password_desc + " " + fixture_desc + " --", 2, nullptr},
    {"executable_without_description",
     password_desc + " " + fixture_desc + " -- " + FIXTURE_DIR + "/inspect_fixture_lazy", 2, nullptr},
    {"unreadable_description", password_desc + " /nonexistent/inspect_fixture.desc -- " + fixture, 1,
     "/nonexistent/inspect_fixture.desc:0: cannot be read\n"},
};

void PrintTo(const Usage &usage, std::ostream *out)
{
    *out << usage.name;
}

class UsageTest : public testing::TestWithParam<Usage> {};

TEST_P(UsageTest, ExitStatusAndOutput)
{
    const Usage &usage = GetParam();
    Outcome run = run_inspect(usage.arguments);
    EXPECT_EQ(run.status, usage.status);
    EXPECT_EQ(run.out, usage.out ? usage.out : "");
}

INSTANTIATE_TEST_SUITE_P(Inspect, UsageTest, testing::ValuesIn(usages),
                         [](const testing::TestParamInfo<Usage> &info) {
                             return std::string(info.param.name);
                         });

// A faulty executable: exit status 1 and one line per finding, each naming
// the executable.
TEST_F(TempDir, FaultyExecutableExitsWithOne)
{
    Bytes bytes = read_bytes(fixture);
    message_at_end(bytes, {});
    fs::path copy = dir / "inspect_fixture";
    write_bytes(copy, bytes);
    Outcome run = run_inspect(password_desc + " " + fixture_desc + " -- " + copy.string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.rfind(copy.string() + ":0: file offset ", 0), 0u) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
}

}  // namespace
