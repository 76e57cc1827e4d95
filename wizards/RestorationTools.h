// The restoration page's three tools (click and crackle removal, clipped-peak repair,
// noise reduction) with the switch and fader settings that drive them, apart from the
// page's windows.
#pragma once

#include <string>
#include <vector>

#include "common/engine/Transform.h"
#include "platform/com/Com.h"

class CTransformChain;

struct RestorationSettings {
    float clickAmount = 0.3f, crackleAmount = 0.2f, clipAmount = 0.0f, noiseAmount = 0.5f;
    bool clickOn = true, crackleOn = true, clipOn = false, noiseOn = true;

    // The first activation's values for a source kind: a tape has no clicks or crackle.
    static RestorationSettings ForSource(int sourceKind);
};

// A fader position (0 … 1000) for an amount: × 1000, halves away from zero.
LONG FaderPosition(float amount);

class RestorationTools {
public:
    // Creates the three tools; false with `missing` naming the first that could not be made.
    bool Create(std::string* missing);

    // Bypass and parameters from the settings; E_FAIL when a tool lacks the interfaces
    // (the tools after it are then left as they were).
    HRESULT Apply(const RestorationSettings& settings) const;
    HRESULT Init(LONG rate, SHORT channels) const;
    // What the preview plays and the export applies: the three tools, then the ticked
    // further effects in list order.
    std::vector<CComPtr<IUnknown>> ProcessingOrder(const CTransformChain& further) const;

    CComPtr<IAudioTransform> m_pClickTool;  // Snapstil
    CComPtr<IAudioTransform> m_pClipTool;   // Peakmend
    CComPtr<IAudioTransform> m_pNoiseTool;  // Quietra
};
