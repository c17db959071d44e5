#include "findings.h"

#include <cstdio>

std::string hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string hex_byte(unsigned byte)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", byte);
    return text;
}

std::string quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

std::string join(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &word : words)
        text += (text.empty() ? "" : ", ") + word;
    return text;
}
