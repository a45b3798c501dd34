#include "pixelfilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace {

struct FilterCase
{
    const char *name;
    double radius;
    int supersample;
};

void PrintTo(const FilterCase &row, std::ostream *out)
{
    *out << row.name;
}

class FilterTest : public testing::TestWithParam<FilterCase>
{
protected:
    // A grid of 12 x 9 pixels' cells, each cell holding `value(column, row)` hits.
    template<typename Value> Band cells(Value value) const
    {
        const int s = GetParam().supersample;
        Band band;
        band.reset(12 * s, 0, 9 * s, true);
        for (int row = 0; row < 9 * s; ++row)
            for (int column = 0; column < 12 * s; ++column) {
                band.hitRow(row)[column] = value(column, row);
                band.shadeRow(row)[column] = value(column, row) / 2;
            }
        return band;
    }
    PixelFilter filter() const { return PixelFilter(GetParam().radius, GetParam().supersample); }
};

// A pixel holds the hits of one pixel's area, whatever the supersampling: the weights of a pixel's
// cells along one axis add up to S, so S x S cells of one hit each make S^2.
TEST_P(FilterTest, KeepsTheHitsOfAPixelsArea)
{
    const int s = GetParam().supersample;
    const PixelFilter f = filter();
    const std::vector<float> &weights = f.weights();
    EXPECT_NEAR(std::accumulate(weights.begin(), weights.end(), 0.0), s, 1e-5);
    Band pixels;
    filter().filter(cells([](int, int) { return 1.0f; }), 9 * s, {0, 9}, pixels);
    // Away from the edges, where no weight falls outside the grid.
    EXPECT_NEAR(pixels.hitRow(4)[6], s * s, 1e-4);
    EXPECT_NEAR(pixels.shadeRow(4)[6], s * s / 2.0, 1e-4);
}

// Pixel rows filtered on their own are, to the bit, those rows of the whole picture.
TEST_P(FilterTest, GivesABandTheBitsOfTheWhole)
{
    const int s = GetParam().supersample;
    const Band grid = cells([](int column, int row) { return float((column * 7 + row * 13) % 11); });
    const PixelFilter f = filter();
    Band whole;
    f.filter(grid, 9 * s, {0, 9}, whole);
    for (const auto &[first, rows] : {std::pair{0, 1}, {2, 3}, {8, 1}}) {
        // Only the cells the band reads.
        Band part;
        const RowSpan read = f.cellRowsRead({first, rows}, 9 * s);
        const int from = read.first;
        const int to = read.end();
        part.reset(grid.columns, from, to - from, true);
        for (int row = from; row < to; ++row) {
            std::memcpy(part.hitRow(row), grid.hitRow(row), std::size_t(grid.columns) * sizeof(float));
            std::memcpy(part.shadeRow(row), grid.shadeRow(row), std::size_t(grid.columns) * sizeof(float));
        }
        Band band;
        f.filter(part, 9 * s, {first, rows}, band);
        for (int row = first; row < first + rows; ++row)
            ASSERT_EQ(0, std::memcmp(band.hitRow(row), whole.hitRow(row), 12 * sizeof(float))) << row;
    }
}

// A hit in one cell reaches its neighbours as far as the radius, evenly on both sides.
TEST_P(FilterTest, ReachesAsFarAsTheRadius)
{
    const int s = GetParam().supersample;
    const double radius = GetParam().radius;
    const int middle = 6 * s + s / 2;
    Band pixels;
    filter().filter(cells([&](int column, int row) { return column == middle && row == 4 * s + s / 2 ? 1.0f : 0.0f; }),
                    9 * s, {0, 9}, pixels);
    const float *row = pixels.hitRow(4);
    EXPECT_GT(row[6], 0.0f);
    EXPECT_GE(row[6], row[5]);
    if (s % 2 == 1) {
        EXPECT_EQ(row[5], row[7]);
    }
    // A cell further than the radius and the pixel's half from a pixel's centre gives it nothing.
    const int beyond = int(radius + 1.5);
    EXPECT_EQ(row[6 + beyond], 0.0f);
    EXPECT_EQ(row[6 - beyond], 0.0f);
    if (radius == 0) {
        EXPECT_EQ(row[5], 0.0f);
    }
}

// Every hit counts in a sparse grid, where most cell rows are empty: each pixel is the sum over the
// cells within reach of the two weights times the cell's hits.
TEST_P(FilterTest, CountsEveryHitOfASparseGrid)
{
    const int s = GetParam().supersample;
    const auto hit = [s](int column, int row) {
        return (row == 1 || row == 4 * s + 1 || row == 9 * s - 1) && column % 5 == row % 3 ? float(1 + column % 4)
                                                                                           : 0.0f;
    };
    const Band grid = cells(hit);
    const PixelFilter f = filter();
    const std::vector<float> &weights = f.weights();
    const int reach = f.reach();
    Band pixels;
    f.filter(grid, 9 * s, {0, 9}, pixels);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            double expected = 0;
            for (std::size_t a = 0; a < weights.size(); ++a)
                for (std::size_t b = 0; b < weights.size(); ++b) {
                    const int row = y * s - reach + int(a);
                    const int column = x * s - reach + int(b);
                    if (row >= 0 && row < 9 * s && column >= 0 && column < 12 * s)
                        expected += double(weights[a]) * double(weights[b]) * hit(column, row);
                }
            ASSERT_NEAR(pixels.hitRow(y)[x], expected, 1e-4 * (1 + expected)) << "pixel " << x << ", " << y;
            ASSERT_NEAR(pixels.shadeRow(y)[x], expected / 2, 1e-4 * (1 + expected)) << "pixel " << x << ", " << y;
        }
}

// What the filter reads is known without making its weights, as the memory plan asks it.
TEST_P(FilterTest, TellsItsReachWithoutItsWeights)
{
    EXPECT_EQ(PixelFilter::reachOf(GetParam().radius, GetParam().supersample), filter().reach());
}

INSTANTIATE_TEST_SUITE_P(Filters, FilterTest,
                         testing::Values(FilterCase{"BoxOneCell", 0, 1}, FilterCase{"BoxFourCells", 0, 2},
                                         FilterCase{"BoxSixteenCells", 0, 4}, FilterCase{"GaussianOne", 1, 1},
                                         FilterCase{"GaussianTwo", 1, 2}, FilterCase{"WideThree", 2.5, 3},
                                         FilterCase{"NarrowFour", 0.3, 4}),
                         [](const testing::TestParamInfo<FilterCase> &info) { return info.param.name; });

} // namespace
