// libFuzzer harness of parse_password. On any text it must not crash, must
// give every finding as "<path>:<line>: <what>" with a line that the text has
// (0 for the file as a whole), and may accept only a password within the
// rules, which this harness checks again on its own.
#include <cstdint>
#include <string>
#include <vector>

#include "description.h"
#include "description_checks.h"

namespace {

const std::string password_path = "fuzz/password.desc";

void check_password(const std::string &password, const std::string &text)
{
    if (password.size() != 12)
        fail("accepted a password of " + std::to_string(password.size()) + " bytes", text);
    if (const std::string why = unsealable(password); !why.empty())
        fail("accepted a password with " + why, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string password;
    std::vector<std::string> errors;
    const bool ok = parse_password(password_path, text, password, errors);
    check_findings(password_path, ok, errors, text);
    if (ok)
        check_password(password, text);
    return 0;
}
