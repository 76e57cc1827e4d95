// Dialog layouts: the controls of a layout as wx widgets, placed in dialog units.
#include <algorithm>
#include <memory>

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/statbmp.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/valtext.h>

#include "platform/ui/ControlHost.h"
#include "platform/ui/Resources.h"
#include "platform/ui/wx/WxPeer.h"

wxDEFINE_EVENT(EVT_EDIT_LEFT, wxCommandEvent);

namespace wxui {

namespace {

wxRect DluRect(wxWindow* ref, const RECT& r) {
    wxPoint p = ref->ConvertDialogToPixels(wxPoint(r.left, r.top));
    wxSize s = ref->ConvertDialogToPixels(wxSize(r.Width(), r.Height()));
    return wxRect(p, s);
}

// A read-only field the layout gives no tab stop: the keys pass it by, and a dialog
// that opens with it first gives the focus to the next control that takes one. A click
// still puts the focus in it (its text can be selected and copied).
class UntabbedText : public wxTextCtrl {
public:
    UntabbedText(wxWindow* parent, int id, const wxString& text, const wxPoint& at, const wxSize& size, long style)
        : wxTextCtrl(parent, id, text, at, size, style) {
        // GTK gives a window's first focus, and Tab, to any field that can take it.
        Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
            e.Skip();
            if (wxGetMouseState().ButtonIsDown(wxMOUSE_BTN_ANY)) return;
            const int direction = wxGetKeyState(WXK_SHIFT) ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward;
            CallAfter([this, direction] {
                if (HasFocus()) Navigate(direction);
            });
        });
    }
    bool AcceptsFocusFromKeyboard() const override { return false; }
};

}  // namespace

namespace {

// Up and down arrows for the number in the edit field laid out just before them: each
// step starts from what the field holds (typed or not) and writes the new number there,
// kept within the arrows' range.
wxSpinButton* MakeSpin(wxWindow* container, int id, const wxRect& r, wxWindow* buddy) {
    auto* spin = new wxSpinButton(container, id, r.GetPosition(), wxDefaultSize, wxSP_HORIZONTAL | wxSP_ARROW_KEYS);
    // GTK draws "−" and "+" side by side: narrower than both, the arrows lose one. Lower
    // than GTK's least height its parts are measured wrong (and it warns); it then stands
    // centred on the field's row.
    const wxSize best = spin->GetBestSize();
    const int height = std::max(r.height, best.y);
    spin->SetSize(r.x, r.y - (height - r.height) / 2, std::max(r.width, best.x), height);
    spin->SetRange(0, 100);
    auto* field = dynamic_cast<wxTextCtrl*>(buddy);
    if (!field) return spin;
    auto step = [spin, field](wxSpinEvent& e, int by) {
        long typed = 0;
        const long from = field->GetValue().ToLong(&typed) ? typed : e.GetPosition() - by;
        const int value = int(std::clamp<long>(from + by, spin->GetMin(), spin->GetMax()));
        spin->SetValue(value);
        field->SetValue(wxString::Format("%d", value));
    };
    spin->Bind(wxEVT_SPIN_UP, [step](wxSpinEvent& e) { step(e, 1); });
    spin->Bind(wxEVT_SPIN_DOWN, [step](wxSpinEvent& e) { step(e, -1); });
    return spin;
}

}  // namespace

void BuildLayout(WxHost& host, wxWindow* container, const std::vector<DialogItem>& items, wxWindow* ref) {
    wxWindow* previous = nullptr;
    for (const DialogItem& item : items) {
        wxRect r = DluRect(ref, item.rect);
        int id = ToWxId(item.id);
        wxString text = ToWxString(item.text);
        wxWindow* made = nullptr;
        const std::string& k = item.kind;
        if (k == "LTEXT" || k == "CTEXT" || k == "RTEXT") {
            long align = k == "CTEXT" ? wxALIGN_CENTRE_HORIZONTAL : k == "RTEXT" ? wxALIGN_RIGHT : wxALIGN_LEFT;
            made = new wxStaticText(container, id, text, r.GetPosition(), r.GetSize(), align | wxST_NO_AUTORESIZE);
        } else if (k == "PUSHBUTTON" || k == "DEFPUSHBUTTON") {
            auto* b = new wxButton(container, id, text, r.GetPosition(), r.GetSize());
            if (k == "DEFPUSHBUTTON") b->SetDefault();
            made = b;
        } else if (k == "EDITTEXT") {
            long style = 0;
            if (item.HasStyle("MULTILINE")) style |= wxTE_MULTILINE;
            if (item.HasStyle("READONLY")) style |= wxTE_READONLY;
            if (item.HasStyle("PASSWORD")) style |= wxTE_PASSWORD;
            if (item.HasStyle("RIGHT")) style |= wxTE_RIGHT;
            if ((style & wxTE_READONLY) && !item.HasStyle("TABSTOP"))
                made = new UntabbedText(container, id, text, r.GetPosition(), r.GetSize(), style);
            else
                made = new wxTextCtrl(container, id, text, r.GetPosition(), r.GetSize(), style);
            // GTK draws a read-only entry like one to type in; it takes the dialog's face.
            if (style & wxTE_READONLY) {
                made->SetBackgroundColour(container->GetBackgroundColour());
                // Without a caret when focused (the program's style sheet).
                using StyleOf = void* (*)(void*);
                using AddClass = void (*)(void*, const char*);
                static auto styleOf = GtkFunction<StyleOf>("gtk_widget_get_style_context");
                static auto addClass = GtkFunction<AddClass>("gtk_style_context_add_class");
                if (styleOf && addClass && made->GetHandle()) addClass(styleOf(made->GetHandle()), "sv-read-only");
            }
            if (item.HasStyle("NUMBER")) made->SetValidator(wxTextValidator(wxFILTER_DIGITS));
            made->Bind(wxEVT_KILL_FOCUS, [field = made](wxFocusEvent& e) {
                e.Skip();
                wxCommandEvent left(EVT_EDIT_LEFT, field->GetId());
                left.SetEventObject(field);
                field->GetEventHandler()->ProcessEvent(left);
            });
        } else if (k == "CHECKBOX") {
            made = new wxCheckBox(container, id, text, r.GetPosition(), r.GetSize());
        } else if (k == "RADIOBUTTON") {
            made = new wxRadioButton(container, id, text, r.GetPosition(), r.GetSize(), item.HasStyle("GROUP") ? wxRB_GROUP : 0);
        } else if (k == "COMBOBOX") {
            long style = item.HasStyle("DROPDOWNLIST") ? wxCB_READONLY : 0;
            if (item.HasStyle("SORT")) style |= wxCB_SORT;
            // The layout's height includes the drop-down list; the box itself is one line.
            auto* combo = new wxComboBox(container, id, wxEmptyString, r.GetPosition(), wxSize(r.width, -1), 0, nullptr, style);
            for (const std::string& entry : item.listItems) combo->Append(ToWxString(entry));
            made = combo;
        } else if (k == "LISTBOX") {
            auto* list = new wxListBox(container, id, r.GetPosition(), r.GetSize(), 0, nullptr, item.HasStyle("SORT") ? wxLB_SORT : 0);
            for (const std::string& entry : item.listItems) list->Append(ToWxString(entry));
            made = list;
        } else if (k == "LISTVIEW") {
            long style = item.HasStyle("REPORT") ? wxLC_REPORT : wxLC_LIST;
            if (item.HasStyle("SINGLESEL")) style |= wxLC_SINGLE_SEL;
            if (item.HasStyle("NOHEADER")) style |= wxLC_NO_HEADER;
            made = new wxListCtrl(container, id, r.GetPosition(), r.GetSize(), style | wxBORDER_THEME);
        } else if (k == "TREEVIEW") {
            made = new wxTreeCtrl(container, id, r.GetPosition(), r.GetSize(), wxTR_DEFAULT_STYLE | wxBORDER_THEME);
        } else if (k == "GROUPBOX") {
            made = new wxStaticBox(container, id, text, r.GetPosition(), r.GetSize());
        } else if (k == "PROGRESS") {
            made = new wxGauge(container, id, 100, r.GetPosition(), r.GetSize(), r.height > r.width ? wxGA_VERTICAL : wxGA_HORIZONTAL);
        } else if (k == "SLIDER") {
            made = new wxSlider(container, id, 0, 0, 100, r.GetPosition(), r.GetSize(), r.height > r.width ? wxSL_VERTICAL : wxSL_HORIZONTAL);
        } else if (k == "DATETIMEPICKER") {
            // A date; its text is "YYYY-MM-DD".
            made = new wxDatePickerCtrl(container, id, wxDefaultDateTime, r.GetPosition(), r.GetSize(),
                                        wxDP_DROPDOWN | wxDP_SHOWCENTURY);
        } else if (k == "SPIN") {
            made = MakeSpin(container, id, r, previous);
        } else if (k == "TABCONTROL") {
            // Only the tabs: whoever owns the dialog puts the pages over the notebook's area.
            made = new wxNotebook(container, id, r.GetPosition(), r.GetSize());
        } else if (k == "ICON") {
            // The toolkit's message icon its text names, as a message box shows it.
            const wxArtID art = item.text == "warning" ? wxART_WARNING
                                : item.text == "error"  ? wxART_ERROR
                                : item.text == "question" ? wxART_QUESTION
                                                          : wxART_INFORMATION;
            made = new wxStaticBitmap(container, id, wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX), r.GetPosition(),
                                      r.GetSize());
        } else if (k == "FRAME") {
            made = new wxPanel(container, id, r.GetPosition(), r.GetSize(), wxBORDER_SIMPLE);
        } else if (k == "PANEL") {
            auto* panel = new wxPanel(container, id, r.GetPosition(), r.GetSize());
            BuildLayout(host, panel, item.children, ref);
            made = panel;
        } else if (k == "CONTROL") {
            CLSID clsid{};
            auto wrapper = std::make_unique<CWnd>();
            DWORD style = WS_CHILD | (item.HasStyle("HIDDEN") ? 0 : WS_VISIBLE) | (item.HasStyle("DISABLED") ? WS_DISABLED : 0);
            CWnd* parent = host.FromHandle(ToHandle(container));
            if (ResolveControlClass(item.text, &clsid) &&
                wrapper->CreateControl(clsid, std::string(), style, FromWxRect(r), parent, item.id, &item.properties)) {
                if (WxPeer* p = host.PeerOf(ToWx(wrapper->GetSafeHwnd()))) p->OwnWnd(std::move(wrapper));
                continue;
            }
            // An unknown class leaves an empty window with the id, so the dialog still opens.
            made = new wxWindow(container, id, r.GetPosition(), r.GetSize());
        }
        previous = made;
        if (!made) continue;
        if (item.HasStyle("HIDDEN")) made->Hide();
        if (item.HasStyle("DISABLED")) made->Disable();
    }
}

}  // namespace wxui
