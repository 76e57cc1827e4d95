// What the multitrack tests share: the headless host, a prompt that runs progress and
// clip-saving dialogs to their end, the real engine with its filters, an application
// with the session template, and sessions, clips and WAV files made by code.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "multitrack/MultitrackDoc.h"
#include "multitrack/MultitrackIds.h"
#include "multitrack/SavingClipsDlg.h"
#include "multitrack/SessionDialogs.h"
#include "multitrack/SessionValues.h"
#include "platform/controls/PannerControl.h"
#include "platform/ui/App.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Frame.h"
#include "tests/doc/DocHarness.h"
#include "tests/doc/WaveDocApp.h"

namespace sessiontest {

using namespace sessionvalues;

// Runs progress dialogs (through the document harness) and the clip-saving dialog by
// its timer; `cancelClipsAfter` cancels the clip-saving dialog after that many ticks.
class SessionPrompt : public dochar::ProgressPrompt {
public:
    explicit SessionPrompt(HeadlessUiHost& host) : ProgressPrompt(host), host_(host) {}
    int RunModal(CDialog& dialog) override {
        auto* saving = dynamic_cast<CSavingClipsDlg*>(&dialog);
        if (!saving) return ProgressPrompt::RunModal(dialog);
        ++clipDialogs;
        if (!saving->Create(CSavingClipsDlg::IDD, nullptr)) return -1;
        int ticks = 0;
        while (host_.IsTimerRunning(saving, CSavingClipsDlg::kTimerId)) {
            if (cancelClipsAfter >= 0 && ticks++ >= cancelClipsAfter) {
                saving->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0));
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            host_.AdvanceTime(100);
        }
        lastTotals = saving->TotalBarHistory();
        const int result = saving->GetModalResult();
        saving->DestroyWindow();
        return result;
    }
    int clipDialogs = 0;
    int cancelClipsAfter = -1;
    std::vector<int> lastTotals;

private:
    HeadlessUiHost& host_;
};

// Engine audio of `frames` frames: a ramp per channel, so files and mixes differ by place.
inline CComPtr<IWaveData> Ramp(LONGLONG frames, SHORT channels, float scale = 0.001f, LONG rate = 44100) {
    std::vector<float> samples(std::size_t(frames * channels));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = float(i % 997) * scale - 0.4f;
    return dochar::MakeAudio(samples, rate, channels);
}

// A clip source holding audio in memory only (as after an edit or a recording).
inline CComPtr<IWaveSource> MemorySource(const std::string& name, LONGLONG frames, SHORT channels = 2) {
    CComPtr<IWaveSource> source;
    source.CoCreateInstance(CLSID_FileWaveSource);
    source->SetFormat(44100, channels, 32);
    source->Prepare();
    source->SetData(Ramp(frames, channels));
    CComQIPtr<IKeyedValues> values(source);
    SetName(values, name);
    return source;
}

inline CComPtr<IKeyedValues> ValuesOf(IUnknown* object) { return CComQIPtr<IKeyedValues>(object).p; }

inline CComPtr<ITrack> TrackOf(CMultitrackDoc* doc, LONG index) {
    CComPtr<ITrack> track;
    doc->GetMixer()->GetTrack(index, &track);
    return track;
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Waits until every clip source has finished decoding its file.
inline bool WaitForSources(CMultitrackDoc* doc) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (doc->GetWatchedSourceCount() > 0) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        doc->UpdateSources();
    }
    return true;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        dochar::InstallHeadlessHosts(host, prompt, docHost);
        RegisterPannerControls();
        app = std::make_unique<CWinApp>("Sonavelle");
        app->m_pszProfileName = "Sonavelle Ferrow Edition 6";
        app->SetRegistryKey("Brimwick");
        auto sessions = std::make_unique<CMultiDocTemplate>(
            mtids::IDR_MULTITRACK, [this] { return makeDoc ? makeDoc() : static_cast<CDocument*>(new CMultitrackDoc); },
            [] { return static_cast<CFrameWnd*>(new CMDIChildWnd); },
            [] { return static_cast<CView*>(new CMultitrackView); });
        sessions->SetDocString(LoadResString(mtids::IDR_MULTITRACK));
        sessionTemplate = sessions.get();
        app->AddDocTemplate(std::move(sessions));
        main = new CMDIFrameWnd;
        ASSERT_TRUE(main->LoadFrame(128));
        app->m_pMainWnd = main;
        dir = dochar::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        sessionTemplate->CloseAllDocuments(true);
        dochar::EndWaveApp(app);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string Path(const std::string& name) const { return dir + "/" + name; }

    // A new session through dialog 537 as the user fills it: name, the scratch folder,
    // and whatever `more` sets.
    CMultitrackDoc* NewSession(const std::string& name, const std::function<void(CDialog&)>& more = {}) {
        prompt.OperateModal([this, name, more](CDialog& d) {
            d.SetDlgItemText(CSessionSettingsDlg::kName, name);
            d.SendMessage(WM_COMMAND, MAKEWPARAM(CSessionSettingsDlg::kName, EN_CHANGE));
            d.SetDlgItemText(CSessionSettingsDlg::kFolder, dir);
            if (more) more(d);
            d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
        });
        return static_cast<CMultitrackDoc*>(sessionTemplate->OpenDocumentFile(std::string()));
    }
    CMultitrackDoc* Open(const std::string& path) {
        return static_cast<CMultitrackDoc*>(sessionTemplate->OpenDocumentFile(path));
    }
    // A 16-bit WAV file of `frames` frames.
    std::string WavFile(const std::string& name, LONGLONG frames, SHORT channels = 2, float scale = 0.001f) {
        const std::string path = Path(name);
        EXPECT_TRUE(dochar::WriteWav(path, Ramp(frames, channels, scale)));
        return path;
    }

    HeadlessUiHost host;
    SessionPrompt prompt{host};
    CAudioDocHost docHost;
    std::unique_ptr<CWinApp> app;
    CDocTemplate* sessionTemplate = nullptr;
    CMDIFrameWnd* main = nullptr;
    std::function<CDocument*()> makeDoc;
    std::string dir;
};

}  // namespace sessiontest
