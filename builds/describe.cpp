// describe: prints the build data that scripts need, read with the same
// readers as the build, as one JSON object:
//   {"password": HEX, "noops": [N1, ..., N1000],
//    "builds": {"lockmsgNN": {"message": HEX, "runs": [[...], ... 14 runs]}}}
// Texts are hex-encoded bytes, so any byte survives.
//
// usage: describe PASSWORD_DESC CATALOGUE BUILD_DESC...
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue.h"
#include "description.h"

namespace {

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

std::string json_list(const std::vector<int> &numbers)
{
    std::string out = "[";
    for (std::size_t i = 0; i < numbers.size(); ++i)
        out += (i ? ", " : "") + std::to_string(numbers[i]);
    return out + "]";
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: describe PASSWORD_DESC CATALOGUE BUILD_DESC...\n");
        return 2;
    }
    std::vector<std::string> errors;
    std::string password;
    std::vector<FillerRow> rows;
    std::vector<BuildDescription> builds(argc - 3);
    bool ok = read_password(argv[1], password, errors);
    ok = read_catalogue(argv[2], rows, errors) && ok;
    for (int i = 3; i < argc; ++i)
        ok = read_build(argv[i], builds[i - 3], errors) && ok;
    if (!ok) {
        for (const std::string &error : errors)
            std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    std::vector<int> noops;
    for (const FillerRow &row : rows)
        noops.push_back(noops_per_call(row));
    std::string out = "{\"password\": \"" + hex(password) + "\",\n \"noops\": " +
                      json_list(noops) + ",\n \"builds\": {";
    for (std::size_t i = 0; i < builds.size(); ++i) {
        out += std::string(i ? ",\n  " : "\n  ") + "\"" + builds[i].name + "\": {\"message\": \"" +
               hex(builds[i].message) + "\", \"runs\": [";
        for (int run = 0; run < run_count; ++run)
            out += (run ? ", " : "") + json_list(builds[i].runs[run]);
        out += "]}";
    }
    out += "}}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}
