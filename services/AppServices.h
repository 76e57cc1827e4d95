// IAppServices: what documents, views, panes and dialogs below the shell ask of the
// application object. The program's application implements it and installs itself with
// SetAppServices; code below the shell reaches it through GetAppServices() and never names
// the application class. A test installs a fake.
#pragma once

#include <string>

#include "common/engine/Devices.h"
#include "common/engine/Wave.h"
#include "platform/win/ComTypes.h"

class CView;
class CViewLink;

class IAppServices {
public:
    virtual ~IAppServices() = default;

    virtual IAudioOutputDriver* GetOutputDriver() const = 0;
    // Keeps the machine from sleeping while set (a recording runs).
    virtual void SetKeepAwake(bool keepAwake) = 0;
    // What paste takes, and where copying puts a fresh wave.
    virtual IEditableWave* GetClipboardWave() const = 0;
    virtual void SetClipboardWave(IEditableWave* wave) = 0;
    virtual DWORD GetClipboardChannelMask() const = 0;
    virtual void SetClipboardChannelMask(DWORD mask) = 0;
    // The view last made active; views report when they become active, are deactivated
    // or go away.
    virtual void SetActiveView(CView* view) = 0;
    virtual CView* GetActiveView() const = 0;
    virtual void ForgetActiveView(CView* view) = 0;
    // A pane that follows the active view goes away.
    virtual void RemoveViewLink(CViewLink* link) = 0;
    // The active document's content changed.
    virtual void RefreshViewLinks() = 0;
    // A CD project with one track per region of `wave`; false when it has none.
    virtual bool CreateCDProjectFromRegions(IEditableWave* wave) = 0;
    // Opens the audio in a new audio document.
    virtual bool OpenAudioData(const std::string& title, IUnknown* clip, IEditableWave* audio, DWORD channelMask) = 0;
    // Help topic `topic`, or a message saying why it cannot be shown.
    virtual void ShowHelpTopic(const std::string& topic) = 0;
};

// The services installed; null when none are (the cover designer, tests that install none).
IAppServices* GetAppServices();
// Installs `services` for every caller of GetAppServices (null removes them); the caller
// keeps them alive until it removes them.
void SetAppServices(IAppServices* services);

// Message boxes with OK: string `id`, or a text, with the program's name put in.
void ShowMessageById(UINT id);
void ShowMessageText(const std::string& text);
// The playback (or recording) driver class and device chosen in the settings.
void LoadAudioDeviceSetting(bool recording, CLSID* driverClass, LONG* deviceIndex);
