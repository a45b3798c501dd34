#pragma once

// One step of a chain, as every drawing of many chains takes it: the scalar path, which the vector
// lanes give the bytes of, and the pre-runs that find an attractor's box and density.

#include "chainlanes.h"
#include "ifs.h"
#include "lcgrandom.h"
#include "mapchoice.h"

#include <cmath>
#include <cstdint>
#include <vector>

// A map as a chain applies it, with the colour coordinate k / (n - 1) it pulls points towards.
struct ChainMap
{
    double a, b, c, d, e, f;
    std::uint32_t shade;
};

inline std::vector<ChainMap> chainMaps(const IfsMaps &maps)
{
    std::vector<ChainMap> result;
    const std::size_t n = maps.maps.size();
    for (std::size_t k = 0; k < n; ++k) {
        const AffineMap &map = maps.maps[k];
        const std::uint32_t shade
            = n == 1 ? 0 : std::uint32_t(std::nearbyint(double(k) / double(n - 1) * double(1u << ChainShadeBits)));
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
