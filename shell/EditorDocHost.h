// What the audio documents ask of the program, answered by the application object:
// message boxes with the program's name, notices the user can silence, the playback
// device, and opening audio in a new document.
#pragma once

#include "editor/AudioDocHost.h"

class CEditorDocHost : public CAudioDocHost {
public:
    int ShowMessageById(UINT id, UINT type = MB_OK) override;
    int ShowMessageText(UINT stringId, const std::string& text, UINT type = MB_OK) override;
    void ShowNotice(const std::string& key, UINT stringId) override;
    IUnknown* GetOutputDriver() override;
    bool OpenAudioData(const std::string& title, IUnknown* clip, IEditableWave* audio, DWORD channelMask) override;
};
