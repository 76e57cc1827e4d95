// "Symbolleisten anpassen…" in the cover designer's frame: the command opens the
// customisation dialog, a command added there goes onto the chosen toolbar (the row of
// toolbars keeps its shape), and the toolbar has it again in a frame made afterwards,
// as in the next run.
#include <gtest/gtest.h>

#include <wx/aui/auibar.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>

#include "../common/WxTestSupport.h"
#include "cover/CoverResources.h"
#include "cover/MainFrame.h"
#include "platform/ui/App.h"
#include "platform/ui/wx/WxSupport.h"

namespace {

::testing::Environment* const gEnvironment = testcommon::AddWxTestEnvironment("cover_customize_tests");

template <class T>
T* Find(wxWindow* top, const std::function<bool(T*)>& which = {}) {
    for (wxWindow* child : top->GetChildren()) {
        if (auto* t = dynamic_cast<T*>(child); t && (!which || which(t))) return t;
        if (T* below = Find<T>(child, which)) return below;
    }
    return nullptr;
}

wxDialog* ShownCustomizeDialog() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsShownOnScreen() && d->GetLabel() == "Anpassen") return d;
    return nullptr;
}

cover::CMainFrame* MakeFrame(CWinApp& app) {
    auto* frame = new cover::CMainFrame;
    if (!frame->LoadFrame(cover::IDR_INLAYRA)) return nullptr;
    app.m_pMainWnd = frame;
    frame->ShowWindow(SW_SHOW);
    // Wider than its toolbars, so that the row has room to spare.
    frame->MoveWindow(0, 0, 1200, 700);
    return frame;
}

void CloseFrame(CWinApp& app, cover::CMainFrame* frame) {
    wxWindow* w = WxWindowOf(frame);
    frame->SendMessage(WM_CLOSE);
    EXPECT_TRUE(testcommon::PumpUntilDestroyed(w));
    app.m_pMainWnd = nullptr;
}

constexpr UINT kSelectAll = 32826;  // "Alles auswählen" of the menu "Bearbeiten"

TEST(CoverCustomize, ACommandAddedThroughTheMenuCommandStaysOnItsToolbarInTheNextRun) {
    CWinApp app("Sonavelle Inlayra");
    app.SetRegistryKey("Brimwick");
    cover::CMainFrame* frame = MakeFrame(app);
    ASSERT_NE(frame, nullptr);
    CToolBar* drawing = frame->BuiltInToolBars()[1];
    const std::vector<UINT> before = drawing->GetButtons();
    ASSERT_EQ(drawing->GetWindowText(), "Zeichenmodus");

    // "Ansicht › Symbolleisten anpassen…", as the menu sends it.
    frame->SendMessage(WM_COMMAND, cover::ID_VIEW_CUSTOMIZE_TOOLBARS);
    wxDialog* dialog = nullptr;
    ASSERT_TRUE(testcommon::PumpUntil([&] { return (dialog = ShownCustomizeDialog()) != nullptr; }))
        << "the command opened no dialog";

    // Category "Bearbeiten", its command "Alles auswählen", toolbar "Zeichenmodus", "Hinzufügen".
    auto* categories = Find<wxListBox>(dialog, [](wxListBox* l) { return l->FindString("Bearbeiten") != wxNOT_FOUND; });
    ASSERT_NE(categories, nullptr);
    EXPECT_NE(categories->FindString("Zeichnen"), wxNOT_FOUND);
    categories->SetSelection(categories->FindString("Bearbeiten"));
    wxCommandEvent chosen(wxEVT_LISTBOX, categories->GetId());
    chosen.SetEventObject(categories);
    chosen.SetInt(categories->GetSelection());
    categories->ProcessWindowEvent(chosen);
    auto* commands = Find<wxListCtrl>(dialog);
    ASSERT_NE(commands, nullptr);
    const long item = commands->FindItem(-1, wxString::FromUTF8("Alles auswählen"));
    ASSERT_NE(item, -1);
    commands->SetItemState(item, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    auto* target = Find<wxChoice>(dialog);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(target->FindString("Zeichenmodus"), wxNOT_FOUND);
    target->SetSelection(target->FindString("Zeichenmodus"));
    auto* add = Find<wxButton>(dialog, [](wxButton* b) { return b->GetLabel() == wxString::FromUTF8("Hinzufügen"); });
    ASSERT_NE(add, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, add->GetId());
    click.SetEventObject(add);
    add->ProcessWindowEvent(click);

    std::vector<UINT> expected = before;
    expected.push_back(kSelectAll);
    EXPECT_EQ(drawing->GetButtons(), expected);
    auto* bar = dynamic_cast<wxAuiToolBar*>(WxWindowOf(drawing));
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(bar->FindTool(ToWxCommandId(kSelectAll)), nullptr);
    // The row stays as it was, one toolbar after the other: the toolbar given a button
    // used to stretch over the row's free room and push "Ansicht" to its far end.
    wxWindow* view = WxWindowOf(frame->BuiltInToolBars()[2]);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return bar->GetSize().x >= bar->GetBestSize().x; }));
    EXPECT_LE(bar->GetSize().x, bar->GetBestSize().x + 8);
    EXPECT_LE(view->GetPosition().x, bar->GetRect().GetRight() + 16);
    dialog->Close();
    EXPECT_TRUE(testcommon::PumpUntilDestroyed(dialog));
    CloseFrame(app, frame);

    frame = MakeFrame(app);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->BuiltInToolBars()[1]->GetButtons(), expected);
    CloseFrame(app, frame);
}

}  // namespace
