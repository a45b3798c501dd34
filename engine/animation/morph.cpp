#include "morph.h"

#include "portablemath.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846264338327950288;
constexpr double TwoPi = 2 * Pi;
// The largest logarithm the curve may reach: e^700 is near the largest double.
constexpr double LargestLog = 700;

// `angle` moved by whole turns to within half a turn of `near`.
double nearest(double angle, double near)
{
    const double apart = angle - near;
    return near + (apart - TwoPi * std::nearbyint(apart / TwoPi));
}

// One number of a map at the four keys about a frame; a neighbour the span has not, unset.
struct Track
{
    std::optional<double> before;
    double from = 0;
    double to = 0;
    std::optional<double> after;
};

// The value of the track at `u`: on a straight line, or on the cubic that leaves `from` and reaches
// `to` with the span's tangents (Hermite's form of the Catmull-Rom curve).
double along(const Track &track, const MorphSpan &span, double u, Interpolation interpolation)
{
    const double straight = track.to - track.from;
    if (interpolation == Interpolation::Linear)
        return track.from + straight * u;
    const double leaving = span.fromHeld ? 0
                           : track.before
                               ? (track.to - *track.before) * (span.seconds / (span.beforeSeconds + span.seconds))
                               : straight;
    const double reaching = span.toHeld ? 0
                            : track.after
                                ? (*track.after - track.from) * (span.seconds / (span.seconds + span.afterSeconds))
                                : straight;
    // A number that stays put stays put to the bit.
    if (leaving == 0 && reaching == 0 && straight == 0)
        return track.from;
    const double u2 = u * u;
    const double u3 = u2 * u;
    return (((2 * u3 - 3 * u2) + 1) * track.from + ((u3 - 2 * u2) + u) * leaving)
           + ((3 * u2 - 2 * u3) * track.to + (u3 - u2) * reaching);
}

// The value of the track at `u`, kept between its values at the two keys: the curve through keys
// far apart may overshoot them, and a stretch beyond both keys' would make a map that shrinks at
// both grow between them.
double alongWithin(const Track &track, const MorphSpan &span, double u, Interpolation interpolation)
{
    return std::clamp(along(track, span, u, interpolation), std::min(track.from, track.to),
                      std::max(track.from, track.to));
}

// The track of a number that changes by the same factor each frame where it keeps its sign and
// is not 0 at any of the keys, and in a straight line (through 0) where it does not; between its
// values at the two keys either way.
double alongByFactor(Track track, const MorphSpan &span, double u, Interpolation interpolation)
{
    if (track.from == track.to && track.before.value_or(track.from) == track.from
        && track.after.value_or(track.from) == track.from)
        return track.from;
    const double sign = track.from > 0 ? 1 : -1;
    const auto keepsSign = [sign](double value) { return value * sign > 0; };
    if (!keepsSign(track.from) || !keepsSign(track.to) || (track.before && !keepsSign(*track.before))
        || (track.after && !keepsSign(*track.after)))
        return alongWithin(track, span, u, interpolation);
    const auto logOf = [sign](double value) { return portableLog(value * sign); };
    track.from = logOf(track.from);
    track.to = logOf(track.to);
    if (track.before)
        track.before = logOf(*track.before);
    if (track.after)
        track.after = logOf(*track.after);
    return sign * portableExp(std::min(alongWithin(track, span, u, interpolation), LargestLog));
}

// Map `k` of a key: its shape, translation, probability and colour coordinate.
struct MapPoint
{
    MapShape shape;
    double e = 0;
    double f = 0;
    double probability = 0;
    double colour = 0;
};

MapPoint pointOf(const IfsMaps &maps, std::size_t k)
{
    const AffineMap &map = maps.maps[k];
    return {mapShape(map), map.e, map.f, maps.probabilities[k], colourCoordinate(maps, k)};
}

// Map `k` of `key`, or where the key has no such map, that of `stand` (which must have it) with a
// probability of 0: a map enters or leaves in its own shape.
MapPoint pointOf(const MorphKey &key, const MorphKey &stand, std::size_t k)
{
    if (k < key.maps.maps.size())
        return pointOf(key.maps, k);
    MapPoint point = pointOf(stand.maps, k);
    point.probability = 0;
    return point;
}

// A stretch that is the same in every direction has no axis: it takes the axis of `other`.
double axisOf(const MapShape &shape, const MapShape &other)
{
    return shape.major == std::abs(shape.minor) ? other.axis : shape.axis;
}

// The track of one number of map `k`, read from each key's point by `number`.
template<typename Number>
Track trackOf(const std::optional<MapPoint> &before, const MapPoint &from, const MapPoint &to,
              const std::optional<MapPoint> &after, Number number)
{
    Track track{std::nullopt, number(from), number(to), std::nullopt};
    if (before)
        track.before = number(*before);
    if (after)
        track.after = number(*after);
    return track;
}

// Whether the colour coordinates are the usual k / (n - 1).
bool usualColours(const std::vector<double> &colours)
{
    IfsMaps usual;
    usual.maps.resize(colours.size());
    for (std::size_t k = 0; k < colours.size(); ++k)
        if (colours[k] != colourCoordinate(usual, k))
            return false;
    return true;
}

} // namespace

MapShape mapShape(const AffineMap &map)
{
    const double across = map.a + map.d;
    const double turning = map.c - map.b;
    const double length = std::sqrt(across * across + turning * turning);
    MapShape shape;
    double cosine = 1;
    double sine = 0;
    if (length > 0) {
        cosine = across / length;
        sine = turning / length;
        shape.turn = portableAtan2(turning, across);
    }
    // S = R(-turn) · M: symmetric but for rounding, so its two off-diagonal entries are averaged.
    const double sxx = cosine * map.a + sine * map.c;
    const double syy = cosine * map.d - sine * map.b;
    const double sxy = ((cosine * map.b + sine * map.d) + (cosine * map.c - sine * map.a)) / 2;
    const double half = (sxx - syy) / 2;
    const double spread = std::sqrt(half * half + sxy * sxy);
    shape.axis = portableAtan2(sxy, half) / 2;
    shape.major = length / 2 + spread;
    shape.minor = length / 2 - spread;
    return shape;
}

AffineMap shapedMap(const MapShape &shape, double e, double f)
{
    const double mean = (shape.major + shape.minor) / 2;
    const double spread = (shape.major - shape.minor) / 2;
    const double cosine2 = portableCos(2 * shape.axis);
    const double sine2 = portableSin(2 * shape.axis);
    const double sxx = mean + spread * cosine2;
    const double syy = mean - spread * cosine2;
    const double sxy = spread * sine2;
    const double cosine = portableCos(shape.turn);
    const double sine = portableSin(shape.turn);
    return {cosine * sxx - sine * sxy,
            cosine * sxy - sine * syy,
            sine * sxx + cosine * sxy,
            sine * sxy + cosine * syy,
            e,
            f};
}

IfsMaps morphedMaps(const MorphSpan &span, double u, Interpolation interpolation)
{
    const MorphKey &from = *span.from;
    const MorphKey &to = *span.to;
    if (u <= 0)
        return from.maps;
    if (u >= 1)
        return to.maps;
    // Between keys of the same maps that make no turns, the maps stay the keys' own to the bit.
    const auto same = [&from](const MorphKey *key) {
        return !key
               || (key->maps.maps == from.maps.maps && key->maps.probabilities == from.maps.probabilities
                   && key->maps.colours == from.maps.colours && key->turns == 0);
    };
    if (same(span.before) && same(&from) && same(&to) && same(span.after))
        return from.maps;
    const std::size_t count = std::max(from.maps.maps.size(), to.maps.maps.size());
    IfsMaps result;
    double sum = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const MorphKey &fromStand = k < from.maps.maps.size() ? from : to;
        const MorphKey &toStand = k < to.maps.maps.size() ? to : from;
        const MapPoint a = pointOf(from, toStand, k);
        const MapPoint b = pointOf(to, fromStand, k);
        std::optional<MapPoint> before;
        std::optional<MapPoint> after;
        if (span.before)
            before = pointOf(*span.before, fromStand, k);
        if (span.after)
            after = pointOf(*span.after, toStand, k);

        // The turn the short way round to `to`, and the whole turns the keys ask for.
        const double turnFrom = a.shape.turn;
        const double turnTo = nearest(b.shape.turn, turnFrom) + TwoPi * from.turns;
        Track turn{std::nullopt, turnFrom, turnTo, std::nullopt};
        if (before)
            turn.before = nearest(before->shape.turn, turnFrom) - TwoPi * span.before->turns;
        if (after)
            turn.after = turnTo + (nearest(after->shape.turn, b.shape.turn) - b.shape.turn) + TwoPi * to.turns;

        // The stretch's axis, which comes back to itself after half a turn: twice it, after a turn.
        const double axisFrom = 2 * axisOf(a.shape, b.shape);
        const double axisTo = nearest(2 * axisOf(b.shape, a.shape), axisFrom);
        Track axis{std::nullopt, axisFrom, axisTo, std::nullopt};
        if (before)
            axis.before = nearest(2 * axisOf(before->shape, a.shape), axisFrom);
        if (after)
            axis.after = nearest(2 * axisOf(after->shape, b.shape), axisTo);

        const auto value
            = [&](auto number) { return along(trackOf(before, a, b, after, number), span, u, interpolation); };
        const auto within
            = [&](auto number) { return alongWithin(trackOf(before, a, b, after, number), span, u, interpolation); };
        const auto byFactor
            = [&](auto number) { return alongByFactor(trackOf(before, a, b, after, number), span, u, interpolation); };
        const double probability = within([](const MapPoint &p) { return p.probability; });
        if (!(probability > 0))
            continue;
        const MapShape shape{along(turn, span, u, interpolation), along(axis, span, u, interpolation) / 2,
                             byFactor([](const MapPoint &p) { return p.shape.major; }),
                             byFactor([](const MapPoint &p) { return p.shape.minor; })};
        result.maps.push_back(shapedMap(shape, value([](const MapPoint &p) { return p.e; }),
                                        value([](const MapPoint &p) { return p.f; })));
        result.probabilities.push_back(probability);
        result.colours.push_back(within([](const MapPoint &p) { return p.colour; }));
        sum += probability;
    }
    for (double &probability : result.probabilities)
        probability /= sum;
    if (usualColours(result.colours))
        result.colours.clear();
    return result;
}

std::array<double, 4> morphedView(const MorphSpan &span, double u, Interpolation interpolation)
{
    const std::array<double, 4> &from = span.from->view.value();
    const std::array<double, 4> &to = span.to->view.value();
    const auto same = [&from](const MorphKey *key) { return !key || key->view == from; };
    if (u <= 0 || (same(span.before) && same(span.to) && same(span.after)))
        return from;
    if (u >= 1)
        return to;
    const auto track = [&](auto number) {
        Track result{std::nullopt, number(from), number(to), std::nullopt};
        if (span.before)
            result.before = number(span.before->view.value());
        if (span.after)
            result.after = number(span.after->view.value());
        return result;
    };
    using View = std::array<double, 4>;
    const double centreX = along(track([](const View &v) { return v[0] / 2 + v[2] / 2; }), span, u, interpolation);
    const double centreY = along(track([](const View &v) { return v[1] / 2 + v[3] / 2; }), span, u, interpolation);
    const double width = alongByFactor(track([](const View &v) { return v[2] - v[0]; }), span, u, interpolation);
    const double height = alongByFactor(track([](const View &v) { return v[3] - v[1]; }), span, u, interpolation);
    return {centreX - width / 2, centreY - height / 2, centreX + width / 2, centreY + height / 2};
}

double eased(double u, Ease ease)
{
    switch (ease) {
    case Ease::None:
        return u;
    case Ease::In:
        return u * u;
    case Ease::Out:
        return 1 - (1 - u) * (1 - u);
    case Ease::InOut:
        return u * u * (3 - 2 * u);
    }
    return u;
}
