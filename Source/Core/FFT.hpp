#pragma once
// A stand-alone radix-2 FFT over single-precision complex numbers.

struct Complex {
    float re;
    float im;
};

Complex operator+(Complex a, Complex b);
Complex operator-(Complex a, Complex b);
Complex operator*(Complex a, Complex b);

// The low `bits` bits of value in reverse order; value must be below 2^bits.
int BitReverse(int value, int bits);

// Unnormalised forward transform in place. Count must be a power of two;
// any other count (zero and negatives included) leaves the array untouched.
void FFT(Complex* data, int count);

// Largest count FFTMagnitudes accepts: the size of its shared work buffer.
constexpr int FFTMagnitudesCapacity = 1 << 16;

// Magnitudes of the transform of count real samples, all count bins written.
// A count that is not a power of two or exceeds the capacity does nothing.
// Not reentrant: every call works in one shared buffer.
void FFTMagnitudes(const float* samples, float* magnitudes, int count);
