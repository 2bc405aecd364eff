/*
 * Turns real samples into spectrum magnitudes with an iterative transform. FFTMagnitudes copies
 * the samples into the shared buffer, FFT works on them in place, and the length of each complex
 * result becomes a magnitude. FFT first reorders its input through BitReverse, then merges blocks
 * of doubling size with the complex operators.
 */
#include "FFT.hpp"

#include <cmath>
#include <utility>

namespace {

Complex fftBuffer[FFTMagnitudesCapacity];

bool IsPowerOfTwo(int count) { return count > 0 && (count & (count - 1)) == 0; }

}  // namespace

Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }

Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }

Complex operator*(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

int BitReverse(int value, int bits) {
    // Unsigned so that the shifts stay defined for every input.
    unsigned r = static_cast<unsigned>(value);
    // Reversed bits are appended below value, and the mask drops the copy left on top: value 3
    // with 3 bits makes r 7 and s 1, and 14 & 7 gives 6.
    int s = bits - 1;
    for (int v = value >> 1; v > 0; v >>= 1) {
        r = (r << 1) | (static_cast<unsigned>(v) & 1u);
        --s;
    }
    if (bits <= 0) return 0;
    unsigned mask = bits >= 32 ? ~0u : (1u << bits) - 1u;
    unsigned shifted = s >= 0 ? r << s : r >> -s;
    return static_cast<int>(shifted & mask);
}

void FFT(Complex* data, int count) {
    // Beyond powers of two the butterflies would index past the array.
    if (!IsPowerOfTwo(count)) return;
    const int bits = static_cast<int>(std::log2(count));

    for (int i = 1; i < count; ++i) {
        int j = BitReverse(i, bits);
        // Each pair is swapped once; swapping again at the larger index would undo it.
        if (j > i) std::swap(data[i], data[j]);
    }

    for (int size = 2; size <= count; size *= 2) {
        const int half = size / 2;
        for (int start = 0; start < count; start += size) {
            for (int k = 0; k < half; ++k) {
                double angle = k * (-6.283185307179586) / size;
                Complex w{static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
                // Both inputs are read before either slot is overwritten.
                Complex e = data[start + k];
                Complex t = w * data[start + k + half];
                data[start + k] = e + t;
                data[start + k + half] = e - t;
            }
        }
    }
}

void FFTMagnitudes(const float* samples, float* magnitudes, int count) {
    if (!IsPowerOfTwo(count) || count > FFTMagnitudesCapacity) return;
    // All samples are copied before any output is written, so both pointers may name the same
    // array.
    for (int i = 0; i < count; ++i) fftBuffer[i] = {samples[i], 0.0f};
    FFT(fftBuffer, count);
    for (int i = 0; i < count; ++i) {
        float squares = fftBuffer[i].re * fftBuffer[i].re + fftBuffer[i].im * fftBuffer[i].im;
        magnitudes[i] = static_cast<float>(std::sqrt(static_cast<double>(squares)));
    }
}
