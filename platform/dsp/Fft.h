#pragma once
// Real forward FFT and the vector operations the analyses use, on FFTW3 (single precision).
#include <cstddef>

namespace dsp {

// Memory aligned for the vector units (and for FFTW's SIMD plans).
float* AllocAligned(size_t floats);
void FreeAligned(float* p);

// Once per process, before any other call; idempotent and thread-safe.
void Init();

// A forward real FFT of one length N (a power of two, at least 2), in place on N + 2 floats:
// the N real samples become the N/2 + 1 complex bins, interleaved (re, im), scaled by 1/sqrt(N).
// Plans are shared by every transform of the same length in the process; making one is
// serialised (FFTW's planner is not thread-safe), executing is not.
class RealFft {
public:
    RealFft() = default;
    explicit RealFft(int n) { Init(n); }
    ~RealFft() { Release(); }
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    bool Init(int n);  // false for a length that is not a power of two ≥ 2
    void Release();
    bool Ready() const { return plan_ != nullptr; }
    int Size() const { return n_; }
    void Forward(float* frame);  // frame holds N + 2 floats
    // The same transform of N samples, unscaled and out of place: the bins land in the
    // object's own buffer, valid until its next transform. For callers that scale their
    // results anyway, it saves a pass over every frame.
    const float* ForwardUnscaled(const float* samples);
    // The inverse of Forward, in place on N + 2 floats: the N/2 + 1 bins become N samples,
    // scaled by 1/sqrt(N) so that Inverse(Forward(x)) is x. The first call plans it.
    void Inverse(float* frame);

private:
    int n_ = 0;
    void* plan_ = nullptr;      // shared, owned by the process-wide cache
    bool inPlace_ = false;      // plan_ transforms in place (long lengths, where that is faster)
    void* inverse_ = nullptr;   // likewise
    float* work_ = nullptr;     // aligned N + 2 floats: the transform's output
    float* input_ = nullptr;    // aligned N + 2 floats: the input of frames not aligned like the plan's
    float scale_ = 1.0f;
};

// destination[i] = a[i] * b[i]; destination may be a.
void Multiply(const float* a, const float* b, float* destination, size_t n);
// destination[k] = |X(k)| of interleaved complex values, k < count.
void Magnitude(const float* complexFrame, float* destination, size_t count);

}  // namespace dsp
