#include "fakes.h"
#include "lcgrandom.h"
#include "presetcatalogue.h"
#include "renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Everything one window holds for the renderer, with recording fakes around it.
struct Rig
{
    MapSet maps;
    RenderState state;
    CallLog log;
    RecordingSurface surface{log};
    FakeWindow window{log, state};
    FakeUpDown upDown;
    std::unique_ptr<RandomSource> random = std::make_unique<LcgRandom>();

    RenderContext context() { return {maps, state, surface, window, upDown, *random}; }
    RunEnd run(std::int32_t n) { return renderRun(n, context()); }
    void useRandom(std::vector<float> values) { random = std::make_unique<ScriptedRandom>(std::move(values)); }
    std::vector<Event> points() const { return eventsOf(log, Call::PSet); }
};

// Map k sends every point to (k, 0), so the x of a plotted point names the map chosen for it.
MapSet revealingMaps(StoredValue p1, StoredValue p2, StoredValue p3, StoredValue p4)
{
    MapSet maps;
    for (int k = 1; k <= 4; ++k)
        maps.e[std::size_t(k)] = StoredValue(k);
    maps.p1 = p1;
    maps.p2 = p2;
    maps.p3 = p3;
    maps.p4 = p4;
    return maps;
}

struct ChoiceCase
{
    const char *name;
    MapSet maps;
    float r;
    std::int32_t previousMap;
    std::int32_t expectedMap;
};

void PrintTo(const ChoiceCase &row, std::ostream *out)
{
    *out << row.name;
}

class MapChoiceTest : public testing::TestWithParam<ChoiceCase>
{
};

TEST_P(MapChoiceTest, PicksTheFirstClosedIntervalHoldingR)
{
    const ChoiceCase &row = GetParam();
    Rig rig;
    rig.maps = row.maps;
    rig.state.mapIndex = row.previousMap;
    rig.useRandom({row.r});

    rig.run(1);

    EXPECT_EQ(rig.state.mapIndex, row.expectedMap);
    ASSERT_EQ(rig.points().size(), 1u);
    EXPECT_EQ(rig.points()[0].x, float(row.maps.e[std::size_t(row.expectedMap)].toDouble()));
}

const StoredValue Quarter{0.25};
const float BelowOne = 1.0f - 0x1p-24f;

INSTANTIATE_TEST_SUITE_P(
    Boundaries, MapChoiceTest,
    testing::Values(
        ChoiceCase{"ZeroTakesMapOne", revealingMaps(Quarter, Quarter, Quarter, Quarter), 0.0f, 0, 1},
        ChoiceCase{"ZeroTakesMapOneEvenWithNoWeight", revealingMaps(0, 0.5, 0.5, 0), 0.0f, 3, 1},
        ChoiceCase{"ExactlyS1GoesToTheLowerMap", revealingMaps(Quarter, Quarter, Quarter, Quarter), 0.25f, 0, 1},
        ChoiceCase{"ExactlyS2GoesToTheLowerMap", revealingMaps(Quarter, Quarter, Quarter, Quarter), 0.5f, 0, 2},
        ChoiceCase{"ExactlyS3GoesToTheLowerMap", revealingMaps(Quarter, Quarter, Quarter, Quarter), 0.75f, 0, 3},
        ChoiceCase{"JustAboveS3TakesMapFour", revealingMaps(Quarter, Quarter, Quarter, Quarter), 0.75f + 0x1p-24f, 0,
                   4},
        ChoiceCase{"LargestRTakesTheLastMap", revealingMaps(Quarter, Quarter, Quarter, Quarter), BelowOne, 0, 4},
        // Sums of 0.333 + 0.333 + 0.334 reach 1.0 at S3 already, so map 4 would need r = 1.
        ChoiceCase{"ZeroWeightLastMapIsNeverTaken", revealingMaps(0.333, 0.333, 0.334, 0), BelowOne, 0, 3},
        ChoiceCase{"NegativeFirstWeightSkipsMapOne", revealingMaps(-0.5, 1.0, 0.5, 0), 0.25f, 0, 2},
        ChoiceCase{"NoTestHoldingKeepsThePreviousMap", revealingMaps(0.1, 0.1, 0.1, 0.1), 0.9f, 2, 2},
        ChoiceCase{"IntegerWeightsCountExactly", revealingMaps(0, 1, 0, 0), 0.5f, 0, 2}),
    [](const testing::TestParamInfo<ChoiceCase> &info) { return info.param.name; });

// Before any preset every stored value is empty: only r = 0 passes a test, and every point is
// (0, 0) whichever map is current.
TEST(RenderRun, EmptyMapSetPlotsEveryPointAtTheFlipBase)
{
    Rig rig;
    rig.useRandom({0.5f, 0.0f, 0.9f});
    rig.run(2500);

    const std::vector<Event> points = rig.points();
    ASSERT_EQ(points.size(), 2500u);
    const float flipBase = float(229 * 9 / 10.0);
    EXPECT_EQ(rig.state.flipBase, flipBase);
    EXPECT_TRUE(std::all_of(points.begin(), points.end(), [&](const Event &point) {
        return point.x == 0.0f && point.y == flipBase && point.colour == PlotColour;
    }));
    EXPECT_EQ(rig.state.mapIndex, 1) << "r = 0 passed test 1 and no later r passed any test";
}

struct CadenceCase
{
    const char *name;
    std::int32_t n;
    std::int32_t period;
    std::vector<std::int32_t> pumpsAt;
    std::int32_t finalPointIndex;
};

void PrintTo(const CadenceCase &row, std::ostream *out)
{
    *out << row.name;
}

class CadenceTest : public testing::TestWithParam<CadenceCase>
{
};

TEST_P(CadenceTest, RefreshesAndPumpsAtEveryMultipleOfThePeriod)
{
    const CadenceCase &row = GetParam();
    Rig rig;
    applyPreset(1, rig.maps, rig.surface);
    rig.upDown.increment = row.period;
    rig.state.mapIndex = 3;
    rig.log.clear();

    EXPECT_EQ(rig.run(row.n), RunEnd::Completed);

    std::vector<std::int32_t> pumpsAt;
    std::int32_t pointsBefore = 0;
    for (std::size_t i = 0; i < rig.log.size(); ++i) {
        const Event &event = rig.log[i];
        if (event.call == Call::PSet)
            ++pointsBefore;
        if (event.call == Call::DoEvents) {
            pumpsAt.push_back(event.pointIndex);
            EXPECT_EQ(pointsBefore, event.pointIndex) << "every point is drawn before its pump";
            ASSERT_GT(i, 0u);
            EXPECT_EQ(rig.log[i - 1].call, Call::Refresh) << "Refresh comes right before the pump";
        }
    }
    EXPECT_EQ(pumpsAt, row.pumpsAt);
    EXPECT_EQ(eventsOf(rig.log, Call::Refresh).size(), row.pumpsAt.size()) << "no Refresh after the loop";
    EXPECT_EQ(pointsBefore, std::max(row.n, 0));
    EXPECT_EQ(rig.state.pointIndex, row.finalPointIndex);
    EXPECT_EQ(rig.log.front().call, Call::Cls);
    EXPECT_EQ(rig.state.flipBase, float(12 * 9 / 10.0));
    if (row.n < 1) {
        EXPECT_EQ(rig.state.mapIndex, 3) << "a run with no points keeps the map";
    }
}

std::vector<std::int32_t> multiples(std::int32_t step, std::int32_t upTo)
{
    std::vector<std::int32_t> values;
    for (std::int32_t value = step; value <= upTo; value += step)
        values.push_back(value);
    return values;
}

INSTANTIATE_TEST_SUITE_P(Counts, CadenceTest,
                         testing::Values(CadenceCase{"NoPoints", 0, 1000, {}, 1},
                                         CadenceCase{"NegativeCount", -5, 1000, {}, 1},
                                         CadenceCase{"PartialLastStretch", 2500, 1000, {1000, 2000}, 2501},
                                         CadenceCase{"StartValues", 10000, 1000, multiples(1000, 10000), 10001},
                                         CadenceCase{"EveryPoint", 30, 1, multiples(1, 30), 31},
                                         CadenceCase{"OddPeriod", 100, 7, multiples(7, 100), 101},
                                         // The remainder of a negative divisor is 0 at the multiples of its size.
                                         CadenceCase{"NegativePeriod", 10, -4, {4, 8}, 11},
                                         // A period of 0 would divide by zero; such a run never refreshes.
                                         CadenceCase{"ZeroPeriod", 50, 0, {}, 51}),
                         [](const testing::TestParamInfo<CadenceCase> &info) { return info.param.name; });

struct FirstPointCase
{
    const char *name;
    int preset;
    float r;
    float flipBase;
    UserPoint firstPoint;
};

void PrintTo(const FirstPointCase &row, std::ostream *out)
{
    *out << row.name;
}

class FirstPointTest : public testing::TestWithParam<FirstPointCase>
{
};

// The first point of every run is (e, f) of its map, plotted at (e, flipBase - f).
TEST_P(FirstPointTest, IsTheTranslationOfTheChosenMapBelowTheFlipBase)
{
    const FirstPointCase &row = GetParam();
    Rig rig;
    applyPreset(row.preset, rig.maps, rig.surface);
    rig.useRandom({row.r});

    rig.run(1);

    EXPECT_EQ(rig.state.flipBase, row.flipBase);
    ASSERT_EQ(rig.points().size(), 1u);
    EXPECT_EQ(rig.points()[0].x, row.firstPoint.x);
    EXPECT_EQ(rig.points()[0].y, row.firstPoint.y);
}

INSTANTIATE_TEST_SUITE_P(
    Presets, FirstPointTest,
    testing::Values(FirstPointCase{"Sierpinski", 0, 0.2f, 117.0f, {1.0f, 116.0f}},
                    FirstPointCase{"SierpinskiTop", 0, 0.9f, 117.0f, {50.0f, 67.0f}},
                    FirstPointCase{"Fern", 1, 0.5f, 10.8f, {0.0f, float(double(10.8f) - 1.6)}},
                    // A negative height points the vertical axis up and makes the flip base negative.
                    FirstPointCase{"LeafUpwardAxis", 6, 0.1f, -10.8f, {0.6f, float(double(-10.8f) - 0.45)}}),
    [](const testing::TestParamInfo<FirstPointCase> &info) { return info.param.name; });

TEST(RenderRun, Preset0NeverChoosesItsFourthMap)
{
    Rig rig;
    applyPreset(0, rig.maps, rig.surface);
    rig.upDown.increment = 1; // a pump after every point shows each point's map
    rig.run(20000);

    std::array<int, 5> uses{};
    for (const Event &pump : eventsOf(rig.log, Call::DoEvents))
        ++uses[std::size_t(pump.mapIndex)];
    EXPECT_EQ(uses[4], 0);
    EXPECT_GT(uses[1], 6000);
    EXPECT_GT(uses[2], 6000);
    EXPECT_GT(uses[3], 6000);
}

// Each run continues the random sequence where the last one stopped, one value a point, and
// keeps the map of the last point.
TEST(RenderRun, RandomSequenceAndMapCarryOverBetweenRuns)
{
    Rig rig;
    applyPreset(2, rig.maps, rig.surface);
    rig.run(1234);
    const std::int32_t lastMap = rig.state.mapIndex;
    rig.run(0);
    EXPECT_EQ(rig.state.mapIndex, lastMap);
    rig.run(766);

    LcgRandom reference;
    for (int i = 0; i < 2000; ++i)
        reference.Rnd();
    EXPECT_EQ(static_cast<LcgRandom &>(*rig.random).state(), reference.state());
    EXPECT_EQ(rig.state.pointIndex, 767);
}

// "Refresh" clicked while a run is in its pump at point 1000: the nested run draws its 3000
// points, and the outer run then counts on from 3002 to its own 10000.
TEST(RenderRun, NestedRunMovesTheOuterRunsCounter)
{
    Rig rig;
    applyPreset(1, rig.maps, rig.surface);
    rig.window.onPump = [&](int pump) {
        if (pump == 1) {
            EXPECT_EQ(rig.run(3000), RunEnd::Completed);
        }
    };

    EXPECT_EQ(rig.run(10000), RunEnd::Completed);

    EXPECT_EQ(eventsOf(rig.log, Call::Cls).size(), 2u);
    EXPECT_EQ(rig.points().size(), 1000u + 3000u + 6999u);
    std::vector<std::int32_t> pumpsAt;
    for (const Event &pump : eventsOf(rig.log, Call::DoEvents))
        pumpsAt.push_back(pump.pointIndex);
    const std::vector<std::int32_t> expected{1000, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000};
    EXPECT_EQ(pumpsAt, expected);
    EXPECT_EQ(rig.state.pointIndex, 10001);
}

// A preset applied from the pump (the list losing the focus) takes effect from the next point,
// from the current point on, in the new rectangle, with the flip base the run started with.
TEST(RenderRun, PresetAppliedMidRunTakesOverFromTheNextPoint)
{
    Rig rig;
    applyPreset(1, rig.maps, rig.surface);
    rig.window.onPump = [&](int pump) {
        if (pump == 1)
            applyPreset(0, rig.maps, rig.surface);
    };
    rig.run(3000);

    for (const Event &pump : eventsOf(rig.log, Call::DoEvents))
        EXPECT_EQ(pump.x, 10.8f) << "the flip base stays the fern's";
    const std::vector<Event> points = rig.points();
    ASSERT_EQ(points.size(), 3000u);
    // Halving the distance to a corner of the triangle brings any point inside it within a few
    // dozen steps; the fern never leaves x in [-3, 3].
    for (std::size_t i = 1100; i < points.size(); ++i) {
        EXPECT_GE(points[i].x, 1.0f);
        EXPECT_LE(points[i].x, 100.0f);
        EXPECT_LE(points[i].y, 10.8f - 1.0f);
    }
}

struct UnloadCase
{
    const char *name;
    int depth; // how many runs are on the stack when the window goes away
    int unloadAtPump;
};

void PrintTo(const UnloadCase &row, std::ostream *out)
{
    *out << row.name;
}

class UnloadTest : public testing::TestWithParam<UnloadCase>
{
};

// Closing the window from a pump must end every run on the stack at once, with nothing drawn
// after it and no further Refresh or pump.
TEST_P(UnloadTest, EveryRunStopsWithoutTouchingTheSurfaceAgain)
{
    const UnloadCase &row = GetParam();
    Rig rig;
    applyPreset(1, rig.maps, rig.surface);
    int depth = 1;
    std::vector<RunEnd> nestedEnds;
    rig.window.onPump = [&](int pump) {
        if (pump == row.unloadAtPump) {
            rig.window.unload();
            return;
        }
        if (depth < row.depth) {
            ++depth;
            nestedEnds.push_back(rig.run(10000));
        }
    };

    EXPECT_EQ(rig.run(10000), RunEnd::WindowUnloaded);

    EXPECT_EQ(nestedEnds, std::vector<RunEnd>(std::size_t(row.depth - 1), RunEnd::WindowUnloaded));
    ASSERT_FALSE(rig.log.empty());
    EXPECT_EQ(rig.log.back().call, Call::DoEvents) << "nothing after the pump that unloaded";
    EXPECT_EQ(rig.window.pumps(), row.unloadAtPump);
}

INSTANTIATE_TEST_SUITE_P(Depths, UnloadTest,
                         testing::Values(UnloadCase{"OuterRun", 1, 3}, UnloadCase{"NestedRun", 2, 4},
                                         UnloadCase{"ThreeDeep", 3, 3}),
                         [](const testing::TestParamInfo<UnloadCase> &info) { return info.param.name; });

} // namespace
