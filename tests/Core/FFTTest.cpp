/*
 * Checks complex arithmetic, bit reversal, the in-place transform and its magnitude form, working
 * up from the parts to the whole. Small cases compare with values worked by hand; larger ones
 * compare with a slow direct sum in double precision or with the known spectrum of a sine. Counts
 * the transform refuses are tried on arrays filled beforehand, where a stray write shows as a
 * changed value.
 */
#include "FFT.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

TEST(ComplexTest, ArithmeticTable) {
    struct Case {
        char op;
        Complex a, b, expected;
    };
    const Case cases[] = {
        {'+', {1, 2}, {3, -5}, {4, -3}},
        {'-', {1, 2}, {3, -5}, {-2, 7}},
        {'*', {1, 2}, {3, -5}, {13, 1}},  // (1+2i)(3-5i) = 3 - 5i + 6i + 10
        {'*', {0, 1}, {0, 1}, {-1, 0}},   // i * i
    };
    // Small whole numbers are exact in float, which is why the results are compared for equality
    // and not within a tolerance.
    for (const Case& c : cases) {
        Complex r = c.op == '+' ? c.a + c.b : c.op == '-' ? c.a - c.b : c.a * c.b;
        EXPECT_EQ(r.re, c.expected.re) << c.op;
        EXPECT_EQ(r.im, c.expected.im) << c.op;
    }
}

TEST(BitReverseTest, ReversesLowBits) {
    struct Case {
        int value, bits, expected;
    };
    // 6 over 3 bits is 110, reversed 011, which is 3. The width matters as much as the value: 1
    // becomes 4 over 3 bits but 512 over 10.
    const Case cases[] = {
        {6, 3, 3}, {1, 3, 4},  {0, 3, 0},    {7, 3, 7},          {3, 2, 3},
        {1, 1, 1}, {5, 4, 10}, {1, 10, 512}, {0x155, 10, 0x2AA}, {1, 16, 1 << 15},
    };
    for (const Case& c : cases) EXPECT_EQ(BitReverse(c.value, c.bits), c.expected) << c.value << " over " << c.bits;
}

std::vector<std::complex<double>> NaiveDft(const std::vector<Complex>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    // The exponent repeats every n steps, so m * k is reduced modulo n first; that keeps the angle
    // within one turn and the reference accurate for large products.
    for (size_t m = 0; m < n; ++m)
        for (size_t k = 0; k < n; ++k)
            out[m] +=
                std::complex<double>(x[k].re, x[k].im) * std::polar(1.0, -2.0 * M_PI * double(m * k % n) / double(n));
    return out;
}

TEST(FFTTest, MatchesDirectTransformForPowersOfTwo) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int n : {2, 4, 8, 64, 1024}) {
        std::vector<Complex> data(n);
        for (Complex& c : data) c = {dist(rng), dist(rng)};
        // The reference has to be taken before the call below, which overwrites data with its own
        // result.
        auto expected = NaiveDft(data);
        FFT(data.data(), n);
        for (int m = 0; m < n; ++m) {
            ASSERT_NEAR(data[m].re, expected[m].real(), 2e-3) << "n " << n << " bin " << m;
            ASSERT_NEAR(data[m].im, expected[m].imag(), 2e-3) << "n " << n << " bin " << m;
        }
    }
}

TEST(FFTTest, CountsWithoutTransformLeaveTheArray) {
    // 1 is the identity; the others are refused, 6 would otherwise run past the end.
    for (int n : {1, 0, -4, 6, 12}) {
        // Sixteen entries exceed the largest count tried, 12, so a write past the count still
        // lands inside the vector and is caught by the comparison.
        std::vector<Complex> data(16);
        for (int i = 0; i < 16; ++i) data[i] = {float(i + 1), float(-i)};
        const std::vector<Complex> before = data;
        FFT(data.data(), n);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(data[i].re, before[i].re) << "count " << n;
            EXPECT_EQ(data[i].im, before[i].im) << "count " << n;
        }
    }
}

TEST(FFTMagnitudesTest, KnownSpectraOfEightSamples) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::vector<float> expected;
    };
    const float odd = 0.99999994f;  // twiddles rounded to float do not reach 1 exactly
    const Case cases[] = {
        {"impulse at 0", {1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"constant", {1, 1, 1, 1, 1, 1, 1, 1}, {8, 0, 0, 0, 0, 0, 0, 0}},
        {"impulse at 1", {0, 1, 0, 0, 0, 0, 0, 0}, {1, odd, 1, odd, 1, odd, 1, odd}},
    };
    for (const Case& c : cases) {
        // No magnitude is negative, so a bin left unwritten stands out as -1.
        std::vector<float> mags(8, -1.0f);
        FFTMagnitudes(c.samples.data(), mags.data(), 8);
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(mags[i], c.expected[i]) << c.name << " bin " << i;
    }
    // EXPECT_FLOAT_EQ above tolerates a few units in the last place and could not tell odd from 1;
    // these two checks pin the exact floats.
    std::vector<float> mags(8);
    FFTMagnitudes(cases[2].samples.data(), mags.data(), 8);
    EXPECT_EQ(mags[1], odd);
    EXPECT_EQ(mags[2], 1.0f);
}

TEST(FFTMagnitudesTest, SineLandsInItsBinWithMirroredUpperHalf) {
    // Exactly 19 cycles fit into 256 samples, so nothing leaks into neighbouring bins: bins 19 and
    // 237 each hold 256 / 2 = 128.
    const int n = 256, bin = 19;
    std::vector<float> samples(n), mags(n);
    for (int i = 0; i < n; ++i) samples[i] = float(std::sin(2.0 * M_PI * bin * i / n));
    FFTMagnitudes(samples.data(), mags.data(), n);
    EXPECT_NEAR(mags[bin], n / 2.0f, 1e-2);
    EXPECT_NEAR(mags[n - bin], n / 2.0f, 1e-2);
    // Starts at 1 because bin 0 would be paired with mags[n], one past the end.
    for (int k = 1; k < n; ++k) {
        EXPECT_NEAR(mags[k], mags[n - k], 1e-3) << k;
        if (k != bin && k != n - bin) {
            EXPECT_LT(mags[k], 1e-2) << k;
        }
    }
}

TEST(FFTMagnitudesTest, RefusedCountsWriteNothing) {
    // Twice the capacity, so the oversized count has real memory behind it and is refused for its
    // size alone.
    std::vector<float> samples(FFTMagnitudesCapacity * 2, 1.0f);
    for (int n : {0, -8, 6, FFTMagnitudesCapacity * 2}) {
        std::vector<float> mags(samples.size(), -1.0f);
        FFTMagnitudes(samples.data(), mags.data(), n);
        EXPECT_EQ(mags[0], -1.0f) << "count " << n;
        EXPECT_EQ(mags.back(), -1.0f) << "count " << n;
    }
    std::vector<float> mags(FFTMagnitudesCapacity, -1.0f);
    FFTMagnitudes(samples.data(), mags.data(), FFTMagnitudesCapacity);
    EXPECT_FLOAT_EQ(mags[0], float(FFTMagnitudesCapacity));
}

}  // namespace
