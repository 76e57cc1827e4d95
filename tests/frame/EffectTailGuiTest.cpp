// Plug-in tails in the running editor on a display, through the effect menu of a wave
// window and the apply dialog, with LADSPA and VST test plug-ins and the system's delays
// scanned by the plug-in list refresh: a repeat that comes 2.6 s after the output fell
// quiet is kept to its last frame; a generator that never falls quiet is cut at the user's
// limit, and so are echoes whose next repeat would come after it, and the status bar says
// so until the edit is undone; Escape in the window stops such a run while it listens for
// the tail and leaves the audio as it was.
#include <dlfcn.h>

#include <atomic>
#include <filesystem>

#include "AppTestSupport.h"
#include "FrameGuiSupport.h"
#include "common/PluginTail.h"
#include "editor/ApplyTransformDlg.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "editor/WaveView.h"
#include "platform/ui/Resources.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "platform/win/System.h"
#include "processing/ProgressDlg.h"
#include "sonorith/effects/EffectBase.h"
#include "shell/MainFrame.h"
#include "tests/common/WxTestSupport.h"

namespace effecttailgui {
namespace {

using apptest::TestApp;
namespace fs = std::filesystem;

constexpr LONG kRate = 44100;
constexpr LONGLONG kBurst = kRate / 10;   // 0.1 s at 0.5 at the start
constexpr LONGLONG kLength = kRate / 5;   // then 0.1 s of silence
constexpr LONGLONG kRepeat = 123480;      // the test echoes' delay: 2.8 s
const std::string kSystemFolder = "/usr/lib/ladspa";

// Progress dialogs (the plug-in list refresh) run on screen; the script answers the rest,
// and sets the apply dialog's controls as the user would on its page.
class TailPrompt : public ScriptedPrompt {
public:
    int RunModal(CDialog& dialog) override {
        if (dynamic_cast<CProgressDlg*>(&dialog) && screen) return screen->RunModal(dialog);
        if (auto* apply = dynamic_cast<CApplyTransformDlg*>(&dialog))
            if (CComQIPtr<IEffectParameters> parameters{apply->GetEffect()})
                for (auto [index, value] : settings) EXPECT_EQ(parameters->SetParameter(index, value), S_OK) << index;
        return ScriptedPrompt::RunModal(dialog);
    }
    IUserPrompt* screen = nullptr;
    std::vector<std::pair<LONG, float>> settings;
};

// What the generator loaded from `library` has generated, by all its instances; null while
// the library is not loaded.
std::atomic<long long>* GeneratedFrames(const std::string& library) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    auto* frames = static_cast<std::atomic<long long>*>(dlsym(handle, "sonavelle_test_generated"));
    dlclose(handle);
    return frames;
}

UINT PlugInCommand(const MenuItem& menu, const std::string& text) {
    for (const MenuItem& item : menu.items) {
        if (item.text == text) return item.id;
        if (UINT id = PlugInCommand(item, text)) return id;
    }
    return 0;
}

void SetTailLimit(int seconds) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::string(kProductKey) + "\\" + kPluginTailSection, 0, "", 0,
                             KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    if (seconds > 0)
        RegSetDwordValue(h, kPluginTailEntry, DWORD(seconds));
    else
        RegDeleteValue(h, kPluginTailEntry);
    RegCloseKey(h);
}

class EffectTailGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!framegui::WxStarted()) GTEST_SKIP() << "no display";
        if (std::system("command -v xdotool >/dev/null </dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
        apptest::PrepareAppStart();
        ASSERT_NO_FATAL_FAILURE(testcommon::SetUpMachineHive());
        apptest::SetProfileInt("General", "EnableStartupDialog", 0);
        prompt.screen = &GetUserPrompt();
        SetUserPrompt(&prompt);
        // The test plug-ins where the scanners look; the scanners and the graph's filters as
        // the setup registers them.
        const std::string sandbox = getenv("TMPDIR");
        vst = sandbox + "/tail-vst";
        ladspa = sandbox + "/tail-ladspa";
        fs::create_directories(vst);
        fs::create_directories(ladspa);
        for (const char* variant : {"echo-late", "generator"})
            fs::copy_file(std::string(PLUGTEST_DIR) + "/plugtest-" + variant + ".so", vst + "/" + variant + ".so");
        for (const char* variant : {"echo", "generator"})
            fs::copy_file(std::string(LADSPATEST_DIR) + "/ladspatest-" + variant + ".so", ladspa + "/" + variant + ".so");
        // cmt's feedback delays, and swh's multi-tap delay.
        for (const char* library : {"cmt.so", "delayorama_1402.so"})
            if (fs::exists(kSystemFolder + "/" + library)) fs::create_symlink(kSystemFolder + "/" + library, ladspa + "/" + library);
        setenv("LADSPA_PATH", ladspa.c_str(), 1);
        win::SpawnOptions wait;
        wait.wait = true;
        for (const char* library : {"lib/libplugwell.so", "lib/libladspahost.so", "lib/libfiltrane.so"})
            ASSERT_EQ(win::Spawn(testcommon::BuildPath("bin/sonavelle-regsvr"), {"-s", testcommon::BuildPath(library)}, wait), 0);
        RegResetForTesting();
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::string(kProductKey) + "\\VST Directories", 0, "", 0,
                                 KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        RegSetStringValue(h, "Test", vst);
        RegCloseKey(h);
    }
    void TearDown() override {
        if (!prompt.screen) return;
        SetUserPrompt(prompt.screen);
        unsetenv("LADSPA_PATH");
        std::error_code ec;
        fs::remove_all(vst, ec);
        fs::remove_all(ladspa, ec);
    }

    // The editor started and its plug-in lists refreshed as the user does it.
    void Start(TestApp& app) {
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(frame)->IsShownOnScreen(); }));
        frame->SendMessage(WM_COMMAND, 32949);
    }
    // A new window of a 0.1 s burst and as much silence (or `burst` frames of it in
    // `length`), all of it selected.
    CAudioDoc* OpenBurst(TestApp& app, LONGLONG burst = kBurst, LONGLONG length = kLength) {
        std::vector<float> samples(std::size_t(2 * length), 0.0f);
        std::fill(samples.begin(), samples.begin() + 2 * burst, 0.5f);
        CComPtr<IEditableWave> audio;
        audio.CoCreateInstance(CLSID_EditableWave);
        audio->Assign(dochar::MakeAudio(samples, kRate, 2), 0, length);
        EXPECT_TRUE(app.OpenAudioData("", nullptr, audio, 0xFFFF));
        auto* doc = dynamic_cast<CAudioDoc*>(app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().back());
        if (!doc) return nullptr;
        doc->SetModifiedFlag(false);
        dynamic_cast<CWaveView*>(doc->GetFirstView())->SetSelection(CSection(0, length));
        return doc;
    }
    // Keys typed into the wave display of `doc`'s window, as xdotool names them.
    void Type(CAudioDoc* doc, const std::string& keys) {
        auto* view = dynamic_cast<CWaveView*>(doc->GetFirstView());
        const wxRect display = WxWindowOf(&view->GetDisplayWindow())->GetScreenRect();
        const std::string at = std::to_string(display.x + display.width / 2) + " " + std::to_string(display.y + display.height / 2);
        EXPECT_EQ(std::system(("xdotool mousemove " + at + " click 1 key " + keys + " </dev/null").c_str()), 0);
    }
    // The plug-in's item of the effect menu, chosen in the window; its dialog answered OK.
    void Apply(CAudioDoc* doc, const std::string& name) {
        MenuItem menu;
        doc->BuildPlugInMenu(menu);
        const UINT command = PlugInCommand(menu, "&" + name);
        ASSERT_NE(command, 0u) << name << " is not in the effect menu";
        prompt.AnswerModal(IDOK);
        doc->GetFirstView()->SendMessage(WM_COMMAND, command);
        ASSERT_TRUE(doc->HasTask()) << name;
    }
    std::string StatusText() { return frame->m_wndStatusBar.GetPaneText(0); }
    void Finish(TestApp& app) {
        SetTailLimit(0);
        app.CloseAllDocuments(false);
        wxWindow* window = WxWindowOf(app.m_pMainWnd);
        app.m_pMainWnd->DestroyWindow();
        EXPECT_TRUE(testcommon::PumpUntilDestroyed(window));
        app.ExitInstance();
    }

    TailPrompt prompt;
    CMainFrame* frame = nullptr;
    std::string vst, ladspa;
};

// A repeat that comes long after the output fell quiet is kept and ends the tail: the
// burst's echo 2.8 s after it, nothing after it. A generator rings on to the limit, and
// the status bar says the tail was cut there; so it does where the output is quiet at the
// limit but the next repeat of an echo would come after it, or the plug-in's own delay
// is longer than the limit. Strg+Z takes the message away with the edit, Strg+Y brings
// both back.
TEST_F(EffectTailGuiTest, ALateRepeatIsKeptToItsLastFrameAndATailCutAtTheLimitIsNamed) {
    struct Case {
        const char* plugin;
        int limit;          // "PluginTailSeconds"; 0: the default
        LONGLONG length;    // of the document afterwards
        bool named;         // the status bar names the cut
        std::vector<std::pair<LONG, float>> settings = {};  // set on the plug-in's page
        LONGLONG burst = kBurst, section = kLength;
    } cases[] = {
        {"Testecho", 0, kRepeat + kBurst, false},
        {"Testecho VST", 0, kRepeat + kBurst, false},
        {"Testgenerator", 2, kLength + 2 * kRate, true},
        {"Testgenerator VST", 2, kLength + 2 * kRate, true},
        // 2 s, half the level back: the repeat at 2.0–2.3 s is kept, the next at 4 s is not.
        {"Feedback Delay Line (Maximum Delay 5s)", 3, 2 * kRate + 3 * kRate / 10, true, {{0, 2.0f}, {1, 0.5f}, {2, 0.5f}},
         3 * kRate / 10, 3 * kRate / 10},
        // 0.3 s, 80 % back: repeats up to 1.0 s, quiet from there to the limit at 1.15 s.
        {"Feedback Delay Line (Maximum Delay 1s)", 1, kRate, true, {{0, 0.3f}, {1, 0.5f}, {2, 0.8f}}, kBurst,
         3 * kRate / 20},
        // At its defaults its second tap comes 6 s after the first, which passes the burst.
        {"Delayorama", 3, 3 * kRate / 10, true, {}, 3 * kRate / 10, 3 * kRate / 10},
    };
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        ASSERT_NO_FATAL_FAILURE(SetTailLimit(c.limit));
        CAudioDoc* doc = OpenBurst(app, c.burst, c.section);
        ASSERT_NE(doc, nullptr);
        prompt.settings = c.settings;
        ASSERT_NO_FATAL_FAILURE(Apply(doc, c.plugin));
        ASSERT_TRUE(testcommon::PumpUntil([&] { return !doc->HasTask(); }, 120));
        EXPECT_EQ(doc->GetLength(), c.length);
        EXPECT_TRUE(doc->IsModified());
        // A limit of one second is named in the singular.
        const std::string cut = c.limit == 1 ? LoadResString(IDS_TAIL_CUT_ONE_SECOND)
                                             : FormatText(LoadResString(IDS_TAIL_CUT), {std::to_string(c.limit)});
        if (c.limit == 1) EXPECT_NE(cut.find("Grenze von 1 Sekunde abgeschnitten"), std::string::npos);
        const std::string said = c.named ? cut : std::string();
        EXPECT_EQ(StatusText(), said);
        Type(doc, "ctrl+z");
        ASSERT_TRUE(testcommon::PumpUntil([&] { return doc->GetRedoCount() == 1; })) << "Strg+Z undid nothing";
        EXPECT_EQ(doc->GetLength(), c.section);
        EXPECT_EQ(StatusText(), "") << "the message stayed after its edit was undone";
        Type(doc, "ctrl+y");
        ASSERT_TRUE(testcommon::PumpUntil([&] { return doc->GetRedoCount() == 0; })) << "Strg+Y redid nothing";
        EXPECT_EQ(doc->GetLength(), c.length);
        EXPECT_EQ(StatusText(), said);
    }
    prompt.settings.clear();
    Finish(app);
}

// A generator that never falls quiet, under the longest limit: Escape typed in the window
// while the run listens for its tail stops the run; the audio gets no undo step and stays
// as it was, whichever way the plug-in runs (a LADSPA one in the filter graph, a VST one
// in the transform task).
TEST_F(EffectTailGuiTest, EscapeStopsARunThatListensForAnEndlessTailAndChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(SetTailLimit(kPluginTailMaxSeconds));
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    for (auto [plugin, library] : {std::pair{"Testgenerator", ladspa}, std::pair{"Testgenerator VST", vst}}) {
        SCOPED_TRACE(plugin);
        CAudioDoc* doc = OpenBurst(app);
        ASSERT_NE(doc, nullptr);
        const std::size_t steps = doc->GetUndoCount();
        ASSERT_NO_FATAL_FAILURE(Apply(doc, plugin));
        std::atomic<long long>* generated = GeneratedFrames(library + "/generator.so");
        ASSERT_NE(generated, nullptr);
        generated->store(0);
        // The section is through; the tail is being listened for.
        ASSERT_TRUE(testcommon::PumpUntil([&] { return !doc->HasTask() || doc->GetTask()->GetProgress() >= 1.0f; }));
        ASSERT_TRUE(doc->HasTask()) << "the run ended before it could be stopped";
        auto* view = dynamic_cast<CWaveView*>(doc->GetFirstView());
        const wxRect display = WxWindowOf(&view->GetDisplayWindow())->GetScreenRect();
        const std::string at = std::to_string(display.x + display.width / 2) + " " + std::to_string(display.y + display.height / 2);
        EXPECT_EQ(std::system(("xdotool mousemove " + at + " click 1 key Escape </dev/null").c_str()), 0);
        EXPECT_TRUE(testcommon::PumpUntil([&] { return !doc->HasTask(); })) << "Escape did not stop the run";
        // Stopped while it listened, not after the whole limit (each channel's instance
        // of the LADSPA plug-in counts its own frames).
        EXPECT_LT(generated->load(), LONGLONG(kPluginTailMaxSeconds) * kRate) << "the generator ran on";
        EXPECT_EQ(doc->GetLength(), kLength);
        EXPECT_EQ(doc->GetUndoCount(), steps);
        EXPECT_FALSE(doc->IsModified());
        EXPECT_EQ(StatusText(), "");
        // A stopped run is no failure.
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{});
        ASSERT_TRUE(testcommon::PumpUntil([&] { return !doc->HasTask(); }, 120));
    }
    Finish(app);
}

}  // namespace
}  // namespace effecttailgui
