// The shards of a picture's work: --shard's words and the environment of a Slurm job array or a
// Kubernetes Indexed Job read into a shard, and the work cut into even shares that cover it once.

#include "shards.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <optional>
#include <string>

namespace {

struct ShardCase
{
    const char *name;
    std::string text;
    std::map<std::string, std::string> environment;
    // The shard read, or a part of the message of its refusal.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> shard;
    std::string refusal = {};
};

void PrintTo(const ShardCase &row, std::ostream *out)
{
    *out << row.name;
}

class ShardWordsTest : public testing::TestWithParam<ShardCase>
{
};

TEST_P(ShardWordsTest, ReadTheShardOrRefuseIt)
{
    const ShardCase &row = GetParam();
    const auto environment = [&row](const char *name) -> const char * {
        const auto found = row.environment.find(name);
        return found == row.environment.end() ? nullptr : found->second.c_str();
    };
    if (row.shard) {
        const ShardSpec shard = parseShard(row.text, environment);
        EXPECT_EQ(shard.index, row.shard->first);
        EXPECT_EQ(shard.count, row.shard->second);
        return;
    }
    try {
        parseShard(row.text, environment);
        ADD_FAILURE() << "taken";
    } catch (const RenderError &error) {
        EXPECT_EQ(error.status(), RenderError::BadInput);
        EXPECT_NE(std::string(error.what()).find(row.refusal), std::string::npos) << error.what();
    }
}

const std::map<std::string, std::string> SlurmArray{{"SLURM_ARRAY_TASK_ID", "7"},
                                                    {"SLURM_ARRAY_TASK_MIN", "5"},
                                                    {"SLURM_ARRAY_TASK_MAX", "12"},
                                                    {"SLURM_ARRAY_TASK_COUNT", "8"}};

INSTANTIATE_TEST_SUITE_P(
    Shards, ShardWordsTest,
    testing::Values(
        ShardCase{"Given", "2/7", {}, std::pair(2u, 7u)}, ShardCase{"One", "0/1", {}, std::pair(0u, 1u)},
        ShardCase{"PastTheLast", "7/7", {}, std::nullopt, "are 0 to 6"},
        ShardCase{"NoCount", "3", {}, std::nullopt, "give I/N"},
        ShardCase{"NoShards", "0/0", {}, std::nullopt, "from 1 to"},
        ShardCase{"Negative", "-1/4", {}, std::nullopt, "give I/N"},
        ShardCase{"Words", "one/two", {}, std::nullopt, "whole number"},
        // The array's tasks counted from its first, whatever number it starts at.
        ShardCase{"SlurmArray", "auto", SlurmArray, std::pair(2u, 8u)},
        ShardCase{"SlurmArrayWithItsCount", "auto/8", SlurmArray, std::pair(2u, 8u)},
        ShardCase{"SlurmArrayOfAnotherCount", "auto/9", SlurmArray, std::nullopt, "has 8 tasks, not 9"},
        ShardCase{"SlurmArrayWithSteps",
                  "auto",
                  {{"SLURM_ARRAY_TASK_ID", "4"},
                   {"SLURM_ARRAY_TASK_MIN", "0"},
                   {"SLURM_ARRAY_TASK_MAX", "14"},
                   {"SLURM_ARRAY_TASK_COUNT", "8"}},
                  std::nullopt,
                  "one range without steps"},
        ShardCase{"SlurmTaskAlone", "auto", {{"SLURM_ARRAY_TASK_ID", "4"}}, std::nullopt, "without"},
        ShardCase{"IndexedJob", "auto/4", {{"JOB_COMPLETION_INDEX", "3"}}, std::pair(3u, 4u)},
        ShardCase{"IndexedJobCountedByVariable",
                  "auto",
                  {{"JOB_COMPLETION_INDEX", "0"}, {"ZARNIK1_SHARDS", "16"}},
                  std::pair(0u, 16u)},
        ShardCase{"IndexedJobUncounted", "auto", {{"JOB_COMPLETION_INDEX", "0"}}, std::nullopt, "ZARNIK1_SHARDS"},
        ShardCase{"IndexedJobPastItsCount", "auto/4", {{"JOB_COMPLETION_INDEX", "4"}}, std::nullopt, "not below"},
        ShardCase{"IndexedJobGarbled", "auto/4", {{"JOB_COMPLETION_INDEX", "x"}}, std::nullopt, "not a whole number"},
        ShardCase{"NoEnvironment", "auto", {}, std::nullopt, "no shard in the environment"}),
    [](const testing::TestParamInfo<ShardCase> &info) { return std::string(info.param.name); });

// Every unit of the work is in exactly one shard, the shards in order, none more than one unit
// larger than another.
TEST(ShareOfWork, CoversTheWorkOnceInEvenShares)
{
    for (const std::uint64_t units : {1u, 7u, 64u, 100u, 2432u})
        for (std::uint32_t count = 1; count <= std::min<std::uint64_t>(units, 40); ++count) {
            std::uint64_t reached = 0;
            std::uint64_t least = units;
            std::uint64_t most = 0;
            for (std::uint32_t index = 0; index < count; ++index) {
                const auto [first, end] = shareOfWork(units, {index, count});
                ASSERT_EQ(first, reached) << units << " units, shard " << index << "/" << count;
                least = std::min(least, end - first);
                most = std::max(most, end - first);
                reached = end;
            }
            EXPECT_EQ(reached, units);
            EXPECT_LE(most - least, 1u);
            EXPECT_GE(least, 1u);
        }
    // Shares of a great deal of work, where index times units would not fit in 64 bits.
    const std::uint64_t units = std::uint64_t(1) << 62;
    EXPECT_EQ(shareOfWork(units, {MaxShards - 1, MaxShards}).second, units);
}

} // namespace
