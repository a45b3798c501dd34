#pragma once

// Where the plane falls on a picture: views asked for, a preset's own, and the view fitted to an
// attractor, with the attractor's box and how dense its densest parts are.

#include "attractorhull.h"
#include "ifs.h"

#include <cstdint>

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
// The view that fittedView() gives for an attractor of the box `box`.
PixelView boxView(const PlaneBox &box, int width, int height);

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
