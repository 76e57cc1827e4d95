// The generic page of a built-in effect's parameter table (CLSID_EffectParameterPage).
#pragma once

#include <vector>

#include "effectpages/PageBase.h"
#include "sonorith/effects/EffectBase.h"

namespace effectpages {

// The child ids of a parameter's row: its name, its fader (check box, list), its number
// and its unit.
enum class RowPart { Name, Control, Number, Unit };
constexpr int kFirstRowId = 1100;
constexpr int RowId(std::size_t row, RowPart part) { return kFirstRowId + 4 * static_cast<int>(row) + static_cast<int>(part); }
// An effect that takes an impulse response from a file: the button that loads one and the
// name of what it rings with.
constexpr int kResponseButtonId = 1093, kResponseNameId = 1094;

class ParameterPage final : public EffectPage {
public:
    ParameterPage();

protected:
    bool Bind(IUnknown* object) override;
    void Unbind() override;
    bool Bound() const override { return effect_ != nullptr; }
    std::string Title() const override;
    const DialogTemplate& Layout() const override { return layout_; }
    std::unique_ptr<PageDialog> MakeDialog() override;

private:
    CComPtr<IEffectParameters> effect_;
    std::vector<const sonorith::effects::ParamInfo*> table_;
    std::string title_;
    DialogTemplate layout_;
};

}  // namespace effectpages
