#include "Spectrum.hpp"

#include <cmath>
#include <complex>

namespace fmodlayer {

namespace {

constexpr double kPi = 3.14159265358979323846;

double WindowValue(int type, int i, int n) {
    double x = static_cast<double>(i) / (n - 1);
    switch (type) {
    case FMOD_DSP_FFT_WINDOW_TRIANGLE: return 1.0 - std::fabs(2.0 * x - 1.0);
    case FMOD_DSP_FFT_WINDOW_HAMMING: return 0.54 - 0.46 * std::cos(2 * kPi * x);
    case FMOD_DSP_FFT_WINDOW_HANNING: return 0.5 - 0.5 * std::cos(2 * kPi * x);
    case FMOD_DSP_FFT_WINDOW_BLACKMAN: return 0.42 - 0.5 * std::cos(2 * kPi * x) + 0.08 * std::cos(4 * kPi * x);
    case FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS:
        return 0.35875 - 0.48829 * std::cos(2 * kPi * x) + 0.14128 * std::cos(4 * kPi * x) -
               0.01168 * std::cos(6 * kPi * x);
    default: return 1.0;
    }
}

// Twiddles of every stage, stage after stage: the stage of span len keeps exp(-2 pi i k / len),
// k < len / 2, from index len / 2 - 1 on, so its butterflies read them in order.
void MakeTwiddles(std::vector<float> &wr, std::vector<float> &wi, int n) {
    wr.assign(static_cast<size_t>(n > 1 ? n - 1 : 0), 0.0f);
    wi.assign(wr.size(), 0.0f);
    for (int half = 1; half < n; half <<= 1)
        for (int k = 0; k < half; ++k) {
            double angle = -kPi * k / half;
            wr[static_cast<size_t>(half - 1 + k)] = static_cast<float>(std::cos(angle));
            wi[static_cast<size_t>(half - 1 + k)] = static_cast<float>(std::sin(angle));
        }
}

// One span's butterflies; the two halves never overlap, which lets the loop vectorise.
void Butterflies(float *__restrict ar, float *__restrict ai, float *__restrict br, float *__restrict bi,
                 const float *__restrict cr, const float *__restrict ci, int half) {
    for (int k = 0; k < half; ++k) {
        float tr = br[k] * cr[k] - bi[k] * ci[k], ti = br[k] * ci[k] + bi[k] * cr[k];
        br[k] = ar[k] - tr;
        bi[k] = ai[k] - ti;
        ar[k] += tr;
        ai[k] += ti;
    }
}

// In-place iterative radix-2 transform; n is a power of two.
void Transform(float *re, float *im, const float *wr, const float *wi, int n) {
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int half = 1; half < n; half <<= 1)
        for (int start = 0; start < n; start += 2 * half)
            Butterflies(re + start, im + start, re + start + half, im + start + half, wr + half - 1, wi + half - 1,
                        half);
}

}  // namespace

void ComputeSpectrum(FftState &f) {
    int n = f.windowSize.load(std::memory_order_relaxed);
    int type = f.windowType.load(std::memory_order_relaxed);
    bool reshaped = n != f.windowFor || type != f.typeFor;
    if (reshaped) {
        f.window.resize(static_cast<size_t>(n));
        double sum = 0;
        for (int i = 0; i < n; ++i)
            sum += f.window[static_cast<size_t>(i)] = static_cast<float>(WindowValue(type, i, n));
        // A sine of amplitude A in the middle of a bin shows A * sum / 2 there.
        f.scale = static_cast<float>(2.0 / sum);
        f.re.resize(static_cast<size_t>(n));
        f.im.resize(static_cast<size_t>(n));
        MakeTwiddles(f.twiddleRe, f.twiddleIm, n);
        for (auto &s : f.spectrum) s.assign(static_cast<size_t>(n / 2), 0.0f);
        f.windowFor = n;
        f.typeFor = type;
    }
    uint64_t end = f.written.load(std::memory_order_acquire);
    // The caller asks once per frame, more often than blocks are mixed: the last spectrum stands.
    if (!reshaped && end == f.computedAt) return;
    f.computedAt = end;

    static_assert(kOutChannels == 2, "the two channels share one complex transform");
    // Both channels are real, so one complex transform carries them: left as the real part,
    // right as the imaginary part, taken apart again through the conjugate symmetry.
    for (int i = 0; i < n; ++i) {
        // Frames from before the first block count as silence.
        uint64_t frame = end - static_cast<uint64_t>(n) + static_cast<uint64_t>(i);
        bool seen = end >= static_cast<uint64_t>(n - i);
        size_t slot = static_cast<size_t>(frame % kMaxFftWindow);
        float w = f.window[static_cast<size_t>(i)];
        f.re[static_cast<size_t>(i)] = seen ? f.history[slot].load(std::memory_order_relaxed) * w : 0.0f;
        f.im[static_cast<size_t>(i)] =
            seen ? f.history[kMaxFftWindow + slot].load(std::memory_order_relaxed) * w : 0.0f;
    }
    Transform(f.re.data(), f.im.data(), f.twiddleRe.data(), f.twiddleIm.data(), n);
    float *left = f.spectrum[0].data();
    float *right = f.spectrum[1].data();
    const float half = 0.5f * f.scale;
    for (int k = 0; k < n / 2; ++k) {
        size_t a = static_cast<size_t>(k), b = static_cast<size_t>((n - k) % n);
        float zr = f.re[a], zi = f.im[a], cr = f.re[b], ci = -f.im[b];
        left[k] = std::sqrt((zr + cr) * (zr + cr) + (zi + ci) * (zi + ci)) * half;
        right[k] = std::sqrt((zr - cr) * (zr - cr) + (zi - ci) * (zi - ci)) * half;
    }
    f.record.spectrum[0] = left;
    f.record.spectrum[1] = right;
    f.record.length = n / 2;
    f.record.numchannels = static_cast<int>(kOutChannels);
}

}  // namespace fmodlayer
