#include "portablemath.h"

#include <cmath>

namespace {

constexpr double Ln2 = 0.693147180559945309417232121458176568;
constexpr double Sqrt1_2 = 0.707106781186547524400844362104849039;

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

namespace {

constexpr double Pi = 3.14159265358979323846264338327950288;

// sin(r) and cos(r) for |r| <= π/4 by their Taylor series, which have converged to double
// precision by r^19 and r^20.
double sinSeries(double r)
{
    const double r2 = r * r;
    double sum = 1;
    for (int k = 19; k >= 3; k -= 2)
        sum = 1 - sum * r2 / (double(k) * double(k - 1));
    return r * sum;
}

double cosSeries(double r)
{
    const double r2 = r * r;
    double sum = 1;
    for (int k = 20; k >= 2; k -= 2)
        sum = 1 - sum * r2 / (double(k) * double(k - 1));
    return sum;
}

// x = q·π/2 + r with |r| <= π/4, q taken modulo 4. π/2 is split in three (Cody and Waite) so that
// q·PiHalfHigh and q·PiHalfMiddle are exact for |q| < 2^20 and r keeps its digits.
double reduced(double x, int &quarter)
{
    constexpr double PiHalfHigh = 1.57079632673412561417e+00;
    constexpr double PiHalfMiddle = 6.07710050650619224932e-11;
    constexpr double PiHalfLow = 2.02226624879595063154e-21;
    const double q = std::nearbyint(x / (Pi / 2));
    quarter = int(std::fmod(q, 4.0));
    if (quarter < 0)
        quarter += 4;
    return ((x - q * PiHalfHigh) - q * PiHalfMiddle) - q * PiHalfLow;
}

// sin(r + quarter · π/2).
double quarterTurnedSine(double r, int quarter)
{
    switch (quarter) {
    case 0:
        return sinSeries(r);
    case 1:
        return cosSeries(r);
    case 2:
        return -sinSeries(r);
    default:
        return -cosSeries(r);
    }
}

} // namespace

double portableSin(double x)
{
    int quarter = 0;
    const double r = reduced(x, quarter);
    return quarterTurnedSine(r, quarter);
}

double portableCos(double x)
{
    int quarter = 0;
    const double r = reduced(x, quarter);
    return quarterTurnedSine(r, (quarter + 1) % 4);
}

double portableAtan2(double y, double x)
{
    if (x == 0 && y == 0)
        return 0;
    // atan(t) for t = min/max in [0, 1], halved three times by atan(t) = 2·atan(t / (1 + sqrt(1 +
    // t²))) (square roots are rounded exactly) to t < 0.1, where its odd series has converged to
    // double precision by t^17.
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    const bool steep = ay > ax;
    double t = steep ? ax / ay : ay / ax;
    for (int halving = 0; halving < 3; ++halving)
        t = t / (1 + std::sqrt(1 + t * t));
    const double t2 = t * t;
    double series = 0;
    for (int k = 17; k >= 3; k -= 2)
        series = (series + (k % 4 == 1 ? 1.0 : -1.0) / k) * t2;
    double angle = 8 * (t * (1 + series));
    if (steep)
        angle = Pi / 2 - angle;
    if (x < 0)
        angle = Pi - angle;
    return y < 0 ? -angle : angle;
}
