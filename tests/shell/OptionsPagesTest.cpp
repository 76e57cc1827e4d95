// The options pages on the headless host, against a store that records what they
// write and what they make happen.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "common/engine/ProductKey.h"
#include "services/FolderDialog.h"
#include "shell/OptionsPages.h"
#include "tests/shell/ShellTestUtil.h"

using namespace shelltest;

namespace {

// The prompt identifier a page raises when a typed number lies outside its field's bounds; the
// bounds test compares `prompt.MessageIds()` against it and nothing else.
constexpr UINT kRangeMessage = 61714;
// The prompt identifier the directories page raises when the typed temporary folder cannot be
// used.
constexpr UINT kFolderMessage = 24800;

// Each test gets the headless host and scripted prompt of DialogTest, and its own `store`, so logs
// and values never carry over between tests.
class OptionsPages : public DialogTest {
protected:
    // OK of the sheet for one page: leave it, then apply it.
    static bool Apply(CPropertyPage& page) {
        // A false OnKillActive keeps the page and skips OnOK entirely, so a refused page writes
        // nothing; the bounds and folder tests rely on this by checking that the log stays empty.
        if (!page.OnKillActive()) return false;
        page.OnOK();
        return true;
    }
    // Its log holds one "Section/Name=value" line per written setting, plus event words such as
    // "refresh", "look light", "look own" and "folder=<path>"; `values` and `folder` keep the last
    // written state.
    RecordingStore store;
};

// Shows that OK writes every setting a page owns, changed or not, and always in the same fixed
// order.
TEST_F(OptionsPages, EachPageWritesItsSettingsInItsOrder) {
    {
        CEditorPage page(store);
        ASSERT_TRUE(page.Create(CEditorPage::IDD));
        page.CheckDlgButton(CEditorPage::kPlayFromCursor, BST_CHECKED);
        page.CheckDlgButton(CEditorPage::kStartCheck, BST_UNCHECKED);
        // The tail field starts at its default of 15 before the test types 40.
        EXPECT_EQ(page.GetDlgItemText(CEditorPage::kPluginTail), "15");
        page.SetDlgItemText(CEditorPage::kPluginTail, "40");
        ASSERT_TRUE(Apply(page));
        page.DestroyWindow();
    }
    // Four of these entries were never touched by the test, which shows the page writes all of its
    // settings; only StartCheck, PlayFromCursor and PluginTailSeconds reflect what the test set.
    EXPECT_EQ(store.log, (std::vector<std::string>{"General/AllowChannelSelection=1", "General/ShowNoiseAnalysisDialog=1",
                                                   "General/EnableStartupDialog=1", "General/EnableDragAndDrop=1",
                                                   "Updates/StartCheck=0", "General/PlayFromCursor=1",
                                                   "General/PluginTailSeconds=40"}));
    // Cleared between pages so that each expectation sees only the writes of one page.
    store.log.clear();
    {
        CViewPage page(store);
        ASSERT_TRUE(page.Create(CViewPage::IDD));
        // The defaults are 4 grid lines and scroll mode index 2.
        EXPECT_EQ(page.GetDlgItemText(CViewPage::kLineCount), "4");
        EXPECT_EQ(page.GetDlgItem(CViewPage::kScrollMode)->GetCurSel(), 2);
        // The spaces around the number must be trimmed: the log below expects GridLineCount=8.
        page.SetDlgItemText(CViewPage::kLineCount, " 8 ");
        page.CheckDlgButton(CViewPage::kSelectionGrid, BST_CHECKED);
        page.GetDlgItem(CViewPage::kScrollMode)->SetCurSel(3);
        ASSERT_TRUE(Apply(page));
        page.DestroyWindow();
    }
    // "refresh" comes only after all the view settings have been written.
    EXPECT_EQ(store.log, (std::vector<std::string>{"General/DBVerticalAxis=1", "General/UseSkin=1",
                                                   "General/ShowSelectionGrid=1", "General/GridLineCount=8",
                                                   "General/PlaybackScrollMode=3", "refresh"}));
    store.log.clear();
    {
        // This folder does not exist yet; the page creates it on OK, which the check below
        // confirms.
        const std::string chosen = Dir() + "/temp";
        CDirectoriesPage page(store);
        ASSERT_TRUE(page.Create(CDirectoriesPage::IDD));
        // "/nowhere" is the folder the page loads from the store.
        EXPECT_EQ(page.GetDlgItemText(CDirectoriesPage::kFolder), "/nowhere");
        page.SetDlgItemText(CDirectoriesPage::kFolder, chosen);
        ASSERT_TRUE(Apply(page));
        EXPECT_TRUE(std::filesystem::is_directory(chosen)) << "made on OK";
        page.DestroyWindow();
        // The directories page logs one "folder=" event and no "Section/Name" lines.
        EXPECT_EQ(store.log, std::vector<std::string>{"folder=" + chosen});
    }
}

// Each case types one value just outside a field's range. The page must stay open, raise exactly
// one range prompt whose text names that field's bounds, and write nothing.
TEST_F(OptionsPages, ANumberOutsideItsBoundsKeepsThePage) {
    struct Case {
        bool editorPage;  // else the view page
        int field;
        const char* typed;
        const char* message;
    } cases[] = {
        {false, CViewPage::kLineCount, "0", "Geben Sie eine ganze Zahl zwischen 1 und 64 ein."},
        {false, CViewPage::kLineCount, "65", "Geben Sie eine ganze Zahl zwischen 1 und 64 ein."},
        {false, CViewPage::kLineCount, "-3", "Geben Sie eine ganze Zahl zwischen 1 und 64 ein."},
        // How long plug-in reverbs and echoes may ring on after a section, in seconds.
        {true, CEditorPage::kPluginTail, "0", "Geben Sie eine ganze Zahl zwischen 1 und 120 ein."},
        {true, CEditorPage::kPluginTail, "121", "Geben Sie eine ganze Zahl zwischen 1 und 120 ein."},
    };
    // Every case uses a fresh page, with the prompt and the log cleared, so that each expectation
    // sees only that case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        prompt.Clear();
        store.log.clear();
        std::unique_ptr<CPropertyPage> page;
        if (c.editorPage)
            page = std::make_unique<CEditorPage>(store);
        else
            page = std::make_unique<CViewPage>(store);
        // The dialog template passed to Create must match the page class that was made.
        ASSERT_TRUE(page->Create(c.editorPage ? CEditorPage::IDD : CViewPage::IDD));
        page->SetDlgItemText(c.field, c.typed);
        // A refused value shows up three ways: OnKillActive returns false, exactly one range
        // prompt is raised, and the log stays empty.
        EXPECT_FALSE(page->OnKillActive());
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{kRangeMessage});
        EXPECT_EQ(prompt.Asked().at(0).text, c.message);
        EXPECT_TRUE(store.log.empty());
        page->DestroyWindow();
    }
}

// First pass: the Warnings key is present but empty. Second pass: three names are silenced with
// the value 1. In both passes, ticking ShowAllNotices and applying must leave no value except
// DWORD zeros.
TEST_F(OptionsPages, ShowAllNoticesBringsBackEverySilencedNotice) {
    // The notices live under the product key in HKEY_CURRENT_USER, inside the sandboxed registry.
    const std::string warnings = std::string(kProductKey) + "\\Warnings";
    const std::vector<std::string> silenced = {"Mp3Association", "ClipWarning", "UndoLimit"};
    for (bool withNotices : {false, true}) {
        SCOPED_TRACE(withNotices);
        {
            CRegistry key;
            // In the first pass the key gets no values; in the second, each silenced name is set
            // to 1.
            ASSERT_EQ(key.Open(HKEY_CURRENT_USER, warnings, false), ERROR_SUCCESS);
            if (withNotices)
                for (const std::string& name : silenced) key.SetDword(name, 1);
        }
        // A fresh page is made in each pass, and the box is ticked each time.
        CEditorPage page(store);
        ASSERT_TRUE(page.Create(CEditorPage::IDD));
        page.CheckDlgButton(CEditorPage::kShowAllNotices, BST_CHECKED);
        ASSERT_TRUE(Apply(page));
        page.DestroyWindow();

        CRegistry key;
        ASSERT_EQ(key.Open(HKEY_CURRENT_USER, warnings, true), ERROR_SUCCESS);
        std::vector<std::string> names;
        key.EnumValueNames(names);
        // The page adds no names of its own. Names that were already there stay, but are rewritten
        // rather than deleted, as the loop below checks.
        EXPECT_EQ(names.size(), withNotices ? silenced.size() : 0u);
        for (const std::string& name : names) {
            EXPECT_EQ(key.GetValueType(name), DWORD(REG_DWORD)) << name;
            // The fallback of 7 makes a missing or unreadable value fail the check, instead of
            // passing as zero.
            EXPECT_EQ(key.GetDword(name, 7), 0u) << name;
        }
    }
}

// The `store` keeps UseSkin across steps, so each step compares against the previous one. Step one
// unticks it, giving "look light"; step two ticks it, giving "look own"; step three ticks it
// again, giving only "refresh".
TEST_F(OptionsPages, TheLookChangesOnlyWhenTheSettingChanged) {
    struct Step {
        int ticked;
        std::vector<std::string> expected;
    };
    const Step steps[] = {
        {0, {"look light", "refresh"}},
        {1, {"look own", "refresh"}},
        {1, {"refresh"}},
    };
    for (const Step& step : steps) {
        store.log.clear();
        CViewPage page(store);
        ASSERT_TRUE(page.Create(CViewPage::IDD));
        page.CheckDlgButton(CViewPage::kUseSkin, step.ticked ? BST_CHECKED : BST_UNCHECKED);
        ASSERT_TRUE(Apply(page));
        page.DestroyWindow();
        std::vector<std::string> happened;
        // Entries starting with "General/" are setting writes and are dropped, which leaves only
        // the events the page caused.
        for (const std::string& entry : store.log)
            if (entry.rfind("General/", 0) != 0) happened.push_back(entry);
        EXPECT_EQ(happened, step.expected) << "UseSkin " << step.ticked;
    }
    // The last step left the box ticked, so the stored value is 1.
    EXPECT_EQ(store.values["General/UseSkin"], 1);
}

TEST_F(OptionsPages, CancelledFolderBrowserLeavesThePageAsItWas) {
    // The folder browser that kBrowse opens is answered with Cancel.
    prompt.AnswerModal(IDCANCEL);
    CDirectoriesPage page(store);
    ASSERT_TRUE(page.Create(CDirectoriesPage::IDD));
    // The modified flag is cleared here, so a true IsModified afterwards could only come from the
    // browse.
    page.SetModified(false);
    page.SendMessage(WM_COMMAND, MAKEWPARAM(CDirectoriesPage::kBrowse, BN_CLICKED));
    // No unanswered modal means the browser really did open and consumed the scripted Cancel.
    EXPECT_EQ(prompt.Unanswered(), 0);
    EXPECT_EQ(page.GetDlgItemText(CDirectoriesPage::kFolder), "/nowhere");
    EXPECT_EQ(page.m_strFolder, "/nowhere");
    EXPECT_FALSE(page.IsModified());
    page.DestroyWindow();
}

TEST_F(OptionsPages, AnUnusableTemporaryFolderKeepsThePage) {
    const std::string file = Dir() + "/a-file";
    // A regular file: neither it nor a path below it can serve as a folder.
    std::ofstream(file) << "x";
    const std::string locked = Dir() + "/locked";
    // The mode set below, 0500, gives the owner read and execute access but no write access.
    std::filesystem::create_directories(locked);
    ::chmod(locked.c_str(), 0500);
    std::vector<std::string> refused = {file, file + "/below"};
    // The locked folder is only checked when the process does not run as root.
    if (::geteuid() != 0) refused.push_back(locked);  // root writes anywhere
    for (const std::string& folder : refused) {
        SCOPED_TRACE(folder);
        prompt.Clear();
        store.log.clear();
        CDirectoriesPage page(store);
        ASSERT_TRUE(page.Create(CDirectoriesPage::IDD));
        page.SetDlgItemText(CDirectoriesPage::kFolder, folder);
        EXPECT_FALSE(page.OnKillActive());
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{kFolderMessage});
        EXPECT_TRUE(store.log.empty());
        page.DestroyWindow();
    }
    ::chmod(locked.c_str(), 0700);

    // After the refusals, a blank entry must be accepted.
    CDirectoriesPage page(store);
    ASSERT_TRUE(page.Create(CDirectoriesPage::IDD));
    // A blank field that is only whitespace counts as empty, and the stored folder becomes the
    // system temporary path.
    page.SetDlgItemText(CDirectoriesPage::kFolder, "  ");
    ASSERT_TRUE(Apply(page)) << "empty means the system's folder";
    EXPECT_EQ(store.folder, win::GetTempPath());
    page.DestroyWindow();
}

TEST_F(OptionsPages, TheViewsAreRefreshedWhenTheSheetClosesWithoutChanges) {
    // RunOptionsSheet shows the sheet through the scripted prompt, so this answer closes the sheet
    // itself with Cancel.
    prompt.AnswerModal(IDCANCEL);
    RunOptionsSheet(nullptr, store);
    // The first thing asked of the prompt must be the sheet, as a modal.
    EXPECT_EQ(prompt.Asked().at(0).kind, ScriptedPrompt::Kind::Modal);
    // Closing without changes writes no setting, but the views are still refreshed exactly once.
    EXPECT_EQ(store.log, std::vector<std::string>{"refresh"});
}

}  // namespace
