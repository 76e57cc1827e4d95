// Click and crackle removal. Per channel and segment an autoregressive model is fitted;
// where both the forward and the backward prediction error stand far above their local
// robust spread (median absolute value around the sample), the samples are taken as
// damaged, widened a little and joined when close, and rebuilt by least squares under a
// model fitted on the undamaged rest. Crackle is a second pass after that for events of
// one to four samples with its own threshold.
#include <algorithm>
#include <cmath>

#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/restoration/Autoregressive.h"
#include "sonorith/effects/restoration/RestorationBase.h"

namespace sonorith::effects {
namespace {
namespace snapstil {

enum { kClick, kCrackle };
const ParamInfo kSnapstilParams[] = {
    {"Klick-Filter", "%", 0.0f, 100.0f, 30.0f},
    {"Knister-Filter", "%", 0.0f, 100.0f, 20.0f},
};

constexpr int kOrder = 30;
constexpr std::size_t kSegment = 2048, kContext = 1024;
constexpr std::size_t kWiden = 2, kJoinGap = 8;
constexpr std::size_t kCrackleLength = 4;
constexpr std::size_t kLongRun = 1000;
constexpr std::size_t kScaleBlock = 64, kScaleReach = 4;  // the spread around a sample: ±4 blocks of 64

struct Damage {
    std::size_t from, to;
};

// The spread of d per block of kScaleBlock samples: the median over the blocks before it
// and over the blocks after it, whichever is larger, as a standard deviation. So where
// the audio turns from predictable to noisy the noisy side sets the scale.
std::vector<float> LocalSpread(const std::vector<float>& d) {
    const std::size_t n = d.size(), blocks = (n + kScaleBlock - 1) / kScaleBlock;
    std::vector<float> work;
    auto median = [&](std::size_t lo, std::size_t hi) {
        work.assign(d.begin() + static_cast<std::ptrdiff_t>(lo), d.begin() + static_cast<std::ptrdiff_t>(hi));
        auto mid = work.begin() + static_cast<std::ptrdiff_t>(work.size() / 2);
        std::nth_element(work.begin(), mid, work.end());
        return *mid;
    };
    std::vector<float> spread(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t lo = b >= kScaleReach ? (b - kScaleReach) * kScaleBlock : 0;
        const std::size_t mid = std::min(n, (b + 1) * kScaleBlock);
        const std::size_t hi = std::min(n, (b + kScaleReach + 1) * kScaleBlock);
        spread[b] = std::max(median(lo, mid), median(b * kScaleBlock, hi)) * 1.4826f;
    }
    return spread;
}

// Runs of samples in [from, n) where d exceeds k times its spread (and a floor against
// rounding noise on perfectly predictable audio).
std::vector<Damage> Exceeding(const std::vector<float>& d, std::size_t from, float k, float floor) {
    const std::vector<float> spread = LocalSpread(d);
    std::vector<Damage> runs;
    for (std::size_t i = from; i < d.size(); ++i) {
        if (!(d[i] > k * spread[i / kScaleBlock] + floor)) continue;
        if (!runs.empty() && runs.back().to == i) runs.back().to = i + 1;
        else runs.push_back({i, i + 1});
    }
    return runs;
}

// Widens each run by `widen` on both sides inside [0, n) and joins runs that then lie
// closer than kJoinGap.
std::vector<Damage> WidenAndJoin(const std::vector<Damage>& runs, std::size_t widen, std::size_t n) {
    std::vector<Damage> out;
    for (Damage r : runs) {
        r.from = r.from >= widen ? r.from - widen : 0;
        r.to = std::min(n, r.to + widen);
        if (!out.empty() && r.from <= out.back().to + kJoinGap) out.back().to = std::max(out.back().to, r.to);
        else out.push_back(r);
    }
    return out;
}

std::vector<float> Detection(const float* x, std::size_t n, const ar::Model& a) {
    std::vector<float> forward, backward;
    ar::Residuals(x, n, a, forward, backward);
    for (std::size_t i = 0; i < n; ++i) forward[i] = std::min(forward[i], backward[i]);
    return forward;
}

float Floor(const float* x, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += double(x[i]) * x[i];
    return static_cast<float>(1e-4 * std::sqrt(sum / double(std::max<std::size_t>(n, 1))) + 1e-7);
}

// What lies between the runs.
std::vector<ar::Stretch> CleanStretches(const std::vector<Damage>& runs, std::size_t n) {
    std::vector<ar::Stretch> clean;
    std::size_t at = 0;
    for (const Damage& r : runs) {
        if (r.from > at) clean.push_back({at, r.from});
        at = std::max(at, r.to);
    }
    if (at < n) clean.push_back({at, n});
    return clean;
}

// Rebuilds the runs from a model fitted on everything else of x[0, n).
void RebuildRuns(float* x, std::size_t n, const std::vector<Damage>& runs, ar::Model* fitted = nullptr,
                 int order = kOrder) {
    if (runs.empty()) return;
    const ar::Model a = ar::Burg(x, CleanStretches(runs, n), order);
    if (fitted) *fitted = a;
    std::vector<bool> free(n, false);
    bool any = false;
    for (const Damage& r : runs) {
        if (a.size() < 2) {
            std::fill(x + r.from, x + r.to, 0.0f);  // nothing around it to go by
        } else if (r.to - r.from > kLongRun) {
            ar::Extrapolate(x, n, r.from, r.to, a);
        } else {
            std::fill(free.begin() + static_cast<std::ptrdiff_t>(r.from), free.begin() + static_cast<std::ptrdiff_t>(r.to), true);
            any = true;
        }
    }
    if (any && !ar::Interpolate(x, n, free, a))
        for (const Damage& r : runs)
            if (r.to - r.from <= kLongRun) ar::Extrapolate(x, n, r.from, r.to, a);
}

class Snapstil final : public SegmentedRepair, public IInterpolateRange {
public:
    Snapstil() : SegmentedRepair("Snapstil", kSnapstilParams, kSegment, kContext, kContext) {}

    HRESULT QueryInterface(REFIID iid, void** out) override { return SegmentedRepair::QueryInterface(iid, out); }
    ULONG AddRef() override { return SegmentedRepair::AddRef(); }
    ULONG Release() override { return SegmentedRepair::Release(); }

    HRESULT Interpolate(SAFEARRAY* block, LONGLONG start, LONGLONG end, LONG channelMask) override {
        VARTYPE vt = VT_EMPTY;
        if (!block || SafeArrayGetDim(block) != 1 || FAILED(SafeArrayGetVartype(block, &vt)) || vt != VT_R4)
            return E_INVALIDARG;
        const auto ch = static_cast<std::size_t>(Channels());
        if (ch == 0) return E_UNEXPECTED;
        const std::size_t count = SafeArrayElementCount(block);
        if (count % ch) return E_INVALIDARG;
        const auto frames = static_cast<LONGLONG>(count / ch);
        if (start < 0 || end <= start || end > frames) return E_INVALIDARG;
        const auto from = static_cast<std::size_t>(start), to = static_cast<std::size_t>(end);
        const std::size_t known = static_cast<std::size_t>(frames) - (to - from);
        if (known < std::max<std::size_t>(to - from, 2)) return E_INVALIDARG;
        // A short block (a short selection's ten times) carries a smaller model.
        const int order = static_cast<int>(std::clamp<std::size_t>(known / 4, 1, kOrder));

        auto* data = static_cast<float*>(block->pvData);
        std::vector<float> x(static_cast<std::size_t>(frames));
        for (std::size_t c = 0; c < ch; ++c) {
            if (c >= 32 || !(static_cast<unsigned long>(channelMask) >> c & 1u)) continue;
            for (std::size_t i = 0; i < x.size(); ++i) x[i] = data[i * ch + c];
            RebuildRuns(x.data(), x.size(), {{from, to}}, nullptr, order);
            for (std::size_t i = from; i < to; ++i) data[i * ch + c] = x[i];
        }
        return S_OK;
    }

private:
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        if (iid != __uuidof(IInterpolateRange)) return SegmentedRepair::QueryInterfaceExtra(iid, out);
        *out = static_cast<IInterpolateRange*>(this);
        return true;
    }

    void BeginSegment() override {
        click_ = Amount(kClick);
        crackle_ = Amount(kCrackle);
    }

    void Repair(int, float* x, std::size_t n, std::size_t from, std::size_t to) override {
        if (click_ <= 0 && crackle_ <= 0) return;
        const ar::Model a = ar::Burg(x, n, kOrder);
        if (a.size() < 2) return;
        const float floor = Floor(x, n);
        ar::Model clean = a;
        if (click_ > 0) {
            // The amount moves the threshold from 10 to 3.5 spreads. Loud clicks bend the
            // model towards them, so it is fitted again without what stands out at twice
            // the threshold before the real look.
            const float k = 10.0f - 6.5f * click_;
            ar::Model model = a;
            const std::vector<Damage> gross = WidenAndJoin(Exceeding(Detection(x, n, a), 0, 2 * k, floor), kWiden, n);
            if (!gross.empty()) {
                model = ar::Burg(x, CleanStretches(gross, n), kOrder);
                if (model.size() < 2) model = a;
            }
            std::vector<Damage> runs = WidenAndJoin(Exceeding(Detection(x, n, model), from, k, floor), kWiden, n);
            std::erase_if(runs, [&](const Damage& r) { return r.from >= to; });
            for (Damage& r : runs) r.from = std::max(r.from, from);  // the past is out already
            RebuildRuns(x, n, runs, &clean);
            if (clean.size() < 2) clean = a;
        }
        if (crackle_ > 0) {
            const float k = 9.0f - 6.0f * crackle_;
            std::vector<Damage> runs = Exceeding(Detection(x, n, clean), from, k, floor);
            std::erase_if(runs, [&](const Damage& r) { return r.from >= to || r.to - r.from > kCrackleLength; });
            runs = WidenAndJoin(runs, 1, n);
            for (Damage& r : runs) r.from = std::max(r.from, from);
            RebuildRuns(x, n, runs);
        }
    }

    float click_ = 0, crackle_ = 0;
};

}  // namespace snapstil
using snapstil::Snapstil;
}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(Snapstil, CLSID_Snapstil, "Sonorith.Snapstil", "Click and crackle removal",
               &sonorith::effects::CreateEffect<sonorith::effects::Snapstil>);
