// Autoregressive models of a signal and the repairs built on them: Burg's fit over
// several stretches, prediction residuals, least-squares interpolation of unknown samples
// and extrapolation from both sides.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace sonorith::effects::ar {

// A prediction-error filter: e[n] = Σ a[k] · x[n − k], k = 0 … order, a[0] = 1.
using Model = std::vector<double>;

struct Stretch {
    std::size_t from, to;  // [from, to) of the signal
};

// Burg's method over the given stretches of x (each counts only inside itself). The
// order falls where the stretches cannot carry more; an empty model (order 0) when
// nothing can be fitted.
Model Burg(const float* x, std::span<const Stretch> stretches, int order);
inline Model Burg(const float* x, std::size_t n, int order) {
    const Stretch all{0, n};
    return Burg(x, std::span(&all, 1), order);
}

// |forward residual| and |backward residual| (the model on reversed time) of x[0, n);
// where one is not defined (the first or the last `order` samples) the other stands for it.
void Residuals(const float* x, std::size_t n, const Model& a, std::vector<float>& forward, std::vector<float>& backward);

// Replaces the samples of x[0, n) marked free by the least-squares solution under the
// model (the others are known). Free samples need not be contiguous. Returns false when
// the system cannot be solved (x unchanged).
bool Interpolate(float* x, std::size_t n, const std::vector<bool>& free, const Model& a);

// Fills x[from, to) by extrapolating forwards from the samples before and backwards from
// those after, cross-faded with a raised cosine; a side without `order` samples of context
// does not count.
void Extrapolate(float* x, std::size_t n, std::size_t from, std::size_t to, const Model& a);

}  // namespace sonorith::effects::ar
