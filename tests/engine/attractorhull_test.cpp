#include "attractorhull.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// The exact box of attractors whose extent is known, however rarely a map is chosen.
struct HullCase
{
    const char *name;
    IfsMaps maps;
    PlaneBox box;
    double tolerance;
};

void PrintTo(const HullCase &row, std::ostream *out)
{
    *out << row.name;
}

class HullBoxTest : public testing::TestWithParam<HullCase>
{
};

TEST_P(HullBoxTest, IsTheAttractorsExtent)
{
    const HullCase &row = GetParam();
    const std::optional<PlaneBox> box = attractorHullBox(row.maps);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->xMin, row.box.xMin, row.tolerance);
    EXPECT_NEAR(box->yMin, row.box.yMin, row.tolerance);
    EXPECT_NEAR(box->xMax, row.box.xMax, row.tolerance);
    EXPECT_NEAR(box->yMax, row.box.yMax, row.tolerance);
}

const IfsMaps Triangle{{{0.5, 0, 0, 0.5, 0, 0}, {0.5, 0, 0, 0.5, 0.5, 0}, {0.5, 0, 0, 0.5, 0.25, 0.5}},
                       {1.0 / 3, 1.0 / 3, 1.0 / 3}};

INSTANTIATE_TEST_SUITE_P(
    Attractors, HullBoxTest,
    testing::Values(
        HullCase{"Triangle", Triangle, {0, 0, 1, 1}, 1e-12},
        // The carpet of the examples: eight thirds (0.3333) of the unit square, the farthest at 0.6667.
        HullCase{"Carpet",
                 {{{0.3333, 0, 0, 0.3333, 0, 0},
                   {0.3333, 0, 0, 0.3333, 0.3333, 0},
                   {0.3333, 0, 0, 0.3333, 0.6667, 0},
                   {0.3333, 0, 0, 0.3333, 0, 0.3333},
                   {0.3333, 0, 0, 0.3333, 0.6667, 0.3333},
                   {0.3333, 0, 0, 0.3333, 0, 0.6667},
                   {0.3333, 0, 0, 0.3333, 0.3333, 0.6667},
                   {0.3333, 0, 0, 0.3333, 0.6667, 0.6667}},
                  std::vector<double>(8, 0.125)},
                 {0, 0, 1, 1},
                 1e-9},
        // The fern's outer leaflets need long runs of its likeliest map: its extent as published.
        HullCase{"BarnsleyFern",
                 {{{0, 0, 0, 0.16, 0, 0},
                   {0.85, 0.04, -0.04, 0.85, 0, 1.6},
                   {0.2, -0.26, 0.23, 0.22, 0, 1.6},
                   {-0.15, 0.28, 0.26, 0.24, 0, 0.44}},
                  {0.01, 0.85, 0.07, 0.07}},
                 {-2.1820, 0, 2.6558, 9.9983},
                 1e-4},
        // A map chosen once in a million points still carries its part to the end of the segment.
        HullCase{"RareMap", {{{0.5, 0, 0, 0.5, 0, 0}, {0.5, 0, 0, 0.5, 10, 0}}, {1 - 1e-6, 1e-6}}, {0, 0, 20, 0}, 1e-9},
        HullCase{"SlowMap", {{{0.999, 0, 0, 0.999, 1, 0}, {0.5, 0, 0, 0.5, 0, 0}}, {0.5, 0.5}}, {0, 0, 1000, 0}, 1e-6},
        HullCase{"MapNeverChosenLeftOut", {{{0.5, 0, 0, 0.5, 0, 0}, {0.5, 0, 0, 0.5, 10, 0}}, {1, 0}}, {0, 0, 0, 0}, 0},
        HullCase{"OnePoint", {{{0, 0, 0, 0, 2, 3}}, {1}}, {2, 3, 2, 3}, 0},
        HullCase{"FlatMaps", {{{0, 0, 0, 0.5, 0, 0}, {0, 0, 0, 0.5, 0, 1}}, {0.5, 0.5}}, {0, 0, 0, 2}, 1e-12}),
    [](const testing::TestParamInfo<HullCase> &info) { return info.param.name; });

// Where a map chosen does not contract, the hull is not the way: a run of points is.
TEST(HullBox, IsLeftToARunWhereAMapDoesNotContract)
{
    EXPECT_FALSE(attractorHullBox({{{0.5, 0, 0, 0.5, 0, 0}, {1, 0, 0, 1, 1, 0}}, {0.5, 0.5}}));
    EXPECT_FALSE(attractorHullBox({{{0, -1, 1, 0, 0, 0}}, {1}}));
    EXPECT_FALSE(attractorHullBox({{{0.5, 0, 0, 0.5, 0, 0}}, {0}}));
    // One not chosen does not matter.
    EXPECT_TRUE(attractorHullBox({{{0.5, 0, 0, 0.5, 0, 0}, {2, 0, 0, 2, 1, 0}}, {1, 0}}));
}

} // namespace
