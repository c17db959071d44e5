// main's array sealed_message, read from its stores: the digest, its zero,
// the encoded message and its zero, L + 14 bytes for a message of L, filled
// with inline stores before filler run 1 and handed to strcmp as its second
// argument, with nothing else written into it before that call.
//
// The straight read from main's start to the call of strcmp is followed with
// a model of esp and ebp, each as an offset from the 16-byte boundary that
// main's prologue aligns esp to (`and esp, 0xfffffff0`), so that every write
// to memory before strcmp gets a place in the frame. What the model cannot
// place, it reports rather than guesses.
#include "checks.h"

#include "main_code.h"

#include <algorithm>
#include <map>

namespace {

using Offset = std::int64_t;  // from the boundary the prologue aligns esp to

const std::string prefix = "sealed_message: ";

// Where esp and ebp point, where the model knows it.
struct Stack {
    std::optional<Offset> esp, ebp;
};

// Bytes [from, to) of the frame written by `in`.
struct Write {
    const Instruction *in = nullptr;
    Offset from = 0, to = 0;
};

struct Frame {
    Stack stack;
    // The top of main's locals: GCC starts them at the first 16-byte
    // boundary below the registers that main saves after setting ebp, and
    // puts its one local array right under it, aligned to 4.
    std::optional<Offset> locals_top;
    std::vector<Write> fill;    // the stores before the first filler call
    std::vector<Write> others;  // every other write before strcmp
    // The esp that a forward branch expects where it lands.
    std::map<std::uint32_t, Offset> esp_at;
    // stack_at[i]: esp and ebp as instruction i of the straight read finds them.
    std::vector<Stack> stack_at;
};

bool is_register(const cs_x86_op &op, x86_reg reg)
{
    return op.type == X86_OP_REG && op.reg == reg;
}

bool writes_register(const Instruction &in, x86_reg reg)
{
    return std::find(in.writes.begin(), in.writes.end(), reg) != in.writes.end();
}

// The 16-byte boundary at or below `offset`.
Offset floor16(Offset offset)
{
    return offset & ~Offset{15};
}

// The frame offset of a memory operand based on ebp or esp alone.
std::optional<Offset> frame_offset(const Stack &stack, const cs_x86_op &op)
{
    if (op.type != X86_OP_MEM || op.mem.index != X86_REG_INVALID ||
        op.mem.segment != X86_REG_INVALID)
        return std::nullopt;
    if (op.mem.base == X86_REG_EBP && stack.ebp)
        return *stack.ebp + op.mem.disp;
    if (op.mem.base == X86_REG_ESP && stack.esp)
        return *stack.esp + op.mem.disp;
    return std::nullopt;
}

// Follows one instruction: where it writes and what it does to esp and ebp.
// Returns a reason when the model cannot follow it.
std::optional<std::string> follow(Frame &frame, const Instruction &in, bool before_run_1)
{
    Stack &stack = frame.stack;
    const auto &ops = in.operands;
    if (in.id == X86_INS_PUSH || in.id == X86_INS_CALL) {
        if (!stack.esp)
            return "the place of esp is not known";
        Offset size = in.id == X86_INS_PUSH && ops.size() == 1 && ops[0].size ? ops[0].size : 4;
        frame.others.push_back({&in, *stack.esp - size, *stack.esp});
        if (in.id == X86_INS_PUSH)
            *stack.esp -= size;
        // The callee takes its return address off again; cdecl leaves the
        // arguments to the caller.
        return std::nullopt;
    }
    for (const cs_x86_op &op : ops) {
        if (op.type != X86_OP_MEM || !(op.access & CS_AC_WRITE))
            continue;
        std::optional<Offset> at = frame_offset(stack, op);
        if (!at)
            return "its place in main's frame is not known";
        (before_run_1 ? frame.fill : frame.others).push_back({&in, *at, *at + op.size});
    }
    const bool two_ops = ops.size() == 2;
    const bool imm_to_esp = two_ops && is_register(ops[0], X86_REG_ESP) && ops[1].type == X86_OP_IMM;
    if (in.id == X86_INS_AND && imm_to_esp && !stack.esp &&
        static_cast<std::uint32_t>(ops[1].imm) == 0xfffffff0u) {
        stack.esp = 0;
    } else if (in.id == X86_INS_POP && stack.esp) {
        *stack.esp += ops.size() == 1 && ops[0].size ? ops[0].size : 4;
    } else if ((in.id == X86_INS_SUB || in.id == X86_INS_ADD) && imm_to_esp && stack.esp) {
        if (in.id == X86_INS_SUB && stack.ebp && !frame.locals_top)
            frame.locals_top = floor16(*stack.esp);
        *stack.esp += in.id == X86_INS_SUB ? -ops[1].imm : ops[1].imm;
    } else if (in.id == X86_INS_LEA && two_ops && is_register(ops[0], X86_REG_ESP)) {
        stack.esp = frame_offset(stack, ops[1]);
    } else if (writes_register(in, X86_REG_ESP)) {
        stack.esp = std::nullopt;
    }
    if (in.id == X86_INS_MOV && two_ops && is_register(ops[0], X86_REG_EBP) &&
        is_register(ops[1], X86_REG_ESP))
        stack.ebp = stack.esp;
    else if (writes_register(in, X86_REG_EBP))
        stack.ebp = std::nullopt;
    return std::nullopt;
}

// Follows main's straight read from its start to the call of strcmp at
// `strcmp_index`; `run_1` is the index of the first filler call. Reports the
// first instruction it cannot follow and gives nullopt then.
std::optional<Frame> read_frame(const MainCode &main, std::size_t run_1, std::size_t strcmp_index,
                                Findings &findings)
{
    const std::vector<Instruction> &code = main.straight.instructions;
    Frame frame;
    for (std::size_t i = 0; i <= strcmp_index; ++i) {
        const Instruction &in = code[i];
        auto refuse = [&](const std::string &why) {
            findings.add(prefix + main_where(main, in.address) + ": `" + in.text +
                         "`: " + why + ", so the writes before strcmp cannot all be placed");
            return std::nullopt;
        };
        auto expected = frame.esp_at.find(in.address);
        if (expected != frame.esp_at.end() && frame.stack.esp != expected->second)
            return refuse("a branch lands here with another esp");
        frame.stack_at.push_back(frame.stack);
        if (i == strcmp_index)
            break;
        // A branch past strcmp starts a path that compares nothing, the
        // null result's; one that lands before it must find the esp it
        // leaves with. The model follows no other jump.
        if (in.flow == Flow::branch && in.direct && in.target > in.address) {
            if (!frame.stack.esp)
                return refuse("the place of esp is not known");
            if (in.target <= code[strcmp_index].address)
                frame.esp_at[in.target] = *frame.stack.esp;
        } else if (in.flow != Flow::next && in.flow != Flow::call) {
            return refuse("main leaves its straight read here before strcmp");
        }
        if (std::optional<std::string> why = follow(frame, in, i < run_1))
            return refuse(*why);
    }
    if (!frame.stack.ebp || !frame.stack.esp || !frame.locals_top) {
        findings.add(prefix + "main's prologue sets no frame of ebp, an aligned esp and a sub of esp");
        return std::nullopt;
    }
    return frame;
}

// The frame offset that `reg` holds at instruction `use` of the straight
// read: the last instruction before it that writes the register must be
// `lea reg, [ebp/esp + d]`. Every branch before strcmp lands forward on the
// straight read, so any write that could reach `use` stands between.
std::optional<Offset> address_in(const std::vector<Instruction> &code, const Frame &frame,
                                 std::size_t use, x86_reg reg, std::string &why)
{
    for (std::size_t i = use; i-- > 0;) {
        const Instruction &in = code[i];
        if (!writes_register(in, reg))
            continue;
        if (in.id == X86_INS_LEA && in.operands.size() == 2 && is_register(in.operands[0], reg))
            if (std::optional<Offset> at = frame_offset(frame.stack_at[i], in.operands[1]))
                return at;
        why = "comes from `" + in.text + "`, which is no lea of a place in main's frame";
        return std::nullopt;
    }
    why = "is a register that nothing before sets";
    return std::nullopt;
}

// strcmp's second argument, at the call: the last write before it into the
// four bytes above the first argument's, a push or store of a register
// that a lea has set.
std::optional<Offset> strcmp_second_argument(const MainCode &main, const Frame &frame,
                                             std::string &why)
{
    const Offset slot = *frame.stack.esp + 4;
    for (auto write = frame.others.rbegin(); write != frame.others.rend(); ++write) {
        if (write->to <= slot || write->from >= slot + 4)
            continue;
        const Instruction &in = *write->in;
        const cs_x86_op &source = in.operands.back();
        if (write->from != slot || write->to != slot + 4 || source.type != X86_OP_REG ||
            !(in.id == X86_INS_PUSH || (in.id == X86_INS_MOV && in.operands.size() == 2))) {
            why = "is written by `" + in.text + "`, which is no store of a register";
            return std::nullopt;
        }
        return address_in(main.straight.instructions, frame, main.at.at(in.address), source.reg,
                          why);
    }
    why = "is not written before the call";
    return std::nullopt;
}

class Places {
public:
    explicit Places(Offset ebp) : ebp_(ebp) {}
    // "ebp-0x1c"
    std::string at(Offset offset) const
    {
        const Offset from_ebp = offset - ebp_;
        return from_ebp < 0 ? "ebp-" + hex(static_cast<std::uint64_t>(-from_ebp))
                            : "ebp+" + hex(static_cast<std::uint64_t>(from_ebp));
    }
    // "byte ebp-0x1c", "bytes ebp-0x1c to ebp-0x19"
    std::string bytes(Offset from, Offset to) const
    {
        return to - from == 1 ? "byte " + at(from) : "bytes " + at(from) + " to " + at(to - 1);
    }

private:
    Offset ebp_;
};

void check_fill(const std::vector<Write> &fill, const Places &places, Offset array, Offset size,
                Findings &findings)
{
    if (fill.empty()) {
        findings.add(prefix + "main stores nothing in its frame before run 1");
        return;
    }
    std::map<Offset, int> stores_of;  // byte -> how many stores write it
    for (const Write &write : fill)
        for (Offset byte = write.from; byte < write.to; ++byte)
            ++stores_of[byte];
    const Offset low = stores_of.begin()->first, high = stores_of.rbegin()->first + 1;
    const auto covered = static_cast<Offset>(stores_of.size());
    if (covered != size || low != array)
        findings.add(prefix + "the stores before run 1 cover " + std::to_string(covered) +
                     " bytes from " + places.at(low) + ", not the " + std::to_string(size) +
                     " (L + 14) from " + places.at(array) + ", which main hands to strcmp");
    for (Offset byte = low; byte < high;) {
        if (stores_of.count(byte)) {
            ++byte;
            continue;
        }
        const Offset from = byte;
        while (!stores_of.count(byte))
            ++byte;
        findings.add(prefix + places.bytes(from, byte) + " between its stores " +
                     (byte - from == 1 ? "is" : "are") + " never written");
    }
    for (const auto &[byte, count] : stores_of)
        if (count > 1)
            findings.add(prefix + places.bytes(byte, byte + 1) + " is stored " +
                         std::to_string(count) + " times before run 1");
}

}  // namespace

void check_sealed_message(const ElfFile &file, const FillerAddresses &fillers, Decoder &decoder,
                          const MainCode &main, const BuildDescription &build, Findings &findings)
{
    const std::vector<Instruction> &code = main.straight.instructions;
    auto is_filler_call = [&](const Instruction &in) {
        return in.flow == Flow::call && in.direct && fillers.routine_at.count(in.target);
    };
    auto strcmp_call =
        std::find_if(code.begin(), code.end(), [&](const Instruction &in) {
            return in.flow == Flow::call && in.direct &&
                   plt_stub_target(file, decoder, in.target) == "strcmp";
        });
    auto run_1 = std::find_if(code.begin(), strcmp_call, is_filler_call);
    if (strcmp_call == code.end() || run_1 == strcmp_call) {
        findings.add(prefix + "main's straight read has no call of strcmp after a filler call");
        return;
    }

    std::optional<Frame> frame =
        read_frame(main, run_1 - code.begin(), strcmp_call - code.begin(), findings);
    if (!frame)
        return;
    const Places places(*frame->stack.ebp);
    std::string why;
    const std::optional<Offset> array = strcmp_second_argument(main, *frame, why);
    if (!array) {
        findings.add(prefix + "strcmp's second argument, at " +
                     main_where(main, strcmp_call->address) + ", " + why);
        return;
    }

    const Offset size = static_cast<Offset>(password_length + 1 + build.message.size() + 1);
    check_fill(frame->fill, places, *array, size, findings);

    // An array longer than its stores shows only in where it sits: right
    // under the top of the locals, so a longer one starts lower.
    const Offset slot = (size + 3) / 4 * 4;
    const Offset expected = *frame->locals_top - slot;
    if (*array != expected)
        findings.add(prefix + "from strcmp's second argument at " + places.at(*array) +
                     " to the top of main's locals at " + places.at(*frame->locals_top) + " are " +
                     std::to_string(*frame->locals_top - *array) + " bytes, where L + 14 = " +
                     std::to_string(size) + " take " + std::to_string(slot) + " (in words of 4)" +
                     (*array < expected ? ": the array is longer than its stores, and " +
                                              places.bytes(*array + size, expected + size) +
                                              " are never written"
                                        : ""));

    for (const Write &write : frame->others)
        if (write.from < *array + size && write.to > *array)
            findings.add(prefix + main_where(main, write.in->address) + ": `" + write.in->text +
                         "` writes " + places.bytes(write.from, write.to) +
                         " of the array before strcmp");
}
