// Toolbar customisation, headless: the categories, a command added to a toolbar and
// kept over a restart, the reset to the resource's buttons with the standard toolbar's
// drop-downs, and the user's own toolbars.
#include "AppTestSupport.h"
#include "platform/ui/CommandIds.h"
#include "platform/ui/Resources.h"
#include "shell/MainFrame.h"
#include "services/ToolBarCustomize.h"
#include "shell/UndoDropDown.h"

namespace apptest {
namespace toolbar_customize_test {
namespace {

// Each test starts TestApp instances one after another, and what one instance changes is expected
// back in the next; that is how keeping a customisation over a restart is checked.
class ToolBarCustomizeTest : public AppTest {
protected:
    // Returns null when InitInstance fails or the main window is no CMainFrame, so callers assert
    // on the result and print app.LastStep().
    CMainFrame* Start(TestApp& app) {
        if (!app.InitInstance()) return nullptr;
        return dynamic_cast<CMainFrame*>(app.m_pMainWnd);
    }
};

// FindToolbar's result is used unchecked, so only ids of toolbars the resources hold are passed:
// 128 for the standard bar and 214 for the transport bar, as the tests below compare them.
std::vector<UINT> ResourceButtons(UINT id) { return AppResources().FindToolbar(id)->buttons; }

// The standard bar's four drop-downs: 1000 and 512 carry a menu of their own, while undo and redo
// only report a drop-down and have no fixed menu.
bool HasTheFourDropDowns(CToolBar& bar) {
    return bar.GetDropDownMenu(1000) && bar.GetDropDownMenu(512) && bar.HasDropDown(ID_EDIT_UNDO) &&
           bar.HasDropDown(ID_EDIT_REDO);
}

// Expected order is the menus' categories followed by the Standard and Transport toolbars, so
// index 5 is Standard and index 6 Transport. The first category's opening commands, each toolbar's
// first command (1000, 1400) and the text shown for 57601 are pinned.
TEST_F(ToolBarCustomizeTest, TheCategoriesAreTheMenusThenTheTwoToolbars) {
    TestApp app;
    CMainFrame* frame = Start(app);
    ASSERT_NE(frame, nullptr) << app.LastStep();
    const CToolBarCustomizer customizer(*frame);
    const std::vector<CommandCategory> categories = customizer.Categories();
    std::vector<std::string> names;
    for (const CommandCategory& c : categories) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Datei", "Ansicht", "Extras", "Fenster", "Hilfe", "Standard", "Transport"}));
    const std::vector<UINT>& file = categories.front().commands;
    EXPECT_EQ(std::vector<UINT>(file.begin(), file.begin() + 4), (std::vector<UINT>{33014, 1000, 142, 57601}));
    EXPECT_EQ(categories[5].commands.front(), 1000u);
    EXPECT_EQ(categories[6].commands.front(), 1400u);
    EXPECT_EQ(customizer.CommandText(57601), "Öffnen...");
    Finish(app);
}

// Three starts: the first appends command 332 to the standard bar; the second must find the
// resource's buttons plus 332, then removes a button and resets; the third checks that the reset
// was kept as well.
TEST_F(ToolBarCustomizeTest, AnAddedCommandStaysOverARestartAndResetBringsTheResourceBack) {
    {
        TestApp app;
        CMainFrame* frame = Start(app);
        ASSERT_NE(frame, nullptr) << app.LastStep();
        CToolBarCustomizer(*frame).AddCommand(frame->m_wndStandardBar, 332);
        EXPECT_EQ(frame->m_wndStandardBar.GetButtons().back(), 332u);
        Finish(app);
    }
    TestApp app;
    CMainFrame* frame = Start(app);
    ASSERT_NE(frame, nullptr) << app.LastStep();
    CToolBar& standard = frame->m_wndStandardBar;
    std::vector<UINT> expected = ResourceButtons(128);
    expected.push_back(332);
    EXPECT_EQ(standard.GetButtons(), expected);
    EXPECT_TRUE(HasTheFourDropDowns(standard));
    EXPECT_EQ(frame->m_wndTransportBar.GetButtons(), ResourceButtons(214));

    CToolBarCustomizer customizer(*frame);
    // Without the undo button its drop-down goes; the reset brings both back.
    customizer.RemoveButton(standard, 8);
    ASSERT_EQ(standard.GetButtons()[8], ID_EDIT_REDO);
    EXPECT_FALSE(standard.HasDropDown(ID_EDIT_UNDO));
    customizer.Reset(standard);
    EXPECT_EQ(standard.GetButtons(), ResourceButtons(128));
    EXPECT_TRUE(HasTheFourDropDowns(standard));
    // Resetting the transport bar must not give its first button, 1400, a drop-down; the
    // drop-downs belong to the standard bar alone.
    customizer.Reset(frame->m_wndTransportBar);
    EXPECT_FALSE(frame->m_wndTransportBar.HasDropDown(1400));
    Finish(app);

    TestApp again;
    frame = Start(again);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->m_wndStandardBar.GetButtons(), ResourceButtons(128));
    Finish(again);
}

// builtIn counts the toolbars before one is made, so ToolBars() must grow by exactly one, with the
// new row last and userDefined. Delete must refuse every built-in row and leave the count as it
// was. The second start finds the user's bar with its name and its single button and deletes it,
// and the third start finds it still gone.
TEST_F(ToolBarCustomizeTest, AUserToolbarIsMadeShownHiddenKeptAndDeletedButBuiltInOnesStay) {
    {
        TestApp app;
        CMainFrame* frame = Start(app);
        ASSERT_NE(frame, nullptr) << app.LastStep();
        CToolBarCustomizer customizer(*frame);
        const std::size_t builtIn = customizer.ToolBars().size();
        CToolBar* mine = customizer.NewToolBar("Meine");
        ASSERT_NE(mine, nullptr);
        EXPECT_TRUE(customizer.IsShown(*mine));
        customizer.AddCommand(*mine, 57601);
        customizer.Show(*mine, false);
        EXPECT_FALSE(customizer.IsShown(*mine));
        customizer.Show(*mine, true);
        EXPECT_TRUE(customizer.IsShown(*mine));
        const auto rows = customizer.ToolBars();
        ASSERT_EQ(rows.size(), builtIn + 1);
        EXPECT_TRUE(rows.back().userDefined);
        EXPECT_EQ(rows.back().name, "Meine");
        for (std::size_t i = 0; i < builtIn; ++i) EXPECT_FALSE(customizer.Delete(*rows[i].bar)) << rows[i].name;
        EXPECT_EQ(customizer.ToolBars().size(), builtIn + 1);
        Finish(app);
    }
    TestApp app;
    CMainFrame* frame = Start(app);
    ASSERT_NE(frame, nullptr) << app.LastStep();
    CToolBarCustomizer customizer(*frame);
    ASSERT_EQ(frame->m_userToolBars.size(), 1u);
    CToolBar& mine = *frame->m_userToolBars.front();
    EXPECT_EQ(mine.GetWindowText(), "Meine");
    EXPECT_EQ(mine.GetButtons(), std::vector<UINT>{57601});
    EXPECT_TRUE(customizer.Delete(mine));
    EXPECT_TRUE(frame->m_userToolBars.empty());
    Finish(app);

    TestApp again;
    frame = Start(again);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->m_userToolBars.empty());
    Finish(again);
}

}  // namespace
}  // namespace toolbar_customize_test
}  // namespace apptest
