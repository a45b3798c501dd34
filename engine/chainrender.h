#pragma once

// Pictures of any IFS at any size, drawn by many independent chains on several threads.
//
// A chain is one run of random iteration from (0, 0) with a generator of its own: chain j starts
// the program's generator j · 2^40 draws on from the seed. The points are split evenly over the
// chains; every point that falls in the picture is counted in one shared Accumulator. Threads take
// whole chains, and counting is addition of whole numbers, so the picture depends on the maps,
// the view, the point count, the number of chains and the seed, never on the threads or their
// timing.

#include "accumulator.h"
#include "ifs.h"
#include "mapchoice.h"

#include <cstdint>
#include <functional>

// Where the plane falls on the picture: the point (x, y) lands in column (x - left) · perUnitX
// and row (top - y) · perUnitY, when both are inside it.
struct PixelView
{
    double left = 0;
    double top = 0;
    double perUnitX = 1;
    double perUnitY = 1;
};

// The rectangle from (xMin, yMin) to (xMax, yMax), y growing upward, stretched over the picture:
// each axis has its own scale.
PixelView stretchedView(double xMin, double yMin, double xMax, double yMax, int width, int height);

// The same rectangle with one scale for both axes, so that the picture is not distorted: its side
// with fewer pixels a unit spans the picture, and the other is widened evenly on both sides. A
// rectangle of the picture's proportions gives the stretched view.
PixelView centredView(double xMin, double yMin, double xMax, double yMax, int width, int height);

// What the window shows of the catalogue preset at `position` in a drawing area of this size:
// the preset's view window, with each point drawn at (x, FlipBase - y).
PixelView presetView(int position, int width, int height);

// The same view on a grid of `factor` x `factor` cells a pixel.
PixelView supersampledView(const PixelView &view, int factor);

struct ChainPlan
{
    const IfsMaps &maps;
    const MapChoice &choice;
    // The view on the whole picture's grid of cells, and the columns and rows of it the
    // accumulator holds: rows [firstRow, firstRow + height).
    PixelView view;
    int width = 0;
    int height = 0;
    std::uint64_t points = 0;
    std::uint32_t chains = 1;
    // The generator's state before the first draw of chain 0.
    std::uint64_t seed = 0;
    int threads = 1;
    // The first row of the grid the accumulator holds: a band of a picture drawn in bands. Its
    // points are placed by the whole picture's view, so that a band's hits are those of the
    // picture drawn whole, to the last rounding.
    int firstRow = 0;
};

// The points a chain draws before the first it counts, when there is more than one chain: the
// first points of a chain lie off the attractor, between (0, 0) and it.
inline constexpr std::uint64_t ChainWarmUp = 20;
// The draws between the starts of two chains.
inline constexpr std::uint64_t ChainStride = std::uint64_t(1) << 40;

// The view that shows the whole attractor: a pre-run of FitPoints points from the seed, less the
// first FitWarmUp, with every map of positive probability weighed equally, and the fixed points of
// the maps that contract, give its bounding box, which is centred with one scale for both axes and
// a margin of FitMargin of the picture on each side of its tighter axis. The attractor does not
// depend on the probabilities, so neither does the view: a rare map's part shows too.
inline constexpr std::uint64_t FitPoints = 100'000;
inline constexpr std::uint64_t FitWarmUp = 100;
inline constexpr double FitMargin = 0.05;
PixelView fittedView(const IfsMaps &maps, std::uint64_t seed, int width, int height);

// That bounding box, before it is fitted to a picture: the square around the origin when no point
// stayed finite.
struct PlaneBox
{
    double xMin = -1;
    double yMin = -1;
    double xMax = 1;
    double yMax = 1;
};
PlaneBox attractorBox(const IfsMaps &maps, std::uint64_t seed);

// Draws the plan's points into `accumulator`, which holds the plan's width x height cells from row
// firstRow. `progress`, when set, is called on the calling thread about ten times a second with
// the number of points drawn so far, and once at the end. Throws std::system_error when no thread can be started.
void drawChains(const ChainPlan &plan, Accumulator &accumulator, const std::function<void(std::uint64_t)> &progress = {});
