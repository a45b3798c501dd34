#include "ifs.h"
#include "mapchoice.h"
#include "presetcatalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

// The plain definition the guide table must agree with: the first map whose bound lies above the
// draw.
std::uint32_t scanned(const MapChoice &choice, std::uint32_t draw)
{
    std::uint32_t map = 0;
    while (draw >= choice.bound(map))
        ++map;
    return map;
}

// How many of the 2^24 draws choose each map.
std::vector<std::uint32_t> shares(const MapChoice &choice)
{
    std::vector<std::uint32_t> counts(choice.size());
    for (std::uint32_t draw = 0; draw < MapChoice::DrawCount; ++draw)
        ++counts[choice(draw)];
    return counts;
}

class PresetChoiceTest : public testing::TestWithParam<int>
{
};

// The window picks map k for r = draw / 2^24 when r <= S(k) and r > S(k-1), the sums formed left
// to right in double precision: a draw on a sum goes to the lower map.
TEST_P(PresetChoiceTest, FollowsTheWindowsClosedIntervals)
{
    const IfsMaps preset = presetIfs(GetParam());
    const MapChoice choice = MapChoice::windowRule(preset.probabilities);
    double sum = 0;
    for (std::size_t k = 0; k + 1 < preset.probabilities.size(); ++k) {
        sum += preset.probabilities[k];
        const auto onTheSum = std::uint32_t(std::floor(sum * 0x1p24));
        EXPECT_LE(double(onTheSum) * 0x1p-24, sum);
        EXPECT_GT(double(onTheSum + 1) * 0x1p-24, sum);
        if (onTheSum >= MapChoice::DrawCount)
            continue; // a sum of 1: every draw lies below it
        EXPECT_LE(choice(onTheSum), k) << "sum " << k + 1;
        if (onTheSum + 1 < MapChoice::DrawCount) {
            EXPECT_GT(choice(onTheSum + 1), k) << "sum " << k + 1;
        }
    }
    // The largest draw stays below every sum of the catalogue, which reaches 1.
    EXPECT_LT(choice(MapChoice::DrawCount - 1), preset.probabilities.size());
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetChoiceTest, testing::Range(0, PresetCount));

TEST(MapChoice, WindowRuleGivesDrawZeroToTheFirstMapEvenAtProbabilityZero)
{
    const std::vector<double> probabilities{0.0, 0.5, 0.5};
    const MapChoice choice = MapChoice::windowRule(probabilities);
    EXPECT_EQ(choice(0), 0u);
    EXPECT_EQ(choice(1), 1u);
}

TEST(MapChoice, TheTrianglesFourthMapIsNeverChosen)
{
    const IfsMaps triangle = presetIfs(0);
    EXPECT_EQ(shares(MapChoice::windowRule(triangle.probabilities))[3], 0u);
}

struct ProportionalCase
{
    const char *name;
    std::vector<double> probabilities;
};

void PrintTo(const ProportionalCase &row, std::ostream *out)
{
    *out << row.name;
}

class ProportionalTest : public testing::TestWithParam<ProportionalCase>
{
};

// Every draw chooses some map, each map gets its share of the draws to within one, and a map of
// probability 0 is never chosen, wherever it stands.
TEST_P(ProportionalTest, GivesEachMapItsShare)
{
    const std::vector<double> &probabilities = GetParam().probabilities;
    const MapChoice choice = MapChoice::proportional(probabilities);
    const std::vector<std::uint32_t> counts = shares(choice);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), std::uint64_t(0)), std::uint64_t(MapChoice::DrawCount));
    for (std::size_t k = 0; k < probabilities.size(); ++k) {
        if (probabilities[k] == 0)
            EXPECT_EQ(counts[k], 0u) << "map " << k;
        else
            EXPECT_NEAR(double(counts[k]), probabilities[k] * MapChoice::DrawCount, 1.0) << "map " << k;
    }
}

// The guide table finds the same map as a scan of the bounds, for draws on and beside every bound
// and at the edges of its buckets.
TEST_P(ProportionalTest, GuideTableAgreesWithAScan)
{
    const MapChoice choice = MapChoice::proportional(GetParam().probabilities);
    std::vector<std::uint32_t> draws{0, 1, MapChoice::DrawCount - 1};
    for (std::size_t k = 0; k < choice.size(); ++k)
        for (std::uint32_t near : {choice.bound(k) - 1, choice.bound(k), choice.bound(k) + 1})
            if (near < MapChoice::DrawCount)
                draws.push_back(near);
    for (std::uint32_t bucket = 0; bucket < MapChoice::DrawCount; bucket += 1u << 12)
        draws.insert(draws.end(), {bucket, bucket + (1u << 12) - 1});
    for (std::uint32_t draw : draws)
        ASSERT_EQ(choice(draw), scanned(choice, draw)) << "draw " << draw;
}

std::vector<double> equal(std::size_t n)
{
    return std::vector<double>(n, 1.0 / double(n));
}

// Tiny probabilities next to large ones, so that many maps share one bucket of the guide table.
std::vector<double> crowded()
{
    std::vector<double> probabilities(300, 1e-6);
    probabilities.push_back(1 - 300e-6);
    return probabilities;
}

INSTANTIATE_TEST_SUITE_P(
    Sets, ProportionalTest,
    testing::Values(ProportionalCase{"One", {1.0}}, ProportionalCase{"Fern", {0.01, 0.85, 0.07, 0.07}},
                    ProportionalCase{"ZeroFirst", {0.0, 0.5, 0.5}}, ProportionalCase{"ZeroLast", {0.5, 0.5, 0.0}},
                    ProportionalCase{"ZeroBetween", {0.3, 0.0, 0.0, 0.7}}, ProportionalCase{"HundredEqual", equal(100)},
                    ProportionalCase{"Crowded", crowded()}),
    [](const testing::TestParamInfo<ProportionalCase> &info) { return info.param.name; });

} // namespace
