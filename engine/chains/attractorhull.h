#pragma once

// Where an attractor lies, exactly: the convex hull of the attractor of maps that all contract is
// the limit of a polygon that contains it, replaced again and again by the hull of its images
// under the maps. A polygon that holds the attractor holds it still after a round, and each round
// brings it closer to the hull by the maps' largest stretch factor. Unlike a run of random points,
// which reaches the far tips of an attractor only in long runs of its likeliest maps, this finds
// every tip, whatever the probabilities.
//
// Only + - * / and comparisons in a fixed order, so the result is the same to the bit on every
// machine.

#include "ifs.h"

#include <optional>

// An axis-aligned box of the plane.
struct PlaneBox
{
    double xMin = -1;
    double yMin = -1;
    double xMax = 1;
    double yMax = 1;
};

// The bounding box of the attractor of the maps chosen with a probability above 0, to within a
// millionth of a millionth of the radius that the maps bound it in (reach / (1 - stretch), from
// the first map's fixed point); nullopt when one of those maps does not contract, or the hull does
// not settle within the bounds on the work below.
std::optional<PlaneBox> attractorHullBox(const IfsMaps &maps);

// The bounds on that work: a contraction so slow that the hull needs more rounds, or a hull of more
// corners, is left to a run of points.
inline constexpr int HullMaxRounds = 100'000;
inline constexpr std::size_t HullMaxCorners = 4096;
