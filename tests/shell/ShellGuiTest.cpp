// The file and folder dialogs on screen (Xvfb when there is no display): real widgets,
// driven the way the user drives them, and a picture of each dialog; the help window.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include <wx/html/helpwnd.h>
#include <wx/treectrl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/gdicmn.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/treectrl.h>

#include "common/engine/Engine.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "services/ExFileDialog.h"
#include "services/ExFileDialogLogic.h"
#include "services/FilterRegistry.h"
#include "services/FolderDialog.h"
#include "services/FolderDialogLogic.h"
#include "services/FolderTreeCtrl.h"
#include "services/ItemListCtrl.h"
#include "services/WarningBox.h"
#include "tests/common/ScreenshotSupport.h"
#include "shell/HelpBook.h"
#include "shell/SplashScreen.h"
#include "sonorith/devices/DevicesRegistration.h"
#include "tests/common/ProgramWindows.h"
#include "tests/common/RootScreenshot.h"
#include "tests/common/WxTestSupport.h"
#include "tests/shell/ShellTestUtil.h"

using namespace shelltest;
namespace fs = std::filesystem;

namespace {

::testing::Environment* const gEnvironment = testcommon::AddWxTestEnvironment("shell_gui_tests", [] {
    // Runs once when the wx test environment is set up, before any test runs, so that dialog
    // templates naming shell controls can create them.
    AfxEnableControlContainer();
    RegisterShellControls();
});

// utf8_str gives the string's UTF-8 bytes; the expectations below compare against these byte
// strings.
std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

template <class Widget>
Widget* Item(CWnd& dialog, int id) {
    // Yields nullptr when the item is missing or is another widget class; callers assert on it
    // before using it.
    return dynamic_cast<Widget*>(WxWindowOf(dialog.GetDlgItem(id)));
}

// The native widget inside a shell control's view.
template <class Widget>
Widget* Inner(CWnd& dialog, int id) {
    // A shell control's view wraps its native widget, and the widget is taken to be the view's
    // first child; a view without children yields nullptr.
    wxWindow* view = WxWindowOf(dialog.GetDlgItem(id));
    if (!view || view->GetChildren().empty()) return nullptr;
    return dynamic_cast<Widget*>(view->GetChildren().front());
}

// Waits until the window is shown on screen, then repaints and syncs with the display before
// saving "<name>.png" to the build folder. Failures are EXPECTs, so the steps after the screenshot
// still run.
void Screenshot(CWnd& dialog, const std::string& name) {
    wxWindow* window = WxWindowOf(&dialog);
    ASSERT_TRUE(window);
    EXPECT_TRUE(testcommon::PumpUntil([window] { return window->IsShownOnScreen(); }));
    testcommon::RepaintAndSync(window);
    const std::string path = std::string(SONAVELLE_BUILD_DIR) + "/" + name + ".png";
    EXPECT_TRUE(SaveWindowScreenshot(window, path)) << path;
}

// The user picks entry `index` of a combo box; `done` holds once the dialog has followed.
void ChooseInCombo(wxComboBox* combo, int index, const std::function<bool()>& done) {
    // SetSelection alone raises no wxEVT_COMBOBOX, so the event a real choice would send is built
    // and processed by hand, carrying the index and the new text.
    combo->SetSelection(index);
    wxCommandEvent e(wxEVT_COMBOBOX, combo->GetId());
    e.SetEventObject(combo);
    e.SetInt(index);
    e.SetString(combo->GetValue());
    combo->GetEventHandler()->ProcessEvent(e);
    EXPECT_TRUE(testcommon::PumpUntil(done));
}

// Returns the first row whose text matches exactly, or -1 when none does.
long RowOf(wxListCtrl* list, const std::string& text) {
    for (long i = 0; i < list->GetItemCount(); ++i)
        if (Utf8(list->GetItemText(i)) == text) return i;
    return -1;
}

// The user clicks the list's row `text`; returns once the file dialog's name field shows it.
void ClickRow(CWnd& dialog, wxListCtrl* list, const std::string& text) {
    const long index = RowOf(list, text);
    ASSERT_GE(index, 0) << text;
    // The chosen row becomes selected and focused, and every other row loses both states; the mask
    // limits the change to those two flags.
    for (long i = 0; i < list->GetItemCount(); ++i)
        list->SetItemState(i, i == index ? wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED : 0,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    // The selection event is sent by hand, because changing the item state does not make the
    // dialog react.
    wxListEvent e(wxEVT_LIST_ITEM_SELECTED, list->GetId());
    e.SetEventObject(list);
    e.m_itemIndex = index;
    list->GetEventHandler()->ProcessEvent(e);
    auto* name = Item<wxTextCtrl>(dialog, CExFileDialog::kNameId);
    ASSERT_TRUE(name);
    // Waits until the dialog has copied the row into its name field, so later steps see the
    // updated dialog.
    EXPECT_TRUE(testcommon::PumpUntil([&] { return Utf8(name->GetValue()) == text; })) << text;
}

// Sends the event a press would raise, then pumps pending events so its handlers run before the
// caller goes on.
void Click(wxWindow* button) {
    wxCommandEvent e(wxEVT_BUTTON, button->GetId());
    e.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(e);
    PumpEvents(0);
}

// True once any top-level wxDialog is both modal and shown on screen.
bool ModalDialogShown() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal() && d->IsShownOnScreen()) return true;
    return false;
}

// Runs `steps` inside the modal loop of the dialog that opens next, once it shows.
void WhileOpen(std::function<void()> steps) {
    // CallAfter queues the lambda for the next event loop. Called before DoModal, which blocks,
    // the lambda runs inside that modal loop and waits until the dialog is shown. The steps must
    // end the dialog, or DoModal never returns.
    wxTheApp->CallAfter([steps] {
        EXPECT_TRUE(testcommon::PumpUntil(ModalDialogShown));
        steps();
    });
}

// Export slot 0 accepts "wav"; slot 1 accepts "flac" and has settings. Import slot 0 accepts paths
// ending ".wav". Musik holds two subfolders, two .wav files and a .txt file.
class ShellGui : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        RegisterFakeFilters();
        // An export fake compares the extension for equality without a dot, while the import fake
        // below compares the path's ending including ".wav".
        gExportSpecs[0] = {.priority = 1, .entry = "Wave (*.wav;*.wave)|*.wav;*.wave|", .acceptSuffix = "wav"};
        gExportSpecs[1] = {.priority = 1, .entry = "FLAC (*.flac)|*.flac|", .hasSettings = true, .acceptSuffix = "flac"};
        // The list order sets the order of the save dialog's types: Wave is index 0 and FLAC is
        // index 1.
        ListFilters(kExportFiltersKey, {GuidToString(FakeExportClsid(0)), GuidToString(FakeExportClsid(1))});
        gImportSpecs[0] = {.priority = 1, .entry = "Wave (*.wav)|*.wav|", .patterns = "*.wav", .acceptSuffix = ".wav"};
        ListFilters(kImportFiltersKey, {GuidToString(FakeImportClsid(0))});
        for (const char* d : {"Alben", "Live"}) fs::create_directories(Dir() + "/Musik/" + d);
        for (const char* f : {"eins.wav", "zwei.wav", "notiz.txt"}) std::ofstream(Dir() + "/Musik/" + f) << "x";
    }
};

TEST_F(ShellGui, SaveDialogChangesTheExtensionWhenTheTypeChanges) {
    // The proposed name has no extension; the dialog must append the one of the first type, giving
    // "Aufnahme.wav".
    CExSaveDialog dialog(Dir() + "/Musik/Aufnahme", "", BuildExportFilterString());
    std::string atStart, afterFlac;
    // Each flag starts at the opposite of its expected value, so a step that never runs makes the
    // test fail.
    bool optionsAtStart = true, optionsForFlac = false;
    WhileOpen([&] {
        auto* name = Item<wxTextCtrl>(dialog, CExFileDialog::kNameId);
        auto* type = Item<wxComboBox>(dialog, CExFileDialog::kTypeId);
        auto* options = Item<wxButton>(dialog, CExSaveDialog::kOptionsId);
        ASSERT_TRUE(name && type && options);
        atStart = Utf8(name->GetValue());
        optionsAtStart = options->IsEnabled();
        EXPECT_EQ(Utf8(type->GetValue()), "Wave (*.wav;*.wave)");
        Screenshot(dialog, "shell-save-dialog");
        // Index 1 is FLAC; the lambda waits until the dialog has renamed the file.
        ChooseInCombo(type, 1, [&] { return Utf8(name->GetValue()) == "Aufnahme.flac"; });
        afterFlac = Utf8(name->GetValue());
        optionsForFlac = options->IsEnabled();
        // Options now calls ShowSettings on FakeExport<1>, which raises `gSettingsShown[1]` to 1.
        Click(options);
        // Cancel ends the modal loop, so DoModal below returns IDCANCEL.
        Click(WxWindowOf(&dialog)->FindWindow(wxID_CANCEL));
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(atStart, "Aufnahme.wav");
    EXPECT_EQ(afterFlac, "Aufnahme.flac");
    EXPECT_FALSE(optionsAtStart);
    EXPECT_TRUE(optionsForFlac);
    EXPECT_EQ(gSettingsShown[1], 1);
}

// A proposed name that is no UTF-8 shows as "lone\uFFFD.wav" in the name field; kept, it
// is the file's own bytes, also when another type renames it. A typed name is taken as
// typed.
TEST_F(ShellGui, SaveDialogKeepsTheBytesOfTheProposedName) {
    struct Case {
        const char* what;
        int type;           // chosen (-1: the proposed one)
        std::string typed;  // empty: the proposed name kept
        std::string chosen;
    };
    const Case cases[] = {
        {"proposed", -1, {}, "lone\xff.wav"},
        {"proposed, FLAC chosen", 1, {}, "lone\xff.flac"},
        {"typed", -1, "neu\xc3\xbc.wav", "neu\xc3\xbc.wav"},
    };
    // `shown` is read before any choice or typing, so it is the same in every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CExSaveDialog dialog(Dir() + "/Musik/lone\xff.wav", "", BuildExportFilterString());
        std::string shown;
        WhileOpen([&] {
            auto* name = Item<wxTextCtrl>(dialog, CExFileDialog::kNameId);
            auto* type = Item<wxComboBox>(dialog, CExFileDialog::kTypeId);
            ASSERT_TRUE(name && type);
            shown = Utf8(name->GetValue());
            // A type of -1 leaves the type combo untouched.
            if (c.type >= 0)
                ChooseInCombo(type, c.type, [&] { return Utf8(name->GetValue()).ends_with(".flac"); });
            // The typed name replaces the proposed name, and the dialog must keep it byte for
            // byte.
            if (!c.typed.empty()) name->SetValue(wxString::FromUTF8(c.typed));
            Click(WxWindowOf(&dialog)->FindWindow(wxID_OK));
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(shown, "lone\xef\xbf\xbd.wav");
        // GetPathWithExtension joins the dialog's folder with the chosen name, including its
        // extension.
        EXPECT_EQ(dialog.GetPathWithExtension(), Dir() + "/Musik/" + c.chosen);
    }
}

TEST_F(ShellGui, OpenDialogListsTheFolderAndTakesTheClickedFile) {
    // OFN_FILEMUSTEXIST is set, and a FakeOutput serves as the preview output.
    CExOpenDialog dialog(CExFileDialog::OFN_FILEMUSTEXIST, BuildImportFilterString(), MakeComObject<FakeOutput>());
    dialog.SetInitialDir(Dir() + "/Musik");
    std::vector<std::string> rows;
    WhileOpen([&] {
        auto* list = Inner<wxListCtrl>(dialog, CExFileDialog::kListId);
        ASSERT_TRUE(list);
        // The rows are read before the click, so they show the listing as it was first shown.
        for (long i = 0; i < list->GetItemCount(); ++i) rows.push_back(Utf8(list->GetItemText(i)));
        ClickRow(dialog, list, "zwei.wav");
        EXPECT_EQ(Utf8(Item<wxTextCtrl>(dialog, CExFileDialog::kNameId)->GetValue()), "zwei.wav");
        Screenshot(dialog, "shell-open-dialog");
        Click(WxWindowOf(&dialog)->FindWindow(wxID_OK));
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // notiz.txt is absent: the only type is the import filter's "*.wav".
    EXPECT_EQ(rows, (std::vector<std::string>{"Alben", "Live", "eins.wav", "zwei.wav"}));
    EXPECT_EQ(dialog.GetPathName(), Dir() + "/Musik/zwei.wav");
}

TEST_F(ShellGui, FolderBrowserShowsTheTreeAndTheShortenedPath) {
    CFolderDialog dialog(Dir() + "/Musik");
    std::string highlighted, status;
    WhileOpen([&] {
        // The browser is the inner dialog that exists while the folder dialog is open.
        CFolderBrowserDlg* browser = dialog.GetBrowser();
        ASSERT_TRUE(browser);
        auto* tree = Inner<wxTreeCtrl>(*browser, CFolderBrowserDlg::kTreeId);
        ASSERT_TRUE(tree);
        // At first, the highlighted tree item is the start folder.
        highlighted = Utf8(tree->GetItemText(tree->GetSelection()));
        // The user clicks the subfolder "Live".
        wxTreeItemIdValue cookie;
        // The search for "Live" runs once before expanding and once after, so it is found whether
        // the node's children existed already or were added by the expansion.
        wxTreeItemId live;
        for (wxTreeItemId c = tree->GetFirstChild(tree->GetSelection(), cookie); c.IsOk();
             c = tree->GetNextChild(tree->GetSelection(), cookie))
            if (Utf8(tree->GetItemText(c)) == "Live") live = c;
        if (!tree->IsExpanded(tree->GetSelection())) tree->Expand(tree->GetSelection());
        for (wxTreeItemId c = tree->GetFirstChild(tree->GetSelection(), cookie); c.IsOk();
             c = tree->GetNextChild(tree->GetSelection(), cookie))
            if (Utf8(tree->GetItemText(c)) == "Live") live = c;
        ASSERT_TRUE(live.IsOk());
        // Selecting the item is what makes the browser update its status label; the wait below
        // polls for that change.
        tree->SelectItem(live);
        auto* label = Item<wxStaticText>(*browser, CFolderBrowserDlg::kStatusId);
        ASSERT_TRUE(label);
        EXPECT_TRUE(testcommon::PumpUntil(
            [&] { return Utf8(label->GetLabel()) == ShortenStatusText(Dir() + "/Musik/Live"); }));
        status = Utf8(label->GetLabel());
        Screenshot(*browser, "shell-folder-dialog");
        Click(WxWindowOf(browser)->FindWindow(wxID_OK));
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(highlighted, "Musik");
    // The result is the folder selected last, not the start folder.
    EXPECT_EQ(dialog.GetFolderPath(), Dir() + "/Musik/Live");
    EXPECT_EQ(status, ShortenStatusText(Dir() + "/Musik/Live"));
}

TEST_F(ShellGui, ImportAndCreateFolderDialogsOpen) {
    CImportFolderDlg import(Dir() + "/Musik");
    std::string firstType;
    WhileOpen([&] {
        // The first type entry sums up every import pattern, which here is just the one "*.wav".
        firstType = Utf8(Item<wxComboBox>(import, CImportFolderDlg::kTypesId)->GetValue());
        Screenshot(import, "shell-import-folder-dialog");
        Click(WxWindowOf(&import)->FindWindow(wxID_CANCEL));
    });
    EXPECT_EQ(import.DoModal(), IDCANCEL);
    EXPECT_EQ(firstType, "Alle bekannte Audiodatei-Formate (*.wav)");

    CCreateFolderDlg create;
    WhileOpen([&] {
        // ChangeValue raises no text event; the dialog reads the name only when OK is pressed.
        Item<wxTextCtrl>(create, CCreateFolderDlg::kNameId)->ChangeValue(wxString::FromUTF8("Übungen"));
        Screenshot(create, "shell-create-folder-dialog");
        Click(WxWindowOf(&create)->FindWindow(wxID_OK));
    });
    EXPECT_EQ(create.DoModal(), IDOK);
    EXPECT_EQ(create.m_strFolderName, "Übungen");
}

// A bare dialog whose template is parsed from tab-separated text: a frame with ID 1015, where the
// folder list is created, plus OK and Cancel.
class ListHost : public CDialog {
public:
    ListHost() : CDialog(7000) {
        std::string error;
        layouts.ParseDialogs("DIALOG\t7000\t220,140\tPOPUP,CAPTION\n"
                             "CAPTION\tWählen Sie Ihre VST-Verzeichnisse\n"
                             "  FRAME\t1015\t7,7,206,100\n"
                             "  DEFPUSHBUTTON\t1\t109,119,50,14\t-\tOK\n"
                             "  PUSHBUTTON\t2\t163,119,50,14\t-\tAbbrechen\n"
                             "END\n",
                             "test", &error);
        // The template must be set before DoModal, which builds the dialog from it.
        SetTemplate(layouts.FindDialog(7000));
    }
    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        // The list is created in place of frame 1015, with a browse button and two starting rows.
        list.Create(this, 1015);
        list.EnableBrowseButton();
        list.AddItem("/opt/vst");
        list.AddItem("/usr/lib/vst");
        return true;
    }
    ResourceSet layouts;
    CDirEditListBox list;
};

// "Anwenden" wrote the values the active page had when the sheet opened and was always
// enabled. Now it does what OK does, for every page made, and leaves the sheet open.
TEST_F(ShellGui, ApplyInTheOptionsSheetWritesWhatTheUserChangedAndKeepsTheSheet) {
    // Real pointer clicks through the X server are needed here, so the test is skipped when
    // xdotool is not installed.
    if (std::system("command -v xdotool >/dev/null </dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    RecordingStore store;
    // Every xdotool run is followed by a sync with the display, so the click's events have arrived
    // before the next check.
    auto xdo = [](const std::string& args) {
        EXPECT_EQ(std::system(("xdotool " + args + " </dev/null").c_str()), 0) << args;
        testcommon::SyncWithDisplay();
    };
    // Clicks 8 pixels in from the left edge, or at half the width for narrower widgets, at
    // mid-height. For a box at (10,30) sized 100×20, the click lands at (18,40), on the check
    // box's box rather than its label.
    auto clickOn = [&](wxWindow* w) {
        const wxRect r = w->GetScreenRect();
        xdo("mousemove " + std::to_string(r.x + std::min(8, r.width / 2)) + " " +
            std::to_string(r.y + r.height / 2) + " click 1");
    };
    bool enabledAtStart = true, enabledAfterApply = true, openAfterApply = false;
    std::vector<std::string> afterFirst, afterSecond;
    WhileOpen([&] {
        wxDialog* sheet = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) sheet = d;
        ASSERT_TRUE(sheet);
        // Whatever fails below, the sheet closes.
        struct CloseSheet {
            wxDialog* sheet;
            ~CloseSheet() { Click(sheet->FindWindow(wxID_CANCEL)); }
        } closing{sheet};
        // The notebook is taken to be the sheet's first child.
        auto* book = dynamic_cast<wxNotebook*>(sheet->GetChildren().front());
        wxWindow* apply = sheet->FindWindow(wxID_APPLY);
        ASSERT_TRUE(book && apply);
        // Waits for Apply to be disabled, without asserting it; `enabledAtStart` records the
        // outcome for the check below.
        testcommon::PumpUntil([&] { return !apply->IsEnabled(); });
        enabledAtStart = apply->IsEnabled();
        // The editor page: one box ticked, then "Anwenden".
        wxWindow* fromCursor = book->GetPage(0)->FindWindow(CEditorPage::kPlayFromCursor);
        ASSERT_TRUE(fromCursor);
        clickOn(fromCursor);
        // Ticking the box marks the page as modified, and that enables Apply.
        ASSERT_TRUE(testcommon::PumpUntil([&] { return apply->IsEnabled(); }));
        clickOn(apply);
        // A non-empty log and a disabled Apply together mean the apply has finished.
        ASSERT_TRUE(testcommon::PumpUntil([&] { return !store.log.empty() && !apply->IsEnabled(); }));
        afterFirst = store.log;
        store.log.clear();
        enabledAfterApply = apply->IsEnabled();
        // Still shown on screen means Apply left the sheet open.
        openAfterApply = sheet->IsShownOnScreen();
        // The view page: a line count typed into its field.
        book->SetSelection(1);
        wxWindow* lines = nullptr;
        // The field is looked up again on every poll, because the second page's controls may not
        // exist until the page is shown.
        ASSERT_TRUE(testcommon::PumpUntil([&] {
            lines = book->GetPage(1)->FindWindow(CViewPage::kLineCount);
            return lines && lines->IsShownOnScreen();
        }));
        // Typed (the display has no window manager to give the sheet the keyboard).
        auto* field = dynamic_cast<wxTextCtrl*>(lines);
        ASSERT_TRUE(field);
        // Unlike ChangeValue, SetValue raises the text event, and that event is what marks the
        // page as modified.
        field->SetValue("9");
        ASSERT_TRUE(testcommon::PumpUntil([&] { return apply->IsEnabled(); }));
        clickOn(apply);
        ASSERT_TRUE(testcommon::PumpUntil([&] { return !store.log.empty() && !apply->IsEnabled(); }));
        afterSecond = store.log;
    });
    // Blocks until the CloseSheet destructor in the steps clicks Cancel.
    RunOptionsSheet(nullptr, store);
    EXPECT_FALSE(enabledAtStart);
    EXPECT_FALSE(enabledAfterApply);
    EXPECT_TRUE(openAfterApply);
    // Checks only that the line is present: Apply writes every setting of the page, so their order
    // is not checked.
    auto has = [](const std::vector<std::string>& log, const std::string& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    };
    EXPECT_TRUE(has(afterFirst, "General/PlayFromCursor=1")) << ::testing::PrintToString(afterFirst);
    EXPECT_TRUE(has(afterSecond, "General/GridLineCount=9")) << ::testing::PrintToString(afterSecond);
}

// A notice the user can silence (the lossy-format note on saving) shows the information
// icon beside its text, as a message box does (it had none), and its whole text.
TEST_F(ShellGui, ANoticeShowsItsIconBesideItsWholeText) {
    CWarningBox box(LoadResString(243), "LossySave");
    bool icon = false, whole = false, beside = false;
    WhileOpen([&] {
        wxDialog* dialog = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) dialog = d;
        ASSERT_TRUE(dialog);
        // Ends the notice with OK however the steps exit.
        struct Close {
            wxDialog* d;
            ~Close() { d->EndModal(wxID_OK); }
        } close{dialog};
        testcommon::RepaintAndSync(dialog);
        wxStaticBitmap* image = nullptr;
        for (wxWindow* c : dialog->GetChildren())
            if (auto* b = dynamic_cast<wxStaticBitmap*>(c); b && b->GetBitmap().IsOk()) image = b;
        auto* text = dynamic_cast<wxStaticText*>(dialog->FindWindow(IDC_NOTICE_TEXT));
        ASSERT_TRUE(text);
        icon = image != nullptr;
        // `beside` holds when the icon's right edge lies left of the text's start, and the icon
        // widget is at least as large as its bitmap in both directions, so the image is not cut.
        beside = image && image->GetRect().GetRight() < text->GetRect().x &&
                 image->GetSize().x >= image->GetBitmap().GetWidth() && image->GetSize().y >= image->GetBitmap().GetHeight();
        // The height the text needs at its width, as GTK lays it out.
        using Preferred = void (*)(void*, int, int*, int*);
        // The GTK function is found by name at run time and called through a pointer type that
        // takes the widget as void*; being static, the lookup happens once.
        static auto preferred = reinterpret_cast<Preferred>(dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_height_for_width"));
        ASSERT_TRUE(preferred);
        int least = 0, natural = 0;
        // Asks GTK for the label's natural height at its current width; the text is whole when
        // that height fits within the label's height.
        preferred(text->GetHandle(), text->GetSize().x, &least, &natural);
        whole = natural <= text->GetSize().y;
        EXPECT_TRUE(whole) << natural << " > " << text->GetSize().y;
        testcommon::ShootWindow(dialog, std::string(SONAVELLE_BUILD_DIR) + "/shell-notice.png");
    });
    box.DoModal();
    EXPECT_TRUE(icon);
    EXPECT_TRUE(beside) << "the icon overlaps the text or is cut";
    EXPECT_TRUE(whole);
}

// The splash window stayed an unpainted black window while the main window was built:
// shown, it returns only once it is drawn. Nothing is pumped after that here, as
// nothing is at start-up.
TEST_F(ShellGui, TheSplashWindowIsDrawnWhenShowingItReturns) {
    CSplashScreen splash(IDD_SPLASH);
    ASSERT_TRUE(splash.Create(IDD_SPLASH, nullptr));
    // The root window is captured right after ShowPainted returns, with no pumping in between.
    splash.ShowPainted();
    const wxRect r = WxWindowOf(&splash)->GetScreenRect();
    const testcommon::ScreenPicture picture =
        testcommon::ShootRootWindow(std::string(SONAVELLE_BUILD_DIR) + "/shell-gui", "splash-shown");
    ASSERT_GT(picture.width, 0);
    long white = 0, black = 0, all = 0;
    // Pixels within 2 of each edge are skipped, so the window's border is not counted.
    for (int y = r.y + 2; y < r.GetBottom() - 2; ++y)
        for (int x = r.x + 2; x < r.GetRight() - 2; ++x) {
            ++all;
            white += picture.Is(x, y, 255, 255, 255);
            black += picture.Is(x, y, 0, 0, 0);
        }
    ASSERT_GT(all, 0);
    // More than a tenth of the pixels must be white and fewer than half black; of 10000 pixels,
    // over 1000 white and under 5000 black.
    EXPECT_GT(white * 10, all) << "white " << white << " of " << all;
    EXPECT_LT(black * 2, all) << "black " << black << " of " << all;
    splash.DestroyWindow();
}

TEST_F(ShellGui, FolderListEditsANewRowInPlace) {
    ListHost host;
    bool editing = false;
    long rows = 0;
    WhileOpen([&] {
        // OnNew adds a row and starts editing its label in place.
        host.list.OnNew();
        auto* list = Inner<wxListCtrl>(host.list, CDirEditListBox::kListId);
        ASSERT_TRUE(list);
        // Three rows are the two added in OnInitDialog plus the new one.
        EXPECT_TRUE(testcommon::PumpUntil([&] { return list->GetItemCount() == 3 && list->GetEditControl(); }));
        rows = list->GetItemCount();
        editing = list->GetEditControl() != nullptr;
        Screenshot(host, "shell-folder-list");
        if (editing) {
            // With true, EndEditLabel cancels the edit; the unnamed row must then disappear,
            // bringing the count back to 2.
            list->EndEditLabel(true);
            EXPECT_TRUE(testcommon::PumpUntil([&] { return host.list.GetCount() == 2; }));
        }
        Click(WxWindowOf(&host)->FindWindow(wxID_CANCEL));
    });
    host.DoModal();
    EXPECT_EQ(rows, 3);
    EXPECT_TRUE(editing);
    EXPECT_EQ(host.list.GetCount(), 2);
}

// A 16-bit stereo WAV of a quiet tone, `seconds` long.
void WriteWav(const std::string& path, double seconds) {
    // The fractional part of the frame count is dropped: 0.3 s gives 13230 frames and 52920 data
    // bytes, at 4 bytes per stereo 16-bit frame.
    const std::uint32_t rate = 44100, frames = static_cast<std::uint32_t>(seconds * rate);
    const std::uint32_t bytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size is the data bytes plus 36: 4 for "WAVE", 24 for the fmt chunk with its header,
    // and 8 for the data chunk header.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    // The fmt chunk: 16 bytes long, PCM format 1, 2 channels, the sample rate, a byte rate of
    // rate×4, a block align of 4 and 16 bits per sample.
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    // Each frame writes the same sample to the left and right channels: a 440 Hz sine with an
    // amplitude of 3000.
    for (std::uint32_t i = 0; i < frames; ++i) {
        auto v = static_cast<std::int16_t>(3000 * std::sin(i * 2 * M_PI * 440 / rate));
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v));
    }
}

bool IsPlaying(IAudioOutputDriver* output) {
    // `playing` starts as false, and the HRESULT is ignored, so a failing call reads as not
    // playing.
    VARIANT_BOOL playing = VARIANT_FALSE;
    output->IsPlaying(&playing);
    return playing == VARIANT_TRUE;
}

// The user clicks an image button (a hosted control's own window).
void ClickControl(CWnd& dialog, int id) {
    wxWindow* w = WxWindowOf(dialog.GetDlgItem(id));
    ASSERT_TRUE(w);
    // A left click at the centre of the control's own window, followed by a pump so the click's
    // handlers run.
    testcommon::SendLeftClick(w, wxPoint(w->GetSize().x / 2, w->GetSize().y / 2));
    PumpEvents(0);
}

// The engine's real WAV import filter decoding into its null output device.
class EnginePreview : public SandboxTest {
protected:
    // Registers the engine's and the devices' static classes, then runs the process's own
    // DllRegisterServer, found by name, before the null output driver is created. Each test gets
    // two 20-second WAV files and a text file.
    void SetUp() override {
        SandboxTest::SetUp();
        SonorithRegisterStaticClasses();
        sonorith::RegisterDevicesStaticClasses();
        auto registerServer = reinterpret_cast<DllRegisterServerFn>(dlsym(RTLD_DEFAULT, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        ASSERT_EQ(output.CoCreateInstance(CLSID_NullOutputDriver), S_OK);
        fs::create_directories(Dir() + "/Musik");
        // Twenty seconds keeps the preview from ending on its own while the test still needs it to
        // play.
        WriteWav(Dir() + "/Musik/a.wav", 20);
        WriteWav(Dir() + "/Musik/b.wav", 20);
        std::ofstream(Dir() + "/Musik/notiz.txt") << "kein Klang";
    }
    CComPtr<IAudioOutputDriver> output;
};

TEST_F(EnginePreview, PlaysAWavToTheNullDeviceAndStopsWhenAnotherFileIsChosen) {
    CExOpenDialog dialog(0, BuildImportFilterString(), output);
    dialog.SetInitialDir(Dir() + "/Musik");
    bool playing = false, previewAfterSwitch = false, previewAfterText = true, playEnabledAfterText = false;
    LONGLONG position = 0;
    bool stillPlayingAfterText = true;
    WhileOpen([&] {
        auto* list = Inner<wxListCtrl>(dialog, CExFileDialog::kListId);
        ASSERT_TRUE(list);
        ClickRow(dialog, list, "a.wav");
        ClickControl(dialog, CExOpenDialog::kPlayId);
        // Waits until the device reports playing with a position past zero; the result is recorded
        // in `position` and `playing` and checked after DoModal.
        testcommon::PumpUntil([&] {
            output->GetPosition(&position);
            return IsPlaying(output) && position > 0;
        });
        playing = IsPlaying(output) && dialog.Preview().IsPreviewing();
        Screenshot(dialog, "shell-open-dialog-preview");
        // Choosing another WAV file must keep the preview running.
        ClickRow(dialog, list, "b.wav");
        previewAfterSwitch = dialog.Preview().IsPreviewing();
        // "All files" lists the text file; choosing it ends the preview.
        auto* type = Item<wxComboBox>(dialog, CExFileDialog::kTypeId);
        // The last type entry is the one that lists notiz.txt; the lambda waits until the list
        // shows it.
        ChooseInCombo(type, int(type->GetCount()) - 1, [&] { return RowOf(list, "notiz.txt") >= 0; });
        ClickRow(dialog, list, "notiz.txt");
        previewAfterText = dialog.Preview().IsPreviewing();
        // Play must stay enabled even though the chosen file is not audio.
        playEnabledAfterText = dialog.GetDlgItem(CExOpenDialog::kPlayId)->IsWindowEnabled();
        // What was queued plays out; then the device is quiet.
        testcommon::PumpUntil([&] { return !IsPlaying(output); });
        stillPlayingAfterText = IsPlaying(output);
        Click(WxWindowOf(&dialog)->FindWindow(wxID_CANCEL));
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(playing);
    EXPECT_GT(position, 0);
    EXPECT_TRUE(previewAfterSwitch);
    EXPECT_FALSE(previewAfterText);
    EXPECT_TRUE(playEnabledAfterText);
    EXPECT_FALSE(stillPlayingAfterText);
}

// A preview that played to its end left Play disabled and Stop enabled.
TEST_F(EnginePreview, APreviewThatPlayedToItsEndGivesPlayBack) {
    // A 0.3-second file, which the preview plays to its end within the wait.
    WriteWav(Dir() + "/Musik/kurz.wav", 0.3);
    CExOpenDialog dialog(0, BuildImportFilterString(), output);
    dialog.SetInitialDir(Dir() + "/Musik");
    bool started = false, playBack = false, stopOff = false;
    WhileOpen([&] {
        auto* list = Inner<wxListCtrl>(dialog, CExFileDialog::kListId);
        ASSERT_TRUE(list);
        ClickRow(dialog, list, "kurz.wav");
        ClickControl(dialog, CExOpenDialog::kPlayId);
        started = dialog.Preview().IsPreviewing();
        CWnd* play = dialog.GetDlgItem(CExOpenDialog::kPlayId);
        CWnd* stop = dialog.GetDlgItem(CExOpenDialog::kStopId);
        // Waits for the end-of-preview state, with Play enabled and Stop disabled.
        testcommon::PumpUntil([&] { return play->IsWindowEnabled() && !stop->IsWindowEnabled(); });
        playBack = play->IsWindowEnabled();
        stopOff = !stop->IsWindowEnabled();
        Click(WxWindowOf(&dialog)->FindWindow(wxID_CANCEL));
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(started);
    EXPECT_TRUE(playBack);
    EXPECT_TRUE(stopOff);
    // Once DoModal has returned, the output device must be quiet.
    EXPECT_FALSE(IsPlaying(output));
}

// The help window on screen, titled "Hilfe: …".
wxTopLevelWindow* HelpWindowShown() {
    // rfind at position 0 tests for the prefix; the first top-level window that is shown on screen
    // and titled with the prefix is returned.
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* t = dynamic_cast<wxTopLevelWindow*>(w); t && t->IsShownOnScreen() && Utf8(t->GetTitle()).rfind("Hilfe: ", 0) == 0)
            return t;
    return nullptr;
}

// The help window comes up without GTK complaining about the sizes of its parts, beside
// the main window and, over a modal dialog, modal itself: its toolbar and scroll bars
// were laid out in a help window not yet given its frame's size.
TEST(HelpWindow, OpensWithoutGtkWarnings) {
    const std::string page = "Connecting_Equipment.html";
    {
        SCOPED_TRACE("beside the main window");
        // GTK messages are caught only while this block lives, so each half of the test checks its
        // own.
        testcommon::GtkLogCatcher log;
        ASSERT_TRUE(ShowHelpPage(page));
        wxTopLevelWindow* help = nullptr;
        ASSERT_TRUE(testcommon::PumpUntil([&] { return (help = HelpWindowShown()) != nullptr; }));
        testcommon::SyncWithDisplay();
        EXPECT_TRUE(log.messages.empty()) << ::testing::PrintToString(log.messages);
        // Every entry of the contents is whole ("Marken, Bereiche und Sampl…" was cut).
        wxHtmlHelpWindow* window = nullptr;
        for (wxWindow* child : help->GetChildren())
            if (!window) window = dynamic_cast<wxHtmlHelpWindow*>(child);
        ASSERT_TRUE(window && window->GetTreeCtrl());
        wxTreeCtrl* tree = window->GetTreeCtrl();
        testcommon::RepaintAndSync(tree);
        int entries = 0;
        // Walks the whole contents tree. Each item with a visible label rectangle counts as an
        // entry and must end within the tree's client width; items without a rectangle are neither
        // counted nor checked.
        std::function<void(wxTreeItemId)> check = [&](wxTreeItemId item) {
            wxRect text;
            if (tree->GetBoundingRect(item, text, true)) {
                ++entries;
                EXPECT_LE(text.GetRight(), tree->GetClientSize().x) << tree->GetItemText(item).utf8_string();
            }
            wxTreeItemIdValue cookie;
            for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie)) check(c);
        };
        check(tree->GetRootItem());
        // More than ten entries ensures the check above really ran over the contents.
        EXPECT_GT(entries, 10);
        help->Close();
        // Waits until the help window is gone, so the second half starts without one.
        EXPECT_TRUE(testcommon::PumpUntil([] { return HelpWindowShown() == nullptr; }));
    }
    SCOPED_TRACE("over a modal dialog");
    testcommon::GtkLogCatcher log;
    wxDialog owner(nullptr, wxID_ANY, "Besitzer");
    // The button is a child of `owner`, which becomes its parent.
    auto* button = new wxButton(&owner, wxID_ANY, "Hilfe");
    bool shown = false;
    WhileOpen([&] {
        button->SetFocus();
        // Queued before ShowHelpPage, so if the help runs its own modal loop, this lambda runs
        // inside it and ends it; otherwise it runs later, finding the help window shown but not
        // modal.
        wxTheApp->CallAfter([&] {
            wxTopLevelWindow* help = nullptr;
            shown = testcommon::PumpUntil([&] { return (help = HelpWindowShown()) != nullptr; });
            testcommon::SyncWithDisplay();
            if (auto* dialog = dynamic_cast<wxDialog*>(help); dialog && dialog->IsModal()) dialog->EndModal(wxID_OK);
        });
        EXPECT_TRUE(ShowHelpPage(page));
        owner.EndModal(wxID_OK);
    });
    // Blocks until the steps call EndModal on the owner.
    owner.ShowModal();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(log.messages.empty()) << ::testing::PrintToString(log.messages);
}

// Each time the help comes up it comes where it came before, centred (over the main
// window, here without one over the screen); the second one came at the screen's corner.
// Escape closes it, as it closes a dialog.
TEST(HelpWindow, ComesEachTimeCentredAndEscapeClosesIt) {
    if (std::system("command -v xdotool >/dev/null </dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    const wxRect screen = wxGetClientDisplayRect();
    // Two rounds, so the second shows the help again after Escape closed the first.
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        ASSERT_TRUE(ShowHelpPage("Connecting_Equipment.html"));
        wxTopLevelWindow* help = nullptr;
        wxRect place;
        EXPECT_TRUE(testcommon::PumpUntil([&] {
            if (!(help = HelpWindowShown())) return false;
            place = help->GetScreenRect();
            // The offset between the window's centre and the screen's centre, within 4 pixels on
            // each axis. On a 1920×1080 screen at (0,0), an 800×600 window at (560,240) gives an
            // offset of (0,0).
            const wxPoint off = place.GetPosition() + place.GetSize() / 2 - (screen.GetPosition() + screen.GetSize() / 2);
            return std::abs(off.x) <= 4 && std::abs(off.y) <= 4;
        })) << "at " << place.x << "," << place.y << " " << place.width << "×" << place.height;
        ASSERT_NE(help, nullptr);
        const std::string title = Utf8(help->GetTitle());
        // The help window as xdotool must address it, found by title; empty when none is visible.
        const std::string shown = testcommon::VisibleWindow(title);
        ASSERT_FALSE(shown.empty()) << title;
        ASSERT_EQ(testcommon::RunCommand("xdotool windowfocus --sync " + shown + " key Escape", false), 0);
        EXPECT_TRUE(testcommon::PumpUntil([] { return HelpWindowShown() == nullptr; })) << "Escape left it open";
        // If Escape failed, the window is closed here, so the next round starts with no help
        // window open.
        if (HelpWindowShown()) HelpWindowShown()->Close();
        ASSERT_TRUE(testcommon::PumpUntil([] { return HelpWindowShown() == nullptr; }));
    }
}

}  // namespace
