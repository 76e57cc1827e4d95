// The noise profile a noise-reduction effect holds, drawn on its page as level over
// frequency, so the user sees that a profile arrived and what it looks like.
#pragma once

#include <vector>

#include "effectpages/Export.h"
#include "platform/ui/Wnd.h"

namespace effectpages {

// Where the profile's bins land in a plot: x from 0 Hz at the left to half the sample
// rate at the right, y from `topDb` at the top to `topDb` − kProfileSpanDb at the
// bottom (lower levels sit on the bottom edge).
constexpr float kProfileSpanDb = 96.0f;
struct ProfilePlot {
    float topDb = 0;               // the highest level rounded up to 12 dB
    std::vector<POINT> line;       // one point per pixel column (the loudest bin under it)
};
EFFECTPAGES_API ProfilePlot PlotProfile(const std::vector<float>& bins, const RECT& plot);

class NoiseProfileView : public CWnd {
public:
    // No bins: no profile held.
    void SetProfile(std::vector<float> bins);
    const std::vector<float>& Profile() const { return bins_; }

    bool OnEraseBkgnd(CDC*) override { return true; }
    void OnPaint(CDC* dc) override;

private:
    std::vector<float> bins_;
};

}  // namespace effectpages
