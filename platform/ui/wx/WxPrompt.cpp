// Questions to the user on screen: message boxes, file and folder dialogs, modal dialogs.
#include <algorithm>

#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/stockitem.h>
#include <wx/textwrapper.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <cstdlib>

#include "platform/ui/App.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/wx/WxSupport.h"

namespace {

wxWindow* DialogParent() {
    wxWindow* active = wxGetActiveWindow();
    if (active) return wxGetTopLevelParent(active);
    CWnd* main = AfxGetMainWnd();
    if (main && main->GetSafeHwnd()) return ToWx(main->GetSafeHwnd());
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

// A message's lines broken between words to a width, as a message box shows them:
// wx's own box would show one line as wide as the text, past the screen's edge.
class LineBreaker : public wxTextWrapper {
public:
    wxString Break(wxWindow* window, const wxString& text, int width) {
        out_.clear();
        Wrap(window, text, width);
        return out_;
    }

protected:
    void OnOutputLine(const wxString& line) override { out_ += line; }
    void OnNewLine() override { out_ += '\n'; }

private:
    wxString out_;
};

wxString MessageLines(wxWindow* parent, const std::string& text) {
    if (!parent) return ToWxString(text);
    const int width = std::min(parent->FromDIP(480), wxGetDisplaySize().x / 2);
    return LineBreaker().Break(parent, ToWxString(text), width);
}

// A message box at least as wide as its caption needs in the title bar: a short text
// made a box whose title the window manager cut ("Sonavelle... Edition").
class CaptionedMessageBox : public wxGenericMessageDialog {
public:
    using wxGenericMessageDialog::wxGenericMessageDialog;

protected:
    // The one hook into the box's layout, before its buttons.
    void AddMessageDialogCheckBox(wxSizer* sizer) override {
        const wxFont bold = GetFont().Bold();
        int width = 0, height = 0;
        GetTextExtent(GetTitle(), &width, &height, nullptr, nullptr, &bold);
        // The title bar's icon and three buttons, each about a text line square.
        sizer->Add(width + 6 * height, 0);
    }
};

// The parent of a dialog about to show, once it is on screen itself.
wxWindow* ShownDialogParent() {
    wxWindow* parent = DialogParent();
    WaitForOwnerOnScreen(parent);
    return parent;
}

}  // namespace

void WaitForOwnerOnScreen(wxWindow* owner) {
    wxWindow* top = owner ? wxGetTopLevelParent(owner) : nullptr;
    static auto mapped = GtkFunction<int (*)(void*)>("gtk_widget_get_mapped");
    if (!top || !top->IsShown() || !top->GetHandle() || !mapped || !wxTheApp) return;
    // The window manager answers within moments; without one wx stops waiting itself.
    const wxLongLong end = wxGetLocalTimeMillis() + 5000;
    while (!mapped(top->GetHandle()) && wxGetLocalTimeMillis() < end) {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
}

void KeepWherePlaced(wxTopLevelWindow* window) {
    wxWindow* owner = window && window->GetParent() ? wxGetTopLevelParent(window->GetParent()) : nullptr;
    if (!owner) return;
    // Measured against the owner: wx's own idea of a window's position is what it asked
    // for, not where the window manager put it, and both windows' screen places are
    // measured alike.
    const wxPoint offset = window->GetPosition() - owner->GetPosition();
    auto* timer = new wxTimer(window);
    window->Bind(wxEVT_TIMER, [window, owner, timer, offset, ticks = 0, steady = 0](wxTimerEvent&) mutable {
        if (++ticks > 50) {
            timer->Stop();
            return;
        }
        if (!window->IsShownOnScreen() || !owner->IsShownOnScreen()) return;
        const wxPoint at = window->GetScreenPosition() - owner->GetScreenPosition();
        if (std::abs(at.x - offset.x) <= 8 && std::abs(at.y - offset.y) <= 8) {
            if (++steady >= 3) timer->Stop();
            return;
        }
        steady = 0;
        // Moved by the toolkit, its size untouched: wx's Move sets the size wx believes
        // the window has too, and while the window manager frames a window that can be
        // a passing few pixels, which wx raised to the window's least size (a second
        // print preview came as a strip of its control bar).
        const wxPoint to = owner->GetPosition() + offset;
        static auto move = GtkFunction<void (*)(void*, int, int)>("gtk_window_move");
        if (move && window->GetHandle()) {
            move(window->GetHandle(), to.x, to.y);
            return;
        }
        // wx moves nothing to the place it believes the window has: a step aside first.
        const wxPoint believed = window->GetPosition();
        window->Move(believed.x + 1, believed.y);
        window->Move(to);
    }, timer->GetId());
    window->Bind(wxEVT_DESTROY, [window, timer](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == window) {
            timer->Stop();
            delete timer;
        }
        e.Skip();
    });
    timer->Start(100);
}

namespace {

// "Text|*.wav;*.aif|Alle Dateien (*.*)|*.*||" → the wildcard of wx (no trailing pairs).
wxString Wildcard(const std::string& filter) {
    std::string f = filter;
    while (!f.empty() && f.back() == '|') f.pop_back();
    return f.empty() ? wxString("*") : ToWxString(f);
}

}  // namespace

void SetMessageBoxLabels(wxMessageDialogBase& dlg, UINT buttons) {
    // wx's own translated labels: the toolkit's would follow the desktop's language.
    const wxString ok = wxGetStockLabel(wxID_OK), cancel = wxGetStockLabel(wxID_CANCEL);
    switch (buttons & MB_TYPEMASK) {
    case MB_OKCANCEL: dlg.SetOKCancelLabels(ok, cancel); break;
    case MB_RETRYCANCEL: dlg.SetOKCancelLabels(_("&Retry"), cancel); break;
    case MB_YESNO: dlg.SetYesNoLabels(wxGetStockLabel(wxID_YES), wxGetStockLabel(wxID_NO)); break;
    case MB_YESNOCANCEL: dlg.SetYesNoCancelLabels(wxGetStockLabel(wxID_YES), wxGetStockLabel(wxID_NO), cancel); break;
    case MB_ABORTRETRYIGNORE: dlg.SetYesNoCancelLabels(_("&Abort"), _("&Retry"), _("&Ignore")); break;
    default: dlg.SetOKLabel(ok); break;
    }
}

namespace {

// A box whose caller names no icon gets the one its buttons call for, as the
// framework's message boxes always had: a question for Yes/No, else a warning.
long MessageIcon(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return wxICON_ERROR;
    case MB_ICONQUESTION: return wxICON_QUESTION;
    case MB_ICONWARNING: return wxICON_WARNING;
    case MB_ICONINFORMATION: return wxICON_INFORMATION;
    default: break;
    }
    switch (type & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return wxICON_QUESTION;
    default: return wxICON_WARNING;
    }
}

class WxPrompt : public IUserPrompt {
public:
    int ShowMessage(const MessageRequest& r) override {
        long style = 0;
        const UINT buttons = r.type & MB_TYPEMASK;
        switch (buttons) {
        case MB_OKCANCEL:
        case MB_RETRYCANCEL: style = wxOK | wxCANCEL; break;
        case MB_YESNO: style = wxYES_NO; break;
        case MB_YESNOCANCEL:
        case MB_ABORTRETRYIGNORE: style = wxYES_NO | wxCANCEL; break;
        default: style = wxOK; break;
        }
        style |= MessageIcon(r.type);
        if ((r.type & MB_DEFMASK) == MB_DEFBUTTON2) style |= (style & wxYES_NO) ? wxNO_DEFAULT : wxCANCEL_DEFAULT;
        // wx's own dialog rather than GTK's: GTK's shows no icon, and the window manager
        // put it in the screen's corner; this one centres itself over its parent.
        wxWindow* parent = ShownDialogParent();
        CaptionedMessageBox dlg(parent, MessageLines(parent, r.text), ToWxString(r.caption), style | wxCENTRE);
        SetMessageBoxLabels(dlg, buttons);
        // Escape closes a box without a Cancel button too, as No or OK.
        if (!(style & wxCANCEL)) dlg.SetEscapeId((style & wxYES_NO) ? wxID_NO : wxID_OK);
        int answer = dlg.ShowModal();
        if (buttons == MB_RETRYCANCEL) return answer == wxID_OK ? IDRETRY : IDCANCEL;
        if (buttons == MB_ABORTRETRYIGNORE) return answer == wxID_YES ? IDABORT : answer == wxID_NO ? IDRETRY : IDIGNORE;
        switch (answer) {
        case wxID_OK: return IDOK;
        case wxID_YES: return IDYES;
        case wxID_NO: return IDNO;
        default: return EscapeAnswer(r.type);
        }
    }

    bool ShowFileDialog(FileDialogRequest& r) override {
        wxWindow* parent = ShownDialogParent();
        if (r.mode == FileDialogRequest::Mode::Folder) {
            wxDirDialog dlg(parent, r.title.empty() ? wxString(wxDirSelectorPromptStr) : ToWxString(r.title),
                            ToWxString(r.initialDir), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
            if (dlg.ShowModal() != wxID_OK) return false;
            r.paths = {std::string(dlg.GetPath().utf8_str())};
            return true;
        }
        const bool open = r.mode == FileDialogRequest::Mode::Open;
        long style = open ? wxFD_OPEN : wxFD_SAVE;
        if (open && r.mustExist) style |= wxFD_FILE_MUST_EXIST;
        if (open && r.multiSelect) style |= wxFD_MULTIPLE;
        if (!open && r.overwritePrompt) style |= wxFD_OVERWRITE_PROMPT;
        const wxString title = ToWxString(FileDialogTitle(r));
        wxFileDialog dlg(parent, title, ToWxString(r.initialDir), ToWxString(r.fileName), Wildcard(r.filter), style);
        dlg.SetFilterIndex(r.filterIndex > 0 ? r.filterIndex - 1 : 0);
        if (dlg.ShowModal() != wxID_OK) return false;
        r.paths.clear();
        if (open && r.multiSelect) {
            wxArrayString paths;
            dlg.GetPaths(paths);
            for (const wxString& p : paths) r.paths.emplace_back(p.utf8_str());
        } else {
            std::string path(dlg.GetPath().utf8_str());
            // A typed name without an extension gets the default one.
            if (!open && !r.defaultExt.empty() && path.find('.', path.rfind('/') + 1) == std::string::npos)
                path += "." + r.defaultExt;
            r.paths.push_back(path);
        }
        r.filterIndex = dlg.GetFilterIndex() + 1;
        return !r.paths.empty();
    }

    int RunModal(CDialog& dialog) override { return dialog.RunModalWindow(); }
};

}  // namespace

IUserPrompt* MakeWxPrompt() { return new WxPrompt; }
