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
#include "attractorhull.h"
#include "ifs.h"
#include "mapchoice.h"
#include "simdpath.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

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
    // The view on the accumulator's cells, and their grid.
    PixelView view;
    int width = 0;
    int height = 0;
    std::uint64_t points = 0;
    std::uint32_t chains = 1;
    // The generator's state before the first draw of chain 0.
    std::uint64_t seed = 0;
    int threads = 1;
    // The accumulator holds the rows [firstRow, firstRow + height) of the view's grid: a band of
    // a taller picture, drawn with the whole picture's view so that its cells are the same.
    int firstRow = 0;
    // The instructions the chains are drawn with; every path draws the same picture.
    SimdPath simd = widestSimdPath();
    // Whether each thread counts into a copy of the cells of its own, the copies added up at the
    // end: no hit passes between threads then, at the cost of a copy of the cells for every thread
    // beyond the first. Otherwise threads share the cells, each adding the hits of its own part.
    bool cellsPerThread = false;
};

// The points a chain draws before the first it counts, when there is more than one chain: the
// first points of a chain lie off the attractor, between (0, 0) and it.
inline constexpr std::uint64_t ChainWarmUp = 20;
// The draws between the starts of two chains.
inline constexpr std::uint64_t ChainStride = std::uint64_t(1) << 40;

// The view that shows the whole attractor: its bounding box (attractorBox() below) centred with
// one scale for both axes and a margin of FitMargin of the picture on each side of its tighter
// axis. Where a map does not contract, the box comes from a pre-run of FitPoints points from the
// seed, less the first FitWarmUp, with every map of positive probability weighed equally, and the
// fixed points of the maps that contract. The attractor does not depend on the probabilities, so
// neither does the view: a rare map's part shows too.
inline constexpr std::uint64_t FitPoints = 100'000;
inline constexpr std::uint64_t FitWarmUp = 100;
inline constexpr double FitMargin = 0.05;
PixelView fittedView(const IfsMaps &maps, std::uint64_t seed, int width, int height);

// That bounding box, before it is fitted to a picture: exactly the attractor's where every map
// chosen contracts (attractorhull.h), else from the pre-run, and the square around the origin when
// no point stayed finite.
PlaneBox attractorBox(const IfsMaps &maps, std::uint64_t seed);

// How dense the densest parts of the attractor are, as a multiple of its mean density over the
// square around `box` (its attractorBox()): the density that the densest hundredth of its inked
// area reaches, counted on a grid of DensityGrid x DensityGrid cells over that square from a
// pre-run of DensityPoints points with the maps' own probabilities. It depends on neither the
// number of points nor the picture's size; thin attractors give tens, those that fill an area
// a few.
inline constexpr std::uint64_t DensityPoints = std::uint64_t(1) << 20;
inline constexpr int DensityGrid = 64;
double densestDensity(const IfsMaps &maps, std::uint64_t seed, const PlaneBox &box);

// Where a chain stands: its generator, point and colour coordinate (in units of 2^-30), and how many
// of its points it has drawn. A chain that has not started has drawn none, and still has its first
// points to drop.
struct ChainState
{
    bool started = false;
    std::uint64_t generator = 0;
    double x = 0;
    double y = 0;
    std::uint32_t shade = 0;
    std::uint64_t drawn = 0;

    friend bool operator==(const ChainState &, const ChainState &) = default;
};

// Draws the plan's points into `accumulator`, whose grid is the plan's width x height. `progress`, when set, is
// called on the calling thread about ten times a second with the number of points drawn so far,
// and once at the end. Throws std::system_error when no thread can be started.
void drawChains(const ChainPlan &plan, Accumulator &accumulator, const std::function<void(std::uint64_t)> &progress = {});

// The same, as a drawing that can stop and go on later. `chains` holds a state for each of the
// plan's chains: each chain goes on from its own (all unstarted at first) until it has drawn its
// share of the plan's points, and `chains` is left holding where each stands. `stop`, when it turns
// true, stops every chain at its next block, with all its hits so far added to the accumulator:
// a later call with the same accumulator and states draws the rest, and the cells end as one
// uninterrupted drawing leaves them. The plan's points may have grown in between; a chain that
// has drawn more than its share is an error (std::invalid_argument). Returns whether every chain
// has drawn its share.
bool drawChains(const ChainPlan &plan, Accumulator &accumulator, std::vector<ChainState> &chains,
                const std::atomic<bool> &stop, const std::function<void(std::uint64_t)> &progress = {});
