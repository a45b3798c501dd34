#pragma once

// IFS on their way from one key to the next, which stay IFS of the same kind all the way.
//
// Taking the six numbers of a map one by one from a key to the next squashes a map that turns
// through a sliver on the way: halfway between a turn of +90° and one of -90°, each number is
// halfway too, and the map is flat. Each map's linear part is taken apart instead into a turn
// after a symmetric stretch (its polar decomposition); the turn goes the short way round (or as
// many more whole turns as a key asks), the stretches by the same factor each frame (in
// logarithms), and the translation, the probability and the colour coordinate in a straight line
// or on the smooth curve through the keys. A map that one of the two keys lacks enters or leaves
// in the other key's shape with its probability going to 0, so that the attractor changes
// continuously. At the keys themselves, the maps are the keys' own, bit for bit.
//
// Everything here is the same to the last bit on every machine (portablemath.h).

#include "ifs.h"

#include <array>
#include <optional>

// The linear part [[a, b], [c, d]] of a map as R(turn) · S: a turn by `turn` radians after the
// symmetric stretch S = R(axis) · diag(major, minor) · R(-axis). The turn is the angle of
// (a + d, c - b), which leaves S symmetric with a trace of at least 0, so that major >= |minor|.
// `minor` is below 0 exactly where the map reflects (the determinant, major · minor, is below 0),
// and 0 where it is flat. `axis` is in (-π/2, π/2].
struct MapShape
{
    double turn = 0;
    double axis = 0;
    double major = 0;
    double minor = 0;
};

MapShape mapShape(const AffineMap &map);
// The map of the linear part `shape` and the translation (e, f).
AffineMap shapedMap(const MapShape &shape, double e, double f);

// A key as the morph takes it: its maps (the colour coordinates their own or the usual ones), the
// whole turns every map makes on the way to the next key beyond the short way round, and the
// key's view, XMIN, YMIN, XMAX, YMAX of the plane, where it has one.
struct MorphKey
{
    IfsMaps maps;
    int turns = 0;
    std::optional<std::array<double, 4>> view;
};

enum class Interpolation {
    Linear, // straight from each key to the next
    Smooth, // on the Catmull-Rom curve through the keys
};

// A frame's place between two keys. The smooth curve leaves `from` in the direction from `before`
// to `to`, and reaches `to` in the direction from `from` to `after`, each scaled by the keys'
// times. With no key before `from` (the first key of a scene that does not loop) it leaves
// straight towards `to`, and with none after `to` it reaches it straight from `from`; a key that
// is held, it leaves or reaches at rest.
struct MorphSpan
{
    const MorphKey *before = nullptr;
    const MorphKey *from = nullptr;
    const MorphKey *to = nullptr;
    const MorphKey *after = nullptr;
    // The seconds from `before` to `from`, from `from` to `to` and from `to` to `after`.
    double beforeSeconds = 1;
    double seconds = 1;
    double afterSeconds = 1;
    bool fromHeld = false;
    bool toHeld = false;
};

// The maps at `u`, from 0 at `from` to 1 at `to`: `from`'s maps at 0 and `to`'s at 1 exactly,
// and between them the maps of both keys, matched by their order, on their way. A map's stretches,
// probability and colour coordinate stay between their values at the two keys, wherever the
// smooth curve would take them: maps that shrink at both keys shrink between them. A map whose
// probability is 0 is left out; the probabilities are scaled to sum to 1, and the colour
// coordinates are given only where they are not the usual ones.
IfsMaps morphedMaps(const MorphSpan &span, double u, Interpolation interpolation);

// The view at `u`, where the keys have views: its centre on its way as a map's translation is,
// and its width and height by the same factor each frame, so that a zoom goes at an even pace.
std::array<double, 4> morphedView(const MorphSpan &span, double u, Interpolation interpolation);

// How a move between two keys starts and ends.
enum class Ease {
    None, // at an even pace
    In, // from rest, gathering pace: u²
    Out, // slowing to rest: 1 - (1 - u)²
    InOut // from rest to rest: 3u² - 2u³
};

// The share `u` of a move's time turned into its share of the way.
double eased(double u, Ease ease);
