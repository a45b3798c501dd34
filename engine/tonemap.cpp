#include "tonemap.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double Ln2 = 0.693147180559945309417232121458176568;
constexpr double Sqrt1_2 = 0.707106781186547524400844362104849039;

// viridis at nine even steps; the palette runs straight between them.
constexpr std::array<Rgb, 9> PaletteStops{{
    {68, 1, 84},
    {71, 45, 123},
    {59, 82, 139},
    {44, 114, 142},
    {33, 145, 140},
    {40, 174, 128},
    {94, 201, 98},
    {173, 220, 48},
    {253, 231, 37},
}};

constexpr int PaletteSize = 256;

std::array<Rgb, PaletteSize> makePalette()
{
    std::array<Rgb, PaletteSize> palette{};
    constexpr int Segments = int(PaletteStops.size()) - 1;
    for (int i = 0; i < PaletteSize; ++i) {
        // Whole-number arithmetic, so that the table cannot depend on rounding.
        const int position = i * Segments;
        const int segment = std::min(position / (PaletteSize - 1), Segments - 1);
        const int along = position - segment * (PaletteSize - 1);
        const Rgb from = PaletteStops[std::size_t(segment)];
        const Rgb to = PaletteStops[std::size_t(segment) + 1];
        const auto mix = [&](std::uint8_t a, std::uint8_t b) {
            return std::uint8_t((a * (PaletteSize - 1 - along) + b * along + (PaletteSize - 1) / 2) / (PaletteSize - 1));
        };
        palette[std::size_t(i)] = Rgb{mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue)};
    }
    return palette;
}

const std::array<Rgb, PaletteSize> Palette = makePalette();

} // namespace

double portableLog(double x)
{
    // x = m · 2^e with m in [sqrt(1/2), sqrt(2)); then ln(m) = 2·atanh(s) with s = (m-1)/(m+1),
    // |s| < 0.172, whose odd series has converged to double precision by s^23.
    int e = 0;
    double m = std::frexp(x, &e);
    if (m < Sqrt1_2) {
        m *= 2;
        --e;
    }
    const double s = (m - 1) / (m + 1);
    const double s2 = s * s;
    double series = 0;
    for (int k = 23; k >= 3; k -= 2)
        series = (series + 1.0 / k) * s2;
    return double(e) * Ln2 + 2 * s * (1 + series);
}

double portableExp(double x)
{
    // x = n·ln2 + r with |r| <= ln2 / 2; e^r by its Taylor series, then scaled by 2^n exactly.
    // ln2 is split in two (Cody and Waite) so that n·Ln2High is exact and r keeps its digits.
    constexpr double Ln2High = 6.93147180369123816490e-01;
    constexpr double Ln2Low = 1.90821492927058770002e-10;
    if (x < -746)
        return 0;
    const double n = std::nearbyint(x / Ln2);
    const double r = (x - n * Ln2High) - n * Ln2Low;
    double sum = 1;
    for (int k = 20; k >= 1; --k)
        sum = 1 + sum * r / k;
    return std::ldexp(sum, int(n));
}

ToneCurve::ToneCurve(std::uint64_t maxCount)
    : m_logMax(portableLog(1 + double(maxCount)))
{
}

double ToneCurve::operator()(std::uint64_t count) const
{
    if (count == 0)
        return 0;
    const double density = std::min(1.0, portableLog(1 + double(count)) / m_logMax);
    return portableExp(portableLog(density) / Gamma);
}

Rgb blendFromWhite(Rgb colour, double amount)
{
    const auto channel = [amount](std::uint8_t target) {
        const double value = 255 + (double(target) - 255) * amount;
        return std::uint8_t(std::clamp(std::floor(value + 0.5), 0.0, 255.0));
    };
    return Rgb{channel(colour.red), channel(colour.green), channel(colour.blue)};
}

Rgb paletteColour(std::uint32_t shade)
{
    const std::uint64_t index =
        (std::uint64_t(std::min(shade, ShadeOne)) * (PaletteSize - 1) + ShadeOne / 2) / ShadeOne;
    return Palette[std::size_t(index)];
}
