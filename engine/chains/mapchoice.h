#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// Chooses a map from a raw 24-bit random draw k (the value k / 2^24 of the program's generator),
// in constant time for any number of maps.
//
// Map i is chosen for the draws below bound(i) that no earlier map takes; the last bound is 2^24.
// A guide table indexed by the top bits of the draw gives the first map that can hold it, and a
// short scan (almost always none: only the few buckets that straddle a bound need it) finds the
// map itself.
class MapChoice
{
public:
    static constexpr std::uint32_t DrawCount = 1u << 24;

    // The window's rule, for the catalogue presets: the first map i whose running sum
    // S(i) = p(0) + ... + p(i), formed left to right in double precision, holds k / 2^24 <= S(i).
    static MapChoice windowRule(std::span<const double> probabilities);
    // Each map gets the share of the draws nearest its probability (the probabilities sum to 1);
    // a map of probability 0 is never chosen.
    static MapChoice proportional(std::span<const double> probabilities);

    std::size_t size() const { return m_bounds.size(); }
    std::uint32_t bound(std::size_t map) const { return m_bounds[map]; }

    // The tables as they are, for code that chooses several maps at once: guide()[draw >>
    // GuideShift] is the first map that can hold the draw, and bounds() the bounds.
    static constexpr int GuideBits = 12;
    static constexpr int GuideShift = 24 - GuideBits;
    const std::uint32_t *guide() const { return m_guide.data(); }
    const std::uint32_t *bounds() const { return m_bounds.data(); }

    std::uint32_t operator()(std::uint32_t draw) const
    {
        std::uint32_t map = m_guide[draw >> GuideShift];
        while (draw >= m_bounds[map])
            ++map;
        return map;
    }

private:
    explicit MapChoice(std::vector<std::uint32_t> bounds);

    // Exclusive upper bounds, rising, the last one DrawCount.
    std::vector<std::uint32_t> m_bounds;
    std::array<std::uint32_t, 1u << GuideBits> m_guide{};
};
