// The document as the tasks see it: its audio, the temporary storage a task writes its
// result into, and what a finished task hands back. The audio document implements it,
// so the tasks stay below the editor.
#pragma once

#include <vector>

#include "common/engine/Wave.h"
#include "platform/win/ComTypes.h"

class ITaskDocument {
public:
    virtual ~ITaskDocument() = default;
    virtual IEditableWave* GetWave() const = 0;
    virtual IWaveStorage* GetStorage() const = 0;
    virtual LONG GetSampleRate() const = 0;
    virtual SHORT GetChannelCount() const = 0;
    // The noise analysis's result (1025 magnitudes), used by the next noise reduction.
    virtual bool SetNoiseProfile(const std::vector<float>& profile) = 0;
    // String `id` in the application's message box.
    virtual int ShowMessageById(UINT id, UINT type) = 0;
};
