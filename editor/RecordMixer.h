// CAudioMixer: the recording sources of the default recording driver's devices and their
// levels, over the engine's input line mixer (CLSID_InputLineMixer). Without a mixer
// every call fails and changes nothing.
#pragma once

#include <string>
#include <vector>

#include "common/engine/Devices.h"

class CAudioMixer {
public:
    // A mixer given (null: none, until Open).
    explicit CAudioMixer(IInputLineMixer* mixer) : m_pMixer(mixer) {}
    virtual ~CAudioMixer() = default;

    // The mixer of device `deviceIndex` of the default recording driver; false without one.
    bool Open(LONG deviceIndex);
    bool IsOpen() const { return m_pMixer != nullptr; }
    // Appends the sources' names, source 0 first.
    bool ListSources(std::vector<std::string>& names);
    std::string GetSourceName(LONG index);
    // Empty when none is selected.
    std::string GetSelectedSource();
    // Selects the source of that exact name; a name no source has changes nothing.
    bool SelectSource(const std::string& name);
    bool GetVolume(LONG index, float* fraction);
    bool SetVolume(LONG index, float fraction);

private:
    CComPtr<IInputLineMixer> m_pMixer;
};
