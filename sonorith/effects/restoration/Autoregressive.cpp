/*
 * Fits and applies the prediction-error filters declared in the header. Burg copies the chosen
 * stretches into one buffer and raises the order one reflection coefficient at a time, keeping
 * each stretch's errors apart. Residuals, Interpolate and Extrapolate take that Model, whose order
 * is a.size() − 1. Interpolate minimises the summed squared prediction error over the free samples
 * through banded normal equations solved by Cholesky. Extrapolate runs the filter as a predictor
 * from each side and cross-fades the two.
 */
#include "sonorith/effects/restoration/Autoregressive.h"

#include <algorithm>
#include <cmath>

namespace sonorith::effects::ar {

Model Burg(const float* x, std::span<const Stretch> stretches, int order) {
    // Forward and backward errors of every stretch, one after the other.
    std::vector<double> f, b;
    std::vector<Stretch> at;
    for (const Stretch& s : stretches) {
        // A stretch of one sample or none is skipped.
        if (s.to <= s.from + 1) continue;
        // at records where each stretch lies in f, so the error updates never reach across from
        // one stretch into the next.
        at.push_back({f.size(), f.size() + (s.to - s.from)});
        for (std::size_t i = s.from; i < s.to; ++i) f.push_back(x[i]);
    }
    b = f;
    Model a{1.0};
    double energy = 0;
    for (double v : f) energy += v * v;
    // Empty or all-zero input yields the model {1}.
    if (energy <= 0) return a;
    for (int m = 1; m <= order; ++m) {
        double num = 0, den = 0;
        for (const Stretch& s : at)
            for (std::size_t n = s.from + static_cast<std::size_t>(m); n < s.to; ++n) {
                num += f[n] * b[n - 1];
                den += f[n] * f[n] + b[n - 1] * b[n - 1];
            }
        // Stops once the errors have no energy left against the signal; the negated test also
        // stops on NaN.
        if (!(den > energy * 1e-18)) break;
        const double k = -2 * num / den;
        // A coefficient of magnitude 1 or more would make the filter unstable, so the order stays
        // where it is.
        if (!(std::abs(k) < 1)) break;
        Model next(a.size() + 1, 0.0);
        for (std::size_t i = 0; i < a.size(); ++i) next[i] = a[i];
        // next[i] = a[i] + k·a[m − i]: from a = {1, a1} this gives {1, a1 + k·a1, k}.
        for (std::size_t i = 0; i < next.size(); ++i) next[i] += k * (next.size() - 1 - i < a.size() ? a[next.size() - 1 - i] : 0.0);
        a = std::move(next);
        for (const Stretch& s : at)
            for (std::size_t n = s.to - 1; n >= s.from + static_cast<std::size_t>(m); --n) {
                const double fn = f[n];
                f[n] = fn + k * b[n - 1];
                b[n] = b[n - 1] + k * fn;
            }
    }
    return a;
}

void Residuals(const float* x, std::size_t n, const Model& a, std::vector<float>& forward, std::vector<float>& backward) {
    const std::size_t p = a.size() - 1;
    forward.assign(n, 0.0f);
    backward.assign(n, 0.0f);
    for (std::size_t i = p; i < n; ++i) {
        double e = 0;
        for (std::size_t k = 0; k <= p; ++k) e += a[k] * x[i - k];
        forward[i] = static_cast<float>(std::abs(e));
    }
    for (std::size_t i = 0; i + p < n; ++i) {
        double e = 0;
        for (std::size_t k = 0; k <= p; ++k) e += a[k] * x[i + k];
        backward[i] = static_cast<float>(std::abs(e));
    }
    // The first p samples have no forward residual and the last p no backward one, so each borrows
    // the other.
    for (std::size_t i = 0; i < std::min(p, n); ++i) forward[i] = backward[i];
    for (std::size_t i = n > p ? n - p : 0; i < n; ++i) backward[i] = forward[i];
}

bool Interpolate(float* x, std::size_t n, const std::vector<bool>& free, const Model& a) {
    const std::size_t p = a.size() - 1;
    std::vector<std::size_t> unknown;  // positions of the free samples
    std::vector<std::ptrdiff_t> index(n, -1);
    for (std::size_t i = 0; i < n; ++i)
        if (free[i]) {
            index[i] = static_cast<std::ptrdiff_t>(unknown.size());
            unknown.push_back(i);
        }
    const std::size_t m = unknown.size();
    if (m == 0) return true;
    // An order-0 model ties no sample to another, so free samples cannot be found.
    if (p == 0) return false;
    // Free samples closer than p to each other share equations, so the normal matrix has
    // a band of p in the free samples' own numbering: row j holds columns j − p … j.
    const std::size_t w = p + 1;
    std::vector<double> band(m * w, 0.0), rhs(m, 0.0);
    // Only the lower triangle is stored: element (row, col) with col ≤ row sits at offset row −
    // col of its row.
    auto at = [&](std::size_t row, std::size_t col) -> double& { return band[row * w + (row - col)]; };
    // Only errors from r ≥ p are used, so x[r − k] stays in range, up to the last error a free
    // sample reaches.
    const std::size_t first = unknown.front() >= p ? unknown.front() : p;
    const std::size_t last = std::min(n, unknown.back() + p + 1);
    std::vector<std::size_t> touched;
    for (std::size_t r = std::max(first, p); r < last; ++r) {
        // e[r] = Σ a[k] x[r − k] = Σ over free samples + the known part c.
        double c = 0;
        touched.clear();
        for (std::size_t k = 0; k <= p; ++k) {
            const std::size_t i = r - k;
            if (index[i] >= 0) touched.push_back(k);
            else c += a[k] * x[i];
        }
        for (std::size_t u : touched) {
            const auto j = static_cast<std::size_t>(index[r - u]);
            // Setting the derivative of Σ e² to zero per free sample gives Σ a[u]·a[v]·x_i =
            // −a[u]·c summed over rows.
            rhs[j] -= a[u] * c;
            for (std::size_t v : touched) {
                const auto i = static_cast<std::size_t>(index[r - v]);
                if (i <= j) at(j, i) += a[u] * a[v];
            }
        }
    }
    // Banded Cholesky: L Lᵀ, L stored over the band.
    for (std::size_t j = 0; j < m; ++j) {
        const std::size_t lo = j >= p ? j - p : 0;
        for (std::size_t i = lo; i <= j; ++i) {
            double s = at(j, i);
            const std::size_t klo = std::max(lo, i >= p ? i - p : 0);
            for (std::size_t k = klo; k < i; ++k) s -= at(j, k) * at(i, k);
            if (i == j) {
                // A non-positive pivot means a singular or broken system; x has not been written
                // yet.
                if (!(s > 0)) return false;
                at(j, j) = std::sqrt(s);
            } else {
                at(j, i) = s / at(i, i);
            }
        }
    }
    std::vector<double> y(m);
    // Forward solve L·y = rhs; the loop below then solves Lᵀ·y in place.
    for (std::size_t j = 0; j < m; ++j) {
        double s = rhs[j];
        for (std::size_t k = j >= p ? j - p : 0; k < j; ++k) s -= at(j, k) * y[k];
        y[j] = s / at(j, j);
    }
    for (std::size_t j = m; j-- > 0;) {
        double s = y[j];
        for (std::size_t i = j + 1; i < std::min(m, j + p + 1); ++i) s -= at(i, j) * y[i];
        y[j] = s / at(j, j);
    }
    for (std::size_t j = 0; j < m; ++j)
        if (!std::isfinite(y[j])) return false;
    for (std::size_t j = 0; j < m; ++j) x[unknown[j]] = static_cast<float>(y[j]);
    return true;
}

void Extrapolate(float* x, std::size_t n, std::size_t from, std::size_t to, const Model& a) {
    const std::size_t p = a.size() - 1;
    const std::size_t len = to - from;
    if (len == 0) return;
    // A side counts only with p known samples beside the gap; with neither side the gap is filled
    // with zeros.
    const bool before = from >= p && p > 0, after = to + p <= n && p > 0;
    std::vector<double> fwd(len + p, 0.0), bwd(len + p, 0.0);
    if (before) {
        // fwd[p + i] is x[from + i]; the p before it are the known samples.
        for (std::size_t i = 0; i < p; ++i) fwd[i] = x[from - p + i];
        for (std::size_t i = 0; i < len; ++i) {
            double s = 0;
            // Prediction from the filter with a[0] = 1: x̂[n] = −Σ a[k]·x[n − k].
            for (std::size_t k = 1; k <= p; ++k) s -= a[k] * fwd[p + i - k];
            fwd[p + i] = s;
        }
    }
    if (after) {
        // bwd[i] is x[from + i]; bwd[len …] are the known samples after.
        for (std::size_t i = 0; i < p; ++i) bwd[len + i] = x[to + i];
        for (std::size_t i = len; i-- > 0;) {
            double s = 0;
            // The same coefficients on reversed time predict each sample from the p after it.
            for (std::size_t k = 1; k <= p; ++k) s -= a[k] * bwd[i + k];
            bwd[i] = s;
        }
    }
    for (std::size_t i = 0; i < len; ++i) {
        double wf = before ? 1.0 : 0.0;
        // Falls from near 1 to near 0 across the gap: for len = 2 the weights are about 0.85 then
        // 0.15.
        if (before && after) wf = 0.5 + 0.5 * std::cos(M_PI * (static_cast<double>(i) + 0.5) / static_cast<double>(len));
        const double v = wf * fwd[p + i] + (1 - wf) * (after ? bwd[i] : 0.0);
        x[from + i] = static_cast<float>(v);
    }
}

}  // namespace sonorith::effects::ar
