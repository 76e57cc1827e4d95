#pragma once
// A prepared real forward FFT of one length, owned by one analysis run.
#include "platform/dsp/Fft.h"

struct CRealFFT {
    int size = 0;
    bool ready = false;
    dsp::RealFft setup;

    // Prepares transforms of length n (a power of two ≥ 2); a ready object is released first.
    // Another length is rounded down to a power of two.
    void Init(int n);
    void Release();
    // Order m of the prepared length 2^m (0 when not ready).
    int Order() const;
    // In place on size + 2 floats: size real samples in, size/2 + 1 interleaved bins out, scaled by 1/sqrt(size).
    void Forward(float* frame) { setup.Forward(frame); }
    // The same transform of size samples, unscaled and out of place: the bins are in the
    // object's own buffer until the next transform.
    const float* ForwardUnscaled(const float* samples) { return setup.ForwardUnscaled(samples); }
};

// destination[i] = a[i] * b[i]; destination may be a.
inline void VectorMultiply(const float* a, const float* b, float* destination, int n) {
    if (n > 0) dsp::Multiply(a, b, destination, static_cast<size_t>(n));
}
// destination[k] = |X(k)| for k < count.
inline void ComplexMagnitude(const float* frame, float* destination, int count) {
    if (count > 0) dsp::Magnitude(frame, destination, static_cast<size_t>(count));
}
