#include "estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

constexpr int Columns = 80;
constexpr int Rows = 60;

// Hits scattered over the middle of the grid, away from its edges, so that no kernel reaches past
// them: a few cells hit once or twice, some many times.
Accumulator scattered(CellKind kind)
{
    Accumulator cells(Columns, Rows, kind);
    std::vector<Hit> hits;
    std::uint32_t state = 12345;
    for (int i = 0; i < 4000; ++i) {
        state = state * 1103515245u + 12345u;
        const std::uint32_t column = 30 + (state >> 8) % 20;
        const std::uint32_t row = 20 + (state >> 20) % 20;
        const std::uint32_t repeats = (state & 0xff) < 8 ? 500 : 1;
        for (std::uint32_t k = 0; k < repeats; ++k)
            hits.push_back({row * Columns + column, (state >> 4) % (ShadeOne + 1)});
    }
    cells.add(hits);
    return cells;
}

Band estimated(const Estimator &estimator, const Accumulator &cells, int first, int rows)
{
    Band band;
    estimator.estimate(cells, {first, rows}, band);
    return band;
}

struct SettingsCase
{
    const char *name;
    EstimatorSettings settings;
    int supersample;
};

void PrintTo(const SettingsCase &row, std::ostream *out)
{
    *out << row.name;
}

class EstimatorTest : public testing::TestWithParam<SettingsCase>
{
};

// Spreading moves hits, it never makes or loses them: the weights of every kernel add up to 1.
TEST_P(EstimatorTest, LosesNoHit)
{
    const Accumulator cells = scattered(CellKind::CountsAndShades);
    const Estimator estimator(GetParam().settings, GetParam().supersample, Shading::Log);
    const Band band = estimated(estimator, cells, 0, Rows);
    double counted = 0;
    double shades = 0;
    for (std::size_t cell = 0; cell < std::size_t(Columns) * Rows; ++cell) {
        counted += double(cells.hits(cell));
        shades += double(cells.shades(cell)) / ShadeOne;
    }
    EXPECT_NEAR(std::accumulate(band.hits.begin(), band.hits.end(), 0.0), counted, counted * 1e-5);
    EXPECT_NEAR(std::accumulate(band.shades.begin(), band.shades.end(), 0.0), shades, shades * 1e-5);
}

// A band estimated on its own holds, to the bit, the same rows of the whole grid's estimate: the
// posters drawn in bands depend on it.
TEST_P(EstimatorTest, GivesABandTheBitsOfTheWhole)
{
    const Accumulator cells = scattered(CellKind::CountsAndShades);
    const Estimator estimator(GetParam().settings, GetParam().supersample, Shading::Log);
    const Band whole = estimated(estimator, cells, 0, Rows);
    for (const auto &[first, rows] : {std::pair{0, 7}, {23, 1}, {25, 10}, {37, 23}}) {
        const Band band = estimated(estimator, cells, first, rows);
        for (int row = first; row < first + rows; ++row) {
            ASSERT_EQ(0, std::memcmp(band.hitRow(row), whole.hitRow(row), Columns * sizeof(float))) << row;
            ASSERT_EQ(0, std::memcmp(band.shadeRow(row), whole.shadeRow(row), Columns * sizeof(float))) << row;
        }
    }
}

// The kernel shrinks as the hits grow, R / count^CURVE, and never below MIN.
TEST_P(EstimatorTest, ShrinksTheKernelAsTheHitsGrow)
{
    const EstimatorSettings &settings = GetParam().settings;
    const int s = GetParam().supersample;
    const Estimator estimator(settings, s, Shading::Log);
    EXPECT_NEAR(estimator.kernelRadius(1), settings.radius * s, 0.125);
    double previous = estimator.kernelRadius(1);
    for (std::uint64_t count = 2; count < 100'000'000; count = count * 3 / 2 + 1) {
        const double radius = estimator.kernelRadius(count);
        EXPECT_LE(radius, previous) << count;
        EXPECT_GE(radius, settings.minimum * s - 0.125) << count;
        EXPECT_NEAR(radius, std::max(settings.minimum, settings.radius / std::pow(double(count), settings.curve)) * s,
                    0.125)
            << count;
        previous = radius;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, EstimatorTest,
                         testing::Values(SettingsCase{"Small", {1, 0, 0.4}, 1}, SettingsCase{"Wide", {9, 0, 0.4}, 2},
                                         SettingsCase{"WithMinimum", {4, 1.5, 0.6}, 2},
                                         SettingsCase{"Supersampled", {3, 0, 1}, 4},
                                         SettingsCase{"NoCurve", {2, 0, 0}, 3}),
                         [](const testing::TestParamInfo<SettingsCase> &info) { return info.param.name; });

// Where many points fell the picture keeps its detail: a cell hit often enough keeps its hits.
TEST(Estimator, LeavesDenseCellsInPlace)
{
    Accumulator cells(9, 9, CellKind::Counts);
    cells.add(std::vector<Hit>(1'000'000, Hit{4 * 9 + 4, 0}));
    const Band band = estimated(Estimator({2, 0, 0.5}, 1, Shading::Log), cells, 0, 9);
    EXPECT_EQ(band.hits[4 * 9 + 4], 1e6f);
}

// The kernels smooth within the outline the hits drew: a pinhole inside is closed, the cells
// beside the outline take a little, and the plane beyond it nothing, however wide the kernels.
TEST(Estimator, SpreadsWithinTheHitsAndBesideThem)
{
    constexpr int Side = 31;
    Accumulator cells(Side, Side, CellKind::Counts);
    std::vector<Hit> hits;
    for (std::uint32_t row = 5; row <= 25; ++row)
        for (std::uint32_t column = 5; column <= 25; ++column)
            if (row != 15 || column != 15)
                hits.push_back({row * Side + column, 0});
    cells.add(hits);
    const Band band = estimated(Estimator({6, 0, 0.4}, 1, Shading::Log), cells, 0, Side);
    const auto at = [&](int x, int y) { return band.hits[std::size_t(y) * Side + std::size_t(x)]; };
    EXPECT_GT(at(15, 15), 0.15f);
    EXPECT_GT(at(15, 4), 0.0f);
    EXPECT_LT(at(15, 4), at(15, 5));
    EXPECT_EQ(at(15, 3), 0.0f);
    EXPECT_EQ(at(27, 15), 0.0f);
    EXPECT_NEAR(std::accumulate(band.hits.begin(), band.hits.end(), 0.0), double(hits.size()), 1e-3);
}

// A pixel beside a dense one is not smoothed as if it were thin: the local count is the most hits
// among a pixel and its neighbours.
TEST(Estimator, TakesTheLocalCountFromTheNeighbourhood)
{
    Accumulator cells(3, 1, CellKind::Counts);
    std::vector<Hit> hits(10'000, Hit{0, 0});
    hits.push_back({1, 0});
    cells.add(hits);
    const Band band = estimated(Estimator({2, 0, 0.5}, 1, Shading::Log), cells, 0, 1);
    // Both kernels have shrunk to their own cells: the lone hit's too, beside the dense cell.
    EXPECT_EQ(band.hits, (std::vector<float>{10'000, 1, 0}));
}

// Plain shading wants only whether a cell was hit and the mean colour of its hits.
TEST(Estimator, PlainShadingCountsEachHitCellOnce)
{
    Accumulator cells(3, 1, CellKind::CountsAndShades);
    cells.add(std::vector<Hit>{{1, 0}, {1, ShadeOne}, {2, ShadeOne / 4}});
    const Band band = estimated(Estimator({9, 0, 0.4}, 1, Shading::Plain), cells, 0, 1);
    EXPECT_EQ(band.hits, (std::vector<float>{0, 1, 1}));
    EXPECT_EQ(band.shades, (std::vector<float>{0, 0.5f, 0.25f}));
}

// What a band reads beyond its rows is known from the settings alone, as the estimator made of
// them reads: the memory plan asks it for every band height it tries.
TEST(Estimator, TellsTheRowsItReadsWithoutItsTables)
{
    const EstimatorSettings settings[]
        = {DefaultKernel, NoEstimator, FromTheMaps, {0.3, 0, 0.7}, {1, 1, 0}, {6, 1, 0.7}, {20, 0, 4}, {25, 0, 0.7}};
    for (const EstimatorSettings &setting : settings)
        for (int supersample = 1; supersample <= 4; ++supersample)
            for (const Shading shading : {Shading::Plain, Shading::Log})
                EXPECT_EQ(Estimator::rowsRead(setting, supersample, shading),
                          Estimator(setting, supersample, shading).rowsRead())
                    << "radius " << setting.radius << ", " << supersample << " cells a side";
}

} // namespace
