#pragma once
// Analysis windows and the Bessel function the Kaiser window needs.

// Types: 1 Hamming, 2 Hann, 3 Blackman, 4 four-term Blackman-Harris (periodic), 5 Kaiser
// (symmetric, parameter = beta). Any other type, or n <= 0, writes nothing.
void MakeWindowFunction(short type, float* values, int n, float parameter);

// Modified Bessel function of the first kind, order 0 (polynomial approximation).
double BesselI0(double x);
