/*
 * Creates the three restoration tools, pushes switch and fader settings into them as bypass flags
 * and parameters, initialises them, and lists them ahead of the enabled further effects.
 */
#include "wizards/RestorationTools.h"

#include <cmath>

#include "common/engine/Effects.h"
#include "processing/TransformChain.h"

// Source kind 2 switches clicks and crackle off; every other kind keeps the defaults.
RestorationSettings RestorationSettings::ForSource(int sourceKind) {
    RestorationSettings settings;
    settings.clickOn = settings.crackleOn = sourceKind != 2;
    return settings;
}

// 0.7f is 0.69999998 as a double, so times 1000 it is 699.99998; lround gives 700 where a cast
// would give 699.
LONG FaderPosition(float amount) { return LONG(std::lround(double(amount) * 1000.0)); }

bool RestorationTools::Create(std::string* missing) {
    const struct {
        CLSID clsid;
        CComPtr<IAudioTransform>& tool;
        const char* name;
    } tools[] = {
        {CLSID_Snapstil, m_pClickTool, "Snapstil"},
        {CLSID_Peakmend, m_pClipTool, "Peakmend"},
        {CLSID_Quietra, m_pNoiseTool, "Quietra"},
    };
    for (const auto& t : tools) {
        // Stops at the first failure, leaving earlier tools made and later ones null; a null
        // pointer with a success code also counts as a failure.
        if (FAILED(t.tool.CoCreateInstance(t.clsid, nullptr, CLSCTX_ALL)) || !t.tool) {
            if (missing) *missing = t.name;
            return false;
        }
    }
    return true;
}

HRESULT RestorationTools::Apply(const RestorationSettings& s) const {
    const struct {
        IAudioTransform* tool;
        bool bypass;
        std::vector<float> parameters;
    } steps[] = {
        {m_pClickTool, !s.clickOn && !s.crackleOn, {s.clickOn ? s.clickAmount : 0.0f, s.crackleOn ? s.crackleAmount : 0.0f}},
        {m_pClipTool, !s.clipOn, {s.clipAmount}},
        {m_pNoiseTool, !s.noiseOn, {s.noiseAmount}},
    };
    for (const auto& step : steps) {
        CComQIPtr<ITransformBypass> bypass(step.tool);
        CComQIPtr<ITransformParameters> parameters(step.tool);
        if (!bypass || !parameters) return E_FAIL;
        bypass->SetBypass(step.bypass ? VARIANT_TRUE : VARIANT_FALSE);
        for (std::size_t i = 0; i < step.parameters.size(); ++i) parameters->SetParameter(LONG(i), step.parameters[i]);
    }
    return S_OK;
}

HRESULT RestorationTools::Init(LONG rate, SHORT channels) const {
    HRESULT result = S_OK;
    // Unlike Apply, every present tool is initialised even after one fails.
    for (IAudioTransform* tool : {m_pClickTool.p, m_pNoiseTool.p, m_pClipTool.p})
        if (tool && FAILED(tool->Init(rate, channels))) result = E_FAIL;
    return result;
}

std::vector<CComPtr<IUnknown>> RestorationTools::ProcessingOrder(const CTransformChain& further) const {
    std::vector<CComPtr<IUnknown>> order;
    for (IAudioTransform* tool : {m_pClickTool.p, m_pClipTool.p, m_pNoiseTool.p})
        if (tool) order.emplace_back(tool);
    for (std::size_t i = 0; i < further.GetCount(); ++i) {
        const CTransformInfo* record = further.GetAt(i);
        if (record->m_nEnabled && record->m_pEffect) order.emplace_back(record->m_pEffect.p);
    }
    return order;
}
