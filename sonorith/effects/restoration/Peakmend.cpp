// Declipping. The clip level of a channel is the largest magnitude that recurs as two or
// more equal samples in a row near the peak of the samples in view; a clipped run is a
// stretch of one sign at or above the detection threshold that reaches the clip level.
// The amount lowers the threshold from the clip level towards 0.9 of it. The runs are
// rebuilt together by least squares under a model fitted on the unclipped samples, under
// the constraint that a rebuilt sample keeps its sign and is no smaller than it was:
// samples that break it are held at their old value and the rest solved again.
#include <algorithm>
#include <cmath>

#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/restoration/Autoregressive.h"
#include "sonorith/effects/restoration/RestorationBase.h"

namespace sonorith::effects {
namespace {
namespace peakmend {

const ParamInfo kPeakmendParams[] = {
    {"Declipper", "%", 0.0f, 100.0f, 50.0f},
};

constexpr int kOrder = 30;
constexpr std::size_t kSegment = 4096, kContext = 1024;
constexpr int kRounds = 6;
constexpr float kNearPeak = 0.99f;

// The largest magnitude that two equal samples in a row of x[0, n) have, and the peak.
void EqualRuns(const float* x, std::size_t n, float& level, float& peak) {
    level = peak = 0;
    for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(x[i]));
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (x[i] == x[i + 1] && std::abs(x[i]) > level) level = std::abs(x[i]);
}

class Peakmend final : public SegmentedRepair {
public:
    Peakmend() : SegmentedRepair("Peakmend", kPeakmendParams, kSegment, kContext, kContext) {}

private:
    void BeginSegment() override { amount_ = Amount(0); }

    void ClearRepair() override { levels_.assign(static_cast<std::size_t>(Channels()), 0.0f); }

    // The clip level in view, or 0. Repaired peaks stand above it, so a level found once
    // stays good for the channel when it recurs.
    float ClipLevel(int channel, const float* x, std::size_t n) {
        float level = 0, peak = 0;
        EqualRuns(x, n, level, peak);
        float& known = levels_[static_cast<std::size_t>(channel)];
        if (level <= 0 || (level < kNearPeak * peak && level != known)) return 0;
        known = level;
        return level;
    }

    void Repair(int channel, float* x, std::size_t n, std::size_t from, std::size_t) override {
        if (amount_ <= 0) return;
        const float level = ClipLevel(channel, x, n);
        if (level <= 0) return;
        const float threshold = level * (1.0f - 0.1f * amount_);

        // Runs that begin in the segment or after it (solved along for their neighbours'
        // sake; the next segment solves them again with its own view).
        std::vector<bool> free(n, false);
        std::vector<ar::Stretch> clean;
        std::size_t cleanFrom = 0;
        bool any = false;
        auto over = [&](std::size_t i, std::size_t like) {
            return std::abs(x[i]) >= threshold && std::signbit(x[i]) == std::signbit(x[like]);
        };
        std::size_t i = from;
        while (i > 0 && i < n && over(i - 1, i) && over(i, i)) ++i;  // a run of the segment before, repaired there
        while (i < n) {
            if (!(std::abs(x[i]) >= threshold)) {
                ++i;
                continue;
            }
            std::size_t j = i;
            bool reaches = false;
            while (j < n && over(j, i)) {
                reaches = reaches || std::abs(x[j]) >= level;
                ++j;
            }
            if (reaches) {
                std::fill(free.begin() + static_cast<std::ptrdiff_t>(i), free.begin() + static_cast<std::ptrdiff_t>(j), true);
                if (i > cleanFrom) clean.push_back({cleanFrom, i});
                cleanFrom = j;
                any = true;
            }
            i = j;
        }
        if (!any) return;
        if (cleanFrom < n) clean.push_back({cleanFrom, n});
        const ar::Model a = ar::Burg(x, clean, kOrder);
        if (a.size() < 2) return;

        const std::vector<float> original(x, x + n);
        for (int round = 0; round < kRounds; ++round) {
            if (!ar::Interpolate(x, n, free, a)) {
                std::copy(original.begin(), original.end(), x);
                return;
            }
            bool held = false;
            for (std::size_t i = 0; i < n; ++i) {
                if (!free[i]) continue;
                const float bound = std::abs(original[i]);
                if (std::signbit(x[i]) != std::signbit(original[i]) || std::abs(x[i]) < bound) {
                    x[i] = original[i];
                    free[i] = false;
                    held = true;
                }
            }
            if (!held) return;
        }
    }

    float amount_ = 0;
    std::vector<float> levels_;  // per channel
};

}  // namespace peakmend
using peakmend::Peakmend;
}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(Peakmend, CLSID_Peakmend, "Sonorith.Peakmend", "Declipper",
               &sonorith::effects::CreateEffect<sonorith::effects::Peakmend>);
