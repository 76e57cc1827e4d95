// What the audio documents ask of the program, answered by the application object:
// message boxes with the program's name, notices the user can silence, the playback
// device, opening audio in a new document, and the click removal's range interpolation.
#pragma once

#include "editor/AudioDocHost.h"

class CEditorDocHost : public CAudioDocHost {
public:
    int ShowMessageById(UINT id, UINT type = MB_OK) override;
    int ShowMessageText(UINT stringId, const std::string& text, UINT type = MB_OK) override;
    void ShowNotice(const std::string& key, UINT stringId) override;
    // In the message pane of the main frame's status bar.
    void ShowStatusText(const std::string& text) override;
    IUnknown* GetOutputDriver() override;
    bool OpenAudioData(const std::string& title, IUnknown* clip, IEditableWave* audio, DWORD channelMask) override;
    // The engine's click removal, made for the document's format; null when it cannot be.
    std::unique_ptr<IRangeInterpolator> CreateInterpolator(LONG rate, SHORT channels) override;
    bool PromptForAudioFiles(std::vector<std::string>& paths, const std::string& title) override;
};
