#include "mappasses.h"

#include "chainrender.h"
#include "lcgrandom.h"
#include "presetcatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr int Width = 120;
constexpr int Height = 90;
constexpr int Supersample = 2;
constexpr int Columns = Width * Supersample;
constexpr int Rows = Height * Supersample;

// The unit square, as four copies of itself at half the size: its points are spread evenly, so
// the density every estimate should find is known.
IfsMaps filledSquare()
{
    IfsMaps maps;
    for (const auto &[e, f] : {std::pair{0.0, 0.0}, {0.5, 0.0}, {0.0, 0.5}, {0.5, 0.5}})
        maps.maps.push_back({0.5, 0, 0, 0.5, e, f});
    maps.probabilities.assign(4, 0.25);
    return maps;
}

IfsMaps carpet()
{
    IfsMaps maps;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            if (row != 1 || column != 1)
                maps.maps.push_back({1.0 / 3, 0, 0, 1.0 / 3, column / 3.0, row / 3.0});
    maps.probabilities.assign(8, 1.0 / 8);
    return maps;
}

IfsMaps dragon()
{
    return {{{0.5, -0.5, 0.5, 0.5, 0, 0}, {-0.5, -0.5, 0.5, -0.5, 1, 0}}, {0.5, 0.5}};
}

// Twelve equal maps that shrink to 0.3 with a turn, towards a ring: more maps than a run of
// particles is long for by default.
IfsMaps ring()
{
    IfsMaps maps;
    const double turn = 15 * std::numbers::pi / 180;
    for (int k = 0; k < 12; ++k) {
        const double towards = k * std::numbers::pi / 6;
        maps.maps.push_back({0.3 * std::cos(turn), -0.3 * std::sin(turn), 0.3 * std::sin(turn), 0.3 * std::cos(turn),
                             0.7 * std::cos(towards), 0.7 * std::sin(towards)});
    }
    maps.probabilities.assign(12, 1.0 / 12);
    return maps;
}

struct SubjectCase
{
    const char *name;
    IfsMaps (*maps)();
};

void PrintTo(const SubjectCase &row, std::ostream *out)
{
    *out << row.name;
}

// The cells of a picture of `points` points of the subject, in the view that holds it.
struct Drawn
{
    IfsMaps maps;
    MapChoice choice;
    PixelView cellView;
    std::unique_ptr<Accumulator> cells;

    Drawn(IfsMaps ifs, std::uint64_t points, int width = Width, int height = Height)
        : maps(std::move(ifs))
        , choice(MapChoice::proportional(maps.probabilities))
        , cellView(supersampledView(fittedView(maps, LcgRandom::StartState, width, height), Supersample))
        , cells(std::make_unique<Accumulator>(width * Supersample, height * Supersample, CellKind::CountsAndShades))
    {
        drawChains(
            {maps, choice, cellView, width * Supersample, height * Supersample, points, 16, LcgRandom::StartState, 2},
            *cells);
    }

    MapPasses passes(int threads = 1) const { return MapPasses(*cells, maps, choice, cellView, Supersample, threads); }
};

class MapPassesTest : public testing::TestWithParam<SubjectCase>
{
};

// The maps carry the attractor onto itself: with the whole attractor in view no hit leaves the
// picture, and the colour coordinates keep their mean, which the chains settle on too.
TEST_P(MapPassesTest, KeepTheHitsAndTheirColour)
{
    const Drawn drawn(GetParam().maps(), 200'000);
    const MapPasses passes = drawn.passes();
    double counted = 0, countedShade = 0, passed = 0, passedShade = 0;
    for (int row = 0; row < Rows; ++row)
        for (int column = 0; column < Columns; ++column) {
            counted += double(drawn.cells->countRow(row)[column]);
            countedShade += double(drawn.cells->shadeRow(row)[column]) / ShadeOne;
            passed += passes.passedHits(row, column);
            passedShade += passes.passedShade(row, column);
        }
    EXPECT_NEAR(passed / counted, 1.0, 1e-4);
    EXPECT_NEAR(passedShade / passed, countedShade / counted, 2e-3);
}

// The attractor's measure is what the maps carry onto itself: a converged picture goes through the
// passes nearly as it is, pixel by pixel. Maps weighed by anything but the chains' shares, or moved
// wrongly, carry it elsewhere.
TEST_P(MapPassesTest, LeaveAConvergedPictureAsItIs)
{
    const Drawn drawn(GetParam().maps(), 20'000'000);
    const MapPasses passes = drawn.passes();
    // In squares of Block x Block pixels: the merging of particles between passes moves hits by
    // parts of a cell, which only the squares' edges see.
    constexpr int Block = 4 * Supersample;
    double counted = 0, difference = 0;
    for (int y = 0; y < Rows; y += Block)
        for (int x = 0; x < Columns; x += Block) {
            double count = 0, passed = 0;
            for (int row = y; row < std::min(Rows, y + Block); ++row)
                for (int column = x; column < std::min(Columns, x + Block); ++column) {
                    count += double(drawn.cells->countRow(row)[column]);
                    passed += passes.passedHits(row, column);
                }
            counted += count;
            difference += std::abs(passed - count);
        }
    EXPECT_LT(difference / counted, 0.05);
}

// Rows estimated on their own are those rows of the whole grid, to the bit: the mixing reads the
// counts around a cell whichever band it is in.
TEST_P(MapPassesTest, GiveABandTheBitsOfTheWhole)
{
    const Drawn drawn(GetParam().maps(), 100'000);
    const MapPasses passes = drawn.passes();
    Band whole;
    passes.estimate(*drawn.cells, {0, Rows}, whole);
    for (const auto &[first, count] : {std::pair{0, 1}, {1, 7}, {50, 64}, {Rows - 3, 3}}) {
        Band band;
        passes.estimate(*drawn.cells, {first, count}, band);
        for (int row = first; row < first + count; ++row) {
            ASSERT_EQ(0, std::memcmp(band.hitRow(row), whole.hitRow(row), Columns * sizeof(float))) << "row " << row;
            ASSERT_EQ(0, std::memcmp(band.shadeRow(row), whole.shadeRow(row), Columns * sizeof(float)))
                << "row " << row;
        }
    }
}

// Threads share out the grid's rows, and each cell must add what the passes bring it in the order
// one thread would: single-precision sums taken in another order, or a particle carried into a
// stripe twice or never, give other bits. 64 threads cut the grid into stripes of a row or two,
// most particles reaching beyond their own. A grid handed on from one estimate to the next must be
// cleared by the threads first.
TEST_P(MapPassesTest, AreTheSameOnAnyNumberOfThreads)
{
    const Drawn drawn(GetParam().maps(), 100'000);
    const MapPasses one = drawn.passes();
    Band alone;
    one.estimate(*drawn.cells, {0, Rows}, alone);
    for (int threads : {2, 3, 7, 64, 2}) {
        const MapPasses shared = drawn.passes(threads);
        for (int row = 0; row < Rows; ++row)
            for (int column = 0; column < Columns; ++column) {
                const double hits[] = {one.passedHits(row, column), shared.passedHits(row, column)};
                const double shades[] = {one.passedShade(row, column), shared.passedShade(row, column)};
                ASSERT_EQ(0, std::memcmp(&hits[0], &hits[1], sizeof(double)))
                    << threads << " threads, row " << row << ", column " << column;
                ASSERT_EQ(0, std::memcmp(&shades[0], &shades[1], sizeof(double)))
                    << threads << " threads, row " << row << ", column " << column;
            }
        Band band;
        shared.estimate(*drawn.cells, {0, Rows}, band);
        ASSERT_EQ(0, std::memcmp(band.hits.data(), alone.hits.data(), band.hits.size() * sizeof(float)))
            << threads << " threads";
        ASSERT_EQ(0, std::memcmp(band.shades.data(), alone.shades.data(), band.shades.size() * sizeof(float)))
            << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Subjects, MapPassesTest,
                         testing::Values(SubjectCase{"FilledSquare", filledSquare}, SubjectCase{"Carpet", carpet},
                                         SubjectCase{"Dragon", dragon}, SubjectCase{"Ring", ring},
                                         SubjectCase{"Fern", [] { return presetIfs(1); }}),
                         [](const testing::TestParamInfo<SubjectCase> &info) { return info.param.name; });

// The mean squared difference, relative to `expected`, of the cells well inside the square from
// the density it has.
template<typename Cell> double squareError(const Drawn &drawn, double expected, Cell cell)
{
    // Where the square lies on the cells, less a margin of a few cells.
    const PixelView &v = drawn.cellView;
    const int left = int(std::ceil((0 - v.left) * v.perUnitX)) + 3;
    const int right = int((1 - v.left) * v.perUnitX) - 3;
    const int top = int(std::ceil((v.top - 1) * v.perUnitY)) + 3;
    const int bottom = int((v.top - 0) * v.perUnitY) - 3;
    double sum = 0;
    int n = 0;
    for (int row = top; row < bottom; ++row)
        for (int column = left; column < right; ++column) {
            const double d = cell(row, column) / expected - 1;
            sum += d * d;
            ++n;
        }
    return sum / n;
}

// The point of the passes: at a few hits a cell the counts are grainy, and each pass through the
// four maps of the square divides that grain's variance by about four. Its five passes leave under
// a tenth of it (a kernel that only blurred, or passes that moved the hits wrongly, would not).
TEST(MapPasses, TakeTheGrainOutOfFewHits)
{
    const Drawn drawn(filledSquare(), 150'000);
    const MapPasses passes = drawn.passes();
    const PixelView &v = drawn.cellView;
    const double perCell = 150'000.0 / (v.perUnitX * v.perUnitY);
    ASSERT_LT(perCell, 10) << "the counts should be grainy";
    const double counted
        = squareError(drawn, perCell, [&](int row, int column) { return double(drawn.cells->countRow(row)[column]); });
    const double passed
        = squareError(drawn, perCell, [&](int row, int column) { return passes.passedHits(row, column); });
    EXPECT_GT(counted, 0.5 / perCell);
    EXPECT_LT(passed, counted / 10);
}

struct PassCountCase
{
    const char *name;
    std::vector<double> probabilities;
    int passes;
};

void PrintTo(const PassCountCase &row, std::ostream *out)
{
    *out << row.name;
}

class PassCountTest : public testing::TestWithParam<PassCountCase>
{
};

// Many maps of small probability take the noise out in few passes, and the passes that would add
// nothing but time are left out; a map that carries most of the hits needs them all.
TEST_P(PassCountTest, StopsOnceTheNoiseIsDown)
{
    EXPECT_EQ(MapPasses::passesFor(GetParam().probabilities), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(Maps, PassCountTest,
                         testing::Values(PassCountCase{"OneMap", {1.0}, MapPasses::Passes},
                                         PassCountCase{"Fern", {0.01, 0.85, 0.07, 0.07}, 23},
                                         PassCountCase{"Dragon", {0.5, 0.5}, 10},
                                         PassCountCase{"Square", std::vector<double>(4, 0.25), 5},
                                         PassCountCase{"Carpet", std::vector<double>(8, 0.125), 4},
                                         PassCountCase{"ThousandsOfMaps", std::vector<double>(4096, 1.0 / 4096), 1}),
                         [](const testing::TestParamInfo<PassCountCase> &info) { return info.param.name; });

// Each map pulls the colour of what it moves halfway towards its own, as the chains do: each
// quarter of the square, one map's image, has the mean colour its counts have. (The mean over the
// whole picture would not tell: without the pull it stays where it was.)
TEST(MapPasses, PullTheColourTowardsEachMapsOwn)
{
    const Drawn drawn(filledSquare(), 2'000'000);
    const MapPasses passes = drawn.passes();
    const PixelView &v = drawn.cellView;
    for (const auto &[x, y] : {std::pair{0.0, 0.0}, {0.5, 0.0}, {0.0, 0.5}, {0.5, 0.5}}) {
        double counted = 0, countedShade = 0, passed = 0, passedShade = 0;
        // The quarter's cells, less a margin of two cells.
        for (int row = int((v.top - (y + 0.5)) * v.perUnitY) + 2; row < int((v.top - y) * v.perUnitY) - 2; ++row)
            for (int column = int((x - v.left) * v.perUnitX) + 2; column < int((x + 0.5 - v.left) * v.perUnitX) - 2;
                 ++column) {
                counted += double(drawn.cells->countRow(row)[column]);
                countedShade += double(drawn.cells->shadeRow(row)[column]) / ShadeOne;
                passed += passes.passedHits(row, column);
                passedShade += passes.passedShade(row, column);
            }
        ASSERT_GT(counted, 0);
        EXPECT_NEAR(passedShade / passed, countedShade / counted, 0.01) << "the quarter at " << x << ", " << y;
    }
}

// The mixing, on counts laid by hand and a map that moves everything 3 cells to the right: six
// passes move a block of 10-hit cells 18 cells onto a block of 30-hit cells, where L, the hits a
// pixel of the 5 x 5 cells around, is 30 = a: the passes and the counts weigh half each.
TEST(MapPasses, WeighThePassesAndTheCountsByTheHitsAround)
{
    constexpr int Side = 40;
    Accumulator cells(Side, Side, CellKind::Counts);
    std::vector<Hit> hits;
    const auto lay = [&](int firstColumn, int count) {
        for (int row = 10; row < 15; ++row)
            for (int column = firstColumn; column < firstColumn + 5; ++column)
                for (int k = 0; k < count; ++k)
                    hits.push_back({std::uint32_t(row * Side + column), 0});
    };
    lay(2, 10);
    lay(20, 30);
    cells.add(hits);
    // One map: all the passes run, moving the block 18 cells in all.
    const IfsMaps shift{{{1, 0, 0, 1, 18.0 / MapPasses::Passes, 0}}, {1}};
    const MapPasses passes(cells, shift, MapChoice::proportional(shift.probabilities), PixelView{0, Side, 1, 1}, 1);
    ASSERT_EQ(passes.passedHits(12, 22), 10);
    Band band;
    passes.estimate(cells, {12, 1}, band);
    EXPECT_EQ(band.hitRow(12)[22], 0.5f * 10 + 0.5f * 30);
    // Two cells to the right, the square around holds 15 of the 25 cells of 30 hits: L is 18.
    EXPECT_FLOAT_EQ(band.hitRow(12)[24], float(30.0 / 48 * passes.passedHits(12, 24) + 18.0 / 48 * 30));
}

// A cell takes a / (a + L) of the passes and the rest of its own count, L being the hits per
// pixel around it: where the picture has many hits it keeps its counts, where none fell near it
// takes the passes' estimate whole.
TEST(MapPasses, LeanOnTheCountsWhereTheyAreMany)
{
    const Drawn dense(filledSquare(), 20'000'000, 30, 20);
    const MapPasses passes = dense.passes();
    Band band;
    passes.estimate(*dense.cells, {0, dense.cells->rows()}, band);
    int inside = 0;
    for (int row = 0; row < dense.cells->rows(); ++row)
        for (int column = 0; column < dense.cells->columns(); ++column) {
            const double count = double(dense.cells->countRow(row)[column]);
            if (count < 5'000)
                continue;
            ++inside;
            EXPECT_NEAR(band.hitRow(row)[column] / count, 1.0, 0.01) << row << ", " << column;
        }
    EXPECT_GT(inside, 100);

    // A single hit far from every other: a cell hit by no point of its own that the passes reach
    // takes their estimate.
    const Drawn sparse(filledSquare(), 300);
    const MapPasses few = sparse.passes();
    few.estimate(*sparse.cells, {0, Rows}, band);
    int alone = 0;
    for (int row = Supersample; row < Rows - Supersample; ++row)
        for (int column = Supersample; column < Columns - Supersample; ++column) {
            bool hitNear = false;
            for (int y = row - MapPasses::Around; y <= row + MapPasses::Around; ++y)
                for (int x = column - MapPasses::Around; x <= column + MapPasses::Around; ++x)
                    hitNear = hitNear || sparse.cells->countRow(y)[x] != 0;
            if (hitNear || few.passedHits(row, column) == 0)
                continue;
            ++alone;
            EXPECT_EQ(band.hitRow(row)[column], float(few.passedHits(row, column)));
        }
    EXPECT_GT(alone, 100);
}

// The passes read cells anywhere in the picture: a band of them is refused, not read as if the
// rows outside it had never been hit.
TEST(MapPasses, NeedTheWholePicture)
{
    const IfsMaps maps = filledSquare();
    const Accumulator band(Columns, Rows, CellKind::Counts, 10, 20);
    EXPECT_THROW(MapPasses(band, maps, MapChoice::proportional(maps.probabilities), PixelView{}, Supersample),
                 std::invalid_argument);
}

} // namespace
