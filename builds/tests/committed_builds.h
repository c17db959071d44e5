// The committed build descriptions, read once per test program, in the order
// of the table of builds; shared by the tests that hold them against the
// table and against the plan rules.
#pragma once

#include <string>
#include <vector>

#include "build_table.h"
#include "description.h"

struct CommittedBuild {
    BuildDescription build;
    std::vector<std::string> errors;  // what reading it found wrong
};

inline const std::vector<CommittedBuild> &committed_builds()
{
    static const std::vector<CommittedBuild> all = [] {
        std::vector<CommittedBuild> reads;
        for (const BuildRow &row : build_table) {
            CommittedBuild r;
            read_build(std::string(SOURCE_DIR) + "/builds/" + std::string(row.name) + ".desc",
                       r.build, r.errors);
            reads.push_back(r);
        }
        return reads;
    }();
    return all;
}

inline std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}
