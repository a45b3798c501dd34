#pragma once

// The logarithm and the exponential, the same to the last bit on every machine.
//
// Those of the C library differ in their last bit between libraries and even between code paths
// of one library (with and without fused multiply-add), and a last bit can move a colour by one
// step or a kernel by one cell. These are built only from operations that IEEE 754 rounds
// exactly, in a fixed order.

// ln(x) for a finite x > 0, to within a few units in the last place.
double portableLog(double x);
// e^x for a finite x <= 0, to within a few units in the last place.
double portableExp(double x);
