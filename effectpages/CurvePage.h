// The volume curve's editor (CLSID_VolumeCurvePage): the curve over the section, gain in
// dB upwards. A click adds a point, dragging moves it, a right-click removes it.
#pragma once

#include "common/engine/VolumeCurve.h"
#include "effectpages/Export.h"
#include "effectpages/PageBase.h"

namespace effectpages {

class CurvePage final : public EffectPage {
public:
    CurvePage();

protected:
    bool Bind(IUnknown* object) override;
    void Unbind() override { curve_.Release(); }
    bool Bound() const override { return curve_ != nullptr; }
    std::string Title() const override { return "Kurve"; }
    const DialogTemplate& Layout() const override { return layout_; }
    std::unique_ptr<PageDialog> MakeDialog() override;

private:
    CComPtr<IVolumeCurvePoints> curve_;
    DialogTemplate layout_;
};

// Where the curve's plot lies in its window, and the two ways between window points and
// curve points.
class EFFECTPAGES_API CurveGeometry {
public:
    explicit CurveGeometry(SIZE window);
    RECT Plot() const { return plot_; }
    POINT At(const CurvePoint& p) const;
    // Clamped into the curve's range.
    CurvePoint PointAt(POINT p) const;
    int YOf(double db) const;

private:
    RECT plot_;
};

}  // namespace effectpages
