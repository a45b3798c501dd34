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
