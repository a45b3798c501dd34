/*
 * Checks how a drawing surface turns user coordinates into pixels and what it keeps when its size
 * changes. The table-driven test sets a scale, draws one point and scans the whole surface, so a
 * stray pixel fails as surely as a missing one. The other tests draw, resize or erase in sequence
 * and read single pixels back, which makes the order of their calls part of what they check. A
 * batch of points is also compared with the same points drawn singly.
 */
#include "imagesurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

struct MappingCase
{
    const char *name;
    // The scale to set, or none to stay in pixel units.
    std::optional<std::array<float, 4>> scale; // left, top, width, height
    UserPoint point;
    std::optional<std::pair<int, int>> pixel; // column, row, or none when nothing is drawn
};

void PrintTo(const MappingCase &row, std::ostream *out)
{
    *out << row.name;
}

class MappingTest : public testing::TestWithParam<MappingCase>
{
};

TEST_P(MappingTest, ColoursThePixelUnderTheUserPointOrNothing)
{
    const MappingCase &row = GetParam();
    // The expected pixels in the table are worked out for this size of 100 by 50.
    ImageSurface surface(100, 50);
    // The setters are called only for rows with a scale, so the others test the surface's initial
    // pixel units.
    if (row.scale) {
        surface.setScaleLeft((*row.scale)[0]);
        surface.setScaleTop((*row.scale)[1]);
        surface.setScaleWidth((*row.scale)[2]);
        surface.setScaleHeight((*row.scale)[3]);
    }

    surface.PSet(row.point.x, row.point.y, PlotColour);

    int drawn = 0;
    for (int row_ = 0; row_ < surface.height(); ++row_)
        for (int column = 0; column < surface.width(); ++column)
            if (surface.pixel(column, row_) == PlotColour) {
                ++drawn;
                // Must stop the test here, since the next lines read the optional pixel.
                ASSERT_TRUE(row.pixel.has_value()) << "drew at " << column << "," << row_;
                EXPECT_EQ(column, row.pixel->first);
                EXPECT_EQ(row_, row.pixel->second);
            }
    EXPECT_EQ(drawn, row.pixel ? 1 : 0);
}

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A pixel is (point - origin) / extent * size, rounded down. With left -10 and width 20, x = 0
// gives 10 / 20 * 100 = 50. On the upward axis y = -19.9 gives -11.9 / -12 * 50 = 49.6, so row 49,
// while y = -7 gives about -4.2 and falls outside. Cutting -0.01 towards zero would wrongly colour
// column 0.
INSTANTIATE_TEST_SUITE_P(
    Points, MappingTest,
    testing::Values(
        MappingCase{"PixelUnitsBeforeAnyScale", {}, {10.5f, 20.0f}, std::pair{10, 20}},
        MappingCase{"PixelUnitsLastPixel", {}, {99.9f, 49.9f}, std::pair{99, 49}},
        MappingCase{"PixelUnitsRightEdgeIsOutside", {}, {100.0f, 10.0f}, {}},
        MappingCase{"NegativeIsOutside", {}, {-0.01f, 10.0f}, {}},
        MappingCase{"UserScaleStretches", std::array{-10.0f, -5.0f, 20.0f, 10.0f}, {0.0f, 0.0f}, std::pair{50, 25}},
        MappingCase{
            "UserScaleTopLeftCorner", std::array{-10.0f, -5.0f, 20.0f, 10.0f}, {-10.0f, -5.0f}, std::pair{0, 0}},
        // A negative height runs the vertical axis up: top -8, bottom -20.
        MappingCase{"UpwardAxisTop", std::array{-0.5f, -8.0f, 4.0f, -12.0f}, {-0.5f, -8.0f}, std::pair{0, 0}},
        MappingCase{"UpwardAxisNearBottom", std::array{-0.5f, -8.0f, 4.0f, -12.0f}, {3.4f, -19.9f}, std::pair{97, 49}},
        MappingCase{"UpwardAxisAboveTop", std::array{-0.5f, -8.0f, 4.0f, -12.0f}, {0.0f, -7.0f}, {}},
        MappingCase{"ZeroWidthDrawsNothing", std::array{0.0f, 0.0f, 0.0f, 10.0f}, {0.0f, 1.0f}, {}},
        MappingCase{"InfinityDrawsNothing", {}, {Inf, 1.0f}, {}}, MappingCase{"NaNDrawsNothing", {}, {1.0f, NaN}, {}}),
    [](const testing::TestParamInfo<MappingCase> &info) { return info.param.name; });

// The stretch path must leave the same pixels as PSet one point at a time.
TEST(ImageSurface, PSetManyMatchesPointByPoint)
{
    // x runs from -3 to 3 and y from -15 to -1, past the left, right and top edges of the scale
    // set below, so clipping is compared too.
    std::vector<UserPoint> points;
    for (int i = 0; i < 5000; ++i)
        points.push_back({float(std::sin(i * 0.37) * 3.0), float(std::cos(i * 0.11) * 7.0 - 8.0)});
    ImageSurface many(120, 80);
    ImageSurface single(120, 80);
    for (ImageSurface *surface : {&many, &single}) {
        surface->setScaleLeft(-2.0f);
        surface->setScaleTop(-8.0f);
        surface->setScaleWidth(4.0f);
        surface->setScaleHeight(-12.0f);
    }

    many.PSetMany(points, PlotColour);
    for (const UserPoint &point : points)
        single.PSet(point.x, point.y, PlotColour);

    // Compares the full 120 by 80 pixels, background included.
    EXPECT_TRUE(std::equal(many.bits(), many.bits() + 120 * 80, single.bits()));
}

TEST(ImageSurface, ResizeKeepsTheDrawingInPlace)
{
    ImageSurface surface(10, 10);
    surface.PSet(2.0f, 3.0f, PlotColour);
    surface.PSet(9.0f, 9.0f, PlotColour);

    // Grows the width and cuts the height at once, so row 9 is hidden while new columns appear.
    surface.resize(20, 5);

    EXPECT_EQ(surface.pixel(2, 3), PlotColour);
    EXPECT_EQ(surface.pixel(15, 2), ImageSurface::DefaultBackground) << "new area shows the background";
    EXPECT_EQ(surface.ScaleWidth(), 20.0f) << "pixel units follow the size";
    EXPECT_EQ(surface.ScaleHeight(), 5.0f);

    // What a smaller image hides comes back when it grows again, where it was.
    surface.resize(10, 10);
    EXPECT_EQ(surface.pixel(9, 9), PlotColour) << "what was hidden is kept";
    EXPECT_EQ(surface.pixel(2, 3), PlotColour);
}

// Hidden or not, the whole drawing is erased, and points only land in the visible area.
TEST(ImageSurface, ClsAndPointsAfterShrinking)
{
    ImageSurface surface(10, 10);
    surface.PSet(9.0f, 9.0f, PlotColour);
    surface.resize(5, 5);
    // Outside the 5 by 5 visible area, so it must be dropped, not stored in the hidden part.
    surface.PSet(7.0f, 7.0f, PlotColour);
    surface.resize(10, 10);
    EXPECT_EQ(surface.pixel(7, 7), ImageSurface::DefaultBackground) << "a point outside the visible area";
    EXPECT_EQ(surface.pixel(9, 9), PlotColour);

    surface.resize(5, 5);
    surface.Cls();
    surface.resize(10, 10);
    EXPECT_EQ(surface.pixel(9, 9), ImageSurface::DefaultBackground) << "Cls erases the hidden part too";
}

TEST(ImageSurface, UserScaleSurvivesAResizeAndStretchesOverTheNewSize)
{
    ImageSurface surface(10, 10);
    surface.setScaleLeft(0.0f);
    surface.setScaleWidth(1.0f);
    surface.resize(40, 10);

    EXPECT_EQ(surface.ScaleWidth(), 1.0f);
    EXPECT_EQ(surface.ScaleHeight(), 10.0f) << "the unset height kept its pixel value";
    // Half of a width of 1 over 40 pixels is column 20; on the old width it would have been 5.
    surface.PSet(0.5f, 0.0f, PlotColour);
    EXPECT_EQ(surface.pixel(20, 0), PlotColour);
}

TEST(ImageSurface, ClsErasesEverything)
{
    // A background other than the default shows that Cls() restores the surface's own colour.
    ImageSurface surface(10, 10, Rgb{1, 2, 3});
    surface.PSet(5.0f, 5.0f, PlotColour);
    surface.Cls();
    // The parentheses keep the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(surface.pixel(5, 5), (Rgb{1, 2, 3}));
}

} // namespace
