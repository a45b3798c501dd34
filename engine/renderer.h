#pragma once

#include "mapset.h"

#include <cstdint>

class DrawingSurface;
class RandomSource;
class UpDownControl;
class WindowServices;

// What the renderer keeps in the window's state between runs. All three live as long as the
// window and are written only by renderRun().
struct RenderState
{
    // The loop counter itself, not a copy: a run nested inside the event pump moves it, and the
    // outer run carries on from wherever the nested one left it.
    std::int32_t pointIndex = 0;
    // The map of the last point; 0 until the first choice in the window's life, never reset.
    std::int32_t mapIndex = 0;
    // ScaleHeight x 9 / 10, taken when a run starts; a point (x, y) is plotted at (x, flipBase - y).
    float flipBase = 0;
};

// Everything a run reads, writes and draws through.
struct RenderContext
{
    const MapSet &maps;
    RenderState &state;
    DrawingSurface &surface;
    WindowServices &window;
    // Its Increment is the number of points between two refreshes (RefreshPeriod).
    const UpDownControl &upDown;
    RandomSource &random;
};

enum class RunEnd {
    Completed,
    // The window was unloaded inside the event pump. The run stopped at once without touching
    // the surface or the window again, and the caller must not touch them either.
    WindowUnloaded,
};

// Clears the surface and draws `iterationCount` points of the fractal in ctx.maps by random
// iteration, starting from (0, 0).
//
// Every RefreshPeriod points the window is refreshed and its pending events are dispatched; the
// map set, the user rectangle, flipBase, pointIndex and RefreshPeriod are read again after that,
// since a handler may have changed them. iterationCount is read once. Between two pumps nothing
// else runs, so the points in between are computed as one stretch; what can be observed (the
// pixels, the random sequence, the state at every pump) is the same as drawing them one by one.
RunEnd renderRun(std::int32_t iterationCount, const RenderContext &ctx);
