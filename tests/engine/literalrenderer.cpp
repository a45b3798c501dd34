/*
 * Draws a run of points by applying one of four affine maps, picked by a random draw, to the
 * previous point. Progress is kept in the shared render state, and the window is refreshed at
 * intervals, where an unload can end the run early.
 */
#include "literalrenderer.h"

#include "drawingsurface.h"
#include "randomsource.h"
#include "updown.h"
#include "windowservices.h"

#include <limits>

RunEnd literalRenderRun(std::int32_t iterationCount, const RenderContext &ctx)
{
    RenderState &state = ctx.state;
    const MapSet &m = ctx.maps;

    ctx.surface.Cls();
    state.flipBase = float(double(ctx.surface.ScaleHeight()) * 9.0 / 10.0);
    double x = 0;
    double y = 0;
    const std::int32_t n = iterationCount;
    state.pointIndex = 1;
    while (state.pointIndex <= n) {
        const double r = ctx.random.Rnd();

        const double s1 = m.p1.toDouble();
        const double s2 = m.p1.toDouble() + m.p2.toDouble();
        const double s3 = (m.p1.toDouble() + m.p2.toDouble()) + m.p3.toDouble();
        const double s4 = ((m.p1.toDouble() + m.p2.toDouble()) + m.p3.toDouble()) + m.p4.toDouble();
        if (r <= s1 && r >= 0)
            state.mapIndex = 1;
        else if (r <= s2 && r >= s1)
            state.mapIndex = 2;
        else if (r <= s3 && r >= s2)
            state.mapIndex = 3;
        else if (r <= s4 && r >= s3)
            state.mapIndex = 4;

        // A draw above s4 sets nothing, so the map of the previous point is used again.
        const auto k = std::size_t(state.mapIndex);
        // Both coordinates are formed from the old x and y before either is replaced.
        const double nextX = (m.a[k].toDouble() * x + m.b[k].toDouble() * y) + m.e[k].toDouble();
        const double nextY = (m.c[k].toDouble() * x + m.d[k].toDouble() * y) + m.f[k].toDouble();
        x = nextX;
        y = nextY;
        ctx.surface.PSet(float(x), float(double(state.flipBase) - y), PlotColour);

        const std::int32_t period = ctx.upDown.Increment();
        // A period of 0 means no refresh and must be tested before the remainder is taken.
        if (period != 0 && state.pointIndex % period == 0) {
            ctx.window.Refresh();
            if (!ctx.window.DoEvents())
                return RunEnd::WindowUnloaded;
        }
        // Incrementing past the largest value would overflow.
        if (state.pointIndex == std::numeric_limits<std::int32_t>::max())
            break;
        ++state.pointIndex;
    }
    return RunEnd::Completed;
}
