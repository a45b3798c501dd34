#pragma once

// From hit counts to colours, the same to the last bit on every machine.
//
// The logarithm and the exponential of the C library differ in their last bit between libraries
// and even between code paths of one library (with and without fused multiply-add), and a last
// bit can move a colour by one step. The tone curve therefore uses its own logarithm and
// exponential, built only from operations that IEEE 754 rounds exactly, in a fixed order.

#include "colour.h"

#include <cstdint>

// ln(x) for a finite x > 0, to within a few units in the last place.
double portableLog(double x);
// e^x for a finite x <= 0 (the tone curve needs no more), to within a few units in the last place.
double portableExp(double x);

// The density of a pixel hit `count` times when the most-hit pixel was hit `maxCount` times, as
// flame renderers shade it: log(1 + count) / log(1 + maxCount), then the gamma 2.2 applied, so
// 0 for no hits and 1 for the most-hit pixel.
class ToneCurve
{
public:
    static constexpr double Gamma = 2.2;

    explicit ToneCurve(std::uint64_t maxCount);
    double operator()(std::uint64_t count) const;

private:
    double m_logMax;
};

// The colour `amount` (0 to 1) of the way from white to `colour`, each channel rounded to the
// nearest step.
Rgb blendFromWhite(Rgb colour, double amount);

// A colour coordinate in fixed point: ShadeOne stands for 1.
inline constexpr std::uint32_t ShadeBits = 20;
inline constexpr std::uint32_t ShadeOne = 1u << ShadeBits;

// The colour of the palette at `shade` (0 to ShadeOne): a perceptually even ramp from dark violet
// through blue and green to yellow, after matplotlib's viridis.
Rgb paletteColour(std::uint32_t shade);
