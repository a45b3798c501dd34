#include "renderer.h"

#include "drawingsurface.h"
#include "lcgrandom.h"
#include "planeview.h"
#include "randomsource.h"
#include "updown.h"
#include "windowservices.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// Points computed before they are handed to the surface together. The arithmetic of one point
// waits on the previous point, so the processor has spare units while it runs; a small batch lets
// it work on the surface's pixel writes for one batch while it computes the next. Large batches
// run the two one after the other and are a third slower.
constexpr std::int64_t ChunkPoints = 8;
// Random values drawn at once: the generator fills them fastest in long runs.
constexpr std::int64_t RandomBatch = 256;

// A run only ever uses slots 0 to 4: MapIndex is 0 before the first choice, then 1 to 4.
constexpr std::size_t UsedSlots = 5;

// The largest float that is <= value, and the smallest that is >= value. A single-precision r
// satisfies r <= s exactly when r <= floatAtMost(s), so the double bounds can be compared in
// single precision without changing any outcome.
float floatAtMost(double value)
{
    constexpr double Max = std::numeric_limits<float>::max();
    if (value >= Max)
        return std::numeric_limits<float>::max();
    if (value < -Max)
        return -std::numeric_limits<float>::infinity();
    const float rounded = float(value);
    return double(rounded) > value ? std::nextafter(rounded, -std::numeric_limits<float>::infinity()) : rounded;
}

float floatAtLeast(double value)
{
    return -floatAtMost(-value);
}

// The coefficients as one stretch of points uses them, converted to double once. They are
// converted again after every event pump, since a handler there may have applied another preset.
struct StretchMaps
{
    std::array<double, UsedSlots> a, b, c, d, e, f;

    explicit StretchMaps(const MapSet &maps)
    {
        for (std::size_t k = 0; k < UsedSlots; ++k) {
            a[k] = maps.a[k].toDouble();
            b[k] = maps.b[k].toDouble();
            c[k] = maps.c[k].toDouble();
            d[k] = maps.d[k].toDouble();
            e[k] = maps.e[k].toDouble();
            f[k] = maps.f[k].toDouble();
        }
    }
};

// The running sums S1 to S4 of the probabilities, formed left to right in double precision.
std::array<double, 4> runningSums(const MapSet &maps)
{
    const double s1 = maps.p1.toDouble();
    const double s2 = s1 + maps.p2.toDouble();
    const double s3 = s2 + maps.p3.toDouble();
    const double s4 = s3 + maps.p4.toDouble();
    return {s1, s2, s3, s4};
}

// The map choice as written: the first of the closed intervals [S(k-1), S(k)], S0 = 0, that
// holds r gives map k; when none holds the previous map stays. Testing from the last interval
// to the first lets the first that holds win without branches.
class IntervalChoice
{
public:
    explicit IntervalChoice(const std::array<double, 4> &sums)
    {
        const std::array<double, 5> bounds{0.0, sums[0], sums[1], sums[2], sums[3]};
        for (std::size_t test = 0; test < 4; ++test) {
            m_low[test] = floatAtLeast(bounds[test]);
            m_high[test] = floatAtMost(bounds[test + 1]);
        }
    }

    std::int32_t operator()(float r, std::int32_t previous) const
    {
        std::int32_t chosen = previous;
        for (std::int32_t test = 3; test >= 0; --test) {
            const bool holds = (int(r <= m_high[std::size_t(test)]) & int(r >= m_low[std::size_t(test)])) != 0;
            chosen = holds ? test + 1 : chosen;
        }
        return chosen;
    }

private:
    std::array<float, 4> m_low;
    std::array<float, 4> m_high;
};

// The same choice for the common case of every catalogue preset: sums that rise from 0 and reach
// the largest r. The intervals then tile [0, 1), a shared bound going to the lower map, so the
// map is 1 plus the number of sums below r, and no r leaves the previous map in place.
class TiledChoice
{
public:
    static bool applies(const std::array<double, 4> &sums)
    {
        return 0.0 <= sums[0] && sums[0] <= sums[1] && sums[1] <= sums[2] && sums[2] <= sums[3]
               && floatAtMost(sums[3]) >= LargestR;
    }

    explicit TiledChoice(const std::array<double, 4> &sums)
        : m_s1(floatAtMost(sums[0]))
        , m_s2(floatAtMost(sums[1]))
        , m_s3(floatAtMost(sums[2]))
    {
    }

    std::int32_t operator()(float r, std::int32_t) const
    {
        return 1 + std::int32_t(r > m_s1) + std::int32_t(r > m_s2) + std::int32_t(r > m_s3);
    }

private:
    static constexpr float LargestR = 1.0f - 0x1p-24f;

    float m_s1;
    float m_s2;
    float m_s3;
};

// Draws points `count` at a time from the random source, moves the point with the chosen map and
// hands each batch to the surface. Returns the map of the last point.
// Hands a batch of points to the surface.
class SurfacePlotter
{
public:
    explicit SurfacePlotter(DrawingSurface &surface)
        : m_surface(surface)
    {
    }
    void operator()(std::span<const UserPoint> points) const { m_surface.PSetMany(points, PlotColour); }

private:
    DrawingSurface &m_surface;
};

// Writes a batch of points straight into the pixels of a surface held in memory: the same pixels
// as PSetMany, without a call for every batch.
class DirectPlotter
{
public:
    explicit DirectPlotter(const PixelTarget &target)
        : m_target(target)
    {
    }
    void operator()(std::span<const UserPoint> points) const
    {
        for (const UserPoint &point : points)
            m_target.plot(point, Value);
    }

private:
    static constexpr std::uint32_t Value = packedRgb(PlotColour);
    PixelTarget m_target;
};

// Draws `points` points: random values RandomBatch at a time, the points themselves ChunkPoints at
// a time, each batch handed to `plot`. Moves the point with the chosen map; returns the map of the
// last point.
template<typename Choice, typename Plotter>
std::int32_t drawStretch(std::int64_t points, const Choice &choose, const Plotter &plot, std::int32_t mapIndex,
                         double &x, double &y, double flipBase, const StretchMaps &maps, RandomSource &random)
{
    std::array<float, RandomBatch> randoms;
    std::array<UserPoint, ChunkPoints> plotted;
    while (points > 0) {
        const std::size_t drawn = std::size_t(std::min(points, RandomBatch));
        random.fill(std::span(randoms.data(), drawn));
        for (std::size_t first = 0; first < drawn; first += ChunkPoints) {
            const std::size_t count = std::min<std::size_t>(drawn - first, ChunkPoints);
            for (std::size_t i = 0; i < count; ++i) {
                mapIndex = choose(randoms[first + i], mapIndex);
                const auto k = std::size_t(mapIndex);
                // Both coordinates from the old point; the parentheses fix the order of rounding.
                const double nextX = (maps.a[k] * x + maps.b[k] * y) + maps.e[k];
                const double nextY = (maps.c[k] * x + maps.d[k] * y) + maps.f[k];
                x = nextX;
                y = nextY;
                plotted[i] = UserPoint{float(x), float(flipBase - y)};
            }
            plot(std::span<const UserPoint>(plotted.data(), count));
        }
        points -= std::int64_t(drawn);
    }
    return mapIndex;
}

template<typename Choice>
std::int32_t drawStretch(std::int64_t points, const Choice &choose, std::int32_t mapIndex, double &x, double &y,
                         double flipBase, const StretchMaps &maps, const RenderContext &ctx)
{
    if (const std::optional<PixelTarget> target = ctx.surface.pixelTarget())
        return drawStretch(points, choose, DirectPlotter(*target), mapIndex, x, y, flipBase, maps, ctx.random);
    return drawStretch(points, choose, SurfacePlotter(ctx.surface), mapIndex, x, y, flipBase, maps, ctx.random);
}

// The same for an entry of an IFS file: the map of each point from its random value as a 24-bit
// draw, and a point that is no longer finite replaced by (0, 0) before it is plotted.
template<typename Plotter>
void drawEntryStretch(std::int64_t points, const EntryDrawing &entry, const Plotter &plot, double &x, double &y,
                      double flipBase, RandomSource &random)
{
    std::array<float, RandomBatch> randoms;
    std::array<UserPoint, ChunkPoints> plotted;
    while (points > 0) {
        const std::size_t drawn = std::size_t(std::min(points, RandomBatch));
        random.fill(std::span(randoms.data(), drawn));
        for (std::size_t first = 0; first < drawn; first += ChunkPoints) {
            const std::size_t count = std::min<std::size_t>(drawn - first, ChunkPoints);
            for (std::size_t i = 0; i < count; ++i) {
                // r is k / 2^24 for the program's generator, so the product is k exactly.
                const auto draw = std::min(std::uint32_t(randoms[first + i] * float(MapChoice::DrawCount)),
                                           MapChoice::DrawCount - 1);
                const AffineMap &map = entry.maps[entry.choice(draw)];
                const double nextX = (map.a * x + map.b * y) + map.e;
                const double nextY = (map.c * x + map.d * y) + map.f;
                const bool finite = std::isfinite(nextX) && std::isfinite(nextY);
                x = finite ? nextX : 0.0;
                y = finite ? nextY : 0.0;
                plotted[i] = UserPoint{float(x), float(flipBase - y)};
            }
            plot(std::span<const UserPoint>(plotted.data(), count));
        }
        points -= std::int64_t(drawn);
    }
}

void drawEntryStretch(std::int64_t points, const EntryDrawing &entry, double &x, double &y, double flipBase,
                      const RenderContext &ctx)
{
    if (const std::optional<PixelTarget> target = ctx.surface.pixelTarget())
        drawEntryStretch(points, entry, DirectPlotter(*target), x, y, flipBase, ctx.random);
    else
        drawEntryStretch(points, entry, SurfacePlotter(ctx.surface), x, y, flipBase, ctx.random);
}

// The last point of the stretch that starts at `first`: the next multiple of the period, where
// the window is refreshed, or n. A period of 0 never refreshes.
std::int32_t stretchEnd(std::int32_t first, std::int32_t n, std::int32_t period)
{
    if (period == 0)
        return n;
    const std::int64_t step = std::abs(std::int64_t(period));
    const std::int64_t nextRefresh = (std::int64_t(first) + step - 1) / step * step;
    return std::int32_t(std::min<std::int64_t>(n, nextRefresh));
}

} // namespace

RunEnd renderRun(std::int32_t iterationCount, const RenderContext &ctx)
{
    RenderState &state = ctx.state;

    ctx.surface.Cls();
    state.flipBase = float(double(ctx.surface.ScaleHeight()) * 9.0 / 10.0);
    double x = 0;
    double y = 0;
    const std::int32_t n = iterationCount;

    state.pointIndex = 1;
    while (state.pointIndex <= n) {
        const std::int32_t period = ctx.upDown.Increment();
        const std::int32_t last = stretchEnd(state.pointIndex, n, period);

        // Everything a handler in the pump could have changed is read again for each stretch.
        const std::int64_t points = std::int64_t(last) - state.pointIndex + 1;
        if (ctx.entry && ctx.entry->has_value()) {
            drawEntryStretch(points, **ctx.entry, x, y, state.flipBase, ctx);
        } else {
            const StretchMaps maps(ctx.maps);
            const std::array<double, 4> sums = runningSums(ctx.maps);
            const std::int32_t mapIndex
                = TiledChoice::applies(sums)
                      ? drawStretch(points, TiledChoice(sums), state.mapIndex, x, y, state.flipBase, maps, ctx)
                      : drawStretch(points, IntervalChoice(sums), state.mapIndex, x, y, state.flipBase, maps, ctx);
            state.mapIndex = mapIndex;
        }
        state.pointIndex = last;

        if (period != 0 && last % period == 0) {
            ctx.window.Refresh();
            if (!ctx.window.DoEvents())
                return RunEnd::WindowUnloaded;
        }
        // Counting on past the largest 32-bit index would overflow; a run that reaches it has
        // drawn every point it can.
        if (state.pointIndex == std::numeric_limits<std::int32_t>::max())
            break;
        ++state.pointIndex;
    }
    return RunEnd::Completed;
}

void applyEntry(const IfsMaps &entry, int width, int height, DrawingSurface &surface)
{
    // A drawing area with no pixels (a window shrunk to nothing) shows nothing whatever the view;
    // the view of one pixel keeps the numbers finite.
    width = std::max(width, 1);
    height = std::max(height, 1);
    const PixelView view = fittedView(entry, LcgRandom::StartState, width, height);
    const float scaleHeight = float(double(height) / view.perUnitY);
    const float flipBase = float(double(scaleHeight) * 9.0 / 10.0);
    surface.setScaleLeft(float(view.left));
    surface.setScaleTop(float(double(flipBase) - view.top));
    surface.setScaleWidth(float(double(width) / view.perUnitX));
    surface.setScaleHeight(scaleHeight);
}
