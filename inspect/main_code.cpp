#include "main_code.h"

#include "catalogue.h"

#include <set>

namespace {

// main has three paths; far more means a main unlike the one we build, and
// counting them all could take a very long time.
constexpr std::size_t max_paths = 64;

// The state of one enumeration of main's paths. Each instruction is decoded,
// and each call site judged, once.
struct Walk {
    const ElfFile &file;
    const FillerAddresses &fillers;
    Decoder &decoder;
    const MainCode &main;
    Findings &findings;
    std::uint32_t begin = 0, end = 0;
    // Instructions that the straight read did not meet: a jump may land
    // inside one of its instructions.
    std::map<std::uint32_t, std::optional<Instruction>> off_straight;
    std::map<std::uint32_t, const Instruction *> judged;
    std::map<std::uint32_t, Callee> callees;
    std::vector<Path> paths;
    bool too_many = false;
};

Callee resolve_callee(Walk &walk, std::uint32_t target)
{
    if (auto filler = walk.fillers.routine_at.find(target); filler != walk.fillers.routine_at.end())
        return {filler_name(filler->second), filler->second, true};
    for (const char *codec : {"encode_running_sum", "decode_running_sum"}) {
        const ElfSymbol *function = find_function(walk.file, codec);
        if (function && function->value == target)
            return {codec, 0, true};
    }
    if (auto library = plt_stub_target(walk.file, walk.decoder, target)) {
        bool allowed = *library == "getpass" || *library == "strcmp" || *library == "puts" ||
                       *library == "exit";
        return {allowed ? *library : *library + "@plt", 0, allowed};
    }
    const ElfSymbol *function = function_at(walk.file, target);
    return {function ? function->name : hex(target), 0, false};
}

const Instruction *find_instruction(Walk &walk, std::uint32_t address)
{
    if (auto in = walk.main.at.find(address); in != walk.main.at.end())
        return &walk.main.straight.instructions[in->second];
    auto known = walk.off_straight.find(address);
    if (known == walk.off_straight.end())
        known =
            walk.off_straight.emplace(address, decode_at(walk.file, walk.decoder, address)).first;
    return known->second ? &*known->second : nullptr;
}

// The instruction at `address`, judged the first time a path reaches it.
const Instruction *instruction_at(Walk &walk, std::uint32_t address)
{
    if (auto known = walk.judged.find(address); known != walk.judged.end())
        return known->second;
    const Instruction *in = find_instruction(walk, address);
    const std::string where = main_where(walk.main, address);
    if (!in)
        walk.findings.add(where + ": no instruction can be decoded");
    else if (in->flow == Flow::call && !in->direct)
        walk.findings.add(where + ": `" + in->text + "` is not a direct call");
    else if (in->flow == Flow::jump && !in->direct)
        walk.findings.add(where + ": `" + in->text + "` is an indirect jump");
    else if (in->flow == Flow::call) {
        Callee callee = resolve_callee(walk, in->target);
        if (!callee.allowed)
            walk.findings.add(where + ": calls " + callee.name +
                              ", which is none of the filler routines, encode_running_sum, "
                              "decode_running_sum, getpass, strcmp, puts and exit");
        walk.callees[address] = callee;
    }
    walk.judged[address] = in;
    return in;
}

// What a path has learnt of its registers: which are zero and which are not,
// from a `test r, r` and the je or jne after it. A later test of the same
// register, unchanged, can only go the same way, so the paths that would go
// the other way are never walked: they cannot happen.
using Facts = std::map<x86_reg, bool>;

// Follows one path from `address` to its end, taking both ways at each
// conditional branch that its facts do not decide. `visited` holds the
// instructions of this path so far; `tested` is the register whose zeroness
// the flags tell, X86_REG_INVALID for none.
void walk_path(Walk &walk, std::uint32_t address, Path path, std::set<std::uint32_t> visited,
               std::optional<std::uint32_t> argument, Facts facts = {},
               x86_reg tested = X86_REG_INVALID)
{
    for (;;) {
        if (walk.paths.size() >= max_paths) {
            walk.too_many = true;
            return;
        }
        if (address < walk.begin || address >= walk.end) {
            walk.findings.add("main jumps out of itself, to " + hex(address));
            return;
        }
        if (!visited.insert(address).second) {
            walk.findings.add(main_where(walk.main, address) + ": main loops back here");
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
            if (in->direct && tested != X86_REG_INVALID && in->jumps_if_zero) {
                bool zero_if_taken = *in->jumps_if_zero;
                auto known = facts.find(tested);
                if (known != facts.end()) {
                    if (known->second == zero_if_taken) {
                        address = in->target;
                        argument = std::nullopt;
                        tested = X86_REG_INVALID;
                        continue;
                    }
                    break;
                }
                Facts taken = facts;
                taken[tested] = zero_if_taken;
                walk_path(walk, in->target, path, visited, std::nullopt, taken);
                facts[tested] = !zero_if_taken;
            } else if (in->direct) {
                walk_path(walk, in->target, path, visited, std::nullopt, facts);
            }
            break;
        case Flow::ret:
            path.returns = true;
            walk.paths.push_back(path);
            return;
        case Flow::halt:
            walk.findings.add(main_where(walk.main, address) + ": a path of main ends at `" +
                              in->text + "`");
            return;
        }
        for (x86_reg reg : in->writes)
            facts.erase(reg);
        tested = in->tests_itself.value_or(X86_REG_INVALID);
        argument = in->argument;
        address += in->size;
    }
}

}  // namespace

std::optional<MainCode> read_main(const ElfFile &file, Decoder &decoder, Findings &findings)
{
    const ElfSymbol *symbol = find_function(file, "main");
    if (!symbol) {
        findings.add("has no function symbol main");
        return std::nullopt;
    }
    if (!decoder.open) {
        findings.add("capstone cannot be opened for 32-bit x86");
        return std::nullopt;
    }
    MainCode main{symbol, decode_function(file, decoder, *symbol), {}};
    for (std::size_t i = 0; i < main.straight.instructions.size(); ++i)
        main.at[main.straight.instructions[i].address] = i;
    return main;
}

std::string main_where(const MainCode &main, std::uint32_t address)
{
    return "main+" + hex(address - main.straight.begin) + " (" + hex(address) + ")";
}

std::vector<Path> walk_main_paths(const ElfFile &file, const FillerAddresses &fillers,
                                  Decoder &decoder, const MainCode &main, Findings &findings)
{
    Walk walk{file, fillers, decoder, main, findings, main.straight.begin, main.straight.end,
              {}, {}, {}, {}, false};
    walk_path(walk, walk.begin, {}, {}, std::nullopt);
    if (walk.too_many)
        findings.add("main has more than " + std::to_string(max_paths) + " paths");
    return walk.paths;
}
