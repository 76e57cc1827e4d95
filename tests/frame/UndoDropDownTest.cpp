// The standard toolbar's drop-downs, headless: the undo list's hover, release and status
// text, the lists the frame fills from the active document, the step count the views
// use, the toolbar reset's menu buttons and the program's name in popups.
#include "AppTestSupport.h"
#include "DocHarness.h"
#include "cd/CDProjectDoc.h"
#include "editor/AudioDoc.h"
#include "platform/controls/WaveDisplayCtrl.h"
#include "platform/ui/CommandIds.h"
#include "shell/AppTemplates.h"
#include "shell/MainFrame.h"
#include "shell/UndoDropDown.h"

namespace apptest {
namespace undo_dropdown_test {
namespace {

// Gives one selection flag per listed name, so a whole selection compares as one vector.
std::vector<bool> Selection(const CUndoListModel& m) {
    std::vector<bool> out;
    for (int i = 0; i < int(m.Names().size()); ++i) out.push_back(m.IsSelected(i));
    return out;
}

// Hovering row i selects rows 0 to i, the most recent step being on top: hovering 2 of five
// selects three, hovering 1 afterwards deselects rows 2 to 4. Hovering -1 or 5, outside every row,
// keeps the previous two, and ButtonDown changes nothing. Undo and redo differ only in command and
// wording.
TEST(UndoListModel, HoverSelectsFromTheTopAndCountsInTheStatusLine) {
    for (bool redo : {false, true}) {
        SCOPED_TRACE(redo);
        CUndoListModel m;
        m.Fill({"E", "D", "C", "B", "A"}, redo);
        EXPECT_EQ(m.Command(), redo ? ID_EDIT_REDO : ID_EDIT_UNDO);
        m.Hover(2);
        EXPECT_EQ(Selection(m), (std::vector<bool>{true, true, true, false, false}));
        EXPECT_EQ(m.StatusText(), redo ? "3 Aktionen erneut ausführen" : "3 Aktionen widerrufen");
        m.Hover(4);  // the last item
        EXPECT_EQ(Selection(m), std::vector<bool>(5, true));
        m.Hover(1);  // back up: 3 to 5 deselected
        EXPECT_EQ(Selection(m), (std::vector<bool>{true, true, false, false, false}));
        EXPECT_EQ(m.StatusText(), redo ? "2 Aktionen erneut ausführen" : "2 Aktionen widerrufen");
        m.Hover(0);  // one step: singular
        EXPECT_EQ(m.StatusText(), redo ? "1 Aktion erneut ausführen" : "1 Aktion widerrufen");
        m.Hover(1);
        m.Hover(-1);  // outside every item: unchanged
        m.Hover(5);
        EXPECT_EQ(m.SelectedCount(), 2);
        m.ButtonDown(1);  // a press does not toggle
        EXPECT_EQ(Selection(m), (std::vector<bool>{true, true, false, false, false}));
    }
}

// Release returns the command to send, or 0 outside the rows. Only a release on a row sets
// CUndoBar's shared step count, to the row plus one: row 1 gives 2. Released outside, the count
// stays at 1, its value after ResetStepCount.
TEST(UndoListModel, ReleaseOnAnItemSetsTheStepCountAndElsewhereSendsNothing) {
    CUndoListModel m;
    m.Fill({"C", "B", "A"}, false);
    m.Hover(1);
    CUndoBar::ResetStepCount();
    EXPECT_EQ(m.Release(-1), 0u);  // below the last item
    EXPECT_EQ(m.Release(3), 0u);
    EXPECT_EQ(CUndoBar::GetStepCount(), 1);
    EXPECT_EQ(m.Release(1), ID_EDIT_UNDO);
    EXPECT_EQ(CUndoBar::GetStepCount(), 2);
    // The step count is static and shared, so it is reset for the tests that follow.
    CUndoBar::ResetStepCount();
}

class UndoDropDownTest : public AppTest {
protected:
    // Each test gets a started app and its CMainFrame; TearDown turns customising off and resets
    // the step count, both set through static or free functions that outlive the fixture.
    void SetUp() override {
        AppTest::SetUp();
        RegisterWaveControls();
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
        ASSERT_NE(frame, nullptr);
    }
    void TearDown() override {
        SetCustomizingToolBars(false);
        CUndoBar::ResetStepCount();
        Finish(app);
        AppTest::TearDown();
    }
    // A new audio document of 1000 frames with one undo step per description.
    CAudioDoc* DocWithSteps(const std::vector<std::string>& steps) {
        CComPtr<IEditableWave> audio;
        audio.CoCreateInstance(CLSID_EditableWave);
        CComPtr<IWaveData> data = dochar::MakeAudio(std::vector<float>(1000, 0.25f), 44100, 1);
        audio->Assign(data, 0, 1000);
        // The document just opened is taken as the last of the wave template's documents.
        if (!app.OpenAudioData("", nullptr, audio, 0xFFFF)) return nullptr;
        auto* doc = dynamic_cast<CAudioDoc*>(app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().back());
        IEditableWave* wave = GetDocumentWave(doc);
        // Each step is one BeginEdit/EndEdit pair removing 10 frames, so {"A", "B", "C"} leaves
        // three undo entries named in that order and 970 frames.
        for (const std::string& step : steps) {
            CComBSTR text(step);
            wave->BeginEdit(1, text);
            wave->Remove(0, 10);
            wave->EndEdit();
        }
        return doc;
    }
    TestApp app;
    CMainFrame* frame = nullptr;
};

// After two undos, C and then B move to the redo list, which lists the most recent first: B, C.
// Documents of other kinds and a null document give empty lists.
TEST_F(UndoDropDownTest, TheListsShowTheActiveDocumentsStepsMostRecentFirst) {
    CAudioDoc* doc = DocWithSteps({"A", "B", "C"});
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(frame->GetActiveDocument(), doc);
    CUndoListModel undo;
    ASSERT_TRUE(PrepareUndoDropDown(*frame, ID_EDIT_UNDO, undo));
    EXPECT_EQ(undo.Names(), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_FALSE(undo.IsRedo());

    frame->SendMessage(WM_COMMAND, ID_EDIT_UNDO);
    frame->SendMessage(WM_COMMAND, ID_EDIT_UNDO);
    CUndoListModel redo;
    ASSERT_TRUE(PrepareUndoDropDown(*frame, ID_EDIT_REDO, redo));
    EXPECT_EQ(redo.Names(), (std::vector<std::string>{"B", "C"}));
    EXPECT_TRUE(redo.IsRedo());

    // Documents of other kinds have no steps to list.
    auto* project = static_cast<CDocument*>(new CCDProjectDoc);
    EXPECT_TRUE(UndoListOf(project, false).empty());
    EXPECT_TRUE(UndoListOf(nullptr, true).empty());
    delete project;
}

// Releasing on row 3 of six steps undoes four (F down to C) and leaves two. The step count reads 1
// again afterwards, so the plain undo that follows removes just one.
TEST_F(UndoDropDownTest, ReleasingOnTheFourthStepUndoesFourAndThePlainUndoOne) {
    CAudioDoc* doc = DocWithSteps({"A", "B", "C", "D", "E", "F"});
    ASSERT_NE(doc, nullptr);
    CUndoListModel model;
    ASSERT_TRUE(PrepareUndoDropDown(*frame, ID_EDIT_UNDO, model));
    model.Hover(3);
    frame->SendMessage(WM_COMMAND, model.Release(3));
    EXPECT_EQ(doc->GetUndoCount(), 2u);
    EXPECT_EQ(CUndoBar::GetStepCount(), 1);
    frame->SendMessage(WM_COMMAND, ID_EDIT_UNDO);
    EXPECT_EQ(doc->GetUndoCount(), 1u);
}

// PrepareUndoDropDown refuses when there is nothing to undo and while toolbars are being
// customised, and accepts again once customising ends.
TEST_F(UndoDropDownTest, NoDropDownWhileCustomisingOrWhileTheCommandIsDisabled) {
    CUndoListModel model;
    EXPECT_FALSE(PrepareUndoDropDown(*frame, ID_EDIT_UNDO, model));  // nothing to undo
    ASSERT_NE(DocWithSteps({"A"}), nullptr);
    SetCustomizingToolBars(true);
    EXPECT_FALSE(PrepareUndoDropDown(*frame, ID_EDIT_UNDO, model));
    SetCustomizingToolBars(false);
    EXPECT_TRUE(PrepareUndoDropDown(*frame, ID_EDIT_UNDO, model));
}

// Separators become 0, so a menu's layout and commands compare as one vector.
std::vector<UINT> Commands(const MenuItem& popup) {
    std::vector<UINT> out;
    for (const MenuItem& item : popup.items) out.push_back(item.kind == MenuItem::Kind::Separator ? 0 : item.id);
    return out;
}

// Button 512's menu holds eight channel commands, a separator and 512 itself. Undo and redo report
// a drop-down without a fixed menu, since their list is filled from the document. No other toolbar
// button has a drop-down. Opening 1000's menu goes through the host's popups, which record the
// texts shown.
TEST_F(UndoDropDownTest, TheStandardToolbarGetsItsFourDropDownsAndTheOthersNone) {
    CToolBar& bar = frame->m_wndStandardBar;
    const MenuItem* newMenu = bar.GetDropDownMenu(1000);
    ASSERT_NE(newMenu, nullptr);
    EXPECT_EQ(newMenu->text, "Neu");
    EXPECT_EQ(Commands(*newMenu), (std::vector<UINT>{33014, 1000, 142}));
    const MenuItem* channels = bar.GetDropDownMenu(512);
    ASSERT_NE(channels, nullptr);
    EXPECT_EQ(Commands(*channels),
              (std::vector<UINT>{32929, 32930, 32931, 32932, 32933, 32934, 32935, 32936, 0, 512}));
    EXPECT_EQ(channels->items.front().text, "Vorne links\t1");
    EXPECT_EQ(channels->items.back().text, "Alle Kanäle auswählen");
    for (UINT command : {ID_EDIT_UNDO, ID_EDIT_REDO}) {
        EXPECT_TRUE(bar.HasDropDown(command));
        EXPECT_EQ(bar.GetDropDownMenu(command), nullptr);
    }
    for (const CMainFrame::ToolBarEntry& t : frame->ToolBars()) {
        if (t.bar == &bar) continue;
        for (UINT button : t.bar->GetButtons()) EXPECT_FALSE(t.bar->HasDropDown(button)) << t.resource << " " << button;
    }
    // A drop-down menu opens through the frame's popups.
    host.SetNextPopupChoice(0);
    ASSERT_TRUE(bar.OpenDropDown(1000, POINT{10, 10}));
    EXPECT_EQ(host.LastPopupTexts(), (std::vector<std::string>{"Mehrspur-Sitzung...\tCtrl+Shift+N", "Aufnahme...\tStrg+N",
                                                               "CD-Projekt..."}));
}

// Both TrackPopupMenu and OnShowPopupMenu replace §APPNAME§ with app.m_pszAppName, in nested
// popups as well; the assertions check a top-level item and an item inside the nested popup.
TEST_F(UndoDropDownTest, EveryPopupShowsTheProgramsName) {
    MenuItem popup;
    popup.kind = MenuItem::Kind::Popup;
    popup.items = {MenuItem{MenuItem::Kind::Command, 57664, "&Über §APPNAME§…"},
                   MenuItem{MenuItem::Kind::Popup, 0, "§APPNAME§", false, false,
                            {MenuItem{MenuItem::Kind::Command, 1801, "§APPNAME§ &bestellen..."}}}};
    host.SetNextPopupChoice(0);
    TrackPopupMenu(popup, POINT{0, 0}, frame);
    const std::string name = app.m_pszAppName;
    EXPECT_EQ(host.LastPopupTexts().front(), "&Über " + name + "…");
    MenuItem shown = popup;
    ASSERT_TRUE(frame->OnShowPopupMenu(shown));
    EXPECT_EQ(shown.items[1].items[0].text, name + " &bestellen...");
}

}  // namespace
}  // namespace undo_dropdown_test
}  // namespace apptest
