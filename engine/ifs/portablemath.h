#pragma once

// The logarithm, the exponential and the circular functions, the same to the last bit on every
// machine.
//
// Those of the C library differ in their last bit between libraries and even between code paths
// of one library (with and without fused multiply-add), and a last bit can move a colour by one
// step or a kernel by one cell. These are built only from operations that IEEE 754 rounds
// exactly, in a fixed order.

// ln(x) for a finite x > 0, to within a few units in the last place.
double portableLog(double x);
// e^x for a finite x <= 700, to within a few units in the last place.
double portableExp(double x);

// The sine and cosine of x radians, for |x| up to 10^6, to within a few units in the last place.
double portableSin(double x);
double portableCos(double x);
// The angle of the point (x, y) from the x axis, in (-π, π], to within a few units in the last
// place; 0 at the origin, as atan2 gives it for +0.
double portableAtan2(double y, double x);
