#pragma once

#include "ifs.h"
#include "mapchoice.h"
#include "mapset.h"

#include <cstdint>
#include <optional>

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

// An entry of an IFS file as a run draws it, in place of the map set: any number of maps, each
// point's map chosen by the entry's probabilities from the point's random value r as the 24-bit
// draw r · 2^24 (MapChoice::proportional, as the chain renderer chooses). A point that runs off to
// infinity starts again from (0, 0), as a chain does.
struct EntryDrawing
{
    std::vector<AffineMap> maps;
    MapChoice choice;

    explicit EntryDrawing(const IfsMaps &entry)
        : maps(entry.maps)
        , choice(MapChoice::proportional(entry.probabilities))
    {
    }
};

// The window's spinner steps by this many points, and a run refreshes the window after every
// stretch of that many (its spinner's Increment): a run drawn elsewhere takes the same stretches,
// to be the window's.
inline constexpr std::int32_t RefreshPeriod = 1000;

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
    // When set and holding an entry, the fractal in force is that entry and `maps` is not used.
    // Read again after every pump like the map set, since a handler there may choose another
    // fractal. A run of an entry leaves state.mapIndex alone: it keeps the map of the last point
    // of a map set, which only the map set's slots can hold.
    const std::optional<EntryDrawing> *entry = nullptr;
};

// Sets the user rectangle on `surface` that shows `entry` fitted to a drawing area of width x
// height pixels: fittedView() with the pre-run from the generator's start state, so that the view
// depends on the maps and the size alone. A run's points (x, FlipBase - y) then land where that
// view puts (x, y): ScaleTop is FlipBase less the view's top, FlipBase being ScaleHeight x 9 / 10
// as the run takes it. Like applyPreset() it clears, draws and refreshes nothing.
void applyEntry(const IfsMaps &entry, int width, int height, DrawingSurface &surface);

enum class RunEnd {
    Completed,
    // The window was unloaded inside the event pump. The run stopped at once without touching
    // the surface or the window again, and the caller must not touch them either.
    WindowUnloaded,
};

// Clears the surface and draws `iterationCount` points of the fractal in force (ctx.maps, or
// ctx.entry) by random iteration, starting from (0, 0).
//
// Every RefreshPeriod points the window is refreshed and its pending events are dispatched; the
// map set, the user rectangle, flipBase, pointIndex and RefreshPeriod are read again after that,
// since a handler may have changed them. iterationCount is read once. Between two pumps nothing
// else runs, so the points in between are computed as one stretch; what can be observed (the
// pixels, the random sequence, the state at every pump) is the same as drawing them one by one.
RunEnd renderRun(std::int32_t iterationCount, const RenderContext &ctx);
