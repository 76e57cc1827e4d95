/*
 * Wraps one input line mixer object. Open replaces it with a freshly created one for a device, and
 * every other call goes through it, returning false or an empty string when there is no mixer or
 * the call fails. Names cross the boundary as UTF-8 strings converted to and from BSTR. Volumes
 * pass through as the mixer's fractions.
 */
#include "editor/RecordMixer.h"

#include <cmath>

bool CAudioMixer::Open(LONG deviceIndex) {
    // The old mixer is released first, so a failed Open leaves the wrapper closed rather than
    // still bound to the previous device.
    m_pMixer.Release();
    CComPtr<IInputLineMixer> mixer;
    if (FAILED(mixer.CoCreateInstance(CLSID_InputLineMixer)) || !mixer || FAILED(mixer->Open(deviceIndex))) return false;
    m_pMixer = mixer;
    return true;
}

bool CAudioMixer::ListSources(std::vector<std::string>& names) {
    LONG count = 0;
    if (!m_pMixer || FAILED(m_pMixer->GetSourceCount(&count))) return false;
    for (LONG i = 0; i < count; ++i) names.push_back(GetSourceName(i));
    return true;
}

std::string CAudioMixer::GetSourceName(LONG index) {
    CComBSTR name;
    if (!m_pMixer || FAILED(m_pMixer->GetSourceName(index, &name))) return {};
    return name.ToUtf8();
}

std::string CAudioMixer::GetSelectedSource() {
    CComBSTR name;
    // Only S_OK counts; any other success code also yields an empty name.
    if (!m_pMixer || m_pMixer->GetSelectedSource(&name) != S_OK) return {};
    return name.ToUtf8();
}

bool CAudioMixer::SelectSource(const std::string& name) {
    return m_pMixer && SUCCEEDED(m_pMixer->SelectSource(CComBSTR(name)));
}

bool CAudioMixer::GetVolume(LONG index, float* fraction) {
    float value = 0.0f;
    if (!fraction || !m_pMixer || FAILED(m_pMixer->GetVolume(index, &value))) return false;
    // A control without a range reads as silent rather than as nonsense.
    *fraction = std::isfinite(value) ? value : 0.0f;
    return true;
}

bool CAudioMixer::SetVolume(LONG index, float fraction) {
    return m_pMixer && SUCCEEDED(m_pMixer->SetVolume(index, fraction));
}
