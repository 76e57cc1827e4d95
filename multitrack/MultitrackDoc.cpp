#include "multitrack/MultitrackDoc.h"

#include <cmath>

#include "editor/TimeString.h"
#include "shell/SonavelleApp.h"

void CMultitrackDoc::InitTimeString(CTimeString& text) const {
    text.m_mode = CTimeString::GetModeSetting();
    text.m_sampleRate = m_nSampleRate > 0 ? m_nSampleRate : 1;
    text.m_beatsPerBar = m_nBeatsPerBar > 0 ? m_nBeatsPerBar : 4;
    const double perBeat = double(text.m_sampleRate) * 60.0 / double(m_fTempo);
    // Truncated; a tempo of 0, a negative or a non-finite one gives 1.
    text.m_samplesPerBeat = std::isfinite(perBeat) && perBeat >= 1.0 && perBeat < 9.0e18 ? std::int64_t(perBeat) : 1;
}

void CMultitrackView::OnDestroy() {
    if (CSonavelleApp* app = GetSonavelleApp()) app->ForgetActiveView(this);
    CView::OnDestroy();
}
