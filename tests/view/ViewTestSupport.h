// The wave view's headless tests: the view in an MDI child of the framework's main
// frame, with its real controls (no windows: the headless host), the real engine and
// an audio document. The frame counts how often the view switched it to the task
// panes and back; the document host plays through the null output device.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../doc/DocHarness.h"
#include "../doc/WaveDocApp.h"
#include "common/engine/Devices.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "editor/WaveView.h"
#include "editor/WaveViewIds.h"
#include "platform/controls/WaveDisplayCtrl.h"
#include "platform/ui/App.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Frame.h"
#include "platform/win/Registry.h"
#include "sonorith/devices/DevicesRegistration.h"
#include "tests/common/ThreadWait.h"

namespace viewtest {

class TaskPaneFrame : public CMDIChildWnd, public ITaskPaneFrame {
public:
    void ShowTaskPanes() override { ++taskPanes; }
    void ShowViewPanes() override { ++viewPanes; }
    int taskPanes = 0;
    int viewPanes = 0;
};

class PlayingHost : public CAudioDocHost {
public:
    void MakeDriver() { driver.CoCreateInstance(CLSID_NullOutputDriver, nullptr, CLSCTX_INPROC_SERVER); }
    IUnknown* GetOutputDriver() override { return driver; }
    int ShowMessageById(UINT id, UINT type) override {
        messages.push_back(id);
        return CAudioDocHost::ShowMessageById(id, type);
    }
    bool PromptForAudioFiles(std::vector<std::string>& paths, const std::string& title) override {
        fileDialogTitles.push_back(title);
        paths.insert(paths.end(), chosenFiles.begin(), chosenFiles.end());
        return !chosenFiles.empty();
    }
    CComPtr<IAudioOutputDriver> driver;
    std::vector<UINT> messages;
    std::vector<std::string> chosenFiles;  // what the open dialog answers (none: cancel)
    std::vector<std::string> fileDialogTitles;
};

// A task that runs until released.
class GateTask : public CBaseTask {
public:
    std::string GetDescription() override { return "Warten"; }
    float GetProgress() override { return 0.5f; }
    void Release() { released_ = true; }

protected:
    void Run() override {
        testcommon::WaitFor([this] { return released_ || IsStopRequested(); }, 300);
    }

private:
    std::atomic<bool> released_{false};
};

inline std::vector<float> Ramp(std::int64_t frames, int channels) {
    std::vector<float> v(std::size_t(frames * channels));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = float(i % 2000) / 2000.0f - 0.5f;
    return v;
}

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        dochar::InstallHeadlessHosts(host, prompt, docHost);
        RegisterWaveControls();
        sonorith::RegisterDevicesStaticClasses();
        docHost.MakeDriver();
        ASSERT_TRUE(docHost.driver);
        ASSERT_NO_FATAL_FAILURE((dochar::StartWaveApp<TaskPaneFrame, CWaveView>(app, waveTemplate, main)));
    }
    void TearDown() override { dochar::EndWaveApp(app); }

    // A document holding `samples`, its view laid out at 800 × 400.
    CAudioDoc* DocWith(const std::vector<float>& samples, LONG rate = 44100, SHORT channels = 1) {
        auto* doc = static_cast<CAudioDoc*>(waveTemplate->OpenDocumentFile(""));
        if (!doc) return nullptr;
        if (!samples.empty()) {
            CComPtr<IWaveData> audio = dochar::MakeAudio(samples, rate, channels);
            doc->LoadAudioData(audio);
            // The document tells its views before the audio is in place; once more after.
            doc->UpdateAllViews(nullptr, CAudioDoc::kHintNewAudio);
        }
        ViewOf(doc)->MoveWindow(0, 0, 800, 400);
        return doc;
    }
    static CWaveView* ViewOf(CDocument* doc) { return static_cast<CWaveView*>(doc->GetFirstView()); }
    static TaskPaneFrame* FrameOf(CView* view) { return static_cast<TaskPaneFrame*>(view->GetParentFrame()); }

    static void Run(CWnd* wnd, UINT command) { wnd->SendMessage(WM_COMMAND, command); }
    static bool Enabled(CCmdTarget* target, UINT command) {
        CCmdUI ui(command);
        ui.DoUpdate(target, true);
        return ui.m_enabled;
    }
    static CCmdUI Update(CCmdTarget* target, UINT command) {
        CCmdUI ui(command);
        ui.DoUpdate(target, true);
        return ui;
    }

    static std::int64_t Length(CAudioDoc* doc) { return doc->GetLength(); }
    static std::vector<float> Samples(IUnknown* wave) { return dochar::ReadAll(wave); }
    // Frames [from, to) of interleaved samples.
    static std::vector<float> Frames(const std::vector<float>& s, std::int64_t from, std::int64_t to, int channels) {
        return std::vector<float>(s.begin() + std::ptrdiff_t(from * channels), s.begin() + std::ptrdiff_t(to * channels));
    }
    static std::vector<float> Join(std::vector<float> a, const std::vector<float>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    HeadlessUiHost host;
    dochar::ProgressPrompt prompt{host};  // progress dialogs (file decoding) run to their end
    PlayingHost docHost;
    std::unique_ptr<CWinApp> app;
    CDocTemplate* waveTemplate = nullptr;
    CMDIFrameWnd* main = nullptr;
};

}  // namespace viewtest
