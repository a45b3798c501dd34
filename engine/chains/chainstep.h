#pragma once

// One step of a chain, as every drawing of many chains takes it: the scalar path, which the vector
// lanes give the bytes of, and the pre-runs that find an attractor's box and density.

#include "accumulator.h"
#include "chainlanes.h"
#include "ifs.h"
#include "lcgrandom.h"
#include "mapchoice.h"

#include <cmath>
#include <cstdint>
#include <vector>

// A map as a chain applies it, with the colour coordinate it pulls points towards.
struct ChainMap
{
    double a, b, c, d, e, f;
    std::uint32_t shade;
};

inline std::vector<ChainMap> chainMaps(const IfsMaps &maps)
{
    std::vector<ChainMap> result;
    for (std::size_t k = 0; k < maps.maps.size(); ++k) {
        const AffineMap &map = maps.maps[k];
        const auto shade = std::uint32_t(std::nearbyint(colourCoordinate(maps, k) * double(1u << ChainShadeBits)));
        result.push_back({map.a, map.b, map.c, map.d, map.e, map.f, shade});
    }
    return result;
}

// One chain's point, colour coordinate and generator.
struct Chain
{
    double x = 0;
    double y = 0;
    std::uint32_t shade = 0;
    LcgRandom random;
};

// Moves the chain on by one point. A point that is no longer a finite number is dropped, and the
// chain starts again from (0, 0); returns false then.
inline bool advance(Chain &chain, const std::vector<ChainMap> &maps, const MapChoice &choice)
{
    const ChainMap &map = maps[choice(chain.random.nextRaw())];
    // Both coordinates from the old point; the parentheses fix the order of rounding.
    const double x = (map.a * chain.x + map.b * chain.y) + map.e;
    const double y = (map.c * chain.x + map.d * chain.y) + map.f;
    chain.shade = (chain.shade + map.shade) >> 1;
    if (!std::isfinite(x) || !std::isfinite(y)) [[unlikely]] {
        chain.x = 0;
        chain.y = 0;
        return false;
    }
    chain.x = x;
    chain.y = y;
    return true;
}

// Draws `count` points of the chain and writes the hits that fall in the target to `hits`, which
// has room for `count`; returns how many it wrote. With each point it adds one of the pending hits
// to the accumulator: the additions wait on memory, the points on arithmetic, and done side by
// side the two overlap.
template<CellKind Kind>
std::size_t drawBlock(Chain &chain, std::size_t count, const std::vector<ChainMap> &maps, const MapChoice &choice,
                      const LaneTarget &target, Hit *hits, PendingHits &pending, const AccumulatorCells &cells)
{
    // Local copies: the stores of hits and counts would otherwise make the compiler keep the chain,
    // the target and the pending hits in memory and reload them at every point.
    Chain local = chain;
    PendingHits waiting = pending;
    const LaneTarget mapping = target;
    const AccumulatorCells accumulator = cells;
    Hit *next = hits;
    for (std::size_t i = 0; i < count; ++i) {
        if (waiting.next != waiting.end)
            accumulator.add<Kind>(*waiting.next++);
        if (!advance(local, maps, choice))
            continue;
        const double column = (local.x - mapping.left) * mapping.perUnitX;
        const double row = (mapping.top - local.y) * mapping.perUnitY;
        if (column >= 0 && column < mapping.columns && row >= mapping.rowStart && row < mapping.rowEnd) {
            next->cell = (std::uint32_t(row) - mapping.firstRow) * mapping.width + std::uint32_t(column);
            next->shade = local.shade >> (ChainShadeBits - ShadeBits);
            ++next;
        }
    }
    chain = local;
    pending = waiting;
    return std::size_t(next - hits);
}
