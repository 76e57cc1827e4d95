/*
 * Tests the folder browser, create-folder and import-folder dialogs and the editable folder list
 * on the DialogTest fixture. AsUser registers a callback that gets the dialog during DoModal and
 * acts as the user: it sets texts, selects tree nodes and presses buttons. Values seen inside the
 * callback are captured by reference and checked after DoModal returns. prompt records which
 * dialogs were shown. Tree interaction goes through FolderTreeControl, whose UserSelect stands for
 * a click, and the folder list is driven through its On* handlers.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "services/FilterRegistry.h"
#include "services/FolderDialog.h"
#include "services/FolderTreeCtrl.h"
#include "services/ItemListCtrl.h"
#include "tests/services/ServicesTestUtil.h"

using namespace servicestest;
namespace fs = std::filesystem;

namespace {

class FolderDialogs : public DialogTest {};

// The status line shows the highlighted path cut to its first 35 characters plus "..." when
// longer. The ASSERT makes sure the second folder's path is over that limit.
TEST_F(FolderDialogs, BrowserOpensAtTheInitialFolderAndShortensTheHighlightedPath) {
    const std::string start = Dir() + "/Start";
    const std::string longer = Dir() + "/Ein ziemlich langer Ordnername";
    fs::create_directories(start);
    fs::create_directories(longer);
    ASSERT_GT(longer.size(), 35u);
    std::string statusAtStart, highlightedAtStart, statusAfter;
    AsUser([&](CDialog& d) {
        auto& browser = static_cast<CFolderBrowserDlg&>(d);
        EXPECT_EQ(browser.GetWindowText(), "Ordner suchen");
        EXPECT_EQ(browser.GetDlgItemText(CFolderBrowserDlg::kTitleId), "Neues Verzeichnis wählen");
        FolderTreeControl* tree = browser.Tree();
        highlightedAtStart = tree->GetSelectedPath();
        statusAtStart = browser.GetDlgItemText(CFolderBrowserDlg::kStatusId);
        tree->UserSelect(tree->Find(longer));
        statusAfter = browser.GetDlgItemText(CFolderBrowserDlg::kStatusId);
        Press(browser, IDOK);
    });
    CFolderDialog dialog(start);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(highlightedAtStart, start);
    // The sandbox path length is not fixed, so the expectation for the start folder covers both
    // the short and the long case.
    EXPECT_EQ(statusAtStart, start.size() > 35 ? start.substr(0, 35) + "..." : start);
    EXPECT_EQ(statusAfter, longer.substr(0, 35) + "...");
    EXPECT_EQ(dialog.GetFolderPath(), longer);
    // The first prompt recorded is the browser dialog itself.
    EXPECT_EQ(prompt.Asked().at(0).id, CFolderBrowserDlg::IDD);
}

// Only the status text is read and no button is pressed, so the dialog ends as IDCANCEL. At 20
// characters the path is under the 35-character limit and shown whole.
TEST_F(FolderDialogs, ShortStartFolderShowsItsWholePath) {
    std::string status;
    AsUser([&](CDialog& d) { status = d.GetDlgItemText(CFolderBrowserDlg::kStatusId); });
    CFolderDialog dialog("/usr/share/doc/bashX");  // 20 characters; need not exist
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(status, "/usr/share/doc/bashX");
}

// OK with no node highlighted yields IDCANCEL and an empty path.
TEST_F(FolderDialogs, OkWithoutAFolderHighlightedEndsAsCancel) {
    AsUser([&](CDialog& d) {
        auto& browser = static_cast<CFolderBrowserDlg&>(d);
        browser.Tree()->UserSelect(FolderTreeControl::kNone);
        Press(browser, IDOK);
    });
    CFolderDialog dialog(Dir());
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetFolderPath(), "");
}

// The path reflects the last highlight even after Cancel, so callers must check DoModal's result
// before using it.
TEST_F(FolderDialogs, CancelKeepsTheHighlightedFolderButEndsAsCancel) {
    fs::create_directories(Dir() + "/a/b");
    AsUser([&](CDialog& d) {
        auto& browser = static_cast<CFolderBrowserDlg&>(d);
        FolderTreeControl* tree = browser.Tree();
        tree->UserSelect(tree->Children(tree->Selected()).front());
        Press(browser, IDCANCEL);
    });
    CFolderDialog dialog(Dir() + "/a");
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetFolderPath(), Dir() + "/a/b");
}

// SelectPath returns true for a missing path and highlights the deepest part that exists; here
// /fehlt/auch falls back to Dir(). Folders whose names begin with a dot are found like any other.
TEST_F(FolderDialogs, TreeOpensHiddenAndMissingFoldersAsFarAsTheyExist) {
    fs::create_directories(Dir() + "/.versteckt/innen");
    RegisterShellControls();
    CComPtr<IFolderTreeCtrl> unknown;
    ASSERT_EQ(unknown.CoCreateInstance(CLSID_FolderTreeCtrl), S_OK);
    // The cast relies on CLSID_FolderTreeCtrl creating a FolderTreeControl.
    auto* tree = static_cast<FolderTreeControl*>(unknown.p);
    EXPECT_TRUE(tree->SelectPath(Dir() + "/.versteckt/innen"));
    EXPECT_EQ(tree->GetSelectedPath(), Dir() + "/.versteckt/innen");
    EXPECT_TRUE(tree->SelectPath(Dir() + "/fehlt/auch"));
    EXPECT_EQ(tree->GetSelectedPath(), Dir());
    // Every folder on the way is open.
    for (auto n = tree->Selected(); tree->Parent(n) != FolderTreeControl::kNone; n = tree->Parent(n))
        EXPECT_TRUE(tree->IsExpanded(tree->Parent(n))) << tree->Path(n);
    // A folder made later shows after a reload; the highlight stays.
    fs::create_directories(Dir() + "/neu");
    auto dirNode = tree->Find(Dir());
    // Reloading the parent node picks up the new folder without moving the highlight.
    tree->Reload(dirNode);
    EXPECT_NE(tree->Find(Dir() + "/neu"), FolderTreeControl::kNone);
    EXPECT_EQ(tree->GetSelectedPath(), Dir());
}

// The typed name is copied to m_strFolderName when the dialog ends with OK.
TEST_F(FolderDialogs, CreateFolderDialogGivesTheTypedName) {
    AsUser([&](CDialog& d) {
        EXPECT_EQ(d.GetWindowText(), "Neuer Ordner erstellen");
        d.SetDlgItemText(CCreateFolderDlg::kNameId, "Live-Aufnahmen");
        Press(d, IDOK);
    });
    CCreateFolderDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_strFolderName, "Live-Aufnahmen");
}

// Two fake import filters (wav, mp3) and a Musik folder with one subfolder, Alben.
class ImportFolder : public FolderDialogs {
protected:
    void SetUp() override {
        FolderDialogs::SetUp();
        RegisterFakeFilters();
        gImportSpecs[0] = {.entry = "Wave (*.wav)|*.wav|", .patterns = "*.wav"};
        gImportSpecs[1] = {.entry = "MP3 (*.mp3)|*.mp3|", .patterns = "*.mp3"};
        ListFilters(kImportFiltersKey, {GuidToString(FakeImportClsid(0)), GuidToString(FakeImportClsid(1))});
        fs::create_directories(Dir() + "/Musik/Alben");
    }
};

// Before DoModal the selection is the combined pattern, and the type list is the combined entry,
// then each filter's patterns, then "*.*". Picking a type, a subfolder and the box changes all
// three results.
TEST_F(ImportFolder, StartsWithAllTypesAndFollowsTypeFolderAndCheckBox) {
    std::string firstShown;
    AsUser([&](CDialog& d) {
        auto& dlg = static_cast<CImportFolderDlg&>(d);
        EXPECT_EQ(dlg.GetWindowText(), "Ordner importieren");
        firstShown = dlg.GetDlgItemText(CImportFolderDlg::kTypesId);
        EXPECT_EQ(dlg.Tree()->GetSelectedPath(), Dir() + "/Musik");
        // The user picks the MP3 type, the subfolder and ticks the check box.
        dlg.SetDlgItemText(CImportFolderDlg::kTypesId, "MP3 (*.mp3)");
        // Sends the selection-change notification that a real combo box sends when the user picks
        // an entry.
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CImportFolderDlg::kTypesId, CBN_SELCHANGE), 0);
        FolderTreeControl* tree = dlg.Tree();
        tree->UserSelect(tree->Children(tree->Selected()).front());
        dlg.CheckDlgButton(CImportFolderDlg::kSubfoldersId, 1);
        Press(dlg, CImportFolderDlg::kSubfoldersId);
        Press(dlg, IDOK);
    });
    CImportFolderDlg dialog(Dir() + "/Musik");
    EXPECT_EQ(dialog.m_strSelectedPatterns, "*.wav;*.mp3");
    EXPECT_EQ(dialog.GetTypePatterns(), (std::vector<std::string>{"*.wav;*.mp3", "*.wav", "*.mp3", "*.*"}));
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(firstShown, "Alle bekannte Audiodatei-Formate (*.wav;*.mp3)");
    EXPECT_EQ(dialog.m_strSelectedPatterns, "*.mp3");
    EXPECT_EQ(dialog.GetFolder(), Dir() + "/Musik/Alben");
    EXPECT_TRUE(dialog.m_bIncludeSubfolders);
}

// The result follows the box's final state. The number of click notifications does not matter, and
// a tick with no notification still counts, so the value is read when the dialog ends.
TEST_F(ImportFolder, IncludeSubfoldersIsWhatTheBoxShowsWhenTheDialogEnds) {
    // Each step sets the box as the user left it; true: a click notification follows.
    struct Step {
        int check;
        bool clicked;
    };
    const struct {
        std::vector<Step> steps;
        bool expected;
    } cases[] = {
        {{}, false},
        {{{1, true}}, true},
        {{{1, true}, {0, true}}, false},
        {{{1, true}, {1, true}}, true},  // two notifications for one tick
        {{{1, false}}, true},            // ticked with no notification seen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps.size());
        prompt.Clear();
        AsUser([&](CDialog& d) {
            for (const Step& s : c.steps) {
                d.CheckDlgButton(CImportFolderDlg::kSubfoldersId, s.check);
                if (s.clicked) Press(d, CImportFolderDlg::kSubfoldersId);
            }
            Press(d, IDOK);
        });
        CImportFolderDlg dialog(Dir() + "/Musik");
        ASSERT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.m_bIncludeSubfolders, c.expected);
    }
}

// A dialog with a place for the folder list, as the option pages have.
class ListHost : public CDialog {
public:
    // Builds dialog 7000 from a text template holding frame 1015 and an OK button; DirList creates
    // the folder list with control id 1015 inside this dialog.
    ListHost() : CDialog(7000) {
        std::string error;
        layouts.ParseDialogs("DIALOG\t7000\t220,140\tPOPUP,CAPTION\n"
                             "  FRAME\t1015\t7,7,206,100\n"
                             "  DEFPUSHBUTTON\t1\t163,119,50,14\t-\tOK\n"
                             "END\n",
                             "test", &error);
        SetTemplate(layouts.FindDialog(7000));
    }
    ResourceSet layouts;
};

// Each test starts with two items and the browse button enabled.
class DirList : public FolderDialogs {
protected:
    void SetUp() override {
        FolderDialogs::SetUp();
        ASSERT_TRUE(host_.Create(7000, nullptr));
        ASSERT_TRUE(list.Create(&host_, 1015));
        list.EnableBrowseButton();
        list.AddItem("/opt/vst");
        list.AddItem("/usr/lib/vst");
        fs::create_directories(Dir() + "/Plugins");
    }
    void TearDown() override {
        list.DestroyWindow();
        host_.DestroyWindow();
        FolderDialogs::TearDown();
    }
    std::vector<std::string> Items() const {
        std::vector<std::string> out;
        for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetItemText(i));
        return out;
    }
    // The lambda copies the pointer, so the initial path is written to the caller's string.
    // SelectPath opens the tree down to the folder before Find looks up its node and UserSelect
    // highlights it.
    void ChooseInBrowser(const std::string& folder, std::string* initial = nullptr) {
        AsUser([=](CDialog& d) {
            auto& browser = static_cast<CFolderBrowserDlg&>(d);
            if (initial) *initial = browser.Tree()->GetSelectedPath();
            browser.Tree()->SelectPath(folder);
            browser.Tree()->UserSelect(browser.Tree()->Find(folder));
            Press(browser, IDOK);
        });
    }
    ListHost host_;
    CDirEditListBox list;
};

// OnNew adds a pending row at index 2 that GetCount does not include. A chosen folder turns it
// into a real item, selects it and clears the pending index to -1.
TEST_F(DirList, BrowsingOnTheNewRowAppendsAndSelectsTheFolder) {
    list.OnNew();
    EXPECT_EQ(list.GetNewItemRow(), 2);
    EXPECT_EQ(list.GetCount(), 2);
    std::string initial = "not asked";
    ChooseInBrowser(Dir() + "/Plugins", &initial);
    list.OnBrowse();
    EXPECT_EQ(initial, "");  // the new row starts the browser nowhere
    EXPECT_EQ(Items(), (std::vector<std::string>{"/opt/vst", "/usr/lib/vst", Dir() + "/Plugins"}));
    EXPECT_EQ(list.GetSelItem(), 2);
    EXPECT_EQ(list.GetNewItemRow(), -1);
    EXPECT_EQ(list.List()->GetCount(), 3);
}

// Cancel leaves the pending row in place; it is removed only when another row is selected.
TEST_F(DirList, CancelledBrowsingAddsNothing) {
    list.OnNew();
    AsUser([](CDialog& d) { Press(d, IDCANCEL); });
    list.OnBrowse();
    EXPECT_EQ(list.GetCount(), 2);
    // Moving to another row drops the unfilled new row.
    list.List()->UserSelect({0});
    EXPECT_EQ(list.GetNewItemRow(), -1);
    EXPECT_EQ(list.List()->GetCount(), 2);
    EXPECT_EQ(list.GetSelItem(), 0);
}

// The browser opens at the selected item's folder, and the chosen folder replaces that item's
// text.
TEST_F(DirList, BrowsingOnAnItemStartsThereAndReplacesIt) {
    fs::create_directories(Dir() + "/Alt");
    list.SetItemText(1, Dir() + "/Alt");
    list.List()->UserSelect({1});
    std::string initial;
    ChooseInBrowser(Dir() + "/Plugins", &initial);
    list.OnBrowse();
    EXPECT_EQ(initial, Dir() + "/Alt");
    EXPECT_EQ(Items(), (std::vector<std::string>{"/opt/vst", Dir() + "/Plugins"}));
}

// Typing into the pending row commits it as an item and selects it. OnUp moves it from 2 to 1 with
// the selection following, and OnDelete removes the selected item.
TEST_F(DirList, TypedNewRowBecomesAnItemAndButtonsMoveAndDelete) {
    list.OnNew();
    list.List()->UserEdited(2, "/home/vst");
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetNewItemRow(), -1);
    list.OnUp();
    EXPECT_EQ(Items(), (std::vector<std::string>{"/opt/vst", "/home/vst", "/usr/lib/vst"}));
    EXPECT_EQ(list.GetSelItem(), 1);
    list.OnDelete();
    EXPECT_EQ(Items(), (std::vector<std::string>{"/opt/vst", "/usr/lib/vst"}));
    // Emptying an existing item's text keeps the old text.
    list.List()->UserEdited(0, "");
    // Emptying an existing item's text is rejected, and the old text stays.
    EXPECT_EQ(list.GetItemText(0), "/opt/vst");
    // A new row left empty and cancelled is no item.
    list.OnNew();
    list.List()->UserEditCancelled(2);
    EXPECT_EQ(list.GetCount(), 2);
}

}  // namespace
