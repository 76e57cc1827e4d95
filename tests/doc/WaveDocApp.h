// The editor's application as the document and view tests build it: the program's
// profile, its wave template with the document windows and views a test wants, and a
// main MDI frame; headless, with the hosts the test installs for its duration, and the
// application services of a test (tests/common/FakeAppServices.h) where the application
// object offers none.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "DocHarness.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "platform/ui/App.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Frame.h"
#include "platform/win/Registry.h"
#include "tests/common/FakeAppServices.h"

namespace dochar {

// A fresh registry, the engine, and the hosts, installed until EndWaveApp.
inline void InstallHeadlessHosts(HeadlessUiHost& host, IUserPrompt& prompt, CAudioDocHost& docHost) {
    RegResetForTesting();
    SetUiHost(&host);
    SetUserPrompt(&prompt);
    SetAudioDocHost(&docHost);
    RegisterEngine();
}

// The fake services StartWaveApp installed, until EndWaveApp.
inline std::unique_ptr<testcommon::FakeAppServices>& WaveAppServices() {
    static std::unique_ptr<testcommon::FakeAppServices> services;
    return services;
}

// Call through ASSERT_NO_FATAL_FAILURE: it stops when the main frame does not load.
// `made` is the application object to use (a plain CWinApp when none).
template <class ChildFrame, class View>
void StartWaveApp(std::unique_ptr<CWinApp>& app, CDocTemplate*& waveTemplate, CMDIFrameWnd*& main,
                  std::unique_ptr<CWinApp> made = nullptr) {
    app = made ? std::move(made) : std::make_unique<CWinApp>("Sonavelle");
    if (!GetAppServices()) WaveAppServices() = std::make_unique<testcommon::FakeAppServices>();
    app->m_pszProfileName = "Sonavelle Ferrow Edition 6";
    app->SetRegistryKey("Brimwick");
    auto wave = std::make_unique<CMultiDocTemplate>(
        129, [] { return NewAudioDocument<CAudioDoc>(); }, [] { return static_cast<CFrameWnd*>(new ChildFrame); },
        [] { return static_cast<CView*>(new View); });
    wave->SetDocString("\nAufnahme\nAufnahme\n\n\nWave.Document\nWave.Document");
    waveTemplate = wave.get();
    app->AddDocTemplate(std::move(wave));
    main = new CMDIFrameWnd;
    ASSERT_TRUE(main->LoadFrame(128));
    app->m_pMainWnd = main;
}

// Closes the main frame, ends the application, and takes the hosts away again.
inline void EndWaveApp(std::unique_ptr<CWinApp>& app) {
    if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
    app.reset();
    WaveAppServices().reset();
    SetAudioDocHost(nullptr);
    SetUserPrompt(nullptr);
    SetUiHost(nullptr);
}

}  // namespace dochar
