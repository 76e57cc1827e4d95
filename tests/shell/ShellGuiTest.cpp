// The file and folder dialogs on screen (Xvfb when there is no display): real widgets,
// driven the way the user drives them, and a picture of each dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "shell/ExFileDialog.h"
#include "shell/FilterRegistry.h"
#include "shell/FolderDialog.h"
#include "shell/FolderDialogLogic.h"
#include "shell/FolderTreeCtrl.h"
#include "shell/ItemListCtrl.h"
#include "tests/shell/ShellTestUtil.h"

using namespace shelltest;
namespace fs = std::filesystem;

namespace {

class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "shell_gui_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(StartWxFramework(argc, argv)) << "no display";
        AfxEnableControlContainer();
        RegisterShellControls();
    }
    void TearDown() override { StopWxFramework(); }
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

template <class Widget>
Widget* Item(CWnd& dialog, int id) {
    return dynamic_cast<Widget*>(WxWindowOf(dialog.GetDlgItem(id)));
}

// The native widget inside a shell control's view.
template <class Widget>
Widget* Inner(CWnd& dialog, int id) {
    wxWindow* view = WxWindowOf(dialog.GetDlgItem(id));
    if (!view || view->GetChildren().empty()) return nullptr;
    return dynamic_cast<Widget*>(view->GetChildren().front());
}

void Screenshot(CWnd& dialog, const std::string& name) {
    PumpEvents(150);
    const std::string path = std::string(SONAVELLE_BUILD_DIR) + "/" + name + ".png";
    EXPECT_TRUE(SaveWindowScreenshot(WxWindowOf(&dialog), path)) << path;
}

// The user picks entry `index` of a combo box.
void ChooseInCombo(wxComboBox* combo, int index) {
    combo->SetSelection(index);
    wxCommandEvent e(wxEVT_COMBOBOX, combo->GetId());
    e.SetEventObject(combo);
    e.SetInt(index);
    e.SetString(combo->GetValue());
    combo->GetEventHandler()->ProcessEvent(e);
    PumpEvents(50);
}

// The user clicks row `index` of a list.
void ClickRow(wxListCtrl* list, long index) {
    for (long i = 0; i < list->GetItemCount(); ++i)
        list->SetItemState(i, i == index ? wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED : 0,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    wxListEvent e(wxEVT_LIST_ITEM_SELECTED, list->GetId());
    e.SetEventObject(list);
    e.m_itemIndex = index;
    list->GetEventHandler()->ProcessEvent(e);
    PumpEvents(50);
}

long RowOf(wxListCtrl* list, const std::string& text) {
    for (long i = 0; i < list->GetItemCount(); ++i)
        if (Utf8(list->GetItemText(i)) == text) return i;
    return -1;
}

void Click(wxWindow* button) {
    wxCommandEvent e(wxEVT_BUTTON, button->GetId());
    e.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(e);
    PumpEvents(50);
}

// Runs `steps` inside the modal loop of the dialog that opens next, once it shows.
void WhileOpen(std::function<void()> steps) {
    wxTheApp->CallAfter([steps] {
        PumpEvents(100);
        steps();
    });
}

class ShellGui : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        RegisterFakeFilters();
        gExportSpecs[0] = {.priority = 1, .entry = "Wave (*.wav;*.wave)|*.wav;*.wave|", .acceptSuffix = "wav"};
        gExportSpecs[1] = {.priority = 1, .entry = "FLAC (*.flac)|*.flac|", .hasSettings = true, .acceptSuffix = "flac"};
        ListFilters(kExportFiltersKey, {GuidToString(FakeExportClsid(0)), GuidToString(FakeExportClsid(1))});
        gImportSpecs[0] = {.priority = 1, .entry = "Wave (*.wav)|*.wav|", .patterns = "*.wav", .acceptSuffix = ".wav"};
        ListFilters(kImportFiltersKey, {GuidToString(FakeImportClsid(0))});
        for (const char* d : {"Alben", "Live"}) fs::create_directories(Dir() + "/Musik/" + d);
        for (const char* f : {"eins.wav", "zwei.wav", "notiz.txt"}) std::ofstream(Dir() + "/Musik/" + f) << "x";
    }
};

TEST_F(ShellGui, SaveDialogChangesTheExtensionWhenTheTypeChanges) {
    CExSaveDialog dialog(Dir() + "/Musik/Aufnahme", "", BuildExportFilterString());
    std::string atStart, afterFlac;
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
        ChooseInCombo(type, 1);
        afterFlac = Utf8(name->GetValue());
        optionsForFlac = options->IsEnabled();
        Click(options);
        Click(WxWindowOf(&dialog)->FindWindow(wxID_CANCEL));
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(atStart, "Aufnahme.wav");
    EXPECT_EQ(afterFlac, "Aufnahme.flac");
    EXPECT_FALSE(optionsAtStart);
    EXPECT_TRUE(optionsForFlac);
    EXPECT_EQ(gSettingsShown[1], 1);
}

TEST_F(ShellGui, OpenDialogListsTheFolderAndTakesTheClickedFile) {
    CExOpenDialog dialog(CExFileDialog::OFN_FILEMUSTEXIST, BuildImportFilterString(), MakeComObject<FakeOutput>());
    dialog.SetInitialDir(Dir() + "/Musik");
    std::vector<std::string> rows;
    WhileOpen([&] {
        auto* list = Inner<wxListCtrl>(dialog, CExFileDialog::kListId);
        ASSERT_TRUE(list);
        for (long i = 0; i < list->GetItemCount(); ++i) rows.push_back(Utf8(list->GetItemText(i)));
        ClickRow(list, RowOf(list, "zwei.wav"));
        EXPECT_EQ(Utf8(Item<wxTextCtrl>(dialog, CExFileDialog::kNameId)->GetValue()), "zwei.wav");
        Screenshot(dialog, "shell-open-dialog");
        Click(WxWindowOf(&dialog)->FindWindow(wxID_OK));
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(rows, (std::vector<std::string>{"Alben", "Live", "eins.wav", "zwei.wav"}));
    EXPECT_EQ(dialog.GetPathName(), Dir() + "/Musik/zwei.wav");
}

TEST_F(ShellGui, FolderBrowserShowsTheTreeAndTheShortenedPath) {
    CFolderDialog dialog(Dir() + "/Musik");
    std::string highlighted, status;
    WhileOpen([&] {
        CFolderBrowserDlg* browser = dialog.GetBrowser();
        ASSERT_TRUE(browser);
        auto* tree = Inner<wxTreeCtrl>(*browser, CFolderBrowserDlg::kTreeId);
        ASSERT_TRUE(tree);
        highlighted = Utf8(tree->GetItemText(tree->GetSelection()));
        // The user clicks the subfolder "Live".
        wxTreeItemIdValue cookie;
        wxTreeItemId live;
        for (wxTreeItemId c = tree->GetFirstChild(tree->GetSelection(), cookie); c.IsOk();
             c = tree->GetNextChild(tree->GetSelection(), cookie))
            if (Utf8(tree->GetItemText(c)) == "Live") live = c;
        if (!tree->IsExpanded(tree->GetSelection())) tree->Expand(tree->GetSelection());
        for (wxTreeItemId c = tree->GetFirstChild(tree->GetSelection(), cookie); c.IsOk();
             c = tree->GetNextChild(tree->GetSelection(), cookie))
            if (Utf8(tree->GetItemText(c)) == "Live") live = c;
        ASSERT_TRUE(live.IsOk());
        tree->SelectItem(live);
        PumpEvents(50);
        status = Utf8(Item<wxStaticText>(*browser, CFolderBrowserDlg::kStatusId)->GetLabel());
        Screenshot(*browser, "shell-folder-dialog");
        Click(WxWindowOf(browser)->FindWindow(wxID_OK));
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(highlighted, "Musik");
    EXPECT_EQ(dialog.GetFolderPath(), Dir() + "/Musik/Live");
    EXPECT_EQ(status, ShortenStatusText(Dir() + "/Musik/Live"));
}

TEST_F(ShellGui, ImportAndCreateFolderDialogsOpen) {
    CImportFolderDlg import(Dir() + "/Musik");
    std::string firstType;
    WhileOpen([&] {
        firstType = Utf8(Item<wxComboBox>(import, CImportFolderDlg::kTypesId)->GetValue());
        Screenshot(import, "shell-import-folder-dialog");
        Click(WxWindowOf(&import)->FindWindow(wxID_CANCEL));
    });
    EXPECT_EQ(import.DoModal(), IDCANCEL);
    EXPECT_EQ(firstType, "Alle bekannte Audiodatei-Formate (*.wav)");

    CCreateFolderDlg create;
    WhileOpen([&] {
        Item<wxTextCtrl>(create, CCreateFolderDlg::kNameId)->ChangeValue(wxString::FromUTF8("Übungen"));
        Screenshot(create, "shell-create-folder-dialog");
        Click(WxWindowOf(&create)->FindWindow(wxID_OK));
    });
    EXPECT_EQ(create.DoModal(), IDOK);
    EXPECT_EQ(create.m_strFolderName, "Übungen");
}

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
        SetTemplate(layouts.FindDialog(7000));
    }
    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        list.Create(this, 1015);
        list.EnableBrowseButton();
        list.AddItem("/opt/vst");
        list.AddItem("/usr/lib/vst");
        return true;
    }
    ResourceSet layouts;
    CDirEditListBox list;
};

TEST_F(ShellGui, FolderListEditsANewRowInPlace) {
    ListHost host;
    bool editing = false;
    long rows = 0;
    WhileOpen([&] {
        host.list.OnNew();
        PumpEvents(100);
        auto* list = Inner<wxListCtrl>(host.list, CDirEditListBox::kListId);
        ASSERT_TRUE(list);
        rows = list->GetItemCount();
        editing = list->GetEditControl() != nullptr;
        Screenshot(host, "shell-folder-list");
        if (editing) list->EndEditLabel(true);
        PumpEvents(50);
        Click(WxWindowOf(&host)->FindWindow(wxID_CANCEL));
    });
    host.DoModal();
    EXPECT_EQ(rows, 3);
    EXPECT_TRUE(editing);
    EXPECT_EQ(host.list.GetCount(), 2);
}

}  // namespace
