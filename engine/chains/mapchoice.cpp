#include "mapchoice.h"

#include <algorithm>
#include <cmath>

MapChoice MapChoice::windowRule(std::span<const double> probabilities)
{
    // k / 2^24 <= S exactly when k <= floor(S · 2^24), since both sides scale by a power of two.
    std::vector<std::uint32_t> bounds;
    double sum = 0;
    for (double p : probabilities) {
        sum += p;
        const double below = std::floor(sum * double(DrawCount)) + 1;
        bounds.push_back(std::uint32_t(std::clamp(below, 0.0, double(DrawCount))));
    }
    return MapChoice(std::move(bounds));
}

MapChoice MapChoice::proportional(std::span<const double> probabilities)
{
    std::vector<std::uint32_t> bounds;
    double sum = 0;
    for (double p : probabilities) {
        const bool chosen = p > 0;
        sum += p;
        const auto below = std::uint32_t(std::nearbyint(std::clamp(sum, 0.0, 1.0) * double(DrawCount)));
        // Rounding must not take every draw from a map that has a probability.
        const std::uint32_t previous = bounds.empty() ? 0 : bounds.back();
        bounds.push_back(chosen ? std::max(below, std::min(previous + 1, DrawCount)) : previous);
    }
    return MapChoice(std::move(bounds));
}

MapChoice::MapChoice(std::vector<std::uint32_t> bounds)
    : m_bounds(std::move(bounds))
{
    // The last map takes whatever the sums left over, so that every draw chooses a map.
    for (std::size_t i = 1; i < m_bounds.size(); ++i)
        m_bounds[i] = std::max(m_bounds[i], m_bounds[i - 1]);
    m_bounds.back() = DrawCount;

    std::uint32_t map = 0;
    for (std::uint32_t bucket = 0; bucket < m_guide.size(); ++bucket) {
        const std::uint32_t first = bucket << GuideShift;
        while (first >= m_bounds[map])
            ++map;
        m_guide[bucket] = map;
    }
}
