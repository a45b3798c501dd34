// What the picture pipeline promises, checked on whole pictures drawn as the program draws them.

#include "chainrender.h"
#include "lcgrandom.h"
#include "memoryplan.h"
#include "options.h"
#include "pictures.h"
#include "resolve.h"
#include "systemfacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using Samples = std::vector<std::uint8_t>;

Samples drawn(const RenderOptions &options, const Subject &subject)
{
    const PictureDescription description = pictureOf(options, subject);
    const std::unique_ptr<Picture> picture = drawPicture(description, runPlanOf(options), loadPalette(description));
    const std::size_t bytes = description.rowBytes();
    Samples samples(bytes * std::size_t(options.height));
    for (int y = 0; y < options.height; ++y)
        picture->row(y, samples.data() + std::size_t(y) * bytes);
    return samples;
}

Subject subjectOf(const RenderOptions &options)
{
    std::vector<std::string> warnings;
    return loadSubject(options, warnings);
}

// How far an 8-bit RGB picture is from white, on average: the ink laid on the page.
double meanInk(const Samples &rgb)
{
    double ink = 0;
    for (std::uint8_t sample : rgb)
        ink += 255 - sample;
    return ink / double(rgb.size());
}

// The picture reduced to half its width and height, each pixel the mean of four.
Samples halved(const Samples &rgb, int width, int height)
{
    Samples result;
    for (int y = 0; y + 1 < height; y += 2)
        for (int x = 0; x + 1 < width; x += 2)
            for (int c = 0; c < 3; ++c) {
                const auto at = [&](int dx, int dy) {
                    return int(
                        rgb[(std::size_t(y + dy) * std::size_t(width) + std::size_t(x + dx)) * 3 + std::size_t(c)]);
                };
                result.push_back(std::uint8_t((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4));
            }
    return result;
}

struct ToneCase
{
    const char *name;
    std::vector<const char *> subject;
    std::uint64_t points;
};

void PrintTo(const ToneCase &row, std::ostream *out)
{
    *out << row.name;
}

class ToneTest : public testing::TestWithParam<ToneCase>
{
protected:
    RenderOptions options(int width, int height, std::uint64_t points) const
    {
        std::vector<const char *> arguments{"zarnik1-render", "-o", "unused.png", "--shade", "log", "--size", "16x16"};
        arguments.insert(arguments.end(), GetParam().subject.begin(), GetParam().subject.end());
        RenderOptions result = *parseCommandLine(int(arguments.size()), arguments.data()).options;
        result.width = width;
        result.height = height;
        result.points = points;
        return result;
    }
};

// A picture is not scaled by its brightest pixel: once it has converged, four times the points
// draw it as bright.
TEST_P(ToneTest, DoesNotDependOnThePoints)
{
    const RenderOptions few = options(480, 270, GetParam().points);
    const RenderOptions many = options(480, 270, 4 * GetParam().points);
    const double ink = meanInk(drawn(few, subjectOf(few)));
    EXPECT_GT(ink, 5.0);
    EXPECT_NEAR(meanInk(drawn(many, subjectOf(many))), ink, 0.01 * ink);
}

// Nor by its size: the same view at twice the size, reduced by two, is as bright (within the
// difference between averaging after the log curve and before it, which is larger where the
// densest parts reach full colour and the curve stops there). This holds for attractors that
// fill an area. A thinner one (the triangle, the tree) shows at twice the size a line half as wide
// and denser, and the log curve makes the mean of such pixels a fifth or more lighter: no curve but
// a straight one keeps the mean of a picture finer than its attractor.
class SizeTest : public ToneTest
{
};

TEST_P(SizeTest, DoesNotDependOnTheSize)
{
    const RenderOptions small = options(960, 540, 8 * GetParam().points);
    const RenderOptions large = options(1920, 1080, 8 * GetParam().points);
    const double ink = meanInk(drawn(small, subjectOf(small)));
    EXPECT_NEAR(meanInk(halved(drawn(large, subjectOf(large)), 1920, 1080)), ink, 0.04 * ink);
}

const ToneCase Square{"SquarePreset", {"--preset", "square"}, 5'000'000};
const ToneCase Snail{"SnailPreset", {"--preset", "snail"}, 5'000'000};
const ToneCase TwinDragon{"TwinDragonInColour",
                          {"--ifs", ZARNIK_EXAMPLES "/dragons.ifs", "--name", "Twin dragon", "--colour", "maps"},
                          5'000'000};
// The estimate from the maps moves hits, it does not make or lose them: the tone map sees the
// same density.
const ToneCase SnailFromTheMaps{"SnailFromTheMaps", {"--preset", "snail", "--estimator", "maps"}, 5'000'000};

INSTANTIATE_TEST_SUITE_P(Subjects, ToneTest,
                         testing::Values(ToneCase{"FernPreset", {"--preset", "fern"}, 3'000'000},
                                         ToneCase{"CarpetWithoutEstimator",
                                                  {"--ifs", ZARNIK_EXAMPLES "/carpets.ifs", "--name",
                                                   "Sierpinski carpet", "--estimator", "0"},
                                                  4'000'000},
                                         Square, Snail, TwinDragon, SnailFromTheMaps),
                         [](const testing::TestParamInfo<ToneCase> &info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(AreaFillingSubjects, SizeTest, testing::Values(Square, Snail, TwinDragon, SnailFromTheMaps),
                         [](const testing::TestParamInfo<ToneCase> &info) { return info.param.name; });

// How grainy a band of rows of an 8-bit RGB picture is: the mean difference of ink between
// neighbours across, over the pairs where either is inked, as a share of the mean ink there.
double graininess(const Samples &rgb, int width, int firstRow, int rows)
{
    double steps = 0;
    double ink = 0;
    int pairs = 0;
    for (int y = firstRow; y < firstRow + rows; ++y)
        for (int x = 0; x + 1 < width; ++x) {
            const std::size_t at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
            const int left = 3 * 255 - rgb[at] - rgb[at + 1] - rgb[at + 2];
            const int right = 3 * 255 - rgb[at + 3] - rgb[at + 4] - rgb[at + 5];
            if (left == 0 && right == 0)
                continue;
            steps += std::abs(left - right);
            ink += left + right;
            ++pairs;
        }
    return pairs == 0 ? 0 : steps / (ink / 2);
}

// A picture is evenly smooth, or evenly grainy, never both: at few points the fern's upper
// fronds, which its likeliest map carries up from the lower ones without adding to them, are
// smoothed by the estimate from the maps as its lower fronds are.
TEST(Evenness, FernAtFewPointsHasNoSeam)
{
    std::vector<const char *> arguments{"zarnik1-render", "-o",  "unused.png", "--ifs",    ZARNIK_EXAMPLES "/ferns.ifs",
                                        "--shade",        "log", "--size",     "1920x1080"};
    RenderOptions options = *parseCommandLine(int(arguments.size()), arguments.data()).options;
    const Samples rgb = drawn(options, subjectOf(options));
    // The fern stands on its stem from the picture's top margin to its bottom one.
    const int top = 54;
    const int height = 1080 - 2 * top;
    const double upper = graininess(rgb, 1920, top + height / 5, height / 5);
    const double lower = graininess(rgb, 1920, top + 3 * height / 5, height / 5);
    EXPECT_LT(upper, 1.3 * lower) << "upper fronds " << upper << ", lower " << lower;
}

// The unit square turned by 30 degrees, as an IFS: four maps halving it, each conjugated by the
// turn, so that the attractor is the whole filled square.
IfsMaps turnedSquare()
{
    const double c = std::cos(std::numbers::pi / 6);
    const double s = std::sin(std::numbers::pi / 6);
    IfsMaps maps;
    for (double i : {0.0, 0.5})
        for (double j : {0.0, 0.5})
            maps.maps.push_back({0.5, 0, 0, 0.5, c * i - s * j, s * i + c * j});
    maps.probabilities.assign(4, 0.25);
    return maps;
}

// The share of the pixel's area that lies in the turned square, from a grid of 64 x 64 samples.
double coveredShare(const PixelView &view, int column, int row)
{
    const double c = std::cos(std::numbers::pi / 6);
    const double s = std::sin(std::numbers::pi / 6);
    constexpr int Steps = 64;
    int inside = 0;
    for (int i = 0; i < Steps; ++i)
        for (int j = 0; j < Steps; ++j) {
            const double x = view.left + (column + (i + 0.5) / Steps) / view.perUnitX;
            const double y = view.top - (row + (j + 0.5) / Steps) / view.perUnitY;
            // Turned back by 30 degrees, the point must be in the unit square.
            const double u = c * x + s * y;
            const double v = -s * x + c * y;
            inside += u >= 0 && u <= 1 && v >= 0 && v <= 1;
        }
    return double(inside) / (Steps * Steps);
}

class CoverageTest : public testing::TestWithParam<std::pair<int, double>>
{
};

// Plain shading with S x S cells gives an edge pixel the share of its area the attractor covers,
// and a pixel inside the full colour. With one cell a pixel, every pixel is 0 or 1.
TEST_P(CoverageTest, GivesEdgePixelsTheirCoveredShare)
{
    const auto [supersample, bound] = GetParam();
    RenderOptions options;
    options.width = 64;
    options.height = 64;
    options.points = 3'000'000;
    options.supersample = supersample;
    options.tone.transparent = true;
    options.threads = 2;
    Subject subject;
    subject.name = "turned square";
    subject.maps = turnedSquare();
    const Samples rgba = drawn(options, subject);
    const PixelView view = fittedView(subject.maps, LcgRandom::StartState, options.width, options.height);

    double error = 0;
    int edges = 0;
    for (int y = 0; y < options.height; ++y)
        for (int x = 0; x < options.width; ++x) {
            const double share = coveredShare(view, x, y);
            const double alpha = rgba[(std::size_t(y) * 64 + std::size_t(x)) * 4 + 3] / 255.0;
            if (share == 1) {
                ASSERT_EQ(alpha, 1.0) << "inside pixel (" << x << ", " << y << ")";
            } else if (share > 0) {
                error += std::abs(alpha - share);
                ++edges;
            }
        }
    ASSERT_GT(edges, 100);
    EXPECT_LE(error / edges, bound) << edges << " edge pixels";
}

INSTANTIATE_TEST_SUITE_P(Supersampling, CoverageTest,
                         // A cell the edge crosses counts as hit: the error is about half a cell's
                         // share of the edge, 0.5 / S.
                         testing::Values(std::pair{4, 0.15}, std::pair{3, 0.2}, std::pair{2, 0.3}),
                         [](const testing::TestParamInfo<std::pair<int, double>> &info) {
                             return "Cells" + std::to_string(info.param.first * info.param.first);
                         });

} // namespace
