// Maps on their way from key to key: taken apart into a turn and a stretch and put together again,
// the short way round, by even factors, through a flat map from a reflection, entering and leaving
// by their probabilities; and the circular functions they are computed with.

#include "morph.h"
#include "portablemath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr double Pi = 3.14159265358979323846;

double ulpsApart(double a, double b)
{
    if (a == b)
        return 0;
    return std::abs(a - b) / (std::nextafter(std::abs(b), std::numeric_limits<double>::infinity()) - std::abs(b));
}

class PortableCircularTest : public testing::TestWithParam<double>
{
};

// The morph's sines and cosines must be as good as the C library's, or the frames would be the
// same everywhere but wrong. Near a zero of the function, its absolute error is what counts.
TEST_P(PortableCircularTest, SineAndCosineAreWithinAFewUnitsInTheLastPlace)
{
    const double x = GetParam();
    for (const auto &[ours, theirs] : {std::pair{portableSin(x), std::sin(x)}, std::pair{portableCos(x), std::cos(x)}})
        if (std::abs(theirs) > 1e-3)
            EXPECT_LE(ulpsApart(ours, theirs), 4) << x;
        else
            EXPECT_NEAR(ours, theirs, 1e-15 * std::max(1.0, std::abs(x))) << x;
}

TEST_P(PortableCircularTest, AngleIsWithinAFewUnitsInTheLastPlaceInEveryQuadrant)
{
    const double t = GetParam();
    for (const auto &[y, x] : {std::pair{t, 1.0}, std::pair{1.0, t}, std::pair{t, -1.0}, std::pair{-1.0, -t},
                               std::pair{-t, 2.5}, std::pair{-t, -2.5}})
        // The angle of (-0, x) is taken as that of (+0, x): the range is (-π, π].
        EXPECT_LE(ulpsApart(portableAtan2(y, x), std::atan2(y == 0 ? 0.0 : y, x)), 4) << y << ", " << x;
}

INSTANTIATE_TEST_SUITE_P(Values, PortableCircularTest,
                         testing::Values(0.0, 1e-300, 1e-9, 0.001, 0.1, 0.41421356, 0.5, Pi / 4, 1.0, Pi / 2, 2.0, 3.0,
                                         Pi, 4.5, 10.0, 100.0, -0.7, -Pi / 2, -7.0, 12345.678));

double determinant(const AffineMap &map)
{
    return map.a * map.d - map.b * map.c;
}

// A map taken apart into its turn and stretches and put together again is the map, to rounding;
// the stretches are its singular values, the smaller signed as its determinant.
struct ShapeCase
{
    const char *name;
    AffineMap map;
};

void PrintTo(const ShapeCase &row, std::ostream *out)
{
    *out << row.name;
}

class MapShapeTest : public testing::TestWithParam<ShapeCase>
{
};

TEST_P(MapShapeTest, TakesTheMapApartAndPutsItTogetherAgain)
{
    const AffineMap &map = GetParam().map;
    const MapShape shape = mapShape(map);
    EXPECT_GE(shape.major, std::abs(shape.minor));
    EXPECT_NEAR(shape.major, stretchFactor(map), 1e-12);
    EXPECT_NEAR(shape.major * shape.minor, determinant(map), 1e-12);
    EXPECT_EQ(shape.minor < -1e-12, determinant(map) < -1e-12);
    const AffineMap back = shapedMap(shape, map.e, map.f);
    for (const auto &[got, want] : {std::pair{back.a, map.a},
                                    {back.b, map.b},
                                    {back.c, map.c},
                                    {back.d, map.d},
                                    {back.e, map.e},
                                    {back.f, map.f}})
        EXPECT_NEAR(got, want, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, MapShapeTest,
    testing::Values(ShapeCase{"Identity", {1, 0, 0, 1, 0, 0}}, ShapeCase{"Shrink", {0.5, 0, 0, 0.5, 1, 2}},
                    ShapeCase{"QuarterTurn", {0, -0.5, 0.5, 0, 0, 0}}, ShapeCase{"HalfTurn", {-0.4, 0, 0, -0.4, 0, 0}},
                    ShapeCase{"Mirror", {-0.5, 0, 0, 0.5, 0, 0}}, ShapeCase{"Shear", {0.5, 0.3, 0, 0.5, 0, 0}},
                    ShapeCase{"Flat", {0.5, 0.25, 0.2, 0.1, 0, 0}}, ShapeCase{"FernStem", {0, 0, 0, 0.16, 0, 0}},
                    ShapeCase{"FernLeaflet", {-0.15, 0.28, 0.26, 0.24, 0, 0.44}},
                    ShapeCase{"FernBody", {0.85, 0.04, -0.04, 0.85, 0, 1.6}}, ShapeCase{"Zero", {0, 0, 0, 0, 1, 1}},
                    ShapeCase{"SymmetricTraceless", {0.3, 0.2, 0.2, -0.3, 0, 0}}),
    [](const testing::TestParamInfo<ShapeCase> &info) { return info.param.name; });

IfsMaps oneMap(const AffineMap &map)
{
    return {{map}, {1.0}};
}

AffineMap turned(double degrees, double scale)
{
    const double angle = degrees * Pi / 180;
    return {scale * std::cos(angle), -scale * std::sin(angle), scale * std::sin(angle), scale * std::cos(angle), 0, 0};
}

// The maps of a linear morph from `from` to `to`, at `u`.
IfsMaps linearly(const MorphKey &from, const MorphKey &to, double u)
{
    MorphSpan span;
    span.from = &from;
    span.to = &to;
    return morphedMaps(span, u, Interpolation::Linear);
}

// The keys' own maps at the keys, to the bit, whatever the interpolation and neighbours.
TEST(Morph, GivesTheKeysOwnMapsAtTheKeys)
{
    const MorphKey before{{{{0.5, 0.1, 0, 0.5, 0, 0}, {0.3, 0, 0, 0.3, 1, 0}}, {0.5, 0.5}}, 0, std::nullopt};
    const MorphKey from{
        {{{0.5, 0, 0, 0.5, 0, 0}, {0.5, 0, 0, 0.5, 0.5, 0}, {0.5, 0, 0, 0.5, 0.25, 0.433}}, {0.2, 0.3, 0.5}},
        1,
        std::nullopt};
    const MorphKey to{{{{0, 0, 0, 0.16, 0, 0}, {0.85, 0.04, -0.04, 0.85, 0, 1.6}}, {0.01, 0.99}}, 0, std::nullopt};
    MorphSpan span{&before, &from, &to, &before, 2, 3, 1, false, false};
    for (const Interpolation interpolation : {Interpolation::Linear, Interpolation::Smooth}) {
        const IfsMaps atFrom = morphedMaps(span, 0, interpolation);
        EXPECT_EQ(atFrom.maps, from.maps.maps);
        EXPECT_EQ(atFrom.probabilities, from.maps.probabilities);
        EXPECT_TRUE(atFrom.colours.empty());
        const IfsMaps atTo = morphedMaps(span, 1, interpolation);
        EXPECT_EQ(atTo.maps, to.maps.maps);
        EXPECT_EQ(atTo.probabilities, to.maps.probabilities);
    }
}

// Keys of the same maps give those maps, to the bit, all the way between them: frames of a
// scene whose keys are equal are equal pictures.
TEST(Morph, KeysOfTheSameMapsStayThoseMapsToTheBit)
{
    const MorphKey key{{{{-0.15, 0.28, 0.26, 0.24, 0, 0.44}, {0.85, 0.04, -0.04, 0.85, 0, 1.6}}, {0.3, 0.7}},
                       0,
                       std::array<double, 4>{-3, 0, 3, 10}};
    MorphSpan span{&key, &key, &key, &key, 1, 1, 1, false, false};
    for (const double u : {0.1, 0.25, 0.5, 0.9})
        for (const Interpolation interpolation : {Interpolation::Linear, Interpolation::Smooth}) {
            const IfsMaps maps = morphedMaps(span, u, interpolation);
            EXPECT_EQ(maps.maps, key.maps.maps) << u;
            EXPECT_EQ(maps.probabilities, key.maps.probabilities) << u;
            EXPECT_EQ(morphedView(span, u, interpolation), *key.view) << u;
        }
}

// The turn between two keys halfway: the short way round, or as many more whole turns as the
// key asks for.
struct TurnCase
{
    const char *name;
    double degrees;
    int turns;
    double halfway;
};

void PrintTo(const TurnCase &row, std::ostream *out)
{
    *out << row.name;
}

class TurnTest : public testing::TestWithParam<TurnCase>
{
};

TEST_P(TurnTest, TurnsTheWayTheKeysSay)
{
    const TurnCase &row = GetParam();
    const MorphKey from{oneMap(turned(0, 0.5)), row.turns, std::nullopt};
    const MorphKey to{oneMap(turned(row.degrees, 0.5)), 0, std::nullopt};
    const IfsMaps halfway = linearly(from, to, 0.5);
    const double turn = mapShape(halfway.maps[0]).turn * 180 / Pi;
    EXPECT_NEAR(std::remainder(turn - row.halfway, 360), 0, 1e-9) << turn;
    // A turn does not shrink the map on its way.
    EXPECT_NEAR(stretchFactor(halfway.maps[0]), 0.5, 1e-12);
    EXPECT_NEAR(determinant(halfway.maps[0]), 0.25, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Turns, TurnTest,
    testing::Values(TurnCase{"ShortWayAnticlockwise", 170, 0, 85}, TurnCase{"ShortWayClockwise", 190, 0, -85},
                    TurnCase{"QuarterClockwise", -90, 0, -45}, TurnCase{"OneMoreTurnAnticlockwise", 190, 1, 95},
                    TurnCase{"OneMoreTurnClockwise", 170, -1, -95}, TurnCase{"QuarterAndAWholeTurn", 90, 1, 225}),
    [](const testing::TestParamInfo<TurnCase> &info) { return info.param.name; });

// A map that scales evenly goes by the same factor each step: halfway between 0.8 and 0.2 it scales
// by 0.4, not 0.5; and so does a view's zoom.
TEST(Morph, ScalesGeometrically)
{
    const MorphKey from{oneMap({0.8, 0, 0, 0.8, 1, 0}), 0, std::array<double, 4>{-8, -8, 8, 8}};
    const MorphKey to{oneMap({0.2, 0, 0, 0.2, 3, 0}), 0, std::array<double, 4>{-1, -1, 3, 3}};
    const IfsMaps halfway = linearly(from, to, 0.5);
    EXPECT_NEAR(halfway.maps[0].a, 0.4, 1e-12);
    EXPECT_NEAR(halfway.maps[0].d, 0.4, 1e-12);
    EXPECT_NEAR(halfway.maps[0].b, 0, 1e-12);
    EXPECT_EQ(halfway.maps[0].e, 2);
    MorphSpan span;
    span.from = &from;
    span.to = &to;
    const std::array<double, 4> view = morphedView(span, 0.5, Interpolation::Linear);
    EXPECT_NEAR(view[2] - view[0], 8, 1e-12);
    EXPECT_NEAR(view[0] / 2 + view[2] / 2, 0.5, 1e-12);
}

// From a reflection to a map that keeps its sides, the determinant goes to 0 and through it once,
// and never jumps from one sign to the other; the larger stretch stays put.
TEST(Morph, TurnsAReflectionOverThroughAFlatMap)
{
    const MorphKey from{oneMap({-0.5, 0, 0, 0.5, 0, 0}), 0, std::nullopt};
    const MorphKey to{oneMap({0.5, 0, 0, 0.5, 0, 0}), 0, std::nullopt};
    int changes = 0;
    double last = determinant(from.maps.maps[0]);
    double smallest = std::abs(last);
    for (int step = 1; step <= 100; ++step) {
        const AffineMap map = linearly(from, to, step / 100.0).maps[0];
        const double now = determinant(map);
        changes += (now > 0) != (last > 0);
        smallest = std::min(smallest, std::abs(now));
        EXPECT_NEAR(stretchFactor(map), 0.5, 1e-12) << step;
        EXPECT_LT(std::abs(now - last), 0.02) << step;
        last = now;
    }
    EXPECT_EQ(changes, 1);
    EXPECT_LT(smallest, 1e-12);
}

// A map that only one key has enters with its probability from 0, in its own shape, so that the
// maps the other key has are, at the first step, nearly those of that key, their colours too.
TEST(Morph, AMapEntersByItsProbability)
{
    const MorphKey from{{{{0.5, 0, 0, 0.5, 0, 0}, {0.5, 0, 0, 0.5, 1, 0}}, {0.5, 0.5}}, 0, std::nullopt};
    const MorphKey to{
        {{{0.5, 0, 0, 0.5, 0, 0}, {0.5, 0, 0, 0.5, 1, 0}, {0.2, 0, 0, 0.2, 0, 3}}, {0.25, 0.25, 0.5}}, 0, std::nullopt};
    const IfsMaps first = linearly(from, to, 1e-6);
    ASSERT_EQ(first.maps.size(), 3u);
    EXPECT_NEAR(first.probabilities[2], 5e-7, 1e-12);
    EXPECT_NEAR(first.probabilities[0], 0.5, 1e-6);
    EXPECT_NEAR(first.maps[2].a, 0.2, 1e-12);
    EXPECT_NEAR(first.maps[2].f, 3, 1e-12);
    // Map 1 of 2 is colour 1 in `from` and 0.5 of 3 in `to`.
    ASSERT_EQ(first.colours.size(), 3u);
    EXPECT_NEAR(first.colours[1], 1, 1e-6);
    EXPECT_EQ(first.colours[2], 1);
    // And leaves the same way.
    const IfsMaps leaving = linearly(to, from, 1 - 1e-6);
    ASSERT_EQ(leaving.maps.size(), 3u);
    EXPECT_NEAR(leaving.probabilities[2], 5e-7, 1e-12);
}

// Between two keys, the smooth curve is the straight line: nothing before or after bends it.
TEST(Morph, SmoothBetweenTwoKeysIsStraight)
{
    const MorphKey from{oneMap(turned(10, 0.7)), 0, std::nullopt};
    const MorphKey to{oneMap(turned(80, 0.3)), 0, std::nullopt};
    MorphSpan span;
    span.from = &from;
    span.to = &to;
    for (const double u : {0.2, 0.5, 0.7}) {
        const AffineMap smooth = morphedMaps(span, u, Interpolation::Smooth).maps[0];
        const AffineMap linear = morphedMaps(span, u, Interpolation::Linear).maps[0];
        EXPECT_NEAR(smooth.a, linear.a, 1e-12) << u;
        EXPECT_NEAR(smooth.c, linear.c, 1e-12) << u;
    }
}

// A key that is held is left and reached at rest: the first step away from it is smaller than an
// even pace's.
TEST(Morph, LeavesAHeldKeyAtRest)
{
    const MorphKey from{oneMap({0.5, 0, 0, 0.5, 0, 0}), 0, std::nullopt};
    const MorphKey to{oneMap({0.5, 0, 0, 0.5, 1, 0}), 0, std::nullopt};
    MorphSpan span{nullptr, &from, &to, nullptr, 1, 1, 1, true, false};
    EXPECT_LT(morphedMaps(span, 0.1, Interpolation::Smooth).maps[0].e, 0.05);
    span.fromHeld = false;
    EXPECT_NEAR(morphedMaps(span, 0.1, Interpolation::Smooth).maps[0].e, 0.1, 1e-12);
}

TEST(Morph, EasesInAndOut)
{
    for (const Ease ease : {Ease::None, Ease::In, Ease::Out, Ease::InOut}) {
        EXPECT_EQ(eased(0, ease), 0);
        EXPECT_EQ(eased(1, ease), 1);
    }
    EXPECT_LT(eased(0.1, Ease::In), 0.1);
    EXPECT_GT(eased(0.1, Ease::Out), 0.1);
    EXPECT_LT(eased(0.1, Ease::InOut), 0.1);
    EXPECT_GT(eased(0.9, Ease::InOut), 0.9);
    EXPECT_EQ(eased(0.5, Ease::InOut), 0.5);
}

} // namespace
