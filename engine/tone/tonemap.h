#pragma once

// The fourth stage: from a pixel's hits and colour coordinates to the samples of the PNG file.
//
// Log shading takes the pixel's density, its hits scaled by the picture's `densityScale` so that
// 1 is the attractor's mean density over the square around it (or more, where its densest parts
// would not reach FullDensity), whatever the number of points, the size or the supersampling: a
// picture is shaded with no look at its brightest pixel, and any band or tile of it on its own.
// Then
//     a = min(1, brightness · ln(1 + density) / ln(1 + FullDensity))
// and the gamma, a^(1/gamma), straight through the origin below the threshold so that the
// faintest parts fade without the noise a steep curve makes of them. The colour (the palette at
// the pixel's mean colour coordinate) is laid over the background with that as its opacity;
// with vibrancy below 1 each channel of it takes the gamma on its own instead, in part, which
// makes faint colours paler.
//
// Plain shading lays the colour over the background in proportion to the share of the pixel's
// cells that were hit: with one cell a pixel, the colour or the background.
//
// Colours are mixed in the encoded values, as viewers composite alpha. With a transparent
// background the samples are the colour, straight, and its opacity.

#include "accumulator.h"
#include "palette.h"

#include <cstddef>
#include <cstdint>

struct ToneSettings
{
    double brightness = 1;
    double gamma = 2.2;
    double gammaThreshold = 0.01;
    double vibrancy = 1;
    ColourF background{1, 1, 1};
    bool transparent = false;
    // Bits a sample: 8 or 16.
    int depth = 8;

    friend bool operator==(const ToneSettings &, const ToneSettings &) = default;
};

class ToneMap
{
public:
    // The density at which brightness 1 gives the full colour.
    static constexpr double FullDensity = 20;

    // A pixel as 0 to 1 a channel, its colour straight (not multiplied by its opacity).
    struct Pixel
    {
        double red = 0;
        double green = 0;
        double blue = 0;
        double alpha = 0;
    };

    // `cellsPerPixel` is the supersampling's S x S, which plain shading divides by.
    ToneMap(Shading shading, const ToneSettings &settings, const Palette &palette, double densityScale,
            int cellsPerPixel);

    int channels() const { return m_settings.transparent ? 4 : 3; }
    std::size_t rowBytes(int width) const
    {
        return std::size_t(width) * std::size_t(channels()) * std::size_t(m_settings.depth / 8);
    }

    // The pixel of `hits` hits whose colour coordinates add up to `shades` (0 to 1 each); with no
    // coordinates kept, the palette's first colour.
    Pixel pixel(float hits, const float *shades) const;

    // Encodes a row of pixels: rowBytes(width) bytes, 16-bit samples most significant byte first
    // as PNG stores them. `shades` may be null.
    void encodeRow(const float *hits, const float *shades, int width, std::uint8_t *out) const;

private:
    double gammaOf(double amount) const;

    Shading m_shading;
    ToneSettings m_settings;
    Palette m_palette;
    double m_densityScale;
    double m_cellsPerPixel;
    double m_logFull;
    double m_belowThreshold;
};
