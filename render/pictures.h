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
#include "picturespec.h"
#include "runplan.h"

#include <cstdint>
#include <functional>
#include <memory>

// Draws the picture, in `palette`, in the bands planBands() gives. `progress`,
// when set, gets the number of points of the band drawn from time to time; `drawingStarts`, when
// set, is called once the picture is set up (its memory had, its view found) and the first point
// is about to be drawn; `bandStarts`, when set, with the band's number from 1 and the number of
// bands as each band of a picture of several starts; `estimatingStarts`, when set, once every
// point is drawn and the estimate from the maps starts. The first band is drawn before this
// returns, the others as their first rows are asked for. Throws RenderError: bad input when the
// memory allows no band, run time when it cannot be had.
std::unique_ptr<Picture> drawPicture(const PictureSpec &picture, const RunPlan &plan, const Palette &palette,
                                     const std::function<void(std::uint64_t)> &progress = {},
                                     const std::function<void()> &drawingStarts = {},
                                     const std::function<void(int, int)> &bandStarts = {},
                                     const std::function<void()> &estimatingStarts = {});
