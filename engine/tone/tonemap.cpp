/*
 * Turns rows of accumulated hits and colour sums into PNG sample bytes. The constructor computes
 * what stays fixed for the picture, and encodeRow() then asks pixel() for a straight colour and
 * opacity, lays it over the background or keeps its alpha, and rounds to 8 or 16 bits. No method
 * changes the object after construction, so rows can be encoded in any order.
 */
#include "tonemap.h"

#include "portablemath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ToneMap::ToneMap(Shading shading, const ToneSettings &settings, const Palette &palette, double densityScale,
                 int cellsPerPixel)
    : m_shading(shading)
    , m_settings(settings)
    , m_palette(palette)
    , m_densityScale(densityScale)
    , m_cellsPerPixel(std::max(cellsPerPixel, 1))
    , m_logFull(portableLog(1 + FullDensity))
    , m_belowThreshold(0)
{
    // Slope of the line that meets the gamma curve at the threshold: 0.01 with gamma 2.2 gives
    // about 0.123 / 0.01 = 12.3. A threshold of 0 would divide by zero; the slope then stays 0 and
    // gammaOf() never reaches it.
    if (m_settings.gammaThreshold > 0)
        m_belowThreshold
            = portableExp(portableLog(m_settings.gammaThreshold) / m_settings.gamma) / m_settings.gammaThreshold;
}

double ToneMap::gammaOf(double amount) const
{
    if (amount <= 0)
        return 0;
    if (amount < m_settings.gammaThreshold)
        return amount * m_belowThreshold;
    return portableExp(portableLog(amount) / m_settings.gamma);
}

ToneMap::Pixel ToneMap::pixel(float hits, const float *shades) const
{
    // Written as a negation so that NaN also counts as empty.
    if (!(hits > 0))
        return {};
    ColourF colour;
    if (shades) {
        // Rounding in the float sum can push the mean slightly past 1, hence the clamp.
        const double mean = std::clamp(double(*shades) / double(hits), 0.0, 1.0);
        colour = m_palette.at(std::uint32_t(mean * ShadeOne + 0.5));
    } else {
        colour = m_palette.at(0);
    }
    double opacity;
    ColourF shown; // multiplied by the opacity
    if (m_shading == Shading::Plain) {
        opacity = std::min(1.0, double(hits) / m_cellsPerPixel);
        shown = {colour.red * opacity, colour.green * opacity, colour.blue * opacity};
    } else {
        const double density = double(hits) * m_densityScale;
        // With brightness 1, density 3 gives ln 4 / ln 21, about 0.455, which gamma 2.2 lifts to
        // an opacity near 0.70.
        const double amount = std::min(1.0, m_settings.brightness * portableLog(1 + density) / m_logFull);
        opacity = gammaOf(amount);
        const double vibrancy = m_settings.vibrancy;
        const auto channel = [&](double value) {
            const double vivid = value * opacity;
            return vibrancy == 1 ? vivid : vibrancy * vivid + (1 - vibrancy) * gammaOf(value * amount);
        };
        shown = {channel(colour.red), channel(colour.green), channel(colour.blue)};
    }
    // Brightness 0 gives opacity 0 even with hits, and the division below needs it positive.
    if (!(opacity > 0))
        return {};
    return {std::min(1.0, shown.red / opacity), std::min(1.0, shown.green / opacity),
            std::min(1.0, shown.blue / opacity), opacity};
}

void ToneMap::encodeRow(const float *hits, const float *shades, int width, std::uint8_t *out) const
{
    const double top = m_settings.depth == 16 ? 65535 : 255;
    const auto put = [&](double value, std::uint8_t *&to) {
        // Rounds to the nearest step: 0.5 becomes 128 of 255.
        const auto sample = std::uint32_t(std::floor(std::clamp(value, 0.0, 1.0) * top + 0.5));
        if (m_settings.depth == 16)
            *to++ = std::uint8_t(sample >> 8);
        *to++ = std::uint8_t(sample);
    };
    const ColourF &background = m_settings.background;
    const auto encode = [&](const Pixel &p, std::uint8_t *&to) {
        if (m_settings.transparent) {
            put(p.red, to);
            put(p.green, to);
            put(p.blue, to);
            put(p.alpha, to);
        } else {
            // The background where the colour lets it through.
            const double through = 1 - p.alpha;
            put(background.red * through + p.red * p.alpha, to);
            put(background.green * through + p.green * p.alpha, to);
            put(background.blue * through + p.blue * p.alpha, to);
        }
    };
    // A pixel that no point reached is the same everywhere: encoded once, then copied, since
    // most of the pixels of a large picture of few points are such pixels.
    std::uint8_t empty[8];
    // Eight bytes hold the largest pixel, four channels of two bytes.
    std::uint8_t *end = empty;
    encode(pixel(0, nullptr), end);
    const auto emptyBytes = std::size_t(end - empty);
    for (int x = 0; x < width; ++x) {
        // Must stay the same test as in pixel(), or the copied bytes would differ from encoded
        // ones.
        if (!(hits[x] > 0)) {
            std::memcpy(out, empty, emptyBytes);
            out += emptyBytes;
            continue;
        }
        encode(pixel(hits[x], shades ? shades + x : nullptr), out);
    }
}
