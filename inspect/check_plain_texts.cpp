// Neither the password nor any message stands in plain form anywhere in the
// file: each build holds its message only in its running-sum encoding.
#include "checks.h"

#include <algorithm>
#include <map>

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

void check_plain_texts(ByteSpan bytes, const std::vector<PlainText> &forbidden,
                       Findings &findings)
{
    for (const PlainText &plain : forbidden) {
        if (plain.text.empty())
            continue;
        auto at = bytes.begin();
        while ((at = std::search(at, bytes.end(), plain.text.begin(), plain.text.end())) !=
               bytes.end()) {
            findings.add("file offset " + hex(at - bytes.begin()) + " holds " + plain.what +
                         " in plain text");
            ++at;
        }
    }
}
