#pragma once

#include "colour.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// How the points of a picture become colours.
enum class Shading {
    Plain, // a pixel hit at least once has the colour, the rest is white
    Log,   // the colour fades in with the logarithm of the hits
};
enum class Colouring {
    Green,    // the window's green
    ByMap,    // the palette, at the mean colour coordinate of the points that hit the pixel
};

// One hit of a pixel: its index (row · width + column) and the colour coordinate of the point,
// in ShadeOne units.
struct Hit
{
    std::uint32_t pixel;
    std::uint32_t shade;
};

// What a density keeps of each pixel.
enum class DensityKind {
    Flags,           // hit or not, a byte
    Counts,          // the number of hits, 64 bits
    CountsAndShades, // that, and the sum of the hits' colour coordinates, 64 bits
};

// The cells of a density, for adding hits where every cycle counts.
struct DensityCells
{
    std::uint8_t *flags = nullptr;
    std::uint64_t *counts = nullptr;
    std::uint64_t *shades = nullptr;

    template<DensityKind Kind>
    void add(const Hit &hit) const
    {
        if constexpr (Kind == DensityKind::Flags) {
            flags[hit.pixel] = 1;
        } else {
            ++counts[hit.pixel];
            if constexpr (Kind == DensityKind::CountsAndShades)
                shades[hit.pixel] += hit.shade;
        }
    }
};

// What a picture keeps of every pixel while its points are drawn: a flag (plain green), a 64-bit
// hit count (log shading), or the count and the sum of the colour coordinates (map colours).
// Only what the shading needs, once for the whole picture.
//
// Sums of whole numbers do not depend on the order of the hits, so a picture is the same whatever
// order the chains' points arrive in. A count cannot overflow: 10^12 points, each with a shade of at
// most 2^20, stay far below 2^64.
class Density
{
public:
    // Width and height of 1 to 32768: every pixel index fits in 32 bits.
    static constexpr int MaxSide = 32768;

    static std::size_t bytesPerPixel(Shading shading, Colouring colouring);

    // Throws std::bad_alloc when the memory cannot be had.
    Density(int width, int height, Shading shading, Colouring colouring);

    int width() const { return m_width; }
    int height() const { return m_height; }
    Shading shading() const { return m_shading; }
    DensityKind kind() const;
    DensityCells cells() { return {m_flags.get(), m_counts.get(), m_shades.get()}; }
    Colouring colouring() const { return m_colouring; }

    // Adds the hits. Threads may add at the same time as long as no pixel is in two of their lists.
    void add(std::span<const Hit> hits);

    // The number of hits of a pixel (0 or 1 with plain green shading).
    std::uint64_t hits(std::size_t pixel) const;

    // Finds what the shading needs of the whole picture once every hit is in: the most-hit pixel,
    // which log shading scales by. shadeRow() calls it when it has not been called.
    void prepareShading();
    // The finished picture, one row of 8-bit RGB triples (3 · width bytes) at a time, once every
    // hit is in.
    void shadeRow(int row, std::uint8_t *rgb);

private:
    std::size_t pixelCount() const { return std::size_t(m_width) * std::size_t(m_height); }
    Rgb pixelColour(std::size_t pixel) const;

    int m_width;
    int m_height;
    Shading m_shading;
    Colouring m_colouring;
    // Exactly one of m_flags and m_counts is allocated; m_shades with map colours only.
    std::unique_ptr<std::uint8_t[]> m_flags;
    std::unique_ptr<std::uint64_t[]> m_counts;
    std::unique_ptr<std::uint64_t[]> m_shades;
    std::uint64_t m_maxCount = 0;
    // The tone curve's amount for the counts below AmountTableSize.
    static constexpr std::size_t AmountTableSize = 4096;
    std::vector<double> m_amounts;
    bool m_maxKnown = false;
};
