// The committed build descriptions against the table of the 59 builds, and
// the table against the figures it must show.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "committed_builds.h"
#include "running_sum_model.h"

namespace {

// The parameter is the build's index in the table.
class Description : public ::testing::TestWithParam<int> {
protected:
    const BuildRow &row() const { return build_table[GetParam()]; }
    const BuildDescription &build() const { return committed_builds()[GetParam()].build; }
};

TEST_P(Description, MatchesItsRowOfTheTable)
{
    const std::vector<std::string> &errors = committed_builds()[GetParam()].errors;
    ASSERT_TRUE(errors.empty()) << joined(errors);
    EXPECT_EQ(build().name, row().name);
    EXPECT_EQ(build().message.size() + 1, static_cast<std::size_t>(row().encoded_bytes));
    // Worked out apart from the reader, which refuses such a message with the
    // very codec that would be at fault.
    EXPECT_EQ(running_sum_model(build().message).find('\0'), std::string::npos)
        << "the running-sum encoding of the message holds a zero byte";
    for (int k = 0; k < run_count; ++k)
        EXPECT_EQ(build().runs[k].size(), static_cast<std::size_t>(row().run_lengths[k]))
            << "run " << k + 1;
}

TEST_P(Description, SharesItsMessageOnlyWithItsPartner)
{
    for (int other = 0; other < build_count; ++other) {
        if (other == GetParam())
            continue;
        const bool partner = row().partner == other + 1;
        EXPECT_EQ(build().message == committed_builds()[other].build.message, partner)
            << build_table[other].name;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Description, ::testing::Range(0, build_count),
                         [](const auto &info) { return std::string(build_table[info.param].name); });

TEST(Descriptions, HoldFiftyOneDifferentMessages)
{
    std::set<std::string> messages;
    for (const CommittedBuild &r : committed_builds()) {
        ASSERT_TRUE(r.errors.empty()) << joined(r.errors);
        messages.insert(r.build.message);
    }
    EXPECT_EQ(messages.size(), 51u);
}

TEST(BuildTable, PartnersNameEachOther)
{
    int pairs = 0;
    for (int b = 0; b < build_count; ++b) {
        const int partner = build_table[b].partner;
        if (partner == 0)
            continue;
        ASSERT_GE(partner, 1);
        ASSERT_LE(partner, build_count);
        EXPECT_EQ(build_table[partner - 1].partner, b + 1) << build_table[b].name;
        EXPECT_EQ(build_table[partner - 1].encoded_bytes, build_table[b].encoded_bytes)
            << build_table[b].name;
        pairs += partner > b + 1;
    }
    EXPECT_EQ(pairs, 8);
}

TEST(BuildTable, RunLengthsShowTheFiguresOfTheSeries)
{
    std::vector<int> runs_of_length(max_run_calls + 1, 0);
    std::array<int, run_count> point_calls{};
    int calls = 0, first_ten = 0, last_ten = 0;
    for (int b = 0; b < build_count; ++b) {
        const BuildRow &row = build_table[b];
        int match = 0, refusal = 0;
        for (int k = 0; k < run_count; ++k) {
            const int length = row.run_lengths[k];
            ASSERT_GE(length, 1) << row.name;
            ASSERT_LE(length, max_run_calls) << row.name;
            ++runs_of_length[length];
            point_calls[k] += length;
            // Runs 1 to 12 lie on the path of a match; 1 to 3, 13 and 14 on a refusal.
            if (k < 12)
                match += length;
            if (k < 3 || k >= 12)
                refusal += length;
        }
        EXPECT_GE(match, 77) << row.name;
        EXPECT_LE(match, 187) << row.name;
        EXPECT_GE(refusal, 22) << row.name;
        EXPECT_LE(refusal, 84) << row.name;
        calls += plan_calls(row);
        if (b < 10)
            first_ten += plan_calls(row);
        if (b >= build_count - 10)
            last_ten += plan_calls(row);
    }
    EXPECT_EQ(calls, 8517);
    EXPECT_EQ(std::lround(first_ten / 10.0), 175);
    EXPECT_EQ(std::lround(last_ten / 10.0), 112);
    for (int length = 1; length <= max_run_calls; ++length) {
        EXPECT_GE(runs_of_length[length], 34) << "runs of " << length;
        EXPECT_LE(runs_of_length[length], 52) << "runs of " << length;
    }
    // Mean run length at each run point, to one decimal.
    for (int k = 0; k < run_count; ++k) {
        const long tenths = std::lround(10.0 * point_calls[k] / build_count);
        EXPECT_GE(tenths, 90) << "run point " << k + 1;
        EXPECT_LE(tenths, 113) << "run point " << k + 1;
    }
}

}  // namespace
