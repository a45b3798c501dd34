#pragma once

// The pictures zarnik1-render draws. A preset or an entry in plain green with one chain and no view
// of its own is drawn by the window's own renderer (renderRun) on an in-memory surface of the
// picture's size, so it is the window's picture pixel for pixel (an entry in the view fitted to
// it, as the window shows one). Everything else is drawn by the chain renderer into the
// accumulator's cells, and shaded by the stages after it (estimator, filter, tone map) a few bands
// at a time, as the PNG file takes the rows. A picture whose buffers do not fit the memory is drawn
// in horizontal bands either way: every band runs the whole drawing again and keeps only its own
// rows, with those its shading reaches beyond them, and its rows stream into the PNG file before
// the next band is drawn.

#include "palette.h"
#include "picture.h"
#include "picturedescription.h"
#include "runplan.h"

#include <cstdint>
#include <memory>

// What a drawing tells as it goes, for a progress bar. Every function may be called from the
// thread that asked for the picture or its rows; pointsDrawn() from any drawing thread.
class DrawingObserver
{
public:
    virtual ~DrawingObserver() = default;
    // Once the picture is set up (its memory had, its view found) and the first point is about
    // to be drawn.
    virtual void drawingStarts() { }
    // As each band of a picture of several starts: its number from 1, and the number of bands.
    virtual void bandStarts(int /*band*/, int /*count*/) { }
    // From time to time: the points of the band drawn so far.
    virtual void pointsDrawn(std::uint64_t /*done*/) { }
    // Once every point is drawn and the estimate from the maps starts.
    virtual void estimatingStarts() { }
};

// Draws the picture, in `palette`, in the bands planBands() gives, telling `observer` (when
// given) how it goes; the observer must outlive the picture, whose later bands are drawn as their
// first rows are asked for. The first band is drawn before this returns. Throws RenderError: bad
// input when the memory allows no band, run time when it cannot be had.
std::unique_ptr<Picture> drawPicture(const PictureDescription &picture, const RunPlan &plan, const Palette &palette,
                                     DrawingObserver *observer = nullptr);
