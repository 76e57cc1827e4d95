// The document as the tasks see it: its audio, the temporary storage a task writes its
// result into, and what a finished task hands back. The audio document implements it,
// so the tasks stay below the editor.
#pragma once

#include <functional>
#include <vector>

#include "common/engine/Wave.h"
#include "platform/win/ComTypes.h"
#include "processing/Section.h"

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
    // Inside an edit's bracket, `change` puts other audio in place of `section` (an empty
    // section: inserted there; none: the section removed), as long as the wave grows by:
    // the anchors go with their audio.
    virtual void MoveAnchorsWith(const CSection& section, const std::function<void()>& change) = 0;
};
