// Calls each of the 1000 filler routines several times with random values in
// every general register but esp, in the arithmetic flags and DF, and in
// canary words on the stack above the return address, and checks that the
// call left all of them as they were. Prints the first routine that changed
// anything and exits 1.
//
// Runs on the 32-bit target without the C++ runtime: only the C library.
#include <cstdint>
#include <cstdio>

extern "C" {

struct CpuState {
    std::uint32_t reg[7];  // eax ebx ecx edx esi edi ebp
    std::uint32_t eflags;
    std::uint32_t canary[8];
};

void run_filler(void (*routine)(), const CpuState *before, CpuState *after);

// Written by fillasm --table: the entries of filler_0001 to filler_1000.
extern void (*const filler_table[1000])();
}

namespace {

constexpr const char *register_names[7] = {"eax", "ebx", "ecx", "edx", "esi", "edi", "ebp"};

// CF PF AF ZF SF DF OF.
constexpr std::uint32_t checked_flags = 0x0cd5;
// Bit 1 is always set and IF is set in user mode; TF must stay clear.
constexpr std::uint32_t fixed_flags = 0x0202;

constexpr int calls_per_routine = 8;

std::uint32_t next_random(std::uint32_t &state)
{
    // xorshift32
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

CpuState random_state(std::uint32_t &rng)
{
    CpuState state{};
    for (std::uint32_t &r : state.reg)
        r = next_random(rng);
    state.eflags = fixed_flags | (next_random(rng) & checked_flags);
    for (std::uint32_t &c : state.canary)
        c = next_random(rng);
    return state;
}

// Prints what the call changed; returns false if it changed anything.
bool report_changes(int number, const CpuState &before, const CpuState &after)
{
    bool kept = true;
    for (int i = 0; i < 7; ++i) {
        if (before.reg[i] != after.reg[i]) {
            std::printf("filler_%04d: %s changed from 0x%08x to 0x%08x\n", number,
                        register_names[i], before.reg[i], after.reg[i]);
            kept = false;
        }
    }
    if ((before.eflags ^ after.eflags) & checked_flags) {
        std::printf("filler_%04d: flags changed from 0x%04x to 0x%04x\n", number,
                    before.eflags & checked_flags, after.eflags & checked_flags);
        kept = false;
    }
    for (int i = 0; i < 8; ++i) {
        if (before.canary[i] != after.canary[i]) {
            std::printf("filler_%04d: stack word %d above the return address changed "
                        "from 0x%08x to 0x%08x\n",
                        number, i, before.canary[i], after.canary[i]);
            kept = false;
        }
    }
    return kept;
}

}  // namespace

int main()
{
    std::uint32_t rng = 0x2545f491;
    for (int i = 0; i < 1000; ++i) {
        for (int call = 0; call < calls_per_routine; ++call) {
            const CpuState before = random_state(rng);
            CpuState after{};
            run_filler(filler_table[i], &before, &after);
            if (!report_changes(i + 1, before, after))
                return 1;
        }
    }
    std::printf("1000 filler routines called %d times each; none changed a register, "
                "a flag or the stack\n",
                calls_per_routine);
    return 0;
}
