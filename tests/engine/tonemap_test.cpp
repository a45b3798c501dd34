#include "portablemath.h"
#include "tonemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class PortableMathTest : public testing::TestWithParam<double>
{
};

double ulpsApart(double a, double b)
{
    return std::abs(a - b) / (std::nextafter(std::abs(b), std::numeric_limits<double>::infinity()) - std::abs(b));
}

// The tone curve's own logarithm and exponential must be as good as the C library's, or the
// picture would be the same everywhere but wrong.
TEST_P(PortableMathTest, LogarithmIsWithinAFewUnitsInTheLastPlace)
{
    const double x = GetParam();
    if (x == 1)
        EXPECT_EQ(portableLog(x), 0.0);
    else
        EXPECT_LE(ulpsApart(portableLog(x), std::log(x)), 4) << x;
}

TEST_P(PortableMathTest, ExponentialIsWithinAFewUnitsInTheLastPlace)
{
    const double x = -std::abs(std::log(GetParam()));
    EXPECT_LE(ulpsApart(portableExp(x), std::exp(x)), 4) << x;
}

INSTANTIATE_TEST_SUITE_P(Values, PortableMathTest,
                         testing::Values(1e-300, 1e-9, 0.001, 0.1, 0.5, 0.70710678, 0.75, 0.999999, 1.0, 1.000001, 1.5,
                                         2.0, 3.0, 10.0, 1234.5, 1e6, 1e12 + 1, 1e300));

const Palette Green = Palette::single(toColourF(PlotColour));
const ColourF White{1, 1, 1};

std::vector<std::uint8_t> encoded(const ToneMap &tone, std::vector<float> hits, const std::vector<float> &shades = {})
{
    std::vector<std::uint8_t> out(tone.rowBytes(int(hits.size())));
    tone.encodeRow(hits.data(), shades.empty() ? nullptr : shades.data(), int(hits.size()), out.data());
    return out;
}

// With one cell a pixel, plain shading is the picture the window draws: the colour where a point
// fell, the background elsewhere, nothing in between.
TEST(ToneMap, PlainWithOneCellAPixelIsColourOrBackground)
{
    const ToneMap tone(Shading::Plain, {}, Green, 1, 1);
    EXPECT_EQ(encoded(tone, {0, 1, 1}), (std::vector<std::uint8_t>{255, 255, 255, 0, 128, 0, 0, 128, 0}));
}

// With S x S cells, a pixel takes the colour in the share of its cells that were hit, mixed with
// the background in the encoded values.
TEST(ToneMap, PlainCoverageMixesTheColourWithTheBackground)
{
    ToneSettings settings;
    settings.background = {0, 0, 1};
    const ToneMap tone(Shading::Plain, settings, Green, 1, 4);
    EXPECT_EQ(encoded(tone, {1, 2, 4}), (std::vector<std::uint8_t>{0, 32, 191, 0, 64, 128, 0, 128, 0}));
}

struct CurveCase
{
    const char *name;
    ToneSettings settings;
};

void PrintTo(const CurveCase &row, std::ostream *out)
{
    *out << row.name;
}

class CurveTest : public testing::TestWithParam<CurveCase>
{
};

// More hits never make a pixel fainter, and the densest are the full colour: the curve must not
// fold over anywhere, above all where the gamma's straight part meets its power.
TEST_P(CurveTest, RisesWithTheDensityToTheFullColour)
{
    const ToneMap tone(Shading::Log, GetParam().settings, Green, 1, 4);
    double previous = 0;
    for (double hits = 1e-4; hits < 1e6; hits *= 1.05) {
        const double alpha = tone.pixel(float(hits), nullptr).alpha;
        ASSERT_GE(alpha, previous) << hits;
        previous = alpha;
    }
    EXPECT_EQ(tone.pixel(1e7f, nullptr).alpha, 1.0);
    EXPECT_EQ(tone.pixel(0, nullptr).alpha, 0.0);
}

// Below the threshold the curve is a straight line through the origin: halving the density
// halves the opacity, where the power 1/2.2 alone, without a threshold, keeps 73% of it.
TEST_P(CurveTest, IsStraightBelowTheThreshold)
{
    const ToneSettings &settings = GetParam().settings;
    const ToneMap tone(Shading::Log, settings, Green, 1, 4);
    // Densities whose amount a = ln(1 + d) / ln(1 + FullDensity) is below any threshold tested.
    const float small = 1e-6f;
    const double expected = settings.gammaThreshold > 0 ? 0.5 : std::pow(0.5, 1 / settings.gamma);
    EXPECT_NEAR(tone.pixel(small / 2, nullptr).alpha / tone.pixel(small, nullptr).alpha, expected, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Settings, CurveTest,
                         testing::Values(CurveCase{"Defaults", {}},
                                         CurveCase{"NoThreshold", {1, 2.2, 0, 1, {1, 1, 1}, false, 8}},
                                         CurveCase{"HighThreshold", {1, 2.2, 0.5, 1, {1, 1, 1}, false, 8}},
                                         CurveCase{"Bright", {20, 4, 0.01, 1, {1, 1, 1}, false, 8}},
                                         CurveCase{"Pale", {1, 2.2, 0.01, 0, {1, 1, 1}, false, 8}}),
                         [](const testing::TestParamInfo<CurveCase> &info) { return info.param.name; });

// The same density looks the same: hits scaled by the density scale, not by the brightest pixel.
TEST(ToneMap, DependsOnTheDensityAloneNotOnOtherPixels)
{
    const ToneMap fine(Shading::Log, {}, Green, 0.25, 4);
    const ToneMap coarse(Shading::Log, {}, Green, 1, 4);
    EXPECT_EQ(encoded(fine, {4, 40, 400}), encoded(coarse, {1, 10, 100}));
    const std::vector<std::uint8_t> withADensePixel = encoded(coarse, {1, 10, 1e6});
    EXPECT_EQ(encoded(coarse, {1, 10}),
              std::vector<std::uint8_t>(withADensePixel.begin(), withADensePixel.begin() + 6));
}

// The mean colour coordinate of a pixel picks its colour from the palette.
TEST(ToneMap, ColoursByTheMeanCoordinate)
{
    const Palette viridis = *Palette::named("viridis");
    const ToneMap tone(Shading::Plain, {}, viridis, 1, 1);
    const ToneMap::Pixel pixel = tone.pixel(4, std::vector<float>{2}.data());
    const ColourF middle = viridis.at(ShadeOne / 2);
    EXPECT_EQ(pixel.red, middle.red);
    EXPECT_EQ(pixel.green, middle.green);
    EXPECT_EQ(pixel.blue, middle.blue);
}

struct EncodingCase
{
    const char *name;
    Shading shading;
    double vibrancy;
    ColourF background;
};

void PrintTo(const EncodingCase &row, std::ostream *out)
{
    *out << row.name;
}

class EncodingTest : public testing::TestWithParam<EncodingCase>
{
protected:
    static std::vector<float> hits()
    {
        std::vector<float> values;
        for (float h = 0; h < 5000; h = h * 1.3f + 0.01f)
            values.push_back(h);
        return values;
    }
    static std::vector<float> shades(const std::vector<float> &hits)
    {
        std::vector<float> values;
        for (std::size_t i = 0; i < hits.size(); ++i)
            values.push_back(hits[i] * float(i % 7) / 6.0f);
        return values;
    }
    ToneSettings settings(bool transparent, int depth) const
    {
        ToneSettings s;
        s.vibrancy = GetParam().vibrancy;
        s.background = GetParam().background;
        s.transparent = transparent;
        s.depth = depth;
        return s;
    }
};

// A transparent picture laid over its background is the opaque picture, but for the rounding of
// the colour and of the alpha.
TEST_P(EncodingTest, TransparentOverTheBackgroundIsTheOpaquePicture)
{
    const Palette palette = *Palette::named("magma");
    const std::vector<float> h = hits();
    const std::vector<float> s = shades(h);
    const auto opaque = encoded(ToneMap(GetParam().shading, settings(false, 8), palette, 0.3, 4), h, s);
    const auto rgba = encoded(ToneMap(GetParam().shading, settings(true, 8), palette, 0.3, 4), h, s);
    const ColourF &background = GetParam().background;
    for (std::size_t x = 0; x < h.size(); ++x) {
        const double alpha = rgba[4 * x + 3] / 255.0;
        const double under[3] = {background.red, background.green, background.blue};
        for (int c = 0; c < 3; ++c) {
            const double composed = (under[c] * (1 - alpha) + rgba[4 * x + std::size_t(c)] / 255.0 * alpha) * 255;
            EXPECT_NEAR(composed, opaque[3 * x + std::size_t(c)], 2.0) << "pixel " << x << " channel " << c;
        }
    }
}

// 16 bits a sample are the 8-bit picture with more steps between, the full range used.
TEST_P(EncodingTest, SixteenBitsReduceToTheEightBitPicture)
{
    const Palette palette = *Palette::named("viridis");
    const std::vector<float> h = hits();
    const std::vector<float> s = shades(h);
    for (bool transparent : {false, true}) {
        const auto eight = encoded(ToneMap(GetParam().shading, settings(transparent, 8), palette, 0.3, 4), h, s);
        const auto sixteen = encoded(ToneMap(GetParam().shading, settings(transparent, 16), palette, 0.3, 4), h, s);
        ASSERT_EQ(sixteen.size(), 2 * eight.size());
        for (std::size_t i = 0; i < eight.size(); ++i) {
            const double wide = (sixteen[2 * i] << 8 | sixteen[2 * i + 1]) / 65535.0 * 255;
            EXPECT_NEAR(wide, eight[i], 1.0) << i;
        }
    }
    // White is 65535, most significant byte first.
    const ToneMap white(Shading::Log, settings(false, 16), palette, 0.3, 4);
    if (GetParam().background == White) {
        EXPECT_EQ(encoded(white, {0}), (std::vector<std::uint8_t>{255, 255, 255, 255, 255, 255}));
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, EncodingTest,
                         testing::Values(EncodingCase{"LogOnWhite", Shading::Log, 1, {1, 1, 1}},
                                         EncodingCase{"LogOnBlack", Shading::Log, 1, {0, 0, 0}},
                                         EncodingCase{"PaleLogOnNavy", Shading::Log, 0.3, {0, 0, 128 / 255.0}},
                                         EncodingCase{"PlainOnOrange", Shading::Plain, 1, {1, 165 / 255.0, 0}}),
                         [](const testing::TestParamInfo<EncodingCase> &info) { return info.param.name; });

} // namespace
