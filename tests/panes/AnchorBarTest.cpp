// The marker and region panes on a document with markers, a region and a sampler loop:
// rows and columns, clicks, Delete and rename as undo steps (also after undo: no stale
// key), and the keys that go on to the view's display. Headless, with the application
// object's view links, the real wave view and the engine.
#include <gtest/gtest.h>

#include <functional>

#include "../doc/DocHarness.h"
#include "../doc/WaveDocApp.h"
#include "PanesTestSupport.h"
#include "common/TimeString.h"
#include "common/engine/Anchors.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "editor/WaveView.h"
#include "platform/ui/CommandIds.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/UserPrompt.h"
#include "shell/AnchorBar.h"
#include "shell/ChildFrame.h"
#include "shell/SonavelleApp.h"

namespace anchorbartest {
namespace {

// One anchor to create: type is the class that gets created, and length only reaches anchors that
// expose IRegion.
struct Anchor {
    std::string name;
    LONGLONG position = 0;
    LONGLONG length = 0;
    CLSID type{};
};

class AnchorBarTest : public ::testing::Test {
protected:
    // The headless hosts go in before the app starts. The app replaces the document host while
    // starting, so docHost is set back afterwards. The regions pane leaves marker mode before
    // Create. Both panes are added as view links so they follow the active view.
    void SetUp() override {
        dochar::InstallHeadlessHosts(host, prompt, docHost);
        RegisterWaveControls();
        auto owned = std::make_unique<CSonavelleApp>();
        sonavelle = owned.get();
        ASSERT_NO_FATAL_FAILURE(
            (dochar::StartWaveApp<CChildFrame, CWaveView>(app, waveTemplate, main, std::move(owned))));
        SetAudioDocHost(&docHost);  // the application object put its own in
        regions.SetMarkerPane(false);
        ASSERT_TRUE(regions.Create("Bereiche", main, SIZE{400, 220}, 59440));
        ASSERT_TRUE(markers.Create("Marken", main, SIZE{400, 220}, 59441));
        sonavelle->AddViewLink(&regions);
        sonavelle->AddViewLink(&markers);
    }
    void TearDown() override {
        regions.DestroyWindow();
        markers.DestroyWindow();
        dochar::EndWaveApp(app);
    }

    // Loads 44100*2*2 samples on 2 channels, which is 88200 frames or 2 s at 44100 Hz, and sizes
    // the view. It then appends two markers, a region and a sampler loop, in that list order.
    // Returns null if no document opens.
    CAudioDoc* DocWithAnchors() {
        auto* doc = static_cast<CAudioDoc*>(waveTemplate->OpenDocumentFile(""));
        if (!doc) return nullptr;
        doc->LoadAudioData(dochar::MakeAudio(std::vector<float>(44100 * 2 * 2, 0.1f), 44100, 2));
        doc->UpdateAllViews(nullptr, CAudioDoc::kHintNewAudio);
        doc->GetFirstView()->MoveWindow(0, 0, 800, 400);
        Add(doc, {"Eins", 22050, 0, CLSID_Marker});
        Add(doc, {"Zwei", 44100, 0, CLSID_Marker});
        Add(doc, {"Strophe", 11025, 22050, CLSID_RegionMarker});
        Add(doc, {"Schleife", 66150, 4410, CLSID_SamplerLoop});
        return doc;
    }
    // Sets position and name, and gives a length only to region objects. The anchor is appended to
    // the wave's anchor list, then kHintInfo tells the views, which is what the panes react to. A
    // failed ASSERT_TRUE leaves only this helper, so the caller goes on.
    static void Add(CAudioDoc* doc, const Anchor& a) {
        CComPtr<IBaseAnchor> anchor;
        anchor.CoCreateInstance(a.type);
        ASSERT_TRUE(anchor);
        anchor->SetPosition(a.position);
        anchor->SetName(CComBSTR(a.name));
        if (CComQIPtr<IRegion> r(anchor); r) r->SetLength(a.length);
        CComQIPtr<IAnchorList>(doc->GetWave())->Add(anchor, nullptr);
        doc->UpdateAllViews(nullptr, CAudioDoc::kHintInfo);
    }
    // Every cell of the pane's list, row by row, as the user sees it.
    static std::vector<std::vector<std::string>> Rows(CAnchorBar& pane) {
        std::vector<std::vector<std::string>> rows;
        CListCtrl& list = pane.GetList();
        for (int i = 0; i < list.GetItemCount(); ++i) {
            rows.emplace_back();
            for (int c = 0; c < list.GetColumnCount(); ++c) rows.back().push_back(list.GetItemText(i, c));
        }
        return rows;
    }
    // Walks the engine's anchor list by key from head to tail, where key 0 ends the walk, and
    // collects every name in list order, markers and regions alike. Each BSTR returned by GetName
    // is freed here.
    static std::vector<std::string> Names(CAudioDoc* doc) {
        std::vector<std::string> names;
        CComQIPtr<IAnchorList> list(doc->GetWave());
        LONGLONG key = 0;
        for (list->GetHeadPosition(&key); key != 0; list->GetNext(&key)) {
            CComPtr<IBaseAnchor> a;
            list->GetAt(key, &a);
            BSTR name = nullptr;
            a->GetName(&name);
            names.push_back(BstrToUtf8(name));
            SysFreeString(name);
        }
        return names;
    }
    // Undo descriptions with the newest step last, which is why the tests read back().
    static std::vector<std::string> UndoSteps(CAudioDoc* doc) {
        std::vector<std::string> steps;
        doc->GetUndoDescriptions(steps);
        return steps;
    }
    // Sends a key press through the pane's PreTranslateMessage, where the pane sees keys first.
    // Whether the pane kept the key is ignored here.
    static void Key(CAnchorBar& pane, UINT vk) {
        MSG msg;
        msg.message = WM_KEYDOWN;
        msg.wParam = vk;
        pane.PreTranslateMessage(&msg);
    }

    HeadlessUiHost host;
    dochar::ProgressPrompt prompt{host};  // runs a save's progress to its end
    CAudioDocHost docHost;
    std::unique_ptr<CWinApp> app;
    // Raw pointer taken before the app object is handed to StartWaveApp.
    CSonavelleApp* sonavelle = nullptr;
    CDocTemplate* waveTemplate = nullptr;
    CMDIFrameWnd* main = nullptr;
    CAnchorBar regions;
    CAnchorBar markers;
};

// The marker pane has name and position columns; the region pane has four, with the length last.
// Eins at 22050 shows as 0.5 s. Strophe from 11025 for 22050 frames shows 0.25 s to 0.75 s, length
// 0.5 s. The sampler loop also goes to the region pane, shown as Sampler-Loop rather than its name
// Schleife, from 1.5 s for 4410 frames (0.1 s).
TEST_F(AnchorBarTest, PanesListTheActiveDocumentsAnchors) {
    EXPECT_EQ(markers.GetList().GetColumnCount(), 2);
    EXPECT_EQ(markers.GetList().GetColumnHeading(1), "Position");
    EXPECT_EQ(regions.GetList().GetColumnCount(), 4);
    EXPECT_EQ(regions.GetList().GetColumnHeading(3), "Dauer");
    EXPECT_EQ(regions.GetList().GetColumnWidth(0), 150);
    EXPECT_EQ(regions.GetList().GetExtendedStyle(), LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);

    CAudioDoc* doc = DocWithAnchors();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(Rows(markers), (std::vector<std::vector<std::string>>{{"Eins", "00:00:00:500"}, {"Zwei", "00:00:01:000"}}));
    EXPECT_EQ(Rows(regions),
              (std::vector<std::vector<std::string>>{{"Strophe", "00:00:00:250", "00:00:00:750", "00:00:00:500"},
                                                     {"Sampler-Loop", "00:00:01:500", "00:00:01:600", "00:00:00:100"}}));
    // No active view: empty panes.
    sonavelle->SetActiveView(nullptr);
    EXPECT_EQ(markers.GetList().GetItemCount(), 0);
}

TEST_F(AnchorBarTest, ClickMovesTheView) {
    CAudioDoc* doc = DocWithAnchors();
    ASSERT_NE(doc, nullptr);
    auto* view = static_cast<CWaveView*>(doc->GetFirstView());
    // A region row selects its span, 11025 to 11025+22050 = 33075, and puts the cursor at its
    // start. A marker row gives an empty selection at its position.
    regions.GetList().UserClick(0);
    EXPECT_EQ(view->GetSelection(), CSection(11025, 33075));
    EXPECT_EQ(view->GetCursor(), 11025);
    markers.GetList().UserClick(1);
    EXPECT_EQ(view->GetSelection(), CSection(44100, 44100));
    EXPECT_EQ(view->GetCursor(), 44100);
}

TEST_F(AnchorBarTest, DeleteIsOneUndoStepAndWorksAgainAfterUndo) {
    CAudioDoc* doc = DocWithAnchors();
    ASSERT_NE(doc, nullptr);
    // Drei lies earliest (frame 1000) but is appended last, so marker rows follow list order:
    // Eins, Zwei, Drei.
    Add(doc, {"Drei", 1000, 0, CLSID_Marker});
    ASSERT_EQ(markers.GetList().GetItemCount(), 3);
    const std::size_t stepsBefore = UndoSteps(doc).size();
    markers.GetList().UserSelect({0, 1, 2});
    // Deleting three selected markers is a single undo step and leaves the region and the loop in
    // place.
    Key(markers, VK_DELETE);
    EXPECT_EQ(Names(doc), (std::vector<std::string>{"Strophe", "Schleife"}));
    ASSERT_EQ(UndoSteps(doc).size(), stepsBefore + 1);
    EXPECT_EQ(UndoSteps(doc).back(), "Marke löschen");
    EXPECT_EQ(markers.GetList().GetItemCount(), 0);

    // After undo, the restored markers must still map to their rows: deleting row 1 removes Zwei
    // and nothing else.
    ASSERT_TRUE(doc->UndoSteps(-1));
    ASSERT_EQ(markers.GetList().GetItemCount(), 3);
    markers.GetList().UserSelect({1});
    Key(markers, VK_DELETE);
    EXPECT_EQ(Names(doc), (std::vector<std::string>{"Eins", "Strophe", "Schleife", "Drei"}));
    EXPECT_EQ(Rows(markers).size(), 2u);
}

// Markers added with L, deleted and renamed in the pane, dragged in the display and
// changed in place by whoever holds one, each undone and redone with the frame's
// commands, then undone and followed by a new edit: at every step the pane shows the
// engine's markers, the rows the edit did not touch keep their selection (the pane
// changes rows, it does not refill), and the result reopens from a saved file as it was.
TEST_F(AnchorBarTest, MarkerEditsUndoAndRedoChangeOnlyTheirRows) {
    using Edit = std::function<void(CAudioDoc*, CWaveView*)>;
    // Finds a live anchor by name; returns a null pointer when none matches.
    auto markerAt = [](CAudioDoc* doc, const std::string& name) {
        CComQIPtr<IAnchorList> list(doc->GetWave());
        LONGLONG key = 0;
        for (list->GetHeadPosition(&key); key != 0; list->GetNext(&key)) {
            CComPtr<IBaseAnchor> a;
            list->GetAt(key, &a);
            CComBSTR text;
            a->GetName(&text);
            if (text.ToUtf8() == name) return a;
        }
        return CComPtr<IBaseAnchor>();
    };
    // select is the marker row picked before the edit. keepsSelection is false only for delete,
    // whose selected row goes away.
    struct Case {
        const char* what;
        int select;  // the row selected before the edit, -1 none
        Edit edit;
        std::vector<std::string> after;  // the markers' names after it
        bool keepsSelection;
    } cases[] = {
        {"add", 2,
         [this](CAudioDoc*, CWaveView* view) {
             // The cursor goes to 11025 (0.25 s) before the command; the new marker, Marke 1, is
             // expected at the end of the list.
             view->GetDisplay()->SetCursor(11025);
             main->SendMessage(WM_COMMAND, 32839);  // L
         },
         {"Eins", "Zwei", "Drei", "Marke 1"}, true},
        {"delete", 1, [this](CAudioDoc*, CWaveView*) { Key(markers, VK_DELETE); }, {"Eins", "Drei"}, false},
        {"rename", 2,
         [this](CAudioDoc*, CWaveView*) {
             // Row 1, Zwei, is edited and ended with a new text while row 2 stays selected.
             ASSERT_TRUE(markers.GetList().EditLabel(1));
             ASSERT_TRUE(markers.GetList().PeerEndEdit(1, std::string("Neu")));
         },
         {"Eins", "Neu", "Drei"}, true},
        {"drag", 2,
         [](CAudioDoc* doc, CWaveView* view) {
             // The flag of the marker at 1 s hangs right of its line in the band at the top.
             CWnd& display = view->GetDisplayWindow();
             const RECT r = display.GetClientRect();
             // x maps frame 44100 linearly onto the client width against the document length
             // (88200 frames), so it falls halfway across. The mouse then drags 100 pixels right
             // before release, which moves Zwei without renaming it.
             const int x = 1 + int(44100LL * (r.right - r.left - 1) / doc->GetLength()) + 4, y = 2 + 7;
             display.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
             display.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 50, y));
             display.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 100, y));
             display.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x + 100, y));
         },
         {"Eins", "Zwei", "Drei"}, true},
        {"renamed, then moved in place by its holder", 2,
         [this, markerAt](CAudioDoc* doc, CWaveView*) {
             // A reference to the live Zwei object, taken before the rename.
             CComPtr<IBaseAnchor> held = markerAt(doc, "Zwei");
             ASSERT_TRUE(held);
             ASSERT_TRUE(markers.GetList().EditLabel(1));
             ASSERT_TRUE(markers.GetList().PeerEndEdit(1, std::string("Neu")));
             // Outside any edit: the live marker changes, the rename's undo step does not.
             held->SetPosition(77175);
             // Undo is still expected to bring back Zwei at 44100. So the rename's step has to
             // restore the marker's earlier state, not the held object's current one.
             doc->UpdateAllViews(nullptr, CAudioDoc::kHintInfo);
         },
         {"Eins", "Neu", "Drei"}, true},
    };
    // One scratch folder for all cases; each case saves to a file named by its index.
    const std::string folder = dochar::ScratchFolder("anchorbar");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens its own document, which the panes switch to. Drei at 33075 (0.75 s)
        // makes three marker rows: Eins, Zwei, Drei.
        CAudioDoc* doc = DocWithAnchors();
        ASSERT_NE(doc, nullptr);
        Add(doc, {"Drei", 33075, 0, CLSID_Marker});
        auto* view = static_cast<CWaveView*>(doc->GetFirstView());
        // What the engine holds, as the pane should show it.
        auto engineRows = [&] {
            CTimeString time;
            doc->InitTimeString(time);
            std::vector<std::vector<std::string>> rows;
            CComQIPtr<IAnchorList> list(doc->GetWave());
            LONGLONG key = 0;
            for (list->GetHeadPosition(&key); key != 0; list->GetNext(&key)) {
                CComPtr<IBaseAnchor> a;
                list->GetAt(key, &a);
                CLSID type{};
                a->GetClassID(&type);
                if (type != CLSID_Marker) continue;
                CComBSTR name;
                a->GetName(&name);
                LONGLONG at = 0;
                a->GetPosition(&at);
                time.Format(at);
                rows.push_back({name.ToUtf8(), time});
            }
            return rows;
        };
        auto names = [&] {
            std::vector<std::string> n;
            for (const auto& row : Rows(markers)) n.push_back(row.front());
            return n;
        };
        auto selectedNames = [&] {
            std::vector<std::string> n;
            for (int item : markers.GetList().GetSelectedItems()) n.push_back(markers.GetList().GetItemText(item, 0));
            return n;
        };
        // The pane must match the engine before the edit, or the later comparisons prove nothing.
        const auto before = engineRows();
        ASSERT_EQ(Rows(markers), before);
        if (c.select >= 0) markers.GetList().UserSelect({c.select});
        const std::vector<std::string> selected = selectedNames();
        const std::size_t steps = UndoSteps(doc).size();

        c.edit(doc, view);
        // A fatal failure inside the edit lambda only leaves the lambda, so the case stops here
        // instead of checking a half-done edit.
        if (HasFatalFailure()) return;
        // Each edit must make exactly one undo step and must really change the engine, so after
        // differs from before.
        ASSERT_EQ(UndoSteps(doc).size(), steps + 1);
        EXPECT_EQ(names(), c.after);
        const auto after = engineRows();
        EXPECT_EQ(Rows(markers), after);
        EXPECT_NE(after, before);
        if (c.keepsSelection) EXPECT_EQ(selectedNames(), selected);

        // Undo and redo go through the frame's commands. Pane and engine must agree after each
        // one, and untouched rows keep their selection.
        main->SendMessage(WM_COMMAND, ID_EDIT_UNDO);
        EXPECT_EQ(engineRows(), before);
        EXPECT_EQ(Rows(markers), before);
        if (c.keepsSelection) EXPECT_EQ(selectedNames(), selected);
        main->SendMessage(WM_COMMAND, ID_EDIT_REDO);
        EXPECT_EQ(engineRows(), after);
        EXPECT_EQ(Rows(markers), after);
        if (c.keepsSelection) EXPECT_EQ(selectedNames(), selected);

        // Undone again, then a new edit: the redo step goes, the new one undoes and
        // redoes over the restored list.
        main->SendMessage(WM_COMMAND, ID_EDIT_UNDO);
        ASSERT_EQ(Rows(markers), before);
        // Renames row 0, Eins, to Anders after the undo; this new step must drop the pending redo
        // step.
        ASSERT_TRUE(markers.GetList().EditLabel(0));
        ASSERT_TRUE(markers.GetList().PeerEndEdit(0, std::string("Anders")));
        std::vector<std::string> redoable;
        doc->GetRedoDescriptions(redoable);
        EXPECT_TRUE(redoable.empty());
        const auto renamed = engineRows();
        // Only the first marker changes: it keeps its position and takes the new name, and the
        // rest of the list stays as before.
        EXPECT_EQ(renamed.front(), (std::vector<std::string>{"Anders", before.front()[1]}));
        EXPECT_EQ(std::vector(renamed.begin() + 1, renamed.end()), std::vector(before.begin() + 1, before.end()));
        EXPECT_EQ(Rows(markers), renamed);
        main->SendMessage(WM_COMMAND, ID_EDIT_UNDO);
        EXPECT_EQ(Rows(markers), before);
        EXPECT_EQ(engineRows(), before);
        main->SendMessage(WM_COMMAND, ID_EDIT_REDO);
        EXPECT_EQ(Rows(markers), renamed);
        EXPECT_EQ(engineRows(), renamed);

        // The index comes from the pointer difference within cases, so add saves as 0.wav, delete
        // as 1.wav, and so on.
        const std::string path = folder + "/" + std::to_string(&c - cases) + ".wav";
        ASSERT_TRUE(doc->SaveToFile(path, nullptr, nullptr));
        auto* again = static_cast<CAudioDoc*>(waveTemplate->OpenDocumentFile(path));
        ASSERT_NE(again, nullptr);
        // Opening the file makes its view active, so the marker pane now shows the reopened
        // document, which must hold the renamed markers.
        EXPECT_EQ(Rows(markers), renamed) << "the reopened file's markers";
        again->OnCloseDocument();
        // Both documents are closed, the edited one marked unmodified first, so the next case
        // starts from a freshly opened document.
        doc->SetModifiedFlag(false);
        doc->OnCloseDocument();
    }
}

// An edit on the audio puts copies of every anchor in place of the old ones (new keys):
// a few are changed row by row, many make the pane fill anew; either way the pane shows
// the copies, in order, at their new places.
TEST_F(AnchorBarTest, AnchorsReplacedAllAtOnceShowAsTheyAreNow) {
    // One run with 2 markers and one with 202, one for each path.
    for (int extra : {0, 200}) {
        SCOPED_TRACE(extra);
        CAudioDoc* doc = DocWithAnchors();
        ASSERT_NE(doc, nullptr);
        // M0 to M199 in 100-frame steps, appended after the loop, so M199 comes last at frame
        // 19900.
        for (int i = 0; i < extra; ++i) Add(doc, {"M" + std::to_string(i), 100 * i, 0, CLSID_Marker});
        CComQIPtr<IAnchorList> list(doc->GetWave());
        std::vector<CComPtr<IBaseAnchor>> copies;
        LONGLONG key = 0;
        for (list->GetHeadPosition(&key); key != 0; list->GetNext(&key)) {
            CComPtr<IBaseAnchor> a, copy;
            list->GetAt(key, &a);
            // Each copy is moved 441 frames (10 ms at 44100 Hz) later. The originals stay in the
            // list until RemoveAll.
            a->Clone(&copy);
            LONGLONG at = 0;
            copy->GetPosition(&at);
            copy->SetPosition(at + 441);
            copies.push_back(copy);
        }
        // The copies are appended in the old order, followed by a single kHintInfo, so the pane
        // meets a whole new set of keys at once.
        list->RemoveAll();
        for (const auto& copy : copies) list->Add(copy, nullptr);
        doc->UpdateAllViews(nullptr, CAudioDoc::kHintInfo);

        const auto rows = Rows(markers);
        ASSERT_EQ(rows.size(), std::size_t(2 + extra));
        // 22050+441 shows as 0.510 s and 44100+441 as 1.010 s. M199 at 19900+441 = 20341 frames
        // shows as 0.461 s and is still the last row, because rows keep list order, not time
        // order.
        EXPECT_EQ(rows[0], (std::vector<std::string>{"Eins", "00:00:00:510"}));
        EXPECT_EQ(rows[1], (std::vector<std::string>{"Zwei", "00:00:01:010"}));
        if (extra) EXPECT_EQ(rows.back(), (std::vector<std::string>{"M199", "00:00:00:461"}));
        // Strophe moves by 10 ms at both ends, so its length stays 0.5 s.
        EXPECT_EQ(Rows(regions).front(), (std::vector<std::string>{"Strophe", "00:00:00:260", "00:00:00:760", "00:00:00:500"}));
        doc->SetModifiedFlag(false);
        doc->OnCloseDocument();
    }
}

TEST_F(AnchorBarTest, AStaleRowRefillsThePaneAndDoesNothingElse) {
    CAudioDoc* doc = DocWithAnchors();
    ASSERT_NE(doc, nullptr);
    auto* view = static_cast<CWaveView*>(doc->GetFirstView());
    // A known selection, so the test can see that the stale click leaves the view alone.
    view->SetSelection(CSection(100, 200));
    // The anchor goes behind the pane's back (no hint).
    CComQIPtr<IAnchorList> list(doc->GetWave());
    LONGLONG key = 0;
    list->GetHeadPosition(&key);
    // Removes the head anchor, Eins, with no hint, so row 0 of the marker pane still names an
    // anchor that is gone.
    ASSERT_EQ(list->RemoveAt(key), S_OK);
    // Clicking that row must not move the view; the pane fills anew from the engine and shows only
    // Zwei.
    markers.GetList().UserClick(0);
    EXPECT_EQ(view->GetSelection(), CSection(100, 200));
    EXPECT_EQ(Rows(markers), (std::vector<std::vector<std::string>>{{"Zwei", "00:00:01:000"}}));
}

TEST_F(AnchorBarTest, RenameActsOnTheEditedItem) {
    CAudioDoc* doc = DocWithAnchors();
    ASSERT_NE(doc, nullptr);
    CListCtrl& list = regions.GetList();
    // Row 0 is Strophe; F2 with it selected opens the label editor.
    list.UserClick(0);
    Key(regions, VK_F2);
    ASSERT_TRUE(list.IsEditingLabel());
    // An edit that was cancelled changes nothing.
    const std::size_t stepsBefore = UndoSteps(doc).size();
    // Ending with no text is a cancelled edit: PeerEndEdit returns false and no undo step is
    // added.
    EXPECT_FALSE(list.PeerEndEdit(0, std::nullopt));
    EXPECT_EQ(UndoSteps(doc).size(), stepsBefore);
    // An empty name is a name; the item edited counts, not the selection mark.
    list.UserClick(1);
    // Row 1 is selected but row 0 is edited. Ending with an empty string renames Strophe to
    // nothing, and the undo step is named for a region.
    ASSERT_TRUE(list.EditLabel(0));
    EXPECT_TRUE(list.PeerEndEdit(0, std::string()));
    EXPECT_EQ(Names(doc), (std::vector<std::string>{"Eins", "Zwei", "", "Schleife"}));
    EXPECT_EQ(UndoSteps(doc).back(), "Bereich umbenennen");
    EXPECT_EQ(list.GetItemText(0, 0), "");
}

// The list keeps Delete and F2; every other key goes on (PreTranslateMessage false) to
// the frame's keys, which act on the view, and none goes to the display on its own.
TEST_F(AnchorBarTest, OnlyDeleteAndF2StayWithThePane) {
    CAudioDoc* doc = DocWithAnchors();
    ASSERT_NE(doc, nullptr);
    auto* view = static_cast<CWaveView*>(doc->GetFirstView());
    std::vector<WPARAM> reached;
    // Records every key that reaches the display window itself.
    view->GetDisplayWindow().AddMessage(WM_KEYDOWN, [&reached](WPARAM w, LPARAM) {
        reached.push_back(w);
        return LRESULT(0);
    });
    // True when the pane keeps the key.
    auto taken = [&](UINT vk) {
        MSG msg;
        msg.message = WM_KEYDOWN;
        msg.wParam = vk;
        return markers.PreTranslateMessage(&msg);
    };
    // Playback, movement, letter and Escape keys all go on to the frame.
    for (UINT vk : {UINT(VK_SPACE), UINT(VK_RIGHT), UINT(VK_DOWN), UINT('Z'), UINT('O'), UINT(VK_ESCAPE)})
        EXPECT_FALSE(taken(vk)) << vk;
    markers.GetList().UserClick(0);
    // F2 on a selected row is kept and opens the editor. While editing, an arrow key still goes
    // on.
    EXPECT_TRUE(taken(VK_F2));
    ASSERT_TRUE(markers.GetList().IsEditingLabel());
    EXPECT_FALSE(taken(VK_LEFT));
    // None of these keys reached the display window directly.
    EXPECT_TRUE(reached.empty());
}

TEST_F(AnchorBarTest, AnchorsAddedByTheFramesCommandsShowAtOnce) {
    CAudioDoc* doc = DocWithAnchors();
    ASSERT_NE(doc, nullptr);
    auto* view = static_cast<CWaveView*>(doc->GetFirstView());
    // A selection from 4410 to 8820 (0.1 s to 0.2 s) and the cursor at 4410 give the commands a
    // place for the new anchor.
    view->SetSelection(CSection(4410, 8820));
    view->GetDisplay()->SetCursor(4410);
    // The commands of the keys L, Umschalt+L, R, Umschalt+R and O, as the key table sends them.
    struct Case {
        UINT command;
        const char* typedName;  // for the commands that ask for one
        // The pane where the new row should appear.
        CAnchorBar* pane;
        // Expected text in the new row's first column.
        std::string row;
    } cases[] = {
        {32839, nullptr, &markers, "Marke 1"},
        {33005, "Genannt", &markers, "Genannt"},
        {32861, nullptr, &regions, "Bereich 1"},
        {33006, "Auch genannt", &regions, "Auch genannt"},
        {33009, "", &regions, "Sampler-Loop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const int rowsBefore = c.pane->GetList().GetItemCount();
        // Each case starts with no queued dialog answers. A typed name queues one answer, which
        // sets the dialog item's text unless the name is empty and then presses OK.
        prompt.Clear();
        if (c.typedName)
            prompt.OperateModal([&](CDialog& d) {
                if (*c.typedName) d.SetDlgItemText(1048, c.typedName);
                d.SendMessage(WM_COMMAND, IDOK);
            });
        main->SendMessage(WM_COMMAND, c.command);
        EXPECT_EQ(prompt.Unanswered(), 0);
        // Each command must add exactly one row at once. The name is counted because the loop
        // already shows as Sampler-Loop, so that text can appear twice.
        ASSERT_EQ(c.pane->GetList().GetItemCount(), rowsBefore + 1);
        int found = 0;
        for (const auto& row : Rows(*c.pane)) found += row.front() == c.row;
        EXPECT_GE(found, 1);
    }
}

TEST_F(AnchorBarTest, NoAnchorEditWhileATaskRuns) {
    CAudioDoc* doc = DocWithAnchors();
    ASSERT_NE(doc, nullptr);
    auto* task = new panestest::ProgressTask;
    ASSERT_TRUE(doc->StartTask(task));
    markers.GetList().UserSelect({0});
    // Delete and F2 while the task runs do nothing: no label editor opens and all four anchors
    // remain.
    Key(markers, VK_DELETE);
    Key(markers, VK_F2);
    EXPECT_FALSE(markers.GetList().IsEditingLabel());
    EXPECT_EQ(Names(doc).size(), 4u);
    task->Finish();
    // Moving the host's time on after Finish lets the document drop the ended task.
    host.AdvanceTime(200);
    EXPECT_FALSE(doc->HasTask());
}

}  // namespace
}  // namespace anchorbartest
