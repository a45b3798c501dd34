#include "chainrender.h"
#include "chainlanes.h"
#include "imagesurface.h"
#include "lcgrandom.h"
#include "presetcatalogue.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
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
           CellKind kind = CellKind::Counts)
{
    const MapChoice choice = MapChoice::proportional(maps.probabilities);
    Accumulator cells(Width, Height, kind);
    drawChains({maps, choice, view, Width, Height, points, chains, LcgRandom::StartState, threads}, cells);
    Drawn drawn;
    for (std::size_t pixel = 0; pixel < std::size_t(Width) * Height; ++pixel)
        drawn.hits.push_back(cells.hits(pixel));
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

// Threads that can only take turns on one processor (a busy machine): a thread runs for
// milliseconds while the others wait, sending many parcels in its turn, and the others receive
// them all at once and give the buffers back. No hit may be lost or counted twice, and the drawing
// must end. Enough points that a turn ends while parcels are on their way.
TEST(DrawChains, CountsTheSameHitsWhenTheThreadsShareOneProcessor)
{
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::max(sched_getcpu(), 0), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const Drawn one1 = draw(fern(), fernView(), 3'000'000, 64, 1);
    const Drawn two = draw(fern(), fernView(), 3'000'000, 64, 2);
    const Drawn five = draw(fern(), fernView(), 3'000'000, 64, 5);
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(two.hits, one1.hits);
    EXPECT_EQ(five.hits, one1.hits);
    EXPECT_EQ(one1.total, 3'000'000u);
}

TEST(DrawChains, ColourSumsDoNotDependOnTheThreadsEither)
{
    const auto rows = [](int threads) {
        const IfsMaps maps = fern();
        const MapChoice choice = MapChoice::proportional(maps.probabilities);
        Accumulator cells(Width, Height, CellKind::CountsAndShades);
        drawChains({maps, choice, fernView(), Width, Height, 200'000, 16, LcgRandom::StartState, threads}, cells);
        std::vector<std::uint64_t> sums;
        for (std::size_t cell = 0; cell < std::size_t(Width) * Height; ++cell)
            sums.push_back(cells.shades(cell));
        return sums;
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

struct BandCase
{
    const char *name;
    int firstRow;
    int rows;
    CellKind kind;
};

void PrintTo(const BandCase &row, std::ostream *out)
{
    *out << row.name;
}

class BandTest : public testing::TestWithParam<BandCase>
{
};

// A band holds exactly the hits the whole drawing has in its rows, with their colour sums: a point
// placed by a view shifted to the band, or an index off by the band's start, would move hits
// between rows or lose those on the band's edges.
TEST_P(BandTest, HoldsTheWholeDrawingsRows)
{
    const BandCase &row = GetParam();
    const IfsMaps maps = fern();
    const MapChoice choice = MapChoice::proportional(maps.probabilities);
    Accumulator whole(Width, Height, row.kind);
    drawChains({maps, choice, fernView(), Width, Height, 300'000, 8, LcgRandom::StartState, 2}, whole);
    Accumulator band(Width, Height, row.kind, row.firstRow, row.rows);
    ChainPlan plan{maps, choice, fernView(), Width, band.heldRows(), 300'000, 8, LcgRandom::StartState, 2};
    plan.firstRow = band.firstRow();
    drawChains(plan, band);

    std::uint64_t inBand = 0;
    for (int y = 0; y < Height; ++y) {
        const bool held = y >= row.firstRow && y < row.firstRow + row.rows;
        for (int x = 0; x < Width; ++x) {
            const std::size_t cell = std::size_t(y) * Width + std::size_t(x);
            const std::uint64_t expected = held ? whole.hits(cell) : 0;
            const std::uint64_t got = row.kind == CellKind::Flags ? band.flagRow(y)[x] : band.countRow(y)[x];
            ASSERT_EQ(got, expected) << "row " << y << ", column " << x;
            if (row.kind == CellKind::CountsAndShades) {
                ASSERT_EQ(band.shadeRow(y)[x], held ? whole.shades(cell) : 0u) << "row " << y << ", column " << x;
            }
            inBand += got;
        }
    }
    EXPECT_GT(inBand, 0u);
}

INSTANTIATE_TEST_SUITE_P(Bands, BandTest,
                         testing::Values(BandCase{"Top", 0, 20, CellKind::Counts},
                                         BandCase{"Middle", 20, 21, CellKind::CountsAndShades},
                                         BandCase{"Bottom", 41, 20, CellKind::Flags},
                                         BandCase{"OneRow", 30, 1, CellKind::Counts},
                                         BandCase{"Whole", 0, Height, CellKind::Counts}),
                         [](const testing::TestParamInfo<BandCase> &info) { return info.param.name; });

TEST(DrawChains, ReportsProgressUpToTheLastPoint)
{
    const IfsMaps maps = fern();
    const MapChoice choice = MapChoice::proportional(maps.probabilities);
    Accumulator cells(Width, Height, CellKind::Flags);
    std::uint64_t last = 0;
    drawChains({maps, choice, fernView(), Width, Height, 123'457, 7, 99, 2}, cells,
               [&last](std::uint64_t done) { last = done; });
    EXPECT_EQ(last, 123'457u);
}

TEST(DrawChains, ZeroPointsDrawNothing)
{
    EXPECT_EQ(draw(fern(), fernView(), 0, 64, 2).total, 0u);
}

// The most threads a drawing takes: one for each group of chains a path's lanes draw together,
// and one for each chain left over. The memory plan counts the copies of the cells by it.
struct UnitsCase
{
    const char *name;
    SimdPath path;
    std::uint32_t chains;
    std::uint32_t units;
};

void PrintTo(const UnitsCase &row, std::ostream *out)
{
    *out << row.name;
}

class UnitsTest : public testing::TestWithParam<UnitsCase>
{
};

TEST_P(UnitsTest, CountsTheGroupsOfChainsAndTheChainsLeftOver)
{
    const UnitsCase &row = GetParam();
    if (row.path != SimdPath::None && !laneKernel(row.path, CellKind::CountsAndShades, 4))
        GTEST_SKIP() << "the path is not in this build";
    EXPECT_EQ(chainUnits(row.chains, row.path, CellKind::CountsAndShades, 4), row.units);
}

INSTANTIATE_TEST_SUITE_P(Paths, UnitsTest,
                         testing::Values(UnitsCase{"OneChainEachPlain", SimdPath::None, 64, 64},
                                         UnitsCase{"GroupsOfFourAvx2", SimdPath::Avx2, 64, 16},
                                         UnitsCase{"GroupsOfEightAvx512", SimdPath::Avx512, 64, 8},
                                         UnitsCase{"AGroupAndOneLeftOver", SimdPath::Avx512, 9, 2},
                                         UnitsCase{"TooFewForAGroup", SimdPath::Avx2, 3, 3},
                                         UnitsCase{"OneChain", SimdPath::Avx512, 1, 1}),
                         [](const testing::TestParamInfo<UnitsCase> &info) { return info.param.name; });

// A drawing thread whose buffers cannot be had (here lists of binned hits larger than any
// machine's memory) must end the drawing and hand what it threw to the caller: thrown in the
// thread, it ended the program, and threads that wait for its parcels would have waited for ever.
TEST(DrawChains, ThrowsWhatAThreadCouldNotHave)
{
    if (ZARNIK_SANITIZE)
        GTEST_SKIP() << "AddressSanitizer ends the program at an allocation it cannot make";
    const IfsMaps maps = fern();
    const MapChoice choice = MapChoice::proportional(maps.probabilities);
    for (int threads : {1, 3}) {
        Accumulator cells(Width, Height, CellKind::CountsAndShades);
        ChainPlan plan{maps, choice, fernView(), Width, Height, 1'000'000, 16, LcgRandom::StartState, threads};
        plan.binnedHits = std::size_t(1) << 44;
        EXPECT_THROW(drawChains(plan, cells), std::bad_alloc) << threads << " threads";
    }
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
    const PixelView view = fittedView(row.maps, LcgRandom::StartState, 400, 200);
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
        FitCase{
            "Square",
            {{{0.5, 0, 0, 0.5, 0, 0}, {0.5, 0, 0, 0.5, 0.5, 0}, {0.5, 0, 0, 0.5, 0, 0.5}, {0.5, 0, 0, 0.5, 0.5, 0.5}},
             {0.25, 0.25, 0.25, 0.25}},
            0,
            0,
            1,
            1},
        // A segment from (-3, 1) to (5, 1): wider than the picture, and flat.
        FitCase{"FlatSegment", {{{0.5, 0, 0, 0, -1.5, 1}, {0.5, 0, 0, 0, 2.5, 1}}, {0.5, 0.5}}, -3, 1, 5, 1}),
    [](const testing::TestParamInfo<FitCase> &info) { return info.param.name; });

// Whether a point of the attractor lands in the picture the view makes of it.
bool inPicture(const PixelView &view, double x, double y, int width, int height)
{
    const double column = (x - view.left) * view.perUnitX;
    const double row = (view.top - y) * view.perUnitY;
    return column >= 0 && column < width && row >= 0 && row < height;
}

struct RareMapCase
{
    const char *name;
    IfsMaps maps;
};

void PrintTo(const RareMapCase &row, std::ostream *out)
{
    *out << row.name;
}

class RareMapTest : public testing::TestWithParam<RareMapCase>
{
};

// The attractor does not depend on the probabilities: a map chosen once in 10^6 points still puts
// its part of the attractor, far from the rest, in the picture. A pre-run that chooses maps by the
// probabilities hardly ever takes the rare map and fits the picture to the rest. The test's own
// points come from equal choices and a generator of its own, many more than the pre-run's.
TEST_P(RareMapTest, ShowsEveryPartOfTheAttractor)
{
    const IfsMaps &maps = GetParam().maps;
    constexpr int Width = 300;
    constexpr int Height = 200;
    const PixelView view = fittedView(maps, LcgRandom::StartState, Width, Height);
    LcgRandom random(12345);
    double x = 0;
    double y = 0;
    int outside = 0;
    bool rareSeen = false;
    for (int i = 0; i < 1'000'000; ++i) {
        const std::size_t k = std::size_t(random.nextRaw()) * maps.maps.size() >> 24;
        const AffineMap &map = maps.maps[k];
        const double nextX = map.a * x + map.b * y + map.e;
        y = map.c * x + map.d * y + map.f;
        x = nextX;
        rareSeen = rareSeen || maps.probabilities[k] < 1e-3;
        if (i >= 100 && !inPicture(view, x, y, Width, Height))
            ++outside;
    }
    ASSERT_TRUE(rareSeen);
    EXPECT_EQ(outside, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Probabilities, RareMapTest,
    testing::Values(
        // The unit square's four quarter maps, and a rare map that shrinks it to a speck at (40, 30):
        // the quarter maps then carry copies of the speck halfway back, again and again.
        RareMapCase{"RareSpeckFarAway",
                    {{{0.5, 0, 0, 0.5, 0, 0},
                      {0.5, 0, 0, 0.5, 0.5, 0},
                      {0.5, 0, 0, 0.5, 0, 0.5},
                      {0.5, 0, 0, 0.5, 0.5, 0.5},
                      {0.01, 0, 0, 0.01, 40, 30}},
                     {0.25, 0.25, 0.25, 0.25 - 1e-6, 1e-6}}},
        // A segment along the x axis, and a rare map that stands the attractor up at x = 10, from
        // y = 10 down to its fixed point at y = 4: the fixed points alone miss the upper end.
        RareMapCase{
            "RareUprightCopy",
            {{{0.5, 0, 0, 0.5, 0, 0}, {0.5, 0, 0, 0.5, 0.5, 0}, {0, 0, -0.6, 0, 10, 10}}, {0.5, 0.5 - 1e-6, 1e-6}}}),
    [](const testing::TestParamInfo<RareMapCase> &info) { return info.param.name; });

// A map that contracts slowly reaches towards its fixed point only in long runs of itself, which
// random choices hardly make; the fixed point is on the attractor all the same.
TEST(FittedView, ReachesTheFixedPointOfASlowMap)
{
    const IfsMaps maps{{{0.999, 0, 0, 0.999, 1, 0}, {0.5, 0, 0, 0.5, 0, 0}}, {0.5, 0.5}};
    const PixelView view = fittedView(maps, 1, 300, 200);
    EXPECT_TRUE(inPicture(view, 999.9, 0, 300, 200));
    EXPECT_TRUE(inPicture(view, 0, 0, 300, 200));
}

TEST(FittedView, StaysFiniteWhenEveryPointIsTheSame)
{
    const IfsMaps maps{{{0, 0, 0, 0, 2, 3}}, {1.0}};
    const PixelView view = fittedView(maps, 1, 300, 200);
    EXPECT_NEAR((2 - view.left) * view.perUnitX, 150, 1e-9);
    EXPECT_NEAR((view.top - 3) * view.perUnitY, 100, 1e-9);
}

TEST(FittedView, StaysFiniteWhenNoPointStaysFinite)
{
    const IfsMaps maps{{{1e300, 0, 0, 1e300, 1e300, 1e300}}, {1.0}};
    const PixelView view = fittedView(maps, 1, 300, 200);
    for (double value : {view.left, view.top, view.perUnitX, view.perUnitY})
        EXPECT_TRUE(std::isfinite(value));
}

struct CentredCase
{
    const char *name;
    double xMin, yMin, xMax, yMax;
    int width, height;
};

void PrintTo(const CentredCase &row, std::ostream *out)
{
    *out << row.name;
}

class CentredViewTest : public testing::TestWithParam<CentredCase>
{
};

// The view of a user's rectangle has one scale for both axes: the rectangle spans the picture on
// its tighter axis and sits in the middle of the other, whole.
TEST_P(CentredViewTest, KeepsOneScaleAndTheWholeRectangleInTheMiddle)
{
    const CentredCase &row = GetParam();
    const PixelView view = centredView(row.xMin, row.yMin, row.xMax, row.yMax, row.width, row.height);
    EXPECT_DOUBLE_EQ(view.perUnitX, view.perUnitY);
    const double left = (row.xMin - view.left) * view.perUnitX;
    const double right = (row.xMax - view.left) * view.perUnitX;
    const double top = (view.top - row.yMax) * view.perUnitY;
    const double bottom = (view.top - row.yMin) * view.perUnitY;
    constexpr double Tolerance = 1e-9;
    EXPECT_NEAR(left, row.width - right, Tolerance);
    EXPECT_NEAR(top, row.height - bottom, Tolerance);
    EXPECT_GE(std::min(left, top), -Tolerance);
    // One axis spans the picture exactly.
    EXPECT_NEAR(std::min(left, top), 0, Tolerance);
}

INSTANTIATE_TEST_SUITE_P(Rectangles, CentredViewTest,
                         testing::Values(
                             // The tip of the fern in the window's picture: square, so the picture's height sets the
                             // scale (57.25 pixels a unit) and the sides widen.
                             CentredCase{"FernTip", -1, 6, 3, 10, 293, 229},
                             CentredCase{"Wide", -10, 0, 10, 1, 400, 300}, CentredCase{"Tall", 0, -50, 1, 50, 400, 300},
                             CentredCase{"TallPicture", -2, -1, 2, 1, 100, 800}),
                         [](const testing::TestParamInfo<CentredCase> &info) { return info.param.name; });

TEST(CentredView, FernTipHasFiftySevenAndAQuarterPixelsAUnit)
{
    const PixelView view = centredView(-1, 6, 3, 10, 293, 229);
    EXPECT_DOUBLE_EQ(view.perUnitX, 57.25);
    EXPECT_DOUBLE_EQ(view.top, 10);
    EXPECT_DOUBLE_EQ(view.left, 1 - 146.5 / 57.25);
}

// A rectangle of the picture's own proportions fills it either way.
TEST(CentredView, IsTheStretchedViewForARectangleOfThePicturesProportions)
{
    const PixelView centred = centredView(-3, -1, 5, 5, 400, 300);
    const PixelView stretched = stretchedView(-3, -1, 5, 5, 400, 300);
    EXPECT_DOUBLE_EQ(centred.left, stretched.left);
    EXPECT_DOUBLE_EQ(centred.top, stretched.top);
    EXPECT_DOUBLE_EQ(centred.perUnitX, stretched.perUnitX);
    EXPECT_DOUBLE_EQ(centred.perUnitY, stretched.perUnitY);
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
