// The audio document's tests: a headless host and a prompt that runs the progress
// dialog the way its modal loop would, the real engine with its filters listed in the
// machine hive, an application with the program's profile, and audio made by code.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DocHarness.h"
#include "WaveDocApp.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "platform/ui/App.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Frame.h"
#include "platform/win/Registry.h"

namespace doctest {

// A view that records the hints it is sent.
class HintView : public CView {
public:
    void OnUpdate(CView*, LPARAM hint, CObject* object) override {
        hints.push_back(int(hint));
        if (auto* section = dynamic_cast<CSectionHint*>(object)) sections.push_back(*section);
    }
    std::vector<int> hints;
    std::vector<CSection> sections;
};

// An application host that records what the document asks of it.
class RecordingHost : public CAudioDocHost {
public:
    bool OpenAudioData(const std::string& title, IUnknown* clip, IEditableWave* audio, DWORD mask) override {
        opened.push_back({title, audiodocFormatLength(audio), mask});
        return true;
    }
    std::unique_ptr<IRangeInterpolator> CreateInterpolator(LONG rate, SHORT channels) override {
        return interpolator ? interpolator(rate, channels) : nullptr;
    }
    struct Opened {
        std::string title;
        LONGLONG length;
        DWORD mask;
    };
    std::vector<Opened> opened;
    std::function<std::unique_ptr<IRangeInterpolator>(LONG, SHORT)> interpolator;

private:
    static LONGLONG audiodocFormatLength(IEditableWave* audio) {
        CComQIPtr<IWaveData> data(audio);
        LONGLONG n = -1;
        if (data) data->GetLength(&n);
        return n;
    }
};

class DocTest : public ::testing::Test {
protected:
    void SetUp() override {
        dochar::InstallHeadlessHosts(host, prompt, docHost);
        ASSERT_NO_FATAL_FAILURE((dochar::StartWaveApp<CMDIChildWnd, HintView>(app, waveTemplate, main)));
        dir = dochar::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        dochar::EndWaveApp(app);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    CAudioDoc* NewDoc() { return static_cast<CAudioDoc*>(waveTemplate->OpenDocumentFile("")); }
    CAudioDoc* OpenDoc(const std::string& path) { return static_cast<CAudioDoc*>(waveTemplate->OpenDocumentFile(path)); }
    static HintView* ViewOf(CDocument* doc) { return static_cast<HintView*>(doc->GetFirstView()); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    std::size_t OpenDocuments() const { return waveTemplate->GetDocuments().size(); }

    // A document holding `samples` (interleaved) without an undo step.
    CAudioDoc* DocWith(const std::vector<float>& samples, LONG rate = 44100, SHORT channels = 1) {
        CAudioDoc* doc = NewDoc();
        if (!doc) return nullptr;
        CComPtr<IWaveData> audio = dochar::MakeAudio(samples, rate, channels);
        doc->LoadAudioData(audio);
        return doc;
    }

    // A filter class made in this process, listed in the machine hive's filter list
    // under `listKey` as the engine's own filters are.
    static void ListFakeFilter(const char* listKey, REFCLSID clsid, ComCreator creator) {
        RegisterStaticClass(clsid, creator);
        HKEY key = nullptr;
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, listKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
        RegSetStringValue(key, "Test.Fake", GuidToString(clsid));
        RegCloseKey(key);
    }

    // One undoable edit of the document's wave.
    static void Edit(CAudioDoc* doc, const std::string& name, const std::function<void(IEditableWave*)>& change) {
        doc->GetWave()->BeginEdit(1, CComBSTR(name));
        change(doc->GetWave());
        doc->GetWave()->EndEdit();
    }

    HeadlessUiHost host;
    dochar::ProgressPrompt prompt{host};
    RecordingHost docHost;
    std::unique_ptr<CWinApp> app;
    CDocTemplate* waveTemplate = nullptr;
    CMDIFrameWnd* main = nullptr;
    std::string dir;
};

}  // namespace doctest
