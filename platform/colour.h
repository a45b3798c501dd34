#pragma once

#include <cstdint>

// A colour as the drawing surface takes it: eight bits each of red, green and blue.
struct Rgb
{
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const Rgb &, const Rgb &) = default;
};

// The colour every fractal point is drawn in.
inline constexpr Rgb PlotColour{0, 128, 0};
