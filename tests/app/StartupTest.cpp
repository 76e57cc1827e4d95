// Start-up and shut-down of the application object, headless: the order of the steps,
// every way start-up ends early, the output driver's fall-backs, the single-instance
// lock, the start dialog's result, and the templates.
#include <fstream>

#include "AppTestSupport.h"
#include "platform/com/Stream.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/Frame.h"
#include "platform/win/System.h"
#include "shell/AppTemplates.h"
#include "shell/SplashScreen.h"

namespace apptest {
namespace {

// kAllSteps is the whole record InitInstance leaves after a full start, in order. The failure
// table names its last entry reached when start-up stops early, so a step that is added, renamed
// or moved must change here as well.
const std::vector<std::string> kAllSteps = {
    "InitCommonControls",     "CreateFrameworkManagers", "BaseInitInstance",     "CheckColorDepth",
    "InitOle",                "EnableControlContainer",  "SetRegistryKey",       "LoadStdProfileSettings",
    "SetRegistryBase",        "ConfigureOleMessageFilter", "InitSignalProcessing", "RegisterHandOverMessage",
    "ParseCommandLine",       "ShowSplashWindow",        "CheckDirectXVersion",  "CreateAudioEngine",
    "CreateClipboardWave",    "CreateDocTemplates",      "RegisterSkinImages",   "CreateOutputDriver",
    "InitHelpViewer",         "CreateMainFrame",         "OfferMp3Codec",        "SingleInstance",
    "ProcessCommandLine",     "Ready"};

using StartupTest = AppTest;

// A full start returns true and records every step. Finish then releases the audio engine, output
// driver and clipboard wave and brings the signal-processing count back to zero, so start-up and
// shut-down are checked as a pair.
TEST_F(StartupTest, RunsTheStepsInOrderAndLeavesTheProgramRunning) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    EXPECT_EQ(app.StartupSteps(), kAllSteps);
    // prompt is the fixture's recorder of messages and modal dialogs. Asked() stays empty here
    // because the tests' profile leaves the start dialog off.
    EXPECT_EQ(prompt.Asked().size(), 0u) << "a plain start asks nothing";

    EXPECT_EQ(app.m_pszRegistryKey, "Brimwick");
    EXPECT_EQ(app.GetProfileKeyPath(), "Software\\Brimwick\\Sonavelle Ferrow Edition 6");
    // LoadStdProfileSettings gives the recent file list eight entries.
    EXPECT_EQ(app.GetRecentFileList()->GetSize(), 8);
    EXPECT_EQ(app.m_strRegistryBase, "Settings");
    // RegisterHandOverMessage must have obtained a real message number, so zero counts as failure.
    EXPECT_NE(GetHandOverMessage(), 0u);
    EXPECT_EQ(GetSignalProcessingInitCount(), 1);
    EXPECT_NE(app.GetAudioEngine(), nullptr);
    EXPECT_NE(app.GetClipboardWave(), nullptr);
    EXPECT_NE(app.GetOutputDriver(), nullptr);

    auto* frame = dynamic_cast<CMDIFrameWnd*>(app.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetResourceId(), IDR_MAINFRAME);
    EXPECT_TRUE(frame->IsWindowVisible());
    // rfind with position 0 only tests that the title begins with the product name; whatever
    // follows it is left free.
    EXPECT_EQ(frame->GetWindowText().rfind("Sonavelle Ferrow Edition", 0), 0u) << frame->GetWindowText();

    // With the start dialog off (the tests' setting), one empty recording.
    EXPECT_EQ(Titles(app.GetTemplate(CSonavelleApp::WaveTemplate)), std::vector<std::string>{"Aufnahme1"});
    // The named mutex is still held after InitInstance returns. A second start would find it held
    // and take the single-instance path.
    EXPECT_TRUE(win::NamedMutex::IsHeldElsewhere(kInstanceMutexName)) << "the first instance keeps its lock";

    Finish(app);
    EXPECT_EQ(app.GetAudioEngine(), nullptr);
    EXPECT_EQ(app.GetOutputDriver(), nullptr);
    EXPECT_EQ(app.GetClipboardWave(), nullptr);
    EXPECT_EQ(GetSignalProcessingInitCount(), 0);
}

// Each row arranges one fault on a fresh TestApp. It then checks that InitInstance returns false,
// that the step record ends at the step named in the row, and that the fixture saw exactly the
// listed message ids.
TEST_F(StartupTest, EachFailureEndsStartUpAtItsStepWithItsMessage) {
    // Nothing in this test creates this file, so opening it from the command line must fail.
    const std::string kMissingProject = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/gone.cdp";
    struct Row {
        const char* what;
        std::function<void(TestApp&, HeadlessUiHost&)> arrange;
        const char* lastStep;
        std::vector<UINT> messages;  // 0: a literal text
    };
    // The 8- and 14-bit rows fail while the test at 178 passes 15. The engine and editable-wave
    // rows end with no message. The output-driver row must fail both the default and the null
    // driver, because the test at 197 shows either one alone is a working fall-back.
    const std::vector<Row> rows = {
        {"8-bit display", [](TestApp& a, HeadlessUiHost&) { a.SetColorDepthSource([] { return 8; }); },
         "CheckColorDepth", {IDS_NEED_COLORS}},
        {"14-bit display", [](TestApp& a, HeadlessUiHost&) { a.SetColorDepthSource([] { return 14; }); },
         "CheckColorDepth", {IDS_NEED_COLORS}},
        {"no OLE", [](TestApp& a, HeadlessUiHost&) { a.oleWorks = false; }, "InitOle", {0}},
        {"DirectX 4.07", [](TestApp&, HeadlessUiHost&) { SetMachineString("SOFTWARE\\Microsoft\\DirectX", "Version", "4.07"); },
         "CheckDirectXVersion", {IDS_NEED_DIRECTX}},
        {"no DirectX", [](TestApp&, HeadlessUiHost&) { DeleteMachineValue("SOFTWARE\\Microsoft\\DirectX", "Version"); },
         "CheckDirectXVersion", {IDS_NEED_DIRECTX}},
        {"no engine", [](TestApp& a, HeadlessUiHost&) { a.failing = {CLSID_AudioEngine}; }, "CreateAudioEngine", {}},
        {"no editable wave", [](TestApp& a, HeadlessUiHost&) { a.failing = {CLSID_EditableWave}; },
         "CreateClipboardWave", {}},
        {"no image registry", [](TestApp& a, HeadlessUiHost&) { a.failing = {CLSID_ImageRegistry}; },
         "RegisterSkinImages", {IDS_COM_CLASS_MISSING}},
        {"no output driver at all",
         [](TestApp& a, HeadlessUiHost&) { a.failing = {CLSID_DefaultPlaybackDriver, CLSID_NullOutputDriver}; },
         "CreateOutputDriver", {IDS_COM_CLASS_MISSING}},
        {"no help viewer", [](TestApp& a, HeadlessUiHost&) { a.failing = {CLSID_HelpViewer}; }, "InitHelpViewer",
         {IDS_COM_CLASS_MISSING}},
        {"main frame fails",
         [](TestApp& a, HeadlessUiHost& h) {
             // The splash window is created at ShowSplashWindow, before CreateMainFrame. With it
             // off, the host's one failing create reaches the main frame.
             a.splash = false;
             h.FailNextCreate();
         },
         "CreateMainFrame", {}},
        {"file cannot be opened",
         [&](TestApp& a, HeadlessUiHost&) { a.SetCommandLine({kMissingProject}); }, "ProcessCommandLine",
         {AFX_IDP_FAILED_TO_OPEN_DOC}},
    };
    // Two rows change or delete the DirectX value, so it is reset on every pass to a version that
    // passes. The prompt is cleared so each row sees only its own messages.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetMachineString("SOFTWARE\\Microsoft\\DirectX", "Version", "4.09.00.0904");
        prompt.Clear();
        {
            TestApp app;
            row.arrange(app, host);
            EXPECT_FALSE(app.InitInstance());
            // Asserted first so back() is never called on an empty step list.
            ASSERT_FALSE(app.StartupSteps().empty());
            EXPECT_EQ(app.StartupSteps().back(), row.lastStep);
            EXPECT_EQ(prompt.MessageIds(), row.messages);
            if (row.messages == std::vector<UINT>{0}) {
                ASSERT_EQ(prompt.Asked().size(), 1u);
                EXPECT_EQ(prompt.Asked()[0].text, "Unable to initialize OLE subsystem.");
            }
            // A failed frame creation must leave m_pMainWnd null rather than pointing at a
            // half-made window.
            if (std::string(row.lastStep) == "CreateMainFrame") {
                EXPECT_EQ(app.m_pMainWnd, nullptr);
            }
            Finish(app);
        }
        EXPECT_EQ(GetSignalProcessingInitCount(), 0);
    }
}

// A file named on the command line that is not there is refused before a window opens for
// it: no empty tab stands behind the message.
TEST_F(StartupTest, AMissingFileOnTheCommandLineOpensNoWindowBehindItsMessage) {
    const std::string folder = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    for (const char* name : {"fehlt.wav", "fehlt.cdp", "fehlt.msf"}) {
        SCOPED_TRACE(name);
        prompt.Clear();
        TestApp app;
        app.SetCommandLine({folder + "/" + name});
        std::size_t framesWhenSaid = 99;
        // onMessage runs while the message is shown, so it counts the child frames open at exactly
        // that moment.
        prompt.onMessage = [&](const MessageRequest&) {
            if (auto* frame = dynamic_cast<CMDIFrameWnd*>(app.m_pMainWnd)) framesWhenSaid = frame->GetChildFrames().size();
        };
        EXPECT_FALSE(app.InitInstance());
        // The hook captures app and framesWhenSaid by reference, so it is removed before they go
        // out of scope at the end of the pass.
        prompt.onMessage = nullptr;
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{AFX_IDP_FAILED_TO_OPEN_DOC});
        EXPECT_EQ(framesWhenSaid, 0u);
        Finish(app);
    }
}

// Each skin image registered at start-up must equal, byte for byte, the stream that the matching
// alpha bitmap resource saves.
TEST_F(StartupTest, SkinImagesComeFromTheShippedBitmaps) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    CComPtr<IImageRegistry> images;
    ASSERT_TRUE(SUCCEEDED(images.CoCreateInstance(CLSID_ImageRegistry)));
    auto bytesOf = [](IStream* stream) {
        std::vector<BYTE> out;
        BYTE chunk[4096];
        for (ULONG got = 0; SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0;)
            out.insert(out.end(), chunk, chunk + got);
        return out;
    };
    // Image id → the bitmap it is drawn from (12 is a copy of 7).
    const std::pair<LONG, UINT> rows[] = {{7, 369},  {10, 368}, {11, 372}, {9, 370},  {8, 371},  {12, 369}, {16, 374},
                                          {18, 375}, {17, 378}, {20, 375}, {19, 378}, {21, 377}, {22, 377}};
    for (auto [image, bitmapId] : rows) {
        SCOPED_TRACE(image);
        CAlphaBitmap bitmap;
        ASSERT_TRUE(bitmap.Load(bitmapId)) << bitmapId;
        EXPECT_TRUE(bitmap.HasAlpha());
        CComPtr<IStream> expected;
        // With a null handle and TRUE, the stream allocates its own memory and frees it when the
        // last reference is released.
        ASSERT_TRUE(SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &expected)));
        ASSERT_TRUE(SUCCEEDED(bitmap.SaveToStream(expected)));
        expected->Seek(0, STREAM_SEEK_SET, nullptr);
        LONG flags = 0;
        CComPtr<IStream> registered;
        ASSERT_EQ(images->GetImage(image, &flags, &registered), S_OK);
        // Every registered image is expected to carry flags value 1.
        EXPECT_EQ(flags, 1);
        EXPECT_EQ(bytesOf(registered), bytesOf(expected));
    }
    Finish(app);
}

// Together with the 14-bit row in the failure table, this sets the colour-depth limit between 14
// and 15 bits.
TEST_F(StartupTest, FifteenBitsOfColourAreEnough) {
    TestApp app;
    app.SetColorDepthSource([] { return 15; });
    EXPECT_TRUE(app.InitInstance()) << app.LastStep();
    Finish(app);
}

// The rows show how the check reads a version. 4.08 and 4.10 pass but 4.07 and 4.1 fail, so the
// digits after the first dot are read as a whole number (10, not .10), and 8 is the lowest that
// passes. A bare 9 passes and 7 fails. An empty value, a leading dot and a non-digit after the dot
// all fail. A digit run too long for any integer still passes.
TEST_F(StartupTest, DirectXVersionIsTheNumberAfterTheFirstDot) {
    const std::pair<const char*, bool> rows[] = {
        {"4.09.00.0904", true}, {"4.08", true}, {"4.07", false}, {"4.10", true}, {"4.1", false},
        {"9", true},            {"7", false},   {"", false},     {".9", false}, {"4.x9", false},
        {"4.99999999999999999999", true}};
    for (auto [version, passes] : rows) {
        SCOPED_TRACE(version);
        SetMachineString("SOFTWARE\\Microsoft\\DirectX", "Version", version);
        EXPECT_EQ(CheckDirectXVersion(), passes);
    }
}

// The stored class id and index come from the Playback Device profile section. If the stored class
// cannot be made, the default playback driver is used at index 0. If the default cannot be made or
// reports no device, the null driver is used, also at index 0. No row shows a message.
TEST_F(StartupTest, PlaybackDriverFallsBackToTheDefaultThenTheNullDevice) {
    constexpr CLSID kGoneDriver = MakeGuid("{0D0E7C6B-39B2-4C55-9E57-5A0C4A6C2F11}");
    constexpr CLSID kStoredDriver = MakeGuid("{7C9D2E41-1A57-4C0B-8D3A-6E2F90B1C4D5}");
    // The index goes through the profile helper. The class id is written as raw REG_BINARY bytes
    // of its full size under the product key in HKEY_CURRENT_USER.
    auto storeDriver = [](const CLSID& clsid, DWORD index) {
        SetProfileInt("Playback Device", "DeviceIndex", index);
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Playback Device", 0, "", 0,
                                 KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        RegSetValueEx(h, "DriverCLSID", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&clsid), sizeof clsid);
        RegCloseKey(h);
    };
    struct Row {
        const char* what;
        CLSID stored;
        LONG defaultDevices;  // -1: the default driver cannot be made
        const char* expect;   // "stored", "default", "null"
        LONG expectIndex;
    };
    const Row rows[] = {
        {"stored driver is there", kStoredDriver, 2, "stored", 3},
        {"stored driver is gone", kGoneDriver, 2, "default", 0},
        {"default has no device", kGoneDriver, 0, "null", 0},
        {"default cannot be made", kGoneDriver, -1, "null", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        storeDriver(row.stored, 3);
        // Each driver is built with a device count. The stored and null drivers get 1; the default
        // gets the row's value, where 0 is the "default has no device" case.
        CComPtr<DeviceCountDriver> stored = MakeComObject<DeviceCountDriver>(1);
        CComPtr<DeviceCountDriver> fallback = MakeComObject<DeviceCountDriver>(row.defaultDevices);
        CComPtr<DeviceCountDriver> null = MakeComObject<DeviceCountDriver>(1);
        TestApp app;
        // replaced is cleared so only the factories below answer. kGoneDriver always fails, so
        // every row other than the first exercises the fall-back.
        app.failing = {kGoneDriver};
        app.replaced.clear();
        // The factories capture the CComPtr objects by reference. Those objects live until the end
        // of the pass, past both InitInstance and Finish.
        app.replaced.emplace_back(kStoredDriver, [&] { return static_cast<IAudioOutputDriver*>(stored.p); });
        app.replaced.emplace_back(CLSID_NullOutputDriver, [&] { return static_cast<IAudioOutputDriver*>(null.p); });
        if (row.defaultDevices < 0)
            app.failing.push_back(CLSID_DefaultPlaybackDriver);
        else
            app.replaced.emplace_back(CLSID_DefaultPlaybackDriver,
                                      [&] { return static_cast<IAudioOutputDriver*>(fallback.p); });
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        IAudioOutputDriver* driver = app.GetOutputDriver();
        ASSERT_NE(driver, nullptr);
        const std::string expect = row.expect;
        if (expect == "stored") {
            EXPECT_EQ(driver, static_cast<IAudioOutputDriver*>(stored.p));
            // selected is the index the app handed to the chosen driver. The stored driver keeps
            // the stored 3; each fall-back expects 0.
            EXPECT_EQ(stored->selected, row.expectIndex);
        } else if (expect == "default") {
            EXPECT_EQ(driver, static_cast<IAudioOutputDriver*>(fallback.p));
            EXPECT_EQ(fallback->selected, row.expectIndex);
        } else {
            EXPECT_EQ(driver, static_cast<IAudioOutputDriver*>(null.p));
            EXPECT_EQ(null->selected, row.expectIndex);
        }
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{});
        Finish(app);
    }
}

// This runs without InitInstance. The registry key and profile name are set by hand so that
// profile reads and writes land where a normal start would put them.
TEST_F(StartupTest, DeviceSettingTakesOnlyAWholeClassIdentifier) {
    TestApp app;
    app.SetRegistryKey(kRegistryKey);
    app.m_pszProfileName = kProfileName;
    // clsid is zeroed and index set to -1 so the checks prove the function wrote both.
    CLSID clsid{};
    LONG index = -1;
    // With nothing stored, the recording side yields the default recording driver at index 0.
    LoadAudioDeviceSetting(true, &clsid, &index);
    EXPECT_EQ(clsid, CLSID_DefaultRecordingDriver);
    EXPECT_EQ(index, 0);

    // Only the first three of these 15 bytes are set. A value one byte short of a class id falls
    // back to the default driver, but the stored index is still read.
    const BYTE shortValue[15] = {1, 2, 3};
    app.WriteProfileBinary("Playback Device", "DriverCLSID", shortValue, sizeof shortValue);
    app.WriteProfileInt("Playback Device", "DeviceIndex", 2);
    LoadAudioDeviceSetting(false, &clsid, &index);
    EXPECT_EQ(clsid, CLSID_DefaultPlaybackDriver) << "15 bytes are no class identifier";
    EXPECT_EQ(index, 2);

    app.WriteProfileBinary("Playback Device", "DriverCLSID", reinterpret_cast<const BYTE*>(&CLSID_NullOutputDriver),
                           sizeof(CLSID));
    LoadAudioDeviceSetting(false, &clsid, &index);
    EXPECT_EQ(clsid, CLSID_NullOutputDriver);
}

// Seven templates are registered. Each one's document-string parts are joined with newlines and
// compared as a whole.
TEST_F(StartupTest, TemplatesComeInOrderWithTheirDocumentStrings) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    const std::vector<std::pair<UINT, std::string>> expected = {
        {129, "\nAufnahme\nAufnahme\n\n\nWave.Document\nWave.Document"},
        {136, "CD-Projekt\nCD-Projekt\nCDProjekt\nCD Projekt-Dateien (*.cdp)\n.cdp\nCDProject.Document\nCDProject.Document"},
        {133, "\nSpektrogramm\nSpektrogramm\n\n\nSpectrogram.Document\nSpectrogram.Document"},
        {590, "\nSpektrum\nSpektrum\n\n\nSpektrum.Dokument\nSpektrum"},
        {279, "\nRestaurationsassistent\nRestaurationsassistent\n\n\nWizard.Document\nRestaurationsassistent"},
        {530, "\nStapelverarbeitung\nStapelverarbeitung\n\n\nWizard.Document\nStapelverarbeitung"},
        {568, "\n\nSitzung\nSonavelle Mehrspur-Sitzung (*.msf)\n.msf\nSonavelle.Mehrspur\nSonavelle.Mehrspur"},
    };
    std::vector<CDocTemplate*> templates = app.GetDocTemplates();
    ASSERT_EQ(templates.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        // Position i in GetDocTemplates equals GetTemplate(i), so the TemplateIndex values follow
        // registration order.
        EXPECT_EQ(templates[i], app.GetTemplate(static_cast<CSonavelleApp::TemplateIndex>(i)));
        EXPECT_EQ(templates[i]->GetResourceId(), expected[i].first);
        std::string all;
        // MFC numbers the parts from windowTitle at 0 to regFileTypeName at 6. The separator is
        // skipped only for part 0, which gives the seven newline-separated fields of each expected
        // string.
        for (int part = CDocTemplate::windowTitle; part <= CDocTemplate::regFileTypeName; ++part) {
            std::string text;
            templates[i]->GetDocString(text, static_cast<CDocTemplate::DocStringIndex>(part));
            all += (part ? "\n" : "") + text;
        }
        EXPECT_EQ(all, expected[i].second);
    }

    // Every template's document opens in a window of its own and closes again.
    for (CDocTemplate* t : templates) {
        SCOPED_TRACE(t->GetResourceId());
        // AnswerNewSession is called only for the session template, right before it is opened.
        if (t->GetResourceId() == IDR_MULTITRACKTYPE) AnswerNewSession();
        CDocument* doc = t->OpenDocumentFile(std::string());
        ASSERT_NE(doc, nullptr);
        ASSERT_NE(doc->GetFirstView(), nullptr);
        EXPECT_NE(dynamic_cast<CMDIChildWnd*>(doc->GetFirstView()->GetParentFrame()), nullptr);
        // The count is taken after the open, so the close must remove exactly this document.
        const std::size_t before = t->GetDocuments().size();
        doc->OnCloseDocument();
        EXPECT_EQ(t->GetDocuments().size(), before - 1);
    }

    // Project and session files go to their own templates, everything else to the wave's.
    CDocument* match = nullptr;
    // ".CDP" matches the project template's ".cdp", so the extension test ignores case. A .wav
    // only reaches the wave template as a foreign match, since that template's filter extension is
    // empty.
    EXPECT_EQ(templates[1]->MatchDocType("/x/a.CDP", match), CDocTemplate::yesAttemptNative);
    EXPECT_EQ(templates[6]->MatchDocType("/x/a.msf", match), CDocTemplate::yesAttemptNative);
    EXPECT_EQ(templates[0]->MatchDocType("/x/a.wav", match), CDocTemplate::yesAttemptForeign);
    Finish(app);
}

// With the setting at 0, no dialog is shown and the recording opens normally. At 1, dialog 108 is
// answered with 100 and the recording's frame is shown maximised. The answer is queued before
// InitInstance because the dialog comes during start-up.
TEST_F(StartupTest, StartDialogSettingDecidesWhetherItIsAskedAndTheRecordingMaximised) {
    for (DWORD enabled : {0u, 1u}) {
        SCOPED_TRACE(enabled);
        SetProfileInt("General", "EnableStartupDialog", enabled);
        prompt.Clear();
        if (enabled) prompt.AnswerModal(100);  // "new recording"
        TestApp app;
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        EXPECT_EQ(prompt.Asked().size(), std::size_t(enabled));
        if (enabled) {
            EXPECT_EQ(prompt.Asked()[0].id, 108u);
        }
        CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
        EXPECT_EQ(Titles(wave), std::vector<std::string>{"Aufnahme1"});
        auto* frame = dynamic_cast<CMDIFrameWnd*>(app.m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        // In both cases the new recording is the frame's active document.
        EXPECT_EQ(frame->GetActiveDocument(), wave->GetDocuments().front());
        CView* view = wave->GetDocuments().front()->GetFirstView();
        ASSERT_NE(view, nullptr);
        // The headless peer records the last show command given to the child frame, which is how
        // maximising is seen without a screen.
        auto* child = dynamic_cast<HeadlessWindowPeer*>(view->GetParentFrame()->GetPeer());
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->LastShowCommand() == SW_SHOWMAXIMIZED, enabled != 0) << child->LastShowCommand();
        Finish(app);
    }
}

// After start-up the splash dialog (template 104) is visible with timer 100 running. Once 1500 ms
// of host time pass, the app no longer holds a splash window.
TEST_F(StartupTest, TheSplashWindowShowsUntilItsTimerEndsIt) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    CSplashScreen* splash = app.GetSplashWindow();
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->GetTemplateId(), 104u);
    EXPECT_TRUE(splash->IsWindowVisible());
    EXPECT_TRUE(host.IsTimerRunning(splash, 100));
    // AdvanceTime moves the host's simulated clock, so the timer fires without real waiting.
    host.AdvanceTime(1500);
    EXPECT_EQ(app.GetSplashWindow(), nullptr);
    Finish(app);
}

// Each row is one start-dialog result. Cancel opens and posts nothing. 100 opens one recording.
// 102 opens one and posts the record command. 103 opens none and posts the restoration wizard.
// 57617 is passed on unchanged as a posted command.
TEST_F(StartupTest, EachStartChoiceIsCarriedOut) {
    SetProfileInt("General", "EnableStartupDialog", 1);
    struct Row {
        int result;
        std::vector<std::string> recordings;
        std::vector<UINT> posted;
    };
    const std::vector<Row> rows = {
        {IDCANCEL, {}, {}},
        {100, {"Aufnahme1"}, {}},
        {102, {"Aufnahme1"}, {ID_TRANSPORT_RECORD}},
        {103, {}, {ID_RESTORATION_WIZARD}},
        {57617, {}, {57617}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result);
        prompt.Clear();
        prompt.AnswerModal(row.result);
        TestApp app;
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        EXPECT_EQ(Titles(app.GetTemplate(CSonavelleApp::WaveTemplate)), row.recordings);
        std::vector<UINT> posted;
        // The handler is added after InitInstance but before RunPending. Commands posted during
        // start-up are still queued, so it catches them; returning 1 marks each as handled.
        app.m_pMainWnd->AddMessage(WM_COMMAND, [&](WPARAM w, LPARAM) {
            posted.push_back(UINT(LOWORD(w)));
            return LRESULT(1);
        });
        host.RunPending();
        EXPECT_EQ(posted, row.posted);
        Finish(app);
    }
}

TEST_F(StartupTest, AFileOnTheCommandLineOpensInsteadOfTheStartDialog) {
    // The leading "-x" is skipped as an option, so the take's path is the argument that gets
    // opened.
    const std::string take = CommandLineTake();
    TestApp app;
    app.SetCommandLine({"-x", take});
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    EXPECT_EQ(app.GetCommandLineInfo().m_nShellCommand, CCommandLineInfo::FileOpen);
    CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
    ASSERT_EQ(wave->GetDocuments().size(), 1u);
    // Exactly one recording exists, and it was opened from the given path rather than created
    // empty.
    EXPECT_EQ(wave->GetDocuments()[0]->GetPathName(), take);
    Finish(app);
}

// Each new-document command handler adds exactly one document to its own template.
TEST_F(StartupTest, NewDocumentCommandsOpenTheirKind) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    const std::pair<UINT, CSonavelleApp::TemplateIndex> rows[] = {{ID_FILE_NEW_RECORDING, CSonavelleApp::WaveTemplate},
                                                                  {ID_FILE_NEW_CDPROJECT, CSonavelleApp::CDProjectTemplate},
                                                                  {ID_FILE_NEW_SESSION, CSonavelleApp::MultitrackTemplate}};
    for (auto [command, index] : rows) {
        SCOPED_TRACE(command);
        const std::size_t before = app.GetTemplate(index)->GetDocuments().size();
        if (command == ID_FILE_NEW_SESSION) AnswerNewSession();
        // The handlers themselves (a new session is still disabled in the menus: it has no view yet).
        app.m_pMainWnd->OnCmdMsg(command, CN_COMMAND, nullptr, nullptr);
        EXPECT_EQ(app.GetTemplate(index)->GetDocuments().size(), before + 1);
    }
    Finish(app);
}

// Closing the session document clears the app's active view only when that view belongs to the
// session.
TEST_F(StartupTest, SessionViewThatGoesAwayIsNoLongerTheActiveView) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    AnswerNewSession();
    app.OnFileNewSession();
    CDocument* session = app.GetTemplate(CSonavelleApp::MultitrackTemplate)->GetDocuments().front();
    CView* other = app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().front()->GetFirstView();
    // Only the recorded view is forgotten.
    app.SetActiveView(other);
    session->OnCloseDocument();
    EXPECT_EQ(app.GetActiveView(), other);
    // The recorded view is, and with no other window left nothing is active.
    app.GetTemplate(CSonavelleApp::WaveTemplate)->CloseAllDocuments(false);
    AnswerNewSession();
    app.OnFileNewSession();
    session = app.GetTemplate(CSonavelleApp::MultitrackTemplate)->GetDocuments().front();
    app.SetActiveView(session->GetFirstView());
    session->OnCloseDocument();
    EXPECT_EQ(app.GetActiveView(), nullptr);
    Finish(app);
}

// Each template gets one opened document with an extra HintView attached. UpdateAllDocuments must
// deliver hint 4 to every view, so the seven templates give seven recorded hints, all 4.
TEST_F(StartupTest, UpdateAllDocumentsSendsTheDisplayHintToEveryView) {
    struct HintView : CView {
        std::vector<LPARAM>* hints = nullptr;
        void OnUpdate(CView*, LPARAM hint, CObject*) override {
            if (hints) hints->push_back(hint);
        }
    };
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    std::vector<LPARAM> hints;
    std::vector<std::unique_ptr<HintView>> views;
    for (CDocTemplate* t : app.GetDocTemplates()) {
        if (t->GetResourceId() == IDR_MULTITRACKTYPE) AnswerNewSession();
        CDocument* doc = t->OpenDocumentFile(std::string());
        ASSERT_NE(doc, nullptr);
        views.push_back(std::make_unique<HintView>());
        views.back()->hints = &hints;
        doc->AddView(views.back().get());
    }
    UpdateAllDocuments();
    EXPECT_EQ(hints, std::vector<LPARAM>(7, 4));
    // The views are detached before Finish, so closing the documents does not act on views the
    // unique_ptrs still own. A view whose GetDocument is already null is skipped.
    for (auto& v : views)
        if (v->GetDocument()) v->GetDocument()->RemoveView(v.get());
    Finish(app);
}

// The fixture starts with no InstallDirectory value, so the result is empty until the machine-hive
// string is written.
TEST_F(StartupTest, InstallDirectoryComesFromTheMachineHiveOnly) {
    EXPECT_EQ(GetInstallDirectory(), "");
    SetMachineString(kProductKey, "InstallDirectory", "/opt/sonavelle");
    EXPECT_EQ(GetInstallDirectory(), "/opt/sonavelle");
}

// Arguments beginning with '-' are skipped as options, and the first other argument becomes the
// file to open. After "--", the next argument is taken even if it starts with '-'. A trailing "--"
// with nothing after it leaves FileNew and no file name.
TEST_F(StartupTest, CommandLineTakesTheFirstArgumentThatIsNoOption) {
    const std::tuple<std::vector<std::string>, CCommandLineInfo::ShellCommand, std::string> rows[] = {
        {{}, CCommandLineInfo::FileNew, ""},
        {{"-v"}, CCommandLineInfo::FileNew, ""},
        {{"a.wav"}, CCommandLineInfo::FileOpen, "a.wav"},
        {{"-q", "/m/b.wav", "c.wav"}, CCommandLineInfo::FileOpen, "/m/b.wav"},
        {{"--", "-nicht-da.wav"}, CCommandLineInfo::FileOpen, "-nicht-da.wav"},
        {{"-nicht-da.wav", "--"}, CCommandLineInfo::FileNew, ""},
    };
    for (const auto& [args, command, file] : rows) {
        CCommandLineInfo info;
        info.Parse(args);
        EXPECT_EQ(info.m_nShellCommand, command);
        EXPECT_EQ(info.m_strFileName, file);
    }
}

}  // namespace
}  // namespace apptest
