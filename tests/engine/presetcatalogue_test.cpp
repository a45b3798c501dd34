/*
 * Checks the preset catalogue against a table written out by hand. Applying a preset by its
 * position fills a set of maps and writes a user rectangle to a surface, and the tests read both
 * back: the coefficients and probabilities with their kinds, the running sums, and the order and
 * values of the scale writes, which a recording surface puts in a log. Further tests apply
 * positions outside the catalogue, apply presets on top of one another, and use surfaces of
 * several sizes.
 */
#include "fakes.h"
#include "imagesurface.h"
#include "presetcatalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>

namespace {

// The catalogue as it is published: one line a map, "a b c d e f p". A number written without a
// decimal point is a 16-bit integer entry, one with a decimal point a double entry, so a 0 typed
// where 0.0 belongs is caught as surely as a wrong digit.
struct CatalogueCase
{
    const char *name;
    // The number given to applyPreset, counted from 0; the table covers 0 to 6.
    int position;
    // Entry 0 describes the map in slot 1, since the slots in use are 1 to 4.
    const char *maps[4];
    double sums[4]; // S1..S4, formed left to right in double precision
    // The scale writes in order, as (call, value).
    std::vector<std::pair<Call, double>> viewWrites;
};

void PrintTo(const CatalogueCase &row, std::ostream *out)
{
    *out << row.name;
}

// The decimal point alone decides the kind: "50" becomes the 16-bit integer 50, "0.0" the double
// 0. An exponent without a point, such as "1e3", would go to stoi, which stops at the e and gives
// 1, so entries must not be written that way.
StoredValue parsed(const std::string &token)
{
    if (token.find('.') == std::string::npos)
        return StoredValue(std::int16_t(std::stoi(token)));
    return StoredValue(std::strtod(token.c_str(), nullptr));
}

// The rectangles are single-precision values, hence -0.30000001192092896 for -0.3. Sierpinski,
// Square and Tree have widths about 1.2795 times their heights (166.33 for 130, 0.7037 for 0.55),
// while Pug has Tree's height but a width of 0.7. Snail's width comes before its height, and
// Leaf's height is negative. Sierpinski's fourth map has probability 0, so its last two sums are
// both 1.
const CatalogueCase CatalogueCases[] = {
    {"Sierpinski",
     0,
     {"0.5 0 0 0.5 1 1 0.333", "0.5 0 0 0.5 50 1 0.333", "0.5 0 0 0.5 50 50 0.334", "0.5 0 0 0.5 50 50 0"},
     {0.333, 0.666, 1.0, 1.0},
     {{Call::SetScaleLeft, 0},
      {Call::SetScaleTop, 0},
      {Call::SetScaleHeight, 130},
      {Call::SetScaleWidth, 166.33187866210938}}},
    {"Fern",
     1,
     {"0 0 0 0.16 0 0 0.01", "0.85 0.04 -0.04 0.85 0 1.6 0.85", "0.2 -0.26 0.23 0.22 0 1.6 0.07",
      "-0.15 0.28 0.26 0.24 0 0.44 0.07"},
     {0.01, 0.86, 0.9299999999999999, 1.0},
     {{Call::SetScaleLeft, -3}, {Call::SetScaleTop, -1}, {Call::SetScaleHeight, 12}, {Call::SetScaleWidth, 10}}},
    {"Tree",
     2,
     {"0 0 0 0.5 0 0 0.05", "0.42 -0.42 0.42 0.42 0 0.2 0.4", "0.42 0.42 -0.42 0.42 0 0.2 0.4",
      "0.1 0.0 0.0 0.1 0 0.2 0.15"},
     {0.05, 0.45, 0.8500000000000001, 1.0},
     {{Call::SetScaleLeft, -0.30000001192092896},
      {Call::SetScaleTop, -0.05000000074505806},
      {Call::SetScaleHeight, 0.550000011920929},
      {Call::SetScaleWidth, 0.7037118077278137}}},
    {"Square",
     3,
     {"0.5 0 0 0.5 1 1 0.25", "0.5 0.0 0.0 0.5 50 1.0 0.25", "0.5 0.0 0.0 0.5 1 50 0.25", "0.5 0.0 0.0 0.5 50 50 0.25"},
     {0.25, 0.5, 0.75, 1.0},
     {{Call::SetScaleLeft, 0},
      {Call::SetScaleTop, 0},
      {Call::SetScaleHeight, 130},
      {Call::SetScaleWidth, 166.33187866210938}}},
    {"Snail",
     4,
     {"0 0 0 0.16 0 0 0.01", "0.85 0.4 -0.4 0.85 0 1.6 0.85", "0.2 -0.26 0.23 0.22 0 1.6 0.07",
      "-0.15 0.28 0.26 0.24 0 0.44 0.07"},
     {0.01, 0.86, 0.9299999999999999, 1.0},
     {{Call::SetScaleLeft, -1.2000000476837158},
      {Call::SetScaleTop, 1},
      {Call::SetScaleWidth, 12},
      {Call::SetScaleHeight, 9}}},
    {"Pug",
     5,
     {"0.5 0 0 0.16 0 0 0.05", "0.42 -0.42 0.42 0.42 0 0.2 0.4", "0.42 0.42 -0.42 0.42 0 0.2 0.4",
      "0.1 0.0 0.0 0.1 0 0.2 0.15"},
     {0.05, 0.45, 0.8500000000000001, 1.0},
     {{Call::SetScaleLeft, -0.30000001192092896},
      {Call::SetScaleTop, -0.05000000074505806},
      {Call::SetScaleHeight, 0.550000011920929},
      {Call::SetScaleWidth, 0.699999988079071}}},
    {"Leaf",
     6,
     {"0 0 0 0.9 0.6 0.45 0.25", "0 0 0 0.3 0.6 0.45 0.25", "0 -0.3 0 0.3 0.4 0.6 0.25", "0 0.3 0 0.3 0.4 0.3 0.25"},
     {0.25, 0.5, 0.75, 1.0},
     {{Call::SetScaleLeft, -0.5}, {Call::SetScaleTop, -8}, {Call::SetScaleHeight, -12}, {Call::SetScaleWidth, 4}}},
};

class CatalogueTest : public testing::TestWithParam<CatalogueCase>
{
protected:
    CallLog log;
    // Takes the log by reference to the member above, which must therefore stay declared first.
    // GoogleTest makes a new fixture for each test, so log and maps start afresh every time.
    RecordingSurface surface{log};
    MapSet maps;
};

TEST_P(CatalogueTest, FillsEveryCoefficientAndProbabilityWithItsValueAndKind)
{
    const CatalogueCase &row = GetParam();
    applyPreset(row.position, maps, surface);

    // The order of these pointers is the order of the numbers in a table line; swapping two would
    // compare an entry with the wrong coefficient.
    const MapSet::Coefficients *const arrays[] = {&maps.a, &maps.b, &maps.c, &maps.d, &maps.e, &maps.f};
    const StoredValue probabilities[] = {maps.p1, maps.p2, maps.p3, maps.p4};
    for (int k = 1; k <= 4; ++k) {
        std::istringstream line(row.maps[k - 1]);
        std::string token;
        for (const MapSet::Coefficients *array : arrays) {
            line >> token;
            EXPECT_EQ((*array)[std::size_t(k)], parsed(token)) << "map " << k << " entry " << token;
        }
        // The six reads above have used up a to f, so the seventh token is the probability.
        line >> token;
        EXPECT_EQ(probabilities[k - 1], parsed(token)) << "p" << k;
    }
}

TEST_P(CatalogueTest, RunningSumsEndAtExactlyOne)
{
    const CatalogueCase &row = GetParam();
    applyPreset(row.position, maps, surface);

    // The additions must stay in this order, because rounding depends on it and the comparisons
    // are exact. For Fern, 0.01 + 0.85 gives 0.86, adding 0.07 gives 0.9299999999999999 rather
    // than 0.93, and adding the last 0.07 gives exactly 1.
    const double s1 = maps.p1.toDouble();
    const double s2 = s1 + maps.p2.toDouble();
    const double s3 = s2 + maps.p3.toDouble();
    const double s4 = s3 + maps.p4.toDouble();
    EXPECT_EQ(s1, row.sums[0]);
    EXPECT_EQ(s2, row.sums[1]);
    EXPECT_EQ(s3, row.sums[2]);
    EXPECT_EQ(s4, row.sums[3]);
    EXPECT_EQ(s4, 1.0);
}

TEST_P(CatalogueTest, WritesTheUserRectangleInItsOwnOrder)
{
    const CatalogueCase &row = GetParam();
    applyPreset(row.position, maps, surface);

    // Has to stop the test on a mismatch: the loop runs over the log and would index past the end
    // of viewWrites if there were more writes than expected.
    ASSERT_EQ(log.size(), row.viewWrites.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].call, row.viewWrites[i].first) << "write " << i;
        // The expected values are the exact single-precision numbers, written out as doubles.
        EXPECT_EQ(double(log[i].x), row.viewWrites[i].second) << "write " << i;
    }
}

// What the chains take as a preset's view is what the preset leaves on the window's surface.
TEST_P(CatalogueTest, ViewWindowIsTheRectangleLeftOnTheSurface)
{
    const CatalogueCase &row = GetParam();
    applyPreset(row.position, maps, surface);
    const PresetViewWindow window = presetViewWindow(row.position);
    EXPECT_EQ(window.left, surface.ScaleLeft());
    EXPECT_EQ(window.top, surface.ScaleTop());
    EXPECT_EQ(window.width, surface.ScaleWidth());
    EXPECT_EQ(window.height, surface.ScaleHeight());
}

TEST_P(CatalogueTest, ApplyingTwiceIsApplyingOnce)
{
    const CatalogueCase &row = GetParam();
    applyPreset(row.position, maps, surface);
    // A copy, so that the second call, which writes to maps again, leaves these values as the
    // first call made them.
    const MapSet once = maps;
    const float view[] = {surface.ScaleLeft(), surface.ScaleTop(), surface.ScaleWidth(), surface.ScaleHeight()};

    applyPreset(row.position, maps, surface);
    // Runs over all the slots, including 0 and those above 4, which no preset is expected to fill.
    for (int k = 0; k < MapSet::Slots; ++k)
        EXPECT_EQ(maps.a[k], once.a[k]);
    EXPECT_EQ(maps.p4, once.p4);
    EXPECT_EQ(surface.ScaleLeft(), view[0]);
    EXPECT_EQ(surface.ScaleTop(), view[1]);
    EXPECT_EQ(surface.ScaleWidth(), view[2]);
    EXPECT_EQ(surface.ScaleHeight(), view[3]);
}

INSTANTIATE_TEST_SUITE_P(Presets, CatalogueTest, testing::ValuesIn(CatalogueCases),
                         [](const testing::TestParamInfo<CatalogueCase> &info) { return info.param.name; });

// True only if no slot of the six arrays, used by presets or not, and none of the four
// probabilities holds a value.
bool allEmpty(const MapSet &maps)
{
    for (const MapSet::Coefficients *array : {&maps.a, &maps.b, &maps.c, &maps.d, &maps.e, &maps.f})
        for (const StoredValue &value : *array)
            if (!value.isEmpty())
                return false;
    return maps.p1.isEmpty() && maps.p2.isEmpty() && maps.p3.isEmpty() && maps.p4.isEmpty();
}

// A position with no entry behind it (-1 when nothing is chosen) must leave everything alone,
// both before any preset and after one.
class PositionOutsideCatalogueTest : public testing::TestWithParam<int>
{
};

TEST_P(PositionOutsideCatalogueTest, ChangesNothing)
{
    CallLog log;
    RecordingSurface surface(log);
    MapSet maps;

    applyPreset(GetParam(), maps, surface);
    EXPECT_TRUE(allEmpty(maps));
    EXPECT_TRUE(log.empty()) << "the surface keeps its initial pixel scale";

    applyPreset(1, maps, surface);
    const MapSet fern = maps;
    // Applying Fern has just logged its four scale writes; without this the check for an empty log
    // below would fail whatever the outside position did.
    log.clear();
    applyPreset(GetParam(), maps, surface);
    EXPECT_TRUE(log.empty());
    // Fern's second map has 0.04 here and 0.85 as its probability, so clearing the maps would show
    // as well as overwriting them.
    EXPECT_EQ(maps.b[2], fern.b[2]);
    EXPECT_EQ(maps.p2, fern.p2);
}

// 7 is the first position past the last preset. 65536 has sixteen zero low bits, so cutting it
// down to 16 bits would turn it into the valid position 0.
INSTANTIATE_TEST_SUITE_P(Positions, PositionOutsideCatalogueTest,
                         testing::Values(-1, -2, 7, 8, 32767, 65536, std::numeric_limits<int>::min()));

TEST(Catalogue, NeverWritesSlotZeroOrSlotsFiveToTen)
{
    CallLog log;
    RecordingSurface surface(log);
    MapSet maps;
    // Goes through all seven presets, some of them twice and out of order, with an outside
    // position among them, into the same maps. The slots are looked at once, after the last.
    for (int position : {3, 0, 6, -1, 2, 5, 1, 4, 6, 0})
        applyPreset(position, maps, surface);

    for (const MapSet::Coefficients *array : {&maps.a, &maps.b, &maps.c, &maps.d, &maps.e, &maps.f}) {
        EXPECT_TRUE((*array)[0].isEmpty());
        for (int slot = 5; slot < MapSet::Slots; ++slot)
            EXPECT_TRUE((*array)[std::size_t(slot)].isEmpty()) << "slot " << slot;
    }
}

// The aspect rule must use its fixed constants, never the surface's size in pixels.
TEST(Catalogue, AspectWidthDoesNotDependOnTheSurfaceSize)
{
    // A wide, a tall and a very flat surface: a width worked out from the pixel size would differ
    // between them, but Sierpinski's must be the same each time.
    for (auto [width, height] : {std::pair{293, 229}, {100, 400}, {1000, 10}}) {
        ImageSurface surface(width, height);
        MapSet maps;
        applyPreset(0, maps, surface);
        EXPECT_EQ(double(surface.ScaleWidth()), 166.33187866210938) << width << "x" << height;
        EXPECT_EQ(surface.ScaleHeight(), 130.0f);
    }
}

} // namespace
