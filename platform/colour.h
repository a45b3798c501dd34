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

// A colour as an image in memory holds it: 0xffRRGGBB.
constexpr std::uint32_t packedRgb(Rgb colour)
{
    return 0xff000000u | std::uint32_t(colour.red) << 16 | std::uint32_t(colour.green) << 8
           | std::uint32_t(colour.blue);
}
