#pragma once

// What a picture will take, measured on a short run of it: said with --dry-run, and before a very
// large picture starts.

#include "palette.h"
#include "picture.h"
#include "picturedescription.h"
#include "runplan.h"

#include <cstdint>
#include <cstdio>
#include <string>

// A picture's time, measured on a short run of it: the picture squeezed into at most
// PlanRows rows of its width (its whole view, stretched), with at most PlanPoints points, drawn,
// shaded and encoded as PNG rows that are thrown away. The drawing's rate is taken to hold for all
// the points of every band, and the set-up's and the rows' costs for every row.
inline constexpr std::uint64_t PlanPoints = std::uint64_t(1) << 22;
// Pictures of this many pixels and more (16384x16384) are said to take long before they start.
inline constexpr std::uint64_t LargePixels = std::uint64_t(1) << 28;
inline constexpr int PlanRows = 256;

struct PlanTime
{
    double setUp = 0; // a band's, all its rows
    double drawing = 0; // a band's, all the points
    double rows = 0; // the picture's rows shaded and written
    std::uint64_t probePoints = 0;
    int probeRows = 0;
    int bands = 1;

    double total() const { return bands * (setUp + drawing) + rows; }
};

PlanTime measurePlan(const PictureDescription &picture, const RunPlan &plan, const BandPlan &bands,
                     const Palette &palette);

// A time in the unit that suits it: 0.031 s, 5.1 min, 2.0 h.
std::string durationText(double seconds);

// What the picture would take, printed to `out`: its size and cells, the estimator, the bands and
// memory, and the time.
int printPlan(const PictureDescription &picture, const RunPlan &plan, const BandPlan &bands, const Palette &palette,
              std::FILE *out);
