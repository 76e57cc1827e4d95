// The application services for tests that run without the program's application object:
// the clipboard wave (made on first use, as the program makes it at start-up) and the
// active view kept as the program keeps them, the rest recorded. Installed while it lives.
#pragma once

#include <string>
#include <vector>

#include "common/engine/Wave.h"
#include "platform/com/Unknown.h"
#include "services/AppServices.h"

namespace testcommon {

class FakeAppServices : public IAppServices {
public:
    FakeAppServices() { SetAppServices(this); }
    ~FakeAppServices() override {
        if (GetAppServices() == this) SetAppServices(nullptr);
    }
    FakeAppServices(const FakeAppServices&) = delete;
    FakeAppServices& operator=(const FakeAppServices&) = delete;

    IAudioOutputDriver* GetOutputDriver() const override { return nullptr; }
    void SetKeepAwake(bool on) override { keepAwake = on; }
    IEditableWave* GetClipboardWave() const override {
        if (!clipboard) clipboard.CoCreateInstance(CLSID_EditableWave);
        return clipboard;
    }
    void SetClipboardWave(IEditableWave* wave) override { clipboard = wave; }
    DWORD GetClipboardChannelMask() const override { return clipboardMask; }
    void SetClipboardChannelMask(DWORD mask) override { clipboardMask = mask; }
    void SetActiveView(CView* view) override { activeView = view; }
    CView* GetActiveView() const override { return activeView; }
    void ForgetActiveView(CView* view) override {
        if (activeView == view) activeView = nullptr;
    }
    void RemoveViewLink(CViewLink*) override {}
    void RefreshViewLinks() override { ++viewLinkRefreshes; }
    bool CreateCDProjectFromRegions(IEditableWave*) override { return false; }
    bool OpenAudioData(const std::string& title, IUnknown*, IEditableWave*, DWORD) override {
        openedTitles.push_back(title);
        return false;
    }
    void ShowHelpTopic(const std::string& topic) override { helpTopics.push_back(topic); }

    mutable CComPtr<IEditableWave> clipboard;
    DWORD clipboardMask = 0xFFFF;
    CView* activeView = nullptr;
    bool keepAwake = false;
    int viewLinkRefreshes = 0;
    std::vector<std::string> openedTitles;
    std::vector<std::string> helpTopics;
};

}  // namespace testcommon
