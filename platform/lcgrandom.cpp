#include "lcgrandom.h"

void LcgRandom::fill(std::span<float> out)
{
    std::uint64_t state = m_state;
    for (float &value : out) {
        state = state * Multiplier + Addend;
        value = float(std::uint32_t(state >> 40)) * Resolution;
    }
    m_state = state;
}
