// A run of an entry of an IFS file through renderRun: the window's way of drawing (one chain,
// refresh and pump every RefreshPeriod points, plotted at (x, FlipBase - y)) with any number of
// maps chosen by the entry's probabilities.

#include "fakes.h"
#include "imagesurface.h"
#include "lcgrandom.h"
#include "presetcatalogue.h"
#include "renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Map k sends every point to (k, 0), so the x of a plotted point names the map chosen for it.
IfsMaps revealingEntry(std::vector<double> probabilities)
{
    IfsMaps entry;
    for (std::size_t k = 0; k < probabilities.size(); ++k)
        entry.maps.push_back({0, 0, 0, 0, double(k), 0});
    entry.probabilities = std::move(probabilities);
    return entry;
}

// The unit square as the attractor of four maps that halve it towards its corners.
IfsMaps unitSquare()
{
    IfsMaps entry;
    for (double e : {0.0, 0.5})
        for (double f : {0.0, 0.5})
            entry.maps.push_back({0.5, 0, 0, 0.5, e, f});
    entry.probabilities = {0.25, 0.25, 0.25, 0.25};
    return entry;
}

struct Rig
{
    MapSet maps;
    std::optional<EntryDrawing> entry;
    RenderState state;
    CallLog log;
    RecordingSurface surface{log};
    FakeWindow window{log, state};
    FakeUpDown upDown;
    std::unique_ptr<RandomSource> random = std::make_unique<LcgRandom>();

    RenderContext context() { return {maps, state, surface, window, upDown, *random, &entry}; }
    RunEnd run(std::int32_t n) { return renderRun(n, context()); }
    std::vector<Event> points() const { return eventsOf(log, Call::PSet); }
};

struct EntryChoiceCase
{
    const char *name;
    std::vector<double> probabilities;
    float r;
    float expectedMap;
};

void PrintTo(const EntryChoiceCase &row, std::ostream *out)
{
    *out << row.name;
}

class EntryChoiceTest : public testing::TestWithParam<EntryChoiceCase>
{
};

// The map of a point comes from its random value as the 24-bit draw the chain renderer uses, so
// that a map gets the share of the values its probability gives it, and one of probability 0 none.
TEST_P(EntryChoiceTest, ChoosesByTheEntrysProbabilities)
{
    Rig rig;
    rig.entry.emplace(revealingEntry(GetParam().probabilities));
    rig.random = std::make_unique<ScriptedRandom>(std::vector<float>{GetParam().r});
    rig.run(1);
    ASSERT_EQ(rig.points().size(), 1u);
    EXPECT_EQ(rig.points()[0].x, GetParam().expectedMap);
}

INSTANTIATE_TEST_SUITE_P(
    Values, EntryChoiceTest,
    testing::Values(EntryChoiceCase{"ZeroGoesToTheFirstMap", {0.5, 0.5}, 0.0f, 0},
                    EntryChoiceCase{"JustBelowABoundStays", {0.5, 0.5}, 0.5f - 0x1p-24f, 0},
                    EntryChoiceCase{"ABoundGoesToTheNextMap", {0.5, 0.5}, 0.5f, 1},
                    EntryChoiceCase{"LargestValueGoesToTheLastMap", {0.25, 0.25, 0.5}, 1.0f - 0x1p-24f, 2},
                    EntryChoiceCase{"FirstMapOfProbabilityZeroIsSkipped", {0, 1}, 0.0f, 1},
                    EntryChoiceCase{"LaterMapOfProbabilityZeroIsSkipped", {0.5, 0, 0.5}, 0.5f, 2},
                    EntryChoiceCase{"ManyMaps", {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, 0.75f, 7}),
    [](const testing::TestParamInfo<EntryChoiceCase> &info) { return info.param.name; });

// An entry's run is the window's run: cleared first, every point at (x, FlipBase - y) in green,
// a refresh and a pump every RefreshPeriod points. It leaves the map set's MapIndex alone, since
// an entry's map number means nothing in the map set's slots.
TEST(EntryRun, DrawsTheWindowsWayAndLeavesMapIndexAlone)
{
    Rig rig;
    IfsMaps entry = revealingEntry({0.2, 0.2, 0.2, 0.2, 0.2});
    for (AffineMap &map : entry.maps)
        map.f = 3;
    rig.entry.emplace(entry);
    rig.surface.setScaleHeight(10);
    rig.state.mapIndex = 3;
    rig.log.clear();

    ASSERT_EQ(rig.run(2500), RunEnd::Completed);
    ASSERT_EQ(rig.log.front().call, Call::Cls);
    const std::vector<Event> points = rig.points();
    ASSERT_EQ(points.size(), 2500u);
    for (const Event &point : points) {
        EXPECT_EQ(point.y, float(9.0 - 3.0));
        EXPECT_EQ(point.colour, PlotColour);
    }
    // Every map of the five is chosen.
    std::vector<float> xs;
    for (const Event &point : points)
        xs.push_back(point.x);
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(std::unique(xs.begin(), xs.end()) - xs.begin(), 5);
    EXPECT_EQ(eventsOf(rig.log, Call::DoEvents).size(), 2u);
    EXPECT_EQ(rig.state.mapIndex, 3);
}

// A point that overflows starts again from (0, 0), as a chain does, rather than leaving every
// later point at infinity or NaN, off the picture.
TEST(EntryRun, PointThatRunsOffStartsAgainFromTheOrigin)
{
    Rig rig;
    IfsMaps entry;
    entry.maps = {{1e200, 0, 0, 1e200, 1, 1}};
    entry.probabilities = {1};
    rig.entry.emplace(entry);
    rig.run(6);
    const std::vector<Event> points = rig.points();
    ASSERT_EQ(points.size(), 6u);
    // (1, 1), (1e200, 1e200) beyond single precision, then infinity: from (0, 0) again.
    EXPECT_EQ(points[0].x, 1.0f);
    EXPECT_EQ(points[2].x, 0.0f);
    EXPECT_EQ(points[2].y, rig.state.flipBase);
    EXPECT_EQ(points[3].x, 1.0f);
}

// What a handler in the pump puts in force is drawn from the next point on: an entry in place of
// the map set, and the map set again when the entry is taken away.
TEST(EntryRun, FractalChosenInThePumpIsDrawnAtOnce)
{
    Rig rig;
    applyPreset(0, rig.maps, rig.surface);
    rig.window.onPump = [&](int pump) {
        if (pump == 1)
            rig.entry.emplace(revealingEntry({1}));
        else
            rig.entry.reset();
    };
    rig.run(3000);
    const std::vector<Event> points = rig.points();
    ASSERT_EQ(points.size(), 3000u);
    for (std::size_t i = 1000; i < 2000; ++i)
        ASSERT_EQ(points[i].x, 0.0f) << i;
    // The triangle's maps never send a point to x = 0 exactly after the first few.
    EXPECT_NE(points[2999].x, 0.0f);
}

struct FitCase
{
    const char *name;
    int width;
    int height;
};

void PrintTo(const FitCase &row, std::ostream *out)
{
    *out << row.name;
}

class EntryFitTest : public testing::TestWithParam<FitCase>
{
};

// applyEntry fits the attractor to the drawing area: one scale for both axes, centred, with a
// margin of 5% of the area on each side of the tighter axis.
TEST_P(EntryFitTest, AttractorFillsTheAreaWithTheMargin)
{
    const auto [name, width, height] = GetParam();
    ImageSurface surface(width, height);
    MapSet maps;
    RenderState state;
    CallLog log;
    FakeWindow window(log, state);
    FakeUpDown upDown;
    LcgRandom random;
    const std::optional<EntryDrawing> entry(unitSquare());
    applyEntry(unitSquare(), width, height, surface);
    renderRun(100000, {maps, state, surface, window, upDown, random, &entry});

    int left = width, right = -1, top = height, bottom = -1;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            if (surface.pixel(column, row) == PlotColour) {
                left = std::min(left, column);
                right = std::max(right, column);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
    const int side = std::min(width, height);
    const int margin = side / 20;
    const int inside = side - 2 * margin;
    // Within a pixel of the exact square, for the pixel edges the points fall on.
    EXPECT_NEAR(right - left + 1, inside, 1);
    EXPECT_NEAR(bottom - top + 1, inside, 1);
    EXPECT_NEAR(left + (right - left + 1) / 2.0, width / 2.0, 1);
    EXPECT_NEAR(top + (bottom - top + 1) / 2.0, height / 2.0, 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EntryFitTest,
                         testing::Values(FitCase{"Wide", 293, 229}, FitCase{"Tall", 120, 300},
                                         FitCase{"Square", 200, 200}),
                         [](const testing::TestParamInfo<FitCase> &info) { return info.param.name; });

// A drawing area with no pixels gets a view of finite numbers, and drawing on it draws nothing.
TEST(EntryView, EmptyAreaStaysFinite)
{
    ImageSurface surface(0, 0);
    applyEntry(unitSquare(), 0, 0, surface);
    for (float value : {surface.ScaleLeft(), surface.ScaleTop(), surface.ScaleWidth(), surface.ScaleHeight()})
        EXPECT_TRUE(std::isfinite(value));
}

} // namespace
