// The codec calls nothing and never leaves its own code: a compiler that
// turned the scan for the end into a call of strlen would break that.
#include "checks.h"

#include "decode.h"

void check_codec_calls_nothing(const ElfFile &file, Decoder &decoder, Findings &findings)
{
    if (!decoder.open)
        return;
    for (const char *routine : {"encode_running_sum", "decode_running_sum"}) {
        const ElfSymbol *function = find_function(file, routine);
        if (!function) {
            findings.add("has no function symbol " + std::string(routine));
            continue;
        }
        const Code code = decode_function(file, decoder, *function);
        auto where = [&](std::uint32_t address) {
            return std::string(routine) + "+" + hex(address - code.begin);
        };
        for (const Instruction &in : code.instructions) {
            bool leaves = (in.flow == Flow::jump || in.flow == Flow::branch) &&
                          (!in.direct || in.target < code.begin || in.target >= code.end);
            if (in.flow == Flow::call || leaves)
                findings.add(where(in.address) + ": `" + in.text +
                             "`: the codec calls nothing and stays in itself");
        }
        if (code.undecodable)
            findings.add(where(*code.undecodable) + ": no instruction can be decoded");
    }
}
