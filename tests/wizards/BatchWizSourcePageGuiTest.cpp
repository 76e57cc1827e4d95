// The batch wizard's source page on a display, in a wizard of its own: a folder imported
// with its subfolders beside a folder of the user's, shown with the tree's images.
// Screenshot batch-source.png is left in the build folder.
#include <filesystem>
#include <fstream>

#include "../cd/CdGuiTestSupport.h"
#include "WizardApp.h"
#include "WizardGuiSupport.h"
#include "platform/ui/Resources.h"
#include "platform/win/System.h"
#include "tests/common/WxTestSupport.h"
#include "wizards/BatchWizDoc.h"
#include "wizards/BatchWizSourcePage.h"
#include "wizards/BatchWizSources.h"
#include "services/WizardMgr.h"
#include "wizards/WizardView.h"

namespace batchsourcepageguitest {
namespace {

namespace fs = std::filesystem;

// The batch job with only its source page; closes without asking.
class SourceOnlyDoc : public CBatchWizDoc {
public:
    // Builds only the source page and registers its one step, titled from the page's resource
    // string.
    bool CreatePages(std::vector<CWizardPage*>* pages, CWizardMgr* manager) override {
        pages->push_back(new CBatchSourcePage(this, manager));
        manager->AddStep(CBatchSourcePage::IDD, LoadResString(CBatchSourcePage::IDD));
        return true;
    }
    // Returning true lets the document close without asking to save.
    bool SaveModified() override { return true; }
};

TEST(BatchSourcePageGuiTest, ShowsAFolderTreeWithItsImages) {
    // The test is skipped when no display is available.
    if (!wizardgui::WxStarted()) GTEST_SKIP() << "no display";
    const fs::path music = fs::path(win::GetTempPath()) / "batch-source-gui" / "Konzerte";
    // Clears what an earlier run left, then builds a folder with two subfolders, one of them
    // nested, filled with placeholder files. liesmich.txt matches none of the patterns used below.
    fs::remove_all(music.parent_path());
    fs::create_directories(music / "Live.2010" / "Zugaben");
    fs::create_directories(music / "Studio");
    for (const char* file : {"Intro.wav", "Live.2010/Opener.wav", "Live.2010/Ballade.flac", "Live.2010/Zugaben/Finale.wav",
                             "Studio/Demo.mp3", "liesmich.txt"})
        std::ofstream(music / file) << "x";

    std::unique_ptr<CWinApp> app;
    CDocTemplate* wizards = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        wizardtest::StartWizardApp(app, wizards, 530, [] { return static_cast<CDocument*>(new SourceOnlyDoc); }));
    app->m_pMainWnd->MoveWindow(0, 0, 900, 640);
    auto* doc = static_cast<SourceOnlyDoc*>(wizards->OpenDocumentFile(""));
    ASSERT_NE(doc, nullptr);
    auto* view = static_cast<CWizardView*>(doc->GetFirstView());
    auto* page = static_cast<CBatchSourcePage*>(view->GetCurrentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->GetPageID(), CBatchSourcePage::IDD);
    CWnd* child = view->GetParentFrame();
    child->ShowWindow(SW_SHOWMAXIMIZED);
    // With no sources yet, Next is disabled.
    EXPECT_FALSE(view->GetNextWindow().IsWindowEnabled());

    // A user folder holding one file is added first. The music folder's matching files are then
    // added with their subfolders at the insert target chosen with no selection.
    doc->m_root.Add(CBatchTreeEntry::MakeFolder("Eigene Auswahl"))->Add(CBatchTreeEntry::MakeFile("/m/Lieblingsstück.wav"));
    AddFolderContents(GetInsertTarget(doc->m_root, nullptr), music.string(), "*.wav;*.flac;*.mp3", true);
    page->RebuildTree();
    CTreeCtrl& tree = page->GetTree();
    ASSERT_EQ(tree.GetImages().size(), 4u);
    // Every folder open, the deepest file selected.
    std::function<void(HTREEITEM)> expand = [&](HTREEITEM parent) {
        // Expands, depth first, every item that has children.
        for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item))
            if (tree.GetChildItem(item)) {
                tree.Expand(item);
                expand(item);
            }
    };
    expand(TVI_ROOT);
    const HTREEITEM live = tree.FindChild(TVI_ROOT, "Live");
    ASSERT_NE(live, nullptr);
    const HTREEITEM finale = tree.FindChild(tree.FindChild(live, "Zugaben"), "Finale.wav");
    ASSERT_NE(finale, nullptr);
    tree.SelectItem(finale);
    // Selecting the tree item picks the entry whose path is that file on disk.
    EXPECT_EQ(page->GetSelectedEntry()->m_path, (music / "Live.2010" / "Zugaben" / "Finale.wav").string());

    // The button states are read only once the tree is on screen.
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(&tree)->IsShownOnScreen(); }));
    // With sources added, Next is enabled, while Back stays disabled on the wizard's only page.
    EXPECT_TRUE(view->GetNextWindow().IsWindowEnabled());
    EXPECT_FALSE(view->GetBackWindow().IsWindowEnabled());
    // The tree fills the page between the button rows.
    const RECT treeRect = tree.GetWindowRect();
    const RECT pageRect = page->GetWindowRect();
    // More than half the page's height counts as filling it.
    EXPECT_GT(treeRect.Height(), pageRect.Height() / 2);
    cdguitest::Shoot(app->m_pMainWnd, "batch-source.png");

    // The document is closed before the app ends; the temporary folder is removed last.
    doc->OnCloseDocument();
    wizardtest::EndWizardApp(app);
    fs::remove_all(music.parent_path());
}

}  // namespace
}  // namespace batchsourcepageguitest
