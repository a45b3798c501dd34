#pragma once

#include "randomsource.h"

#include <cstdint>

// The program's own random source: a 64-bit linear congruential generator whose top 24 bits make
// each value. A value is k / 2^24 for a whole k from 0 to 2^24 - 1, so it is exact in single
// precision and never reaches 1.0. The standard library's distributions are not used because
// their output differs between library implementations, and the picture must not.
class LcgRandom : public RandomSource
{
public:
    static constexpr std::uint64_t Multiplier = 6364136223846793005u;
    static constexpr std::uint64_t Addend = 1442695040888963407u;
    static constexpr std::uint64_t StartState = 0x2545f4914f6cdd1du;
    static constexpr float Resolution = 0x1p-24f;

    // Every generator starts from the same state: the program never seeds it.
    LcgRandom() = default;
    // For tests and tools that need to start elsewhere in the sequence.
    explicit LcgRandom(std::uint64_t state)
        : m_state(state)
    {
    }

    std::uint64_t state() const { return m_state; }

    // Moves the generator on by `draws` values at once, as if that many had been drawn; it takes
    // about 64 steps whatever the distance. Independent streams start 2^40 draws apart this way.
    void jump(std::uint64_t draws);

    // The next value as its whole numerator k, 0 to 2^24 - 1.
    std::uint32_t nextRaw()
    {
        m_state = m_state * Multiplier + Addend;
        return std::uint32_t(m_state >> 40);
    }

    // RandomSource
    float Rnd() override { return float(nextRaw()) * Resolution; }
    void fill(std::span<float> out) override;

private:
    std::uint64_t m_state = StartState;
};
