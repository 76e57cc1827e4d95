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
// FFTW_MEASURE is paid once per length and direction. Guarded by PlannerLock().
std::map<std::pair<int, bool>, fftwf_plan>& Plans() {
    static std::map<std::pair<int, bool>, fftwf_plan> plans;
    return plans;
}

bool IsPowerOfTwo(int n) { return n >= 2 && (n & (n - 1)) == 0; }

fftwf_plan PlanFor(int n, bool inverse = false) {
    std::lock_guard<std::mutex> hold(PlannerLock());
    auto& plans = Plans();
    auto found = plans.find({n, inverse});
    if (found != plans.end()) return found->second;
    // Measuring overwrites the array, so it plans on a scratch buffer of the same alignment.
    float* scratch = fftwf_alloc_real(static_cast<size_t>(n) + 2);
    if (!scratch) return nullptr;
    auto* bins = reinterpret_cast<fftwf_complex*>(scratch);
    fftwf_plan plan = inverse ? fftwf_plan_dft_c2r_1d(n, bins, scratch, FFTW_MEASURE)
                              : fftwf_plan_dft_r2c_1d(n, scratch, bins, FFTW_MEASURE);
    fftwf_free(scratch);
    if (plan) plans.emplace(std::make_pair(n, inverse), plan);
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
    fftwf_plan plan = PlanFor(n);
    if (!plan) return false;
    work_ = AllocAligned(static_cast<size_t>(n) + 2);
    if (!work_) return false;
    plan_ = plan;
    n_ = n;
    scale_ = static_cast<float>(1.0 / std::sqrt(static_cast<double>(n)));
    return true;
}

void RealFft::Release() {
    FreeAligned(work_);
    work_ = nullptr;
    plan_ = nullptr;
    inverse_ = nullptr;
    n_ = 0;
}

void RealFft::Forward(float* frame) {
    if (!plan_ || !frame) return;
    auto plan = static_cast<fftwf_plan>(plan_);
    const size_t count = static_cast<size_t>(n_) + 2;
    // The plan was made on fftwf_alloc_real memory; a frame of the same alignment runs in
    // place, any other goes through the work buffer.
    if (fftwf_alignment_of(frame) == fftwf_alignment_of(work_)) {
        fftwf_execute_dft_r2c(plan, frame, reinterpret_cast<fftwf_complex*>(frame));
    } else {
        std::memcpy(work_, frame, static_cast<size_t>(n_) * sizeof(float));
        fftwf_execute_dft_r2c(plan, work_, reinterpret_cast<fftwf_complex*>(work_));
        std::memcpy(frame, work_, count * sizeof(float));
    }
    const float s = scale_;
    for (size_t i = 0; i < count; ++i) frame[i] *= s;
}

void RealFft::Inverse(float* frame) {
    if (!plan_ || !frame) return;
    if (!inverse_) inverse_ = PlanFor(n_, true);
    if (!inverse_) return;
    auto plan = static_cast<fftwf_plan>(inverse_);
    const size_t count = static_cast<size_t>(n_) + 2;
    if (fftwf_alignment_of(frame) == fftwf_alignment_of(work_)) {
        fftwf_execute_dft_c2r(plan, reinterpret_cast<fftwf_complex*>(frame), frame);
    } else {
        std::memcpy(work_, frame, count * sizeof(float));
        fftwf_execute_dft_c2r(plan, reinterpret_cast<fftwf_complex*>(work_), work_);
        std::memcpy(frame, work_, static_cast<size_t>(n_) * sizeof(float));
    }
    const float s = scale_;
    for (size_t i = 0; i < static_cast<size_t>(n_); ++i) frame[i] *= s;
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
