#include "planeview.h"

#include "chainstep.h"
#include "presetcatalogue.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

PixelView stretchedView(double xMin, double yMin, double xMax, double yMax, int width, int height)
{
    return {xMin, yMax, double(width) / (xMax - xMin), double(height) / (yMax - yMin)};
}

PixelView centredView(double xMin, double yMin, double xMax, double yMax, int width, int height)
{
    const double perUnitX = double(width) / (xMax - xMin);
    const double perUnitY = double(height) / (yMax - yMin);
    // The axis with fewer pixels a unit spans the picture, its edges exactly the rectangle's; the
    // other is widened evenly on both sides to the same scale.
    if (perUnitX <= perUnitY)
        return {xMin, (yMin / 2 + yMax / 2) + height / 2.0 / perUnitX, perUnitX, perUnitX};
    return {(xMin / 2 + xMax / 2) - width / 2.0 / perUnitY, yMax, perUnitY, perUnitY};
}

PixelView supersampledView(const PixelView &view, int factor)
{
    return {view.left, view.top, view.perUnitX * factor, view.perUnitY * factor};
}

PixelView presetView(int position, int width, int height)
{
    const PresetViewWindow window = presetViewWindow(position);
    // The window plots (float(x), float(FlipBase - y)) and maps it with the view window.
    const float flipBase = float(double(window.height) * 9.0 / 10.0);
    return {window.left, double(flipBase) - double(window.top), double(width) / double(window.width),
            double(height) / double(window.height)};
}

namespace {

// A box found, and what it was found for.
struct FoundBox
{
    std::vector<AffineMap> maps;
    std::vector<double> probabilities;
    std::uint64_t seed;
    PlaneBox box;
};

// The boxes found last, the latest first: a picture asks for its attractor's box several times
// (for its view, whether the view holds the attractor, its density's scale), and each finding
// takes milliseconds.
constexpr std::size_t FoundBoxesKept = 4;

struct FoundBoxes
{
    std::mutex mutex;
    std::deque<FoundBox> boxes;
};

FoundBoxes &foundBoxes()
{
    static FoundBoxes found;
    return found;
}

PlaneBox findAttractorBox(const IfsMaps &maps, std::uint64_t seed);

} // namespace

PlaneBox attractorBox(const IfsMaps &maps, std::uint64_t seed)
{
    FoundBoxes &found = foundBoxes();
    {
        const std::lock_guard lock(found.mutex);
        for (const FoundBox &box : found.boxes)
            if (box.seed == seed && box.maps == maps.maps && box.probabilities == maps.probabilities)
                return box.box;
    }
    const PlaneBox box = findAttractorBox(maps, seed);
    const std::lock_guard lock(found.mutex);
    found.boxes.push_front({maps.maps, maps.probabilities, seed, box});
    if (found.boxes.size() > FoundBoxesKept)
        found.boxes.pop_back();
    return box;
}

namespace {

PlaneBox findAttractorBox(const IfsMaps &maps, std::uint64_t seed)
{
    if (const std::optional<PlaneBox> hull = attractorHullBox(maps))
        return *hull;
    // The attractor is the same whatever the probabilities, as long as each map is chosen at all;
    // but a map chosen once in 10^6 points would hardly be seen by the pre-run, and its part of the
    // attractor, however far from the rest, left out. So the pre-run weighs equally every map the
    // drawing can choose.
    const std::vector<double> &given = maps.probabilities;
    const auto drawable = std::count_if(given.begin(), given.end(), [](double p) { return p > 0; });
    std::vector<double> equal(given.size(), 0.0);
    for (std::size_t k = 0; k < given.size(); ++k)
        if (given[k] > 0 || drawable == 0)
            equal[k] = 1.0 / double(drawable == 0 ? std::ptrdiff_t(given.size()) : drawable);
    const MapChoice choice = MapChoice::proportional(equal);

    const std::vector<ChainMap> chainMapList = chainMaps(maps);
    Chain chain;
    chain.random = LcgRandom(seed);
    constexpr double Inf = std::numeric_limits<double>::infinity();
    double xMin = Inf, yMin = Inf, xMax = -Inf, yMax = -Inf;
    const auto include = [&](double x, double y) {
        xMin = std::min(xMin, x);
        xMax = std::max(xMax, x);
        yMin = std::min(yMin, y);
        yMax = std::max(yMax, y);
    };
    for (std::uint64_t i = 0; i < FitPoints; ++i) {
        if (!advance(chain, chainMapList, choice) || i < FitWarmUp)
            continue;
        include(chain.x, chain.y);
    }
    // The fixed point of a map that contracts is on the attractor too. A map that contracts slowly
    // reaches towards it only in long runs of itself, which random choices hardly make.
    for (std::size_t k = 0; k < maps.maps.size(); ++k) {
        const AffineMap &map = maps.maps[k];
        if (equal[k] == 0 || !(stretchFactor(map) < 1))
            continue;
        // (1 - a) x - b y = e, -c x + (1 - d) y = f
        const double det = (1 - map.a) * (1 - map.d) - map.b * map.c;
        const double x = ((1 - map.d) * map.e + map.b * map.f) / det;
        const double y = (map.c * map.e + (1 - map.a) * map.f) / det;
        if (std::isfinite(x) && std::isfinite(y))
            include(x, y);
    }
    if (!(xMin <= xMax))
        return {};
    return {xMin, yMin, xMax, yMax};
}

} // namespace

double densestDensity(const IfsMaps &maps, std::uint64_t seed, const PlaneBox &box)
{
    const double side = std::max(box.xMax - box.xMin, box.yMax - box.yMin);
    if (!(side > 0) || !std::isfinite(side))
        return 1;
    const MapChoice choice = MapChoice::proportional(maps.probabilities);
    const std::vector<ChainMap> chainMapList = chainMaps(maps);
    Chain chain;
    chain.random = LcgRandom(seed);
    // The square around the box, as the density's mean is taken over.
    const double left = box.xMin / 2 + box.xMax / 2 - side / 2;
    const double bottom = box.yMin / 2 + box.yMax / 2 - side / 2;
    const double perUnit = DensityGrid / side;
    std::vector<std::uint32_t> counts(std::size_t(DensityGrid) * DensityGrid, 0);
    std::uint64_t counted = 0;
    for (std::uint64_t i = 0; i < DensityPoints; ++i) {
        if (!advance(chain, chainMapList, choice) || i < FitWarmUp)
            continue;
        const double column = (chain.x - left) * perUnit;
        const double row = (chain.y - bottom) * perUnit;
        if (!(column >= 0 && column < DensityGrid && row >= 0 && row < DensityGrid))
            continue;
        ++counts[std::size_t(row) * DensityGrid + std::size_t(column)];
        ++counted;
    }
    std::vector<std::uint32_t> inked;
    for (std::uint32_t count : counts)
        if (count > 0)
            inked.push_back(count);
    if (inked.empty())
        return 1;
    // The cell below which 99% of the inked cells are.
    const std::size_t at = inked.size() - 1 - (inked.size() - 1) / 100;
    std::nth_element(inked.begin(), inked.begin() + std::ptrdiff_t(at), inked.end());
    const double mean = double(counted) / double(counts.size());
    return double(inked[at]) / mean;
}

PixelView fittedView(const IfsMaps &maps, std::uint64_t seed, int width, int height)
{
    return boxView(attractorBox(maps, seed), width, height);
}

PixelView boxView(const PlaneBox &box, int width, int height)
{
    const auto [xMin, yMin, xMax, yMax] = box;
    constexpr double Inf = std::numeric_limits<double>::infinity();
    const double boxWidth = xMax - xMin;
    const double boxHeight = yMax - yMin;
    const double inside = 1 - 2 * FitMargin;
    double scale
        = std::min(boxWidth > 0 ? width * inside / boxWidth : Inf, boxHeight > 0 ? height * inside / boxHeight : Inf);
    // A single point, or a box too large to measure: one unit shows as the tighter side.
    if (!(scale > 0) || !std::isfinite(scale))
        scale = std::min(width, height) * inside;
    const double centreX = xMin / 2 + xMax / 2;
    const double centreY = yMin / 2 + yMax / 2;
    return {centreX - width / 2.0 / scale, centreY + height / 2.0 / scale, scale, scale};
}
