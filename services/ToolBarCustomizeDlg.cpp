// The customisation dialog on screen: modeless, one at a time. Page
// "Befehle": the categories and their commands with image and text; a command goes onto
// the chosen toolbar with "Hinzufügen" (the toolbars take no drops here). Page
// "Symbolleisten": every toolbar with a check for shown, reset, new and delete, and the
// chosen toolbar's buttons, which "Entfernen" takes off.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/imaglist.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>

#include <cstdlib>
#include <memory>

#include "platform/ui/Resources.h"
#include "platform/ui/wx/WxSupport.h"
#include "services/ToolBarCustomize.h"

namespace {

// A resource string converted for the wx controls.
wxString Res(UINT id) { return ToWxString(LoadResString(id)); }

// GTK places a page's controls at their first sizes before the page's sizer has laid
// them out; a list narrower than its scroll bars made it warn.
const wxSize kListSize(160, 120);

class CustomizeDialog;
// The one open dialog: set in ShowCustomizeDialog, cleared by the close handler, and read by the
// move handler, which may run after the dialog is gone.
CustomizeDialog* gOpen = nullptr;

// Holds one CToolBarCustomizer and snapshots that map list rows back to data: rows_ for the
// toolbar list and target choice, commands_ for the command list, buttonIndex_ for the button
// list. Handlers reach data only by these indices, so each snapshot is refilled together with its
// control.
class CustomizeDialog : public wxDialog {
public:
    CustomizeDialog(IToolBarCustomizeHost& host, wxWindow* parent)
        : wxDialog(parent, wxID_ANY, Res(IDS_CUSTOMIZE_TITLE), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          model_(host), categories_(model_.Categories()) {
        auto* book = new wxNotebook(this, wxID_ANY);
        book->AddPage(CommandsPage(book), Res(IDS_CUSTOMIZE_COMMANDS));
        book->AddPage(ToolBarsPage(book), Res(IDS_CUSTOMIZE_TOOLBARS));
        auto* close = new wxButton(this, wxID_CLOSE, Res(IDS_CUSTOMIZE_CLOSE));
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(book, 1, wxEXPAND | wxALL, 8);
        sizer->Add(close, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 8);
        SetSizerAndFit(sizer);
        SetMinSize(wxSize(520, 380));
        SetSize(wxSize(560, 420));
        close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
        // Without a cancel button Escape would find nothing to press.
        SetEscapeId(wxID_CLOSE);
        // The handler does not Skip: it tells the host, clears gOpen so the next call builds a new
        // dialog, and destroys the window.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
            model_.Host().CustomizingToolBars(false);
            gOpen = nullptr;
            Destroy();
        });
        model_.Host().CustomizingToolBars(true);
        // FillToolBars fills controls on both pages, so it runs only after both pages are built.
        FillToolBars();
        // Shows and selects the first category; with none, the command list stays empty.
        ShowCategory(0);
    }

private:
    wxWindow* CommandsPage(wxWindow* book) {
        auto* page = new wxPanel(book);
        categoryList_ = new wxListBox(page, wxID_ANY, wxDefaultPosition, kListSize);
        for (const CommandCategory& c : categories_) categoryList_->Append(ToWxString(c.name));
        commandList_ = new wxListCtrl(page, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                      wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL);
        commandList_->AppendColumn(wxString(), wxLIST_FORMAT_LEFT, 300);
        // 16 by 15 images with masks; AssignImageList hands ownership to the list control, and
        // ShowCategory refills it for each category.
        images_ = new wxImageList(16, 15, true);
        commandList_->AssignImageList(images_, wxIMAGE_LIST_SMALL);
        // Its entries follow rows_, so its selection is a row index for BarAt.
        targetChoice_ = new wxChoice(page, wxID_ANY);
        auto* add = new wxButton(page, wxID_ANY, Res(IDS_CUSTOMIZE_ADD));

        auto* lists = new wxBoxSizer(wxHORIZONTAL);
        auto* left = new wxBoxSizer(wxVERTICAL);
        left->Add(new wxStaticText(page, wxID_ANY, Res(IDS_CUSTOMIZE_CATEGORIES)), 0, wxBOTTOM, 4);
        left->Add(categoryList_, 1, wxEXPAND);
        lists->Add(left, 2, wxEXPAND | wxRIGHT, 8);
        lists->Add(commandList_, 3, wxEXPAND);
        auto* bottom = new wxBoxSizer(wxHORIZONTAL);
        bottom->Add(new wxStaticText(page, wxID_ANY, Res(IDS_CUSTOMIZE_TOOLBAR)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        bottom->Add(targetChoice_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        bottom->Add(add, 0, wxALIGN_CENTER_VERTICAL);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(lists, 1, wxEXPAND | wxALL, 8);
        sizer->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
        page->SetSizer(sizer);

        categoryList_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) { ShowCategory(e.GetSelection()); });
        add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddSelected(); });
        return page;
    }

    wxWindow* ToolBarsPage(wxWindow* book) {
        auto* page = new wxPanel(book);
        barList_ = new wxCheckListBox(page, wxID_ANY, wxDefaultPosition, kListSize);
        auto* reset = new wxButton(page, wxID_ANY, Res(IDS_CUSTOMIZE_RESET));
        auto* make = new wxButton(page, wxID_ANY, Res(IDS_CUSTOMIZE_NEW));
        deleteButton_ = new wxButton(page, wxID_ANY, Res(IDS_CUSTOMIZE_DELETE));
        buttonList_ = new wxListBox(page, wxID_ANY, wxDefaultPosition, kListSize);
        auto* remove = new wxButton(page, wxID_ANY, Res(IDS_CUSTOMIZE_REMOVE));

        auto* actions = new wxBoxSizer(wxVERTICAL);
        for (wxButton* b : {reset, make, deleteButton_}) actions->Add(b, 0, wxEXPAND | wxBOTTOM, 6);
        auto* top = new wxBoxSizer(wxHORIZONTAL);
        top->Add(barList_, 1, wxEXPAND | wxRIGHT, 8);
        top->Add(actions, 0);
        auto* buttonsRow = new wxBoxSizer(wxHORIZONTAL);
        buttonsRow->Add(buttonList_, 1, wxEXPAND | wxRIGHT, 8);
        buttonsRow->Add(remove, 0);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(top, 1, wxEXPAND | wxALL, 8);
        sizer->Add(new wxStaticText(page, wxID_ANY, Res(IDS_CUSTOMIZE_BUTTONS)), 0, wxLEFT | wxRIGHT, 8);
        sizer->Add(buttonsRow, 1, wxEXPAND | wxALL, 8);
        page->SetSizer(sizer);

        barList_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { ShowBar(); });
        // e.GetInt() is the toggled row, which need not be the selected one.
        barList_->Bind(wxEVT_CHECKLISTBOX, [this](wxCommandEvent& e) {
            if (CToolBar* bar = BarAt(e.GetInt())) model_.Show(*bar, barList_->IsChecked(e.GetInt()));
        });
        reset->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            if (CToolBar* bar = BarAt(barList_->GetSelection())) model_.Reset(*bar);
            ShowBar();
        });
        make->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            wxTextEntryDialog ask(this, Res(IDS_CUSTOMIZE_TOOLBAR_NAME), Res(IDS_CUSTOMIZE_TOOLBARS));
            if (ask.ShowModal() != wxID_OK) return;
            // The name is trimmed at both ends; a blank one lets NewToolBar pick its numbered
            // default.
            model_.NewToolBar(std::string(ask.GetValue().Trim().Trim(false).utf8_str()));
            FillToolBars();
            // User toolbars come last in ToolBars(), so the last row is where a new one lands.
            barList_->SetSelection(int(barList_->GetCount()) - 1);
            ShowBar();
        });
        deleteButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            if (CToolBar* bar = BarAt(barList_->GetSelection())) model_.Delete(*bar);
            // Rebuilding rows_ drops the deleted toolbar's pointer; the selection returns to the
            // first row.
            FillToolBars();
        });
        remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            CToolBar* bar = BarAt(barList_->GetSelection());
            const int chosen = buttonList_->GetSelection();
            if (!bar || chosen == wxNOT_FOUND) return;
            // buttonIndex_ turns the list row into the bar's button index, separators counted: for
            // buttons {10, separator, 20} the list shows two rows and row 1 maps to index 2.
            model_.RemoveButton(*bar, buttonIndex_[std::size_t(chosen)]);
            ShowBar();
        });
        return page;
    }

    // wxNOT_FOUND and any index past rows_ give null.
    CToolBar* BarAt(int index) {
        return index >= 0 && index < int(rows_.size()) ? rows_[std::size_t(index)].bar : nullptr;
    }

    // Rebuilds rows_ and both toolbar controls from it in one order, then selects the first row in
    // each, or none when there are no toolbars.
    void FillToolBars() {
        rows_ = model_.ToolBars();
        barList_->Clear();
        targetChoice_->Clear();
        for (const CToolBarCustomizer::ToolBarRow& row : rows_) {
            const int at = barList_->Append(ToWxString(row.name));
            barList_->Check(at, model_.IsShown(*row.bar));
            targetChoice_->Append(ToWxString(row.name));
        }
        if (!rows_.empty()) {
            barList_->SetSelection(0);
            targetChoice_->SetSelection(0);
        }
        ShowBar();
    }

    void ShowBar() {
        buttonList_->Clear();
        buttonIndex_.clear();
        const int chosen = barList_->GetSelection();
        CToolBar* bar = BarAt(chosen);
        // Delete is enabled only for a user toolbar; a non-null bar means `chosen` is a valid row.
        deleteButton_->Enable(bar && rows_[std::size_t(chosen)].userDefined);
        if (!bar) return;
        const std::vector<UINT>& buttons = bar->GetButtons();
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (buttons[i] == ID_SEPARATOR) continue;
            buttonList_->Append(ToWxString(model_.CommandText(buttons[i])));
            buttonIndex_.push_back(int(i));
        }
    }

    void ShowCategory(int index) {
        // The lists are cleared before the range check, so an invalid index leaves them empty.
        commandList_->DeleteAllItems();
        images_->RemoveAll();
        commands_.clear();
        if (index < 0 || index >= int(categories_.size())) return;
        categoryList_->SetSelection(index);
        for (UINT command : categories_[std::size_t(index)].commands) {
            // The index Add returns is the image the new row shows; commands_ keeps the row's
            // command at the same position.
            const int image = images_->Add(ToolbarCommandImage(command));
            commandList_->InsertItem(commandList_->GetItemCount(), ToWxString(model_.CommandText(command)), image);
            commands_.push_back(command);
        }
    }

    void AddSelected() {
        // The list allows one selection, so the first selected item is the only one, or -1 when
        // none is.
        const long item = commandList_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
        CToolBar* bar = BarAt(targetChoice_->GetSelection());
        if (item < 0 || item >= long(commands_.size()) || !bar) return;
        // No position is given, so the command goes at the bar's end; ShowBar then refreshes the
        // buttons of the bar chosen on the other page, which need not be this one.
        model_.AddCommand(*bar, commands_[std::size_t(item)]);
        ShowBar();
    }

    CToolBarCustomizer model_;
    std::vector<CommandCategory> categories_;
    std::vector<CToolBarCustomizer::ToolBarRow> rows_;
    std::vector<UINT> commands_;
    std::vector<int> buttonIndex_;
    wxListBox* categoryList_ = nullptr;
    wxListCtrl* commandList_ = nullptr;
    wxImageList* images_ = nullptr;
    wxChoice* targetChoice_ = nullptr;
    wxCheckListBox* barList_ = nullptr;
    wxButton* deleteButton_ = nullptr;
    wxListBox* buttonList_ = nullptr;
};

}  // namespace

void ShowCustomizeDialog(IToolBarCustomizeHost& host) {
    wxWindow* parent = WxWindowOf(&host.CustomizedFrame());
    // Nothing happens without a running wx application or when the frame has no wx window.
    if (!wxTheApp || !parent) return;
    if (gOpen) {
        gOpen->Raise();
        return;
    }
    gOpen = new CustomizeDialog(host, parent);
    // Left to the toolkit, only the first showing came over the frame.
    gOpen->CentreOnParent();
    // The window manager may still put a dialog shown for one of the first times where
    // its own rule says (the screen's corner), and wx then shrinks it: until the dialog
    // has been where it was placed, it is put back there.
    const wxRect placed = gOpen->GetRect();
    // The handler is a copied lambda with const captures, so the flag and count that must change
    // between calls live behind shared pointers.
    auto settled = std::make_shared<bool>(false);
    auto tries = std::make_shared<int>(0);
    gOpen->Bind(wxEVT_MOVE, [placed, settled, tries](wxMoveEvent& e) {
        e.Skip();
        // Moves before the dialog is on screen, after it settled, or after it closed are left
        // alone.
        if (*settled || !gOpen || !gOpen->IsShownOnScreen()) return;
        const wxPoint at = gOpen->GetPosition();
        // Within 40 pixels of the placed position counts as arrived, and after three corrections
        // it stops trying: placed at (300, 200), a move to (0, 0) is put back, one to (320, 210)
        // settles.
        if ((std::abs(at.x - placed.x) <= 40 && std::abs(at.y - placed.y) <= 40) || ++*tries > 3) {
            *settled = true;
            return;
        }
        // Deferred out of the move event; SetSize with the whole rectangle restores position and
        // size, and gOpen is checked again since the dialog may have closed meanwhile.
        gOpen->CallAfter([placed] {
            if (gOpen) gOpen->SetSize(placed);
        });
    });
    gOpen->Show();
}
