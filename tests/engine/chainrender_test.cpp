#include "chainrender.h"
#include "imagesurface.h"
#include "lcgrandom.h"
#include "presetcatalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

constexpr int Width = 97;
constexpr int Height = 61;

struct Drawn
{
    std::vector<std::uint64_t> hits;
    std::uint64_t total = 0;
};

Drawn draw(const IfsMaps &maps, const PixelView &view, std::uint64_t points, std::uint32_t chains, int threads,
           Shading shading = Shading::Log, Colouring colouring = Colouring::Green)
{
    const MapChoice choice = MapChoice::proportional(maps.probabilities);
    Density density(Width, Height, shading, colouring);
    drawChains({maps, choice, view, Width, Height, points, chains, LcgRandom::StartState, threads}, density);
    Drawn drawn;
    for (std::size_t pixel = 0; pixel < std::size_t(Width) * Height; ++pixel)
        drawn.hits.push_back(density.hits(pixel));
    drawn.total = std::accumulate(drawn.hits.begin(), drawn.hits.end(), std::uint64_t(0));
    return drawn;
}

IfsMaps fern()
{
    return presetIfs(1);
}

PixelView fernView()
{
    return stretchedView(-3, -0.5, 3, 10.5, Width, Height);
}

struct ThreadCase
{
    std::uint32_t chains;
    int threads;
};

class ThreadTest : public testing::TestWithParam<ThreadCase>
{
};

// The picture depends on the chains, never on the threads that draw them or on their timing:
// every thread count must count exactly the hits one thread counts.
TEST_P(ThreadTest, CountsTheSameHitsAsOneThread)
{
    const auto [chains, threads] = GetParam();
    const Drawn one = draw(fern(), fernView(), 300'000, chains, 1);
    const Drawn many = draw(fern(), fernView(), 300'000, chains, threads);
    EXPECT_EQ(many.hits, one.hits);
    // The whole fern lies in the view: every point is counted once.
    EXPECT_EQ(one.total, 300'000u);
}

INSTANTIATE_TEST_SUITE_P(Counts, ThreadTest,
                         testing::Values(ThreadCase{1, 2}, ThreadCase{5, 2}, ThreadCase{5, 3}, ThreadCase{64, 2},
                                         ThreadCase{64, 7}, ThreadCase{3, 64}),
                         [](const testing::TestParamInfo<ThreadCase> &info) {
                             return std::to_string(info.param.chains) + "Chains" + std::to_string(info.param.threads)
                                    + "Threads";
                         });

TEST(DrawChains, ColourSumsDoNotDependOnTheThreadsEither)
{
    const auto rows = [](int threads) {
        const IfsMaps maps = fern();
        const MapChoice choice = MapChoice::proportional(maps.probabilities);
        Density density(Width, Height, Shading::Log, Colouring::ByMap);
        drawChains({maps, choice, fernView(), Width, Height, 200'000, 16, LcgRandom::StartState, threads}, density);
        std::vector<std::uint8_t> rgb(std::size_t(Width) * Height * 3);
        for (int row = 0; row < Height; ++row)
            density.shadeRow(row, rgb.data() + std::size_t(row) * Width * 3);
        return rgb;
    };
    EXPECT_EQ(rows(3), rows(1));
}

// A single map that halves the distance to (2, 0): its points are x = 1, 1.5, 1.75, ...
IfsMaps towardsTwo()
{
    return {{{0.5, 0, 0, 0.5, 1, 0}}, {1.0}};
}

// With one chain the first point counts; with more, each chain's first points lie off the
// attractor and are dropped.
TEST(DrawChains, DropsTheFirstPointsOfEachChainOnlyWhenThereAreSeveral)
{
    // Column 0 holds x from 0.9 to 1.1: only the first point.
    const PixelView view = stretchedView(0.9, -1, 0.9 + 0.2 * Width, 1, Width, Height);
    const std::size_t middleRow = std::size_t(Height / 2) * Width;
    EXPECT_EQ(draw(towardsTwo(), view, 100, 1, 1).hits[middleRow], 1u);
    EXPECT_EQ(draw(towardsTwo(), view, 100, 2, 1).hits[middleRow], 0u);
    EXPECT_EQ(draw(towardsTwo(), view, 100, 2, 1).total, 100u);
}

// A map that sends points to infinity: they are dropped and the chain starts again from (0, 0),
// so the drawing ends, and the points of the well-behaved map still show.
TEST(DrawChains, SurvivesPointsThatStopBeingNumbers)
{
    const IfsMaps maps{{{1e200, 0, 0, 1e200, 1, 1}, {0.5, 0, 0, 0.5, 0, 0}}, {0.5, 0.5}};
    const Drawn drawn = draw(maps, stretchedView(-1, -1, 1, 1, Width, Height), 100'000, 4, 2);
    EXPECT_GT(drawn.total, 0u);
    EXPECT_LT(drawn.total, 100'000u);
}

TEST(DrawChains, ReportsProgressUpToTheLastPoint)
{
    const IfsMaps maps = fern();
    const MapChoice choice = MapChoice::proportional(maps.probabilities);
    Density density(Width, Height, Shading::Plain, Colouring::Green);
    std::uint64_t last = 0;
    drawChains({maps, choice, fernView(), Width, Height, 123'457, 7, 99, 2}, density,
               [&last](std::uint64_t done) { last = done; });
    EXPECT_EQ(last, 123'457u);
}

TEST(DrawChains, ZeroPointsDrawNothing)
{
    EXPECT_EQ(draw(fern(), fernView(), 0, 64, 2).total, 0u);
}

// The fitted view puts the attractor's bounding box in the middle, with one scale for both axes
// and 5% of the picture on each side of the tighter axis.
struct FitCase
{
    const char *name;
    IfsMaps maps;
    double xMin, yMin, xMax, yMax; // the attractor's bounding box
};

void PrintTo(const FitCase &row, std::ostream *out)
{
    *out << row.name;
}

class FitTest : public testing::TestWithParam<FitCase>
{
};

TEST_P(FitTest, CentresTheAttractorWithAMargin)
{
    const FitCase &row = GetParam();
    const MapChoice choice = MapChoice::proportional(row.maps.probabilities);
    const PixelView view = fittedView(row.maps, choice, LcgRandom::StartState, 400, 200);
    EXPECT_EQ(view.perUnitX, view.perUnitY);
    const double left = (row.xMin - view.left) * view.perUnitX;
    const double right = (row.xMax - view.left) * view.perUnitX;
    const double top = (view.top - row.yMax) * view.perUnitY;
    const double bottom = (view.top - row.yMin) * view.perUnitY;
    EXPECT_NEAR(left, 400 - right, 0.5);
    EXPECT_NEAR(top, 200 - bottom, 0.5);
    // The tighter axis has the 5% margins (to within what 10^5 points find of the corners).
    EXPECT_NEAR(std::min(left / 400, top / 200), 0.05, 0.002);
    EXPECT_GE(std::min(left, top), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Attractors, FitTest,
    testing::Values(
        // The unit square, filled by four quarter maps: taller than the picture's proportions.
        FitCase{"Square",
                {{{0.5, 0, 0, 0.5, 0, 0}, {0.5, 0, 0, 0.5, 0.5, 0}, {0.5, 0, 0, 0.5, 0, 0.5}, {0.5, 0, 0, 0.5, 0.5, 0.5}},
                 {0.25, 0.25, 0.25, 0.25}},
                0, 0, 1, 1},
        // A segment from (-3, 1) to (5, 1): wider than the picture, and flat.
        FitCase{"FlatSegment", {{{0.5, 0, 0, 0, -1.5, 1}, {0.5, 0, 0, 0, 2.5, 1}}, {0.5, 0.5}}, -3, 1, 5, 1}),
    [](const testing::TestParamInfo<FitCase> &info) { return info.param.name; });

TEST(FittedView, StaysFiniteWhenEveryPointIsTheSame)
{
    const IfsMaps maps{{{0, 0, 0, 0, 2, 3}}, {1.0}};
    const PixelView view = fittedView(maps, MapChoice::proportional(maps.probabilities), 1, 300, 200);
    EXPECT_NEAR((2 - view.left) * view.perUnitX, 150, 1e-9);
    EXPECT_NEAR((view.top - 3) * view.perUnitY, 100, 1e-9);
}

TEST(FittedView, StaysFiniteWhenNoPointStaysFinite)
{
    const IfsMaps maps{{{1e300, 0, 0, 1e300, 1e300, 1e300}}, {1.0}};
    const PixelView view = fittedView(maps, MapChoice::proportional(maps.probabilities), 1, 300, 200);
    for (double value : {view.left, view.top, view.perUnitX, view.perUnitY})
        EXPECT_TRUE(std::isfinite(value));
}

class PresetViewTest : public testing::TestWithParam<int>
{
};

// The preset's view shows what the window shows: a plotted point lands in the pixel the window's
// surface puts it in, apart from points within a rounding of a pixel's edge.
TEST_P(PresetViewTest, PutsPointsWhereTheWindowDoes)
{
    ImageSurface window(293, 229);
    MapSet unused;
    applyPreset(GetParam(), unused, window);
    const float flipBase = float(double(window.ScaleHeight()) * 9.0 / 10.0);
    const PixelView view = presetView(GetParam(), 293, 229);
    int compared = 0;
    for (int i = 0; i < 2000; ++i) {
        const double x = window.ScaleLeft() + window.ScaleWidth() * (i % 47 + 0.37) / 47.0;
        const double y = flipBase - (window.ScaleTop() + window.ScaleHeight() * (i % 43 + 0.41) / 43.0);
        int column;
        int row;
        ASSERT_TRUE(window.pixelAt(float(x), float(double(flipBase) - y), column, row));
        const double ourColumn = (x - view.left) * view.perUnitX;
        const double ourRow = (view.top - y) * view.perUnitY;
        if (std::abs(ourColumn - std::round(ourColumn)) < 1e-3 || std::abs(ourRow - std::round(ourRow)) < 1e-3)
            continue;
        EXPECT_EQ(int(ourColumn), column);
        EXPECT_EQ(int(ourRow), row);
        ++compared;
    }
    EXPECT_GT(compared, 1900);
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetViewTest, testing::Range(0, PresetCount));

} // namespace
