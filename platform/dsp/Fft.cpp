#include "platform/dsp/Fft.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <mutex>

namespace dsp {
namespace {

std::mutex& PlannerLock() {
    static std::mutex lock;
    return lock;
}

// Plans live for the process: an analysis re-initialises its transform for every run, and
// FFTW_MEASURE is paid once per length and kind. Guarded by PlannerLock().

bool IsPowerOfTwo(int n) { return n >= 2 && (n & (n - 1)) == 0; }

enum class Kind { Forward, Inverse, ForwardInPlace };

// Out of place is faster while input and output fit the cache together; from this length
// on the second buffer costs more than it saves, and Forward transforms in place.
constexpr int kInPlaceFrom = 32768;

std::map<std::pair<int, Kind>, fftwf_plan>& Plans() {
    static std::map<std::pair<int, Kind>, fftwf_plan> plans;
    return plans;
}

fftwf_plan PlanFor(int n, Kind kind) {
    std::lock_guard<std::mutex> hold(PlannerLock());
    auto& plans = Plans();
    auto found = plans.find({n, kind});
    if (found != plans.end()) return found->second;
    // Measuring overwrites the arrays, so it plans on scratch buffers of the same alignment.
    float* in = fftwf_alloc_real(static_cast<size_t>(n) + 2);
    float* out = kind == Kind::ForwardInPlace ? in : fftwf_alloc_real(static_cast<size_t>(n) + 2);
    fftwf_plan plan = nullptr;
    if (in && out) {
        plan = kind == Kind::Inverse ? fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex*>(in), out, FFTW_MEASURE)
                                     : fftwf_plan_dft_r2c_1d(n, in, reinterpret_cast<fftwf_complex*>(out), FFTW_MEASURE);
    }
    if (out != in) fftwf_free(out);
    fftwf_free(in);
    if (plan) plans.emplace(std::make_pair(n, kind), plan);
    return plan;
}

}  // namespace

float* AllocAligned(size_t floats) { return fftwf_alloc_real(floats ? floats : 1); }
void FreeAligned(float* p) { if (p) fftwf_free(p); }

void Init() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard<std::mutex> hold(PlannerLock());
        // A first analysis must not wait for a long measurement.
        fftwf_set_timelimit(0.5);
    });
}

bool RealFft::Init(int n) {
    Release();
    if (!IsPowerOfTwo(n)) return false;
    dsp::Init();
    const bool inPlace = n >= kInPlaceFrom;
    fftwf_plan plan = PlanFor(n, inPlace ? Kind::ForwardInPlace : Kind::Forward);
    if (!plan) return false;
    work_ = AllocAligned(static_cast<size_t>(n) + 2);
    input_ = AllocAligned(static_cast<size_t>(n) + 2);
    if (!work_ || !input_) {
        Release();
        return false;
    }
    plan_ = plan;
    inPlace_ = inPlace;
    n_ = n;
    scale_ = static_cast<float>(1.0 / std::sqrt(static_cast<double>(n)));
    return true;
}

void RealFft::Release() {
    FreeAligned(work_);
    FreeAligned(input_);
    work_ = nullptr;
    input_ = nullptr;
    plan_ = nullptr;
    inPlace_ = false;
    inverse_ = nullptr;
    n_ = 0;
}

void RealFft::Forward(float* frame) {
    if (!plan_ || !frame) return;
    const size_t count = static_cast<size_t>(n_) + 2;
    const float s = scale_;
    // The plans were made on fftwf_alloc_real memory: a frame aligned otherwise is copied first.
    const bool aligned = fftwf_alignment_of(frame) == fftwf_alignment_of(input_);
    if (inPlace_) {
        float* in = aligned ? frame : input_;
        if (!aligned) std::memcpy(input_, frame, static_cast<size_t>(n_) * sizeof(float));
        fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan_), in, reinterpret_cast<fftwf_complex*>(in));
        for (size_t i = 0; i < count; ++i) frame[i] = in[i] * s;
        return;
    }
    float* in = frame;
    if (!aligned) {
        std::memcpy(input_, frame, static_cast<size_t>(n_) * sizeof(float));
        in = input_;
    }
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan_), in, reinterpret_cast<fftwf_complex*>(work_));
    for (size_t i = 0; i < count; ++i) frame[i] = work_[i] * s;
}

const float* RealFft::ForwardUnscaled(const float* samples) {
    if (!plan_ || !samples) return nullptr;
    if (inPlace_) {
        std::memcpy(work_, samples, static_cast<size_t>(n_) * sizeof(float));
        fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan_), work_, reinterpret_cast<fftwf_complex*>(work_));
        return work_;
    }
    const float* in = samples;
    if (fftwf_alignment_of(const_cast<float*>(samples)) != fftwf_alignment_of(input_)) {
        std::memcpy(input_, samples, static_cast<size_t>(n_) * sizeof(float));
        in = input_;
    }
    // r2c plans leave their input alone out of place.
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan_), const_cast<float*>(in), reinterpret_cast<fftwf_complex*>(work_));
    return work_;
}

void RealFft::Inverse(float* frame) {
    if (!plan_ || !frame) return;
    if (!inverse_) inverse_ = PlanFor(n_, Kind::Inverse);
    if (!inverse_) return;
    auto plan = static_cast<fftwf_plan>(inverse_);
    const size_t count = static_cast<size_t>(n_) + 2;
    // The transform overwrites its input, which the result replaces anyway.
    float* in = frame;
    if (fftwf_alignment_of(frame) != fftwf_alignment_of(input_)) {
        std::memcpy(input_, frame, count * sizeof(float));
        in = input_;
    }
    fftwf_execute_dft_c2r(plan, reinterpret_cast<fftwf_complex*>(in), work_);
    const float s = scale_;
    for (size_t i = 0; i < static_cast<size_t>(n_); ++i) frame[i] = work_[i] * s;
}

void Multiply(const float* a, const float* b, float* destination, size_t n) {
    for (size_t i = 0; i < n; ++i) destination[i] = a[i] * b[i];
}

void Magnitude(const float* complexFrame, float* destination, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        const float re = complexFrame[2 * k], im = complexFrame[2 * k + 1];
        destination[k] = std::sqrt(re * re + im * im);
    }
}

}  // namespace dsp
