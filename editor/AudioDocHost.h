// What the audio document needs of the application around it: message boxes with the
// program's name, notices the user may silence, the playback device, opening audio as
// a new document, the click-removal effect's range interpolation, and the profile.
// The application installs its own host; the default one answers through the
// framework's prompt seam and offers no device and no interpolation.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/engine/Wave.h"
#include "platform/com/Com.h"
#include "platform/win/WinTypes.h"
#include "processing/DocProfile.h"

// Rebuilds damaged frames of a block from their surroundings.
class IRangeInterpolator {
public:
    virtual ~IRangeInterpolator() = default;
    // Frames [from, to) of the interleaved block, in the channels of `mask`, in place.
    virtual HRESULT Interpolate(SAFEARRAY* block, LONG from, LONG to, LONG mask) = 0;
};

// The engine's click removal (its range interpolation) made for a format; null when the
// effect cannot be made or refuses the format.
std::unique_ptr<IRangeInterpolator> CreateClickRemovalInterpolator(LONG rate, SHORT channels);

class CAudioDocHost {
public:
    virtual ~CAudioDocHost() = default;
    // String `id` with "§APPNAME§" replaced.
    virtual int ShowMessageById(UINT id, UINT type = MB_OK);
    // A text made from string `stringId`.
    virtual int ShowMessageText(UINT stringId, const std::string& text, UINT type = MB_OK);
    // A notice the user can silence; the choice lives under "Warnings" / `key`.
    virtual void ShowNotice(const std::string& key, UINT stringId);
    // A line in the program's status bar about what a run did ("" clears it); none here.
    virtual void ShowStatusText(const std::string& text) {}
    // The playback device new documents play through (no reference added); null when none.
    virtual IUnknown* GetOutputDriver() { return nullptr; }
    // Opens `audio` as a new document; false when that did not happen.
    virtual bool OpenAudioData(const std::string& title, IUnknown* clip, IEditableWave* audio, DWORD channelMask) {
        return false;
    }
    // Null while the click-removal effect is not available.
    virtual std::unique_ptr<IRangeInterpolator> CreateInterpolator(LONG rate, SHORT channels) { return nullptr; }
    // The open dialog for audio files (several, existing); false on cancel.
    virtual bool PromptForAudioFiles(std::vector<std::string>& paths, const std::string& title) { return false; }
};

CAudioDocHost& GetAudioDocHost();
// Null restores the default host. The caller keeps ownership.
void SetAudioDocHost(CAudioDocHost* host);

// "%s" and "%d" of a printf-style text replaced by the arguments in order, "%%" by "%".
std::string FormatText(std::string_view format, const std::vector<std::string>& args);
