#include "attractorhull.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Point
{
    double x = 0;
    double y = 0;

    friend bool operator==(const Point &, const Point &) = default;
};

Point image(const AffineMap &map, const Point &p)
{
    return {(map.a * p.x + map.b * p.y) + map.e, (map.c * p.x + map.d * p.y) + map.f};
}

// Twice the signed area of the triangle o, a, b: above 0 when it turns left.
double turn(const Point &o, const Point &a, const Point &b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The corners of the convex hull of `points`, anticlockwise, without points on its sides
// (Andrew's monotone chain), and without corners that stand less than `flat` off the line
// between their neighbours: a contraction that is slow in one direction leaves, round after
// round, ever more such corners along the hull's ends, which would slow every later round.
std::vector<Point> convexHull(std::vector<Point> points, double flat)
{
    std::sort(points.begin(), points.end(),
              [](const Point &l, const Point &r) { return l.x < r.x || (l.x == r.x && l.y < r.y); });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3)
        return points;
    std::vector<Point> hull(2 * points.size());
    std::size_t size = 0;
    for (const Point &p : points) {
        while (size >= 2 && !(turn(hull[size - 2], hull[size - 1], p) > 0))
            --size;
        hull[size++] = p;
    }
    const std::size_t lower = size + 1;
    for (std::size_t i = points.size() - 1; i-- > 0;) {
        while (size >= lower && !(turn(hull[size - 2], hull[size - 1], points[i]) > 0))
            --size;
        hull[size++] = points[i];
    }
    hull.resize(size - 1);
    // Twice the triangle's area is the corner's height above the base, times the base.
    std::vector<Point> kept;
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const Point &before = kept.empty() ? hull.back() : kept.back();
        const Point &after = hull[(i + 1) % hull.size()];
        const double dx = after.x - before.x;
        const double dy = after.y - before.y;
        const double base = std::sqrt(dx * dx + dy * dy);
        if (hull.size() - i + kept.size() > 3 && turn(before, hull[i], after) <= flat * base)
            continue;
        kept.push_back(hull[i]);
    }
    return kept;
}

} // namespace

std::optional<PlaneBox> attractorHullBox(const IfsMaps &maps)
{
    std::vector<AffineMap> chosen;
    double stretch = 0;
    for (std::size_t k = 0; k < maps.maps.size(); ++k) {
        if (!(maps.probabilities[k] > 0))
            continue;
        chosen.push_back(maps.maps[k]);
        stretch = std::max(stretch, stretchFactor(maps.maps[k]));
    }
    if (chosen.empty() || !(stretch < 1))
        return std::nullopt;

    // The attractor lies within `radius` of the first map's fixed point c: a point x within it
    // goes to |f(x) - c| <= |f(x) - f(c)| + |f(c) - c| <= stretch * radius + reach <= radius.
    const AffineMap &first = chosen.front();
    const double det = (1 - first.a) * (1 - first.d) - first.b * first.c;
    const Point centre{((1 - first.d) * first.e + first.b * first.f) / det,
                       (first.c * first.e + (1 - first.a) * first.f) / det};
    double reach = 0;
    for (const AffineMap &map : chosen) {
        const Point moved = image(map, centre);
        const double dx = moved.x - centre.x;
        const double dy = moved.y - centre.y;
        reach = std::max(reach, std::sqrt(dx * dx + dy * dy));
    }
    const double radius = reach / (1 - stretch);
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(radius))
        return std::nullopt;
    if (radius == 0)
        return PlaneBox{centre.x, centre.y, centre.x, centre.y};

    // The square around that disc, then rounds until the polygon is within a millionth of a
    // millionth of the radius of the hull: it starts within 3 radii of it.
    std::vector<Point> polygon{{centre.x - radius, centre.y - radius},
                               {centre.x + radius, centre.y - radius},
                               {centre.x + radius, centre.y + radius},
                               {centre.x - radius, centre.y + radius}};
    double apart = 3;
    // The corners dropped each round shrink the polygon by at most `flat`, which the rounds after
    // shrink by the stretch in turn: 1e-13 of the radius in all.
    const double flat = 1e-13 * radius * (1 - stretch);
    std::vector<Point> images;
    for (int round = 0; apart > 1e-12; ++round) {
        if (round == HullMaxRounds || polygon.size() > HullMaxCorners)
            return std::nullopt;
        images.clear();
        for (const AffineMap &map : chosen)
            for (const Point &p : polygon)
                images.push_back(image(map, p));
        polygon = convexHull(images, flat);
        apart *= stretch;
    }
    PlaneBox box{polygon.front().x, polygon.front().y, polygon.front().x, polygon.front().y};
    for (const Point &p : polygon) {
        box.xMin = std::min(box.xMin, p.x);
        box.xMax = std::max(box.xMax, p.x);
        box.yMin = std::min(box.yMin, p.y);
        box.yMax = std::max(box.yMax, p.y);
    }
    return box;
}
