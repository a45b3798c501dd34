/*
 * Checks the path from hit counts to pixel colours, one stage at a time. The logarithm and
 * exponential are held against the C library first, then the tone curve, the palette and the blend
 * from white at their ends and between. The last suite sends hits through a whole Density and
 * compares the finished row. Its expected colours are built from the palette and blend functions
 * tested before it, so a failure there can show up here too.
 */
#include "density.h"
#include "tonemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr Rgb White{255, 255, 255};

class PortableMathTest : public testing::TestWithParam<double>
{
};

// The unit is the gap from |b| to the next double above it, so b must be the reference value and
// swapping the arguments can change the result.
double ulpsApart(double a, double b)
{
    return std::abs(a - b) / (std::nextafter(std::abs(b), std::numeric_limits<double>::infinity()) - std::abs(b));
}

// The tone curve's own logarithm and exponential must be as good as the C library's, or the
// picture would be the same everywhere but wrong.
TEST_P(PortableMathTest, LogarithmIsWithinAFewUnitsInTheLastPlace)
{
    const double x = GetParam();
    // log 1 is 0, where the gap between doubles is so tiny that any error would be a huge number
    // of units, so the result must be exact.
    if (x == 1)
        EXPECT_EQ(portableLog(x), 0.0);
    else
        EXPECT_LE(ulpsApart(portableLog(x), std::log(x)), 4) << x;
}

TEST_P(PortableMathTest, ExponentialIsWithinAFewUnitsInTheLastPlace)
{
    // Makes every exponent zero or negative: 1e300 and 1e-300 both give about -690.8, whose
    // exponential is still a normal double.
    const double x = -std::abs(std::log(GetParam()));
    EXPECT_LE(ulpsApart(portableExp(x), std::exp(x)), 4) << x;
}

INSTANTIATE_TEST_SUITE_P(Values, PortableMathTest,
                         testing::Values(1e-300, 1e-9, 0.001, 0.1, 0.5, 0.70710678, 0.75, 0.999999, 1.0, 1.000001, 1.5,
                                         2.0, 3.0, 10.0, 1234.5, 1e6, 1e12 + 1, 1e300));

TEST(ToneCurve, RunsFromNothingToFullAndRisesWithTheHits)
{
    const ToneCurve curve(1'000'000);
    EXPECT_EQ(curve(0), 0.0);
    EXPECT_EQ(curve(1'000'000), 1.0);
    double previous = 0;
    // Starting from 0 makes the first step demand that a single hit already shows.
    for (std::uint64_t count : {1u, 2u, 10u, 1000u, 999'999u}) {
        EXPECT_GT(curve(count), previous) << count;
        previous = curve(count);
    }
    // One hit of a million: log 2 / log(10^6 + 1), then the gamma.
    EXPECT_NEAR(curve(1), std::pow(std::log(2.0) / std::log(1e6 + 1), 1 / 2.2), 1e-12);
}

TEST(ToneCurve, TakesTheLargestCounts)
{
    const ToneCurve curve(1'000'000'000'000);
    EXPECT_EQ(curve(1'000'000'000'000), 1.0);
    EXPECT_GT(curve(1), 0.0);
}

TEST(Palette, RunsFromVioletToYellow)
{
    EXPECT_EQ(paletteColour(0), (Rgb{68, 1, 84}));
    EXPECT_EQ(paletteColour(ShadeOne), (Rgb{253, 231, 37}));
    EXPECT_EQ(paletteColour(ShadeOne / 2), (Rgb{33, 145, 140}));
}

TEST(BlendFromWhite, RunsFromWhiteToTheColour)
{
    EXPECT_EQ(blendFromWhite(PlotColour, 0), White);
    EXPECT_EQ(blendFromWhite(PlotColour, 1), PlotColour);
    EXPECT_EQ(blendFromWhite(PlotColour, 0.5), (Rgb{128, 192, 128}));
}

// A 3 x 1 density, its pixels hit 0, 1 and 8 times; the shade of each hit is given.
struct ShadingCase
{
    const char *name;
    Shading shading;
    Colouring colouring;
    std::size_t bytesPerPixel;
    Rgb once;
    Rgb most;
};

void PrintTo(const ShadingCase &row, std::ostream *out)
{
    *out << row.name;
}

class ShadingTest : public testing::TestWithParam<ShadingCase>
{
};

TEST_P(ShadingTest, ColoursEachPixelByItsHits)
{
    const ShadingCase &row = GetParam();
    EXPECT_EQ(Density::bytesPerPixel(row.shading, row.colouring), row.bytesPerPixel);
    Density density(3, 1, row.shading, row.colouring);
    std::vector<Hit> hits{{1, 0}};
    // Shades 0 and ShadeOne in equal numbers average to the palette's middle.
    for (int i = 0; i < 8; ++i)
        hits.push_back({2, i % 2 == 0 ? 0 : ShadeOne});
    density.add(hits);
    EXPECT_EQ(density.hits(0), 0u);
    EXPECT_EQ(density.hits(1), 1u);
    // Plain green only records that a pixel was hit, so eight hits read back as 1; the other kinds
    // keep the count.
    EXPECT_EQ(density.hits(2), row.shading == Shading::Plain && row.colouring == Colouring::Green ? 1u : 8u);

    std::uint8_t rgb[9];
    density.shadeRow(0, rgb);
    EXPECT_EQ((Rgb{rgb[0], rgb[1], rgb[2]}), White);
    EXPECT_EQ((Rgb{rgb[3], rgb[4], rgb[5]}), row.once);
    EXPECT_EQ((Rgb{rgb[6], rgb[7], rgb[8]}), row.most);
}

// The 2 and the 9 are the counts 1 and 8 plus one: 0.693 / 2.197 is 0.315, which the gamma lifts
// to about 0.59.
Rgb fadedGreen()
{
    // log 2 / log 9, to the power 1 / 2.2, of the way from white to green.
    return blendFromWhite(PlotColour, std::pow(std::log(2.0) / std::log(9.0), 1 / 2.2));
}

// The pixel with 8 hits has the largest count, so its fraction is log 9 / log 9 = 1 and even the
// log rows expect its colour unfaded.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ShadingTest,
    testing::Values(ShadingCase{"PlainGreen", Shading::Plain, Colouring::Green, 1, PlotColour, PlotColour},
                    ShadingCase{"LogGreen", Shading::Log, Colouring::Green, 8, fadedGreen(), PlotColour},
                    ShadingCase{"PlainMaps", Shading::Plain, Colouring::ByMap, 16, paletteColour(0),
                                paletteColour(ShadeOne / 2)},
                    ShadingCase{"LogMaps", Shading::Log, Colouring::ByMap, 16,
                                blendFromWhite(paletteColour(0), std::pow(std::log(2.0) / std::log(9.0), 1 / 2.2)),
                                paletteColour(ShadeOne / 2)}),
    [](const testing::TestParamInfo<ShadingCase> &info) { return info.param.name; });

} // namespace
