#pragma once

#include <cstddef>
#include <span>

// A uniform pseudo-random sequence of single-precision values in [0, 1). The program never
// seeds it, so every start of the program draws the same sequence.
class RandomSource
{
public:
    virtual ~RandomSource() = default;

    // The next value of the sequence.
    virtual float Rnd() = 0;

    // The next out.size() values, in order: the same as calling Rnd() that many times.
    virtual void fill(std::span<float> out)
    {
        for (float &value : out)
            value = Rnd();
    }
};
