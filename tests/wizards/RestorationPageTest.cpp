// The restoration wizard in its view, headless, with fake restoration tools and a real
// wave: the first activation by source, the tools' switches and faders, the display's
// first range, the selection rules, the track list over region markers, Space, and the
// transforms handed to the export; then the import pages with a fake manager.
#include <algorithm>
#include <filesystem>

#include "WizardApp.h"
#include "tests/effects/KeptSignals.h"
#include "WizardTestSupport.h"
#include "common/engine/Anchors.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/ui/App.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Frame.h"
#include "processing/DXFilterTask.h"
#include "processing/TransformChain.h"
#include "tests/common/ThreadWait.h"
#include "services/ShellBrowser.h"
#include "wizards/CleaningWizDoc.h"
#include "wizards/ImportPages.h"
#include "wizards/RestorationExport.h"
#include "wizards/RestorationPage.h"
#include "wizards/RestorationTracks.h"
#include "wizards/WizardView.h"

namespace restorationpagetest {
namespace {

using namespace wizardtest;

// Each test starts the wizard app with fake restoration tools registered in place of the real
// ones; tests needing real processing swap them out.
class RestorationPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dochar::InstallHeadlessHosts(host, prompt, docHost);
        sonorith::RegisterDevicesStaticClasses();
        RegisterWaveControls();
        RegisterStandardControls();
        RegisterFrameControls();
        RegisterFakeTools();
        // A playback driver so that a preview can start.
        docHost.MakeDriver();
        ASSERT_NO_FATAL_FAILURE(
            StartWizardApp(app, wizardTemplate, 279, [] { return NewAudioDocument<CCleaningWizDoc>(); }));
    }
    void TearDown() override {
        dochar::EndWaveApp(app);
        UnregisterFakeTools();
    }

    // The wizard with `seconds` of mono audio at 44.1 kHz, on the restoration page.
    CRestorationPage* OpenOnRestoration(double seconds, int sourceKind = kSourceTurntableDirect) {
        return OpenOnRestorationWith(dochar::MakeAudio(Crackly(std::int64_t(seconds * 44100), 1), 44100, 1),
                                     sourceKind);
    }
    // Opens a new wizard document and sizes its view. It loads the audio and sets the source kind
    // before switching to the restoration page, so the page's first activation sees both. Returns
    // null if the document or the page switch fails.
    CRestorationPage* OpenOnRestorationWith(IWaveData* audio, int sourceKind = kSourceTurntableDirect) {
        doc = static_cast<CCleaningWizDoc*>(wizardTemplate->OpenDocumentFile(""));
        if (!doc) return nullptr;
        view = static_cast<CWizardView*>(doc->GetFirstView());
        view->MoveWindow(0, 0, 1000, 700);
        doc->LoadAudioData(audio);
        doc->GetRestorationData().SetSourceKind(sourceKind);
        if (!view->SetActivePage(CRestorationPage::IDD)) return nullptr;
        return static_cast<CRestorationPage*>(view->GetCurrentPage());
    }
    // Reads a fader's position through its control's COM interface; stays -1 if GetValue sets
    // nothing.
    static LONG FaderValue(CWnd& page, int id) {
        CComQIPtr<IFaderCtrl> fader(page.GetDlgItem(id)->GetControlUnknown());
        LONG value = -1;
        fader->GetValue(&value);
        return value;
    }
    static bool Enabled(CWnd& page, int id) { return page.GetDlgItem(id)->IsWindowEnabled(); }
    // Sets the display's selection, then calls the page's selection handler directly with the same
    // range.
    static void Select(CRestorationPage* page, LONGLONG start, LONGLONG end) {
        page->GetDisplay()->SetSelectionStart(start);
        page->GetDisplay()->SetSelectionEnd(end);
        page->OnSelectionChanged(start, end);
    }

    HeadlessUiHost host;
    dochar::ProgressPrompt prompt{host};
    NullPlaybackHost docHost;
    std::unique_ptr<CWinApp> app;
    CDocTemplate* wizardTemplate = nullptr;
    CCleaningWizDoc* doc = nullptr;
    CWizardView* view = nullptr;
};

TEST_F(RestorationPageTest, FirstActivationFollowsTheSource) {
    struct Case {
        int source;
        bool clickOn;
        float click, crackle;  // what the click tool is told
        LONG clickFader;
    };
    // Tape leaves click and crackle off and the click tool at zero. Both turntable kinds switch
    // them on at 0.3 and 0.2. The click fader reads 300 for every source.
    const Case cases[] = {
        {kSourceTape, false, 0.0f, 0.0f, 300},
        {kSourceTurntableDirect, true, 0.3f, 0.2f, 300},
        {kSourceTurntableAmplified, true, 0.3f, 0.2f, 300},
    };
    // Each case opens its own document and closes it at the end of the loop.
    for (const Case& c : cases) {
        CRestorationPage* page = OpenOnRestoration(1.0, c.source);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->GetSettings().clickOn, c.clickOn) << c.source;
        EXPECT_EQ(page->GetSettings().crackleOn, c.clickOn) << c.source;
        FakeTool* click = Tool(CLSID_Snapstil);
        EXPECT_EQ(click->bypass, !c.clickOn) << c.source;
        EXPECT_FLOAT_EQ(click->parameters[0], c.click) << c.source;
        EXPECT_FLOAT_EQ(click->parameters[1], c.crackle) << c.source;
        // Clip repair off, noise reduction on at a half, whatever the source.
        EXPECT_TRUE(Tool(CLSID_Peakmend)->bypass);
        EXPECT_FALSE(Tool(CLSID_Quietra)->bypass);
        EXPECT_FLOAT_EQ(Tool(CLSID_Quietra)->parameters[0], 0.5f);
        EXPECT_EQ(FaderValue(*page, CRestorationPage::kClickFader), c.clickFader);
        // 500 is the noise tool's 0.5, since the faders count in thousandths.
        EXPECT_EQ(FaderValue(*page, CRestorationPage::kNoiseFader), 500);
        // Each tool was told the document's format.
        EXPECT_EQ(Tool(CLSID_Quietra)->inits.back(), (std::pair<LONG, SHORT>{44100, 1}));
        doc->OnCloseDocument();
    }
}

// The page's defaults with the real tools (the noise estimated over the whole recording on
// activation) keep held tones and music at their level and take the noise down.
TEST_F(RestorationPageTest, DefaultsKeepTonesAndTakeTheNoise) {
    // The real tools replace the fakes for this test only.
    UnregisterFakeTools();
    ASSERT_NO_FATAL_FAILURE(RegisterFilterLibrary());
    // Four seconds at 44.1 kHz, measured over the middle half, frames 44100 to 132300.
    const std::size_t frames = 4 * 44100, from = frames / 4, to = frames * 3 / 4;
    for (const keptsignals::Case& c : keptsignals::kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> input = keptsignals::Make(c, 44100, frames, 2);
        CRestorationPage* page = OpenOnRestorationWith(dochar::MakeAudio(input, 44100, 2));
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->GetSettings().noiseOn);
        CComPtr<IWaveStorage> storage;
        ASSERT_EQ(storage.CoCreateInstance(CLSID_WaveStorage), S_OK);
        storage->SetSampleFormat(32, 0);
        CComQIPtr<IWaveSink> sink(storage);
        // The whole recording runs through the page's processing order into the in-memory storage.
        std::unique_ptr<CDXFilterTask> task = MakeTrackTask(doc, page->ProcessingOrder(), 0, LONGLONG(frames), sink);
        ASSERT_TRUE(task->Start());
        ASSERT_TRUE(testcommon::RunTaskToEnd(*task));
        ASSERT_EQ(task->GetResult(), S_OK);
        CComPtr<IWaveData> processed;
        storage->GetWave(&processed);
        const std::vector<float> output = dochar::ReadAll(processed);
        ASSERT_EQ(output.size(), input.size());
        const keptsignals::Measure before = keptsignals::Take(c, input, 44100, 2, from, to);
        const keptsignals::Measure after = keptsignals::Take(c, output, 44100, 2, from, to);
        // The kept signal's level must stay within 1 dB.
        EXPECT_NEAR(keptsignals::Db(after.level, before.level), 0, 1);
        // Cases with a tone and noiseDb below zero must also lose more than 6 dB of what is not
        // the tone.
        if (c.tone && c.noiseDb < 0) EXPECT_LT(keptsignals::Db(after.rest, before.rest), -6);
        doc->OnCloseDocument();
    }
}

// The lists made after the layout stand where their placeholders stood among the page's
// windows (the order Tab walks), each after its label, not last.
TEST_F(RestorationPageTest, ListsKeepTheirPlaceInTheTabOrder) {
    CRestorationPage* page = OpenOnRestoration(1.0, kSourceTape);
    ASSERT_NE(page, nullptr);
    std::vector<int> windows;
    // The page's children in window order, by control ID.
    for (CWnd* child : page->GetChildren()) windows.push_back(child->GetDlgCtrlID());
    // Each pair is a label's ID and the list that must follow it directly.
    const std::pair<int, int> pairs[] = {{1214, CRestorationPage::kTrackList}, {1151, CRestorationPage::kEffects}};
    for (const auto& [label, list] : pairs) {
        const auto at = std::find(windows.begin(), windows.end(), label);
        // The label and at least one window after it must be present, so at[1] is valid.
        ASSERT_GE(std::distance(at, windows.end()), 2) << label;
        EXPECT_EQ(at[1], list) << label;
    }
    doc->OnCloseDocument();
}

TEST_F(RestorationPageTest, SwitchesBypassOrZeroTheClickTool) {
    CRestorationPage* page = OpenOnRestoration(1.0);
    ASSERT_NE(page, nullptr);
    struct Case {
        bool click, crackle;
        bool bypassed;
        float p0, p1;
    };
    // Both off bypasses the tool. With one on, the tool stays active and the parameter of the one
    // that is off is zero.
    const Case cases[] = {
        {false, false, true, 0.0f, 0.0f},
        {true, false, false, 0.3f, 0.0f},
        {false, true, false, 0.0f, 0.2f},
        {true, true, false, 0.3f, 0.2f},
    };
    for (const Case& c : cases) {
        page->OnSwitch(CRestorationPage::kClickSwitch, c.click);
        page->OnSwitch(CRestorationPage::kCrackleSwitch, c.crackle);
        FakeTool* tool = Tool(CLSID_Snapstil);
        EXPECT_EQ(tool->bypass, c.bypassed) << c.click << c.crackle;
        EXPECT_FLOAT_EQ(tool->parameters[0], c.p0) << c.click << c.crackle;
        EXPECT_FLOAT_EQ(tool->parameters[1], c.p1) << c.click << c.crackle;
    }
    // The fader is set to 250 before the switch turns on; the clip tool then gets 0.25.
    page->OnFader(CRestorationPage::kClipFader, 250);
    page->OnSwitch(CRestorationPage::kClipSwitch, true);
    EXPECT_FALSE(Tool(CLSID_Peakmend)->bypass);
    EXPECT_FLOAT_EQ(Tool(CLSID_Peakmend)->parameters[0], 0.25f);
}

TEST(RestorationFaderTest, AmountsRoundHalvesAwayFromZero) {
    // The position is the amount times 1000, rounded with halves away from zero: 0.0005 gives 1,
    // 0.0004 gives 0.
    const std::pair<float, LONG> cases[] = {{0.3f, 300}, {0.2f, 200}, {0.0005f, 1}, {0.0004f, 0}, {1.0f, 1000}};
    for (const auto& [amount, position] : cases) EXPECT_EQ(FaderPosition(amount), position) << amount;
}

TEST_F(RestorationPageTest, TheDisplayOpensOnAtMostThirtySeconds) {
    // 10 s shows all 441000 frames; 31 s shows only the first 30 s, 1323000 frames.
    const std::pair<double, LONGLONG> cases[] = {{10.0, 441000}, {31.0, 1323000}};
    for (const auto& [seconds, end] : cases) {
        CRestorationPage* page = OpenOnRestoration(seconds);
        ASSERT_NE(page, nullptr);
        LONGLONG start = -1, visibleEnd = -1;
        page->GetDisplay()->GetViewStart(&start);
        page->GetDisplay()->GetViewEnd(&visibleEnd);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(visibleEnd, end) << seconds;
        doc->OnCloseDocument();
    }
}

TEST_F(RestorationPageTest, SelectionLengthEnablesInterpolationAndTracks) {
    CRestorationPage* page = OpenOnRestoration(1.0);
    ASSERT_NE(page, nullptr);
    struct Case {
        LONGLONG length;
        bool interpolate, addTrack;
    };
    // A selection of 1 to 4410 frames (0.1 s at 44.1 kHz) enables interpolation and 4411 does not.
    // Any nonzero length enables adding a track.
    const Case cases[] = {{0, false, false}, {1, true, true}, {4410, true, true}, {4411, false, true}};
    for (const Case& c : cases) {
        Select(page, 1000, 1000 + c.length);
        EXPECT_EQ(Enabled(*page, CRestorationPage::kInterpolate), c.interpolate) << c.length;
        EXPECT_EQ(Enabled(*page, CRestorationPage::kAddTrack), c.addTrack) << c.length;
    }
}

TEST_F(RestorationPageTest, TracksAreTheRegions) {
    CRestorationPage* page = OpenOnRestoration(2.0);
    ASSERT_NE(page, nullptr);
    IEditableWave* wave = doc->GetWave();
    // Next waits for an anchor.
    EXPECT_FALSE(page->m_bNextEnabled);
    ASSERT_TRUE(AddTrack(wave, 0, 100));
    // A marker is no track.
    CComPtr<IBaseAnchor> marker;
    marker.CoCreateInstance(CLSID_Marker);
    // A marker added between the two regions.
    CComQIPtr<IAnchorList>(wave)->Add(marker, nullptr);
    ASSERT_TRUE(AddTrack(wave, 200, 300));
    // The hint makes the page reload its list, where only the two regions appear.
    doc->UpdateAllViews(nullptr, CAudioDoc::kHintInfo);
    EXPECT_TRUE(page->m_bNextEnabled);
    ASSERT_EQ(page->GetTrackList().GetItemCount(), 2);

    // One second, 44100 to 88200, becomes the third track, named by its position, with its length
    // shown as "0m 01s:000".
    Select(page, 44100, 88200);
    page->OnAddTrack();
    CListCtrl& list = page->GetTrackList();
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(2, 0), "Spur3");
    EXPECT_EQ(list.GetItemText(2, 1), "0m 01s:000");
    // A region of no length is not made.
    Select(page, 500, 500);
    page->OnAddTrack();
    EXPECT_EQ(list.GetItemCount(), 3);

    // Choosing a row selects its region and puts the cursor at its start.
    list.UserClick(1);
    LONGLONG start = 0, end = 0, cursor = 0;
    page->GetDisplay()->GetSelectionStart(&start);
    page->GetDisplay()->GetSelectionEnd(&end);
    page->GetDisplay()->GetCursor(&cursor);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(LONGLONG(200), LONGLONG(300)));
    EXPECT_EQ(cursor, 200);

    // Renaming through the label, removing through the button.
    ASSERT_TRUE(list.EditLabel(1));
    EXPECT_TRUE(page->IsEditingLabel());
    // Ending the edit with new text renames the region in the wave itself.
    EXPECT_TRUE(list.PeerEndEdit(1, std::string("Zweites Lied")));
    EXPECT_FALSE(page->IsEditingLabel());
    EXPECT_EQ(ListTracks(wave)[1].name, "Zweites Lied");
    list.UserClick(0);
    // Removing row 0 leaves the renamed region first, and the list follows the wave.
    page->OnRemoveTrack();
    const std::vector<TrackRow> left = ListTracks(wave);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].name, "Zweites Lied");
    EXPECT_EQ(list.GetItemCount(), 2);
    // None of it is an undo step.
    EXPECT_EQ(doc->GetUndoCount(), 0u);
}

TEST_F(RestorationPageTest, SpacePlaysUnlessATrackIsBeingRenamed) {
    // The real filters are registered so the preview can actually run.
    ASSERT_NO_FATAL_FAILURE(RegisterFilterLibrary());
    CRestorationPage* page = OpenOnRestoration(2.0);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(AddTrack(doc->GetWave(), 0, 100));
    doc->UpdateAllViews(nullptr, CAudioDoc::kHintInfo);
    // A Space key-down aimed at the track list.
    MSG space{};
    space.hwnd = page->GetTrackList().GetSafeHwnd();
    space.message = WM_KEYDOWN;
    space.wParam = VK_SPACE;

    ASSERT_TRUE(page->GetTrackList().EditLabel(0));
    // While a label is being edited, the page does not take Space, so no preview starts.
    EXPECT_FALSE(page->PreTranslateMessage(&space));
    EXPECT_FALSE(page->IsPreviewing());
    // Ending the edit without text keeps the name "Spur1".
    page->GetTrackList().PeerEndEdit(0, std::nullopt);
    EXPECT_EQ(ListTracks(doc->GetWave())[0].name, "Spur1");

    // Space toggles the preview. The first press starts it, disables Play All and enables Stop;
    // the second press stops it.
    EXPECT_TRUE(page->PreTranslateMessage(&space));
    EXPECT_TRUE(page->IsPreviewing());
    EXPECT_FALSE(Enabled(*page, CRestorationPage::kPlayAll));
    EXPECT_TRUE(Enabled(*page, CRestorationPage::kStop));
    // The preview's range reached every tool.
    EXPECT_EQ(Tool(CLSID_Snapstil)->range, (std::pair<LONGLONG, LONGLONG>{0, 88200}));
    EXPECT_TRUE(page->PreTranslateMessage(&space));
    EXPECT_FALSE(page->IsPreviewing());
    // Leaving the page stops a running preview.
    page->OnPlayAll();
    EXPECT_TRUE(page->IsPreviewing());
    // Switching to another page leaves the restoration page.
    view->SetActivePage(109);
    EXPECT_FALSE(page->IsPreviewing());
}

TEST_F(RestorationPageTest, TheExportTakesWhatThePreviewPlays) {
    CRestorationPage* page = OpenOnRestoration(1.0);
    ASSERT_NE(page, nullptr);
    // Two extra fakes in the page's further effects, the first unticked.
    CComPtr<FakeTool> first = MakeComObject<FakeTool>(), second = MakeComObject<FakeTool>();
    CTransformChain& further = page->GetFurtherEffects();
    further.AddTail(std::make_unique<CTransformInfo>(first, GUID_NULL));
    further.AddTail(std::make_unique<CTransformInfo>(second, GUID_NULL));
    further.GetAt(0)->m_nEnabled = 0;
    // The list the page hands to the document, read on each check through order().
    const std::vector<CComPtr<IUnknown>>& handed = doc->GetRestorationData().m_transforms;
    auto order = [&] {
        std::vector<IUnknown*> got;
        for (IUnknown* u : handed) got.push_back(u);
        return got;
    };
    // Each tool is cast through IAudioTransform, the same cast applied to the further fakes below,
    // so the pointers compare equal.
    IUnknown* click = static_cast<IAudioTransform*>(Tool(CLSID_Snapstil));
    IUnknown* clip = static_cast<IAudioTransform*>(Tool(CLSID_Peakmend));
    IUnknown* noise = static_cast<IAudioTransform*>(Tool(CLSID_Quietra));

    // By Next: the tools, then the ticked effect.
    page->OnNext();
    EXPECT_EQ(view->GetCurrentPage()->GetPageID(), 112);
    // The three tools in their fixed order, then only the ticked effect.
    EXPECT_EQ(order(), (std::vector<IUnknown*>{click, clip, noise, static_cast<IAudioTransform*>(second)}));
    // Back on the page the first is ticked and the second removed; the header leads to
    // the export page again, which hands over the list anew.
    view->SetActivePage(CRestorationPage::IDD);
    further.GetAt(0)->m_nEnabled = 1;
    further.RemoveAt(1);
    // Reaching the export page by its header hands over the changed list as Next did.
    view->OnHeaderClick(2);
    EXPECT_EQ(view->GetCurrentPage()->GetPageID(), 112);
    EXPECT_EQ(order(), (std::vector<IUnknown*>{click, clip, noise, static_cast<IAudioTransform*>(first)}));
}

// ---- the import pages -----------------------------------------------------------------------

class ImportPagesTest : public RestorationPageTest {
protected:
    void SetUp() override {
        RestorationPageTest::SetUp();
        // A second document made outside the template replaces the fixture's; TearDown deletes it
        // before the base TearDown.
        doc = static_cast<CCleaningWizDoc*>(NewAudioDocument<CCleaningWizDoc>());
        ASSERT_NE(doc, nullptr);
    }
    void TearDown() override {
        delete doc;
        RestorationPageTest::TearDown();
    }
    // Collects in activated what the pages pass to it.
    RecordingMgr mgr;
};

TEST_F(ImportPagesTest, TheConnectionDecidesTheSourceKind) {
    CImportPage import(doc, &mgr);
    CConnectionPage connection(doc, &mgr);
    std::vector<std::string> help;
    connection.m_showHelp = [&help](const std::string& topic) { help.push_back(topic); };
    // Without "LPDirect" a record player is connected directly.
    import.OnTurntable();
    EXPECT_EQ(doc->GetRestorationData().m_nSourceKind, kSourceTurntableDirect);
    EXPECT_FALSE(doc->GetRestorationData().phonoPreamplifier);

    // Showing the page asks for its help topic once.
    connection.OnShown();
    EXPECT_EQ(help, std::vector<std::string>{"Connecting_Equipment"});
    // Choice 1 stores LPDirect as 0 and sets the amplified turntable. A following OnTurntable
    // keeps that kind and marks a phono preamplifier.
    connection.Choose(1);
    EXPECT_TRUE(connection.m_bNextEnabled);
    connection.OnNext();
    EXPECT_EQ(GetDocProfileInt("Wizard", "LPDirect", 7), 0);
    EXPECT_EQ(doc->GetRestorationData().m_nSourceKind, kSourceTurntableAmplified);
    import.OnTurntable();
    EXPECT_EQ(doc->GetRestorationData().m_nSourceKind, kSourceTurntableAmplified);
    EXPECT_TRUE(doc->GetRestorationData().phonoPreamplifier);

    // Choice 0 stores 1. Choice 2 stores 0 and makes the source a tape, which OnTape then marks as
    // no turntable.
    connection.Choose(0);
    connection.OnNext();
    EXPECT_EQ(GetDocProfileInt("Wizard", "LPDirect", 7), 1);
    connection.Choose(2);
    connection.OnNext();
    EXPECT_EQ(GetDocProfileInt("Wizard", "LPDirect", 7), 0);
    EXPECT_EQ(doc->GetRestorationData().m_nSourceKind, kSourceTape);
    import.OnTape();
    EXPECT_FALSE(doc->GetRestorationData().turntable);
    // Six entries, one for each OnTurntable, OnNext and OnTape call above.
    EXPECT_EQ(mgr.activated, (std::vector<int>{277, 277, 277, 277, 277, 277}));
}

TEST_F(ImportPagesTest, OpeningAFileInTheListLeavesLikeNext) {
    const std::string folder = dochar::ScratchFolder("wizard-open");
    const std::string path = folder + "/Platte.wav";
    std::vector<float> samples = Crackly(4410, 2);
    CComPtr<IWaveData> audio = dochar::MakeAudio(samples, 44100, 2);
    ASSERT_TRUE(doc->SaveToFile(path, nullptr, audio));
    CFileOpenPage page(doc, &mgr);
    ASSERT_TRUE(page.Create(CFileOpenPage::IDD));
    EXPECT_FALSE(page.m_bNextEnabled);
    // The chosen path is set, then the shell list's "chosen" notification is sent as an open in
    // the list would send it.
    page.GetFiles().m_strSelectedPath = path;
    NMHDR header;
    header.hwndFrom = page.GetFiles().GetSafeHwnd();
    page.SendMessage(WM_NOTIFY, kShellNotifyChosen, reinterpret_cast<LPARAM>(&header));
    // The page leaves through the manager once, as Next does.
    EXPECT_EQ(mgr.activated, std::vector<int>{243});
    // The document now holds the file's 4410 frames.
    EXPECT_EQ(doc->GetLength(), 4410);
    // The file is a track of its own.
    EXPECT_EQ(ListTracks(doc->GetWave()).size(), 1u);
    page.DestroyWindow();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace restorationpagetest
