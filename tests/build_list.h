// The builds that CMake hands a test program as one comma-joined list
// ("lockmsg01,lockmsg02,..."), in its order.
#pragma once

#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> split_build_list(const std::string &list)
{
    std::vector<std::string> names;
    std::stringstream in(list);
    for (std::string name; std::getline(in, name, ',');)
        if (!name.empty())
            names.push_back(name);
    return names;
}
