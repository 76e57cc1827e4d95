#include "shell/HelpBook.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpdlg.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/treectrl.h>
#include <wx/window.h>

#include "platform/ui/App.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"
#include "platform/ui/wx/WxSupport.h"
#include "platform/win/Text.h"

namespace {

constexpr const char* kFirstPage = "Introduction.html";

std::string HelpFolder() { return (std::filesystem::path(FindResourceRoot()) / "help").string(); }

void LayOutAll(wxWindow* w) {
    w->SendSizeEvent();
    for (wxWindow* child : w->GetChildren()) LayOutAll(child);
}

// The help window and all its parts take their places in the window's client area before
// it is first shown: made in a window not sized yet and laid out only once shown, its
// toolbar and scroll bars were given less room than GTK's own borders, and GTK complained.
void SizeHelpWindow(wxTopLevelWindow* window, wxWindow* help) {
    if (!window || !help) return;
    if (window->GetSizer()) {
        window->Layout();
    } else {
        help->SetSize(window->GetClientSize());
    }
    LayOutAll(help);
    // A window shown before the window manager's frame is known is first given a passing
    // size of next to nothing: that size is not laid out, the parts keep their places
    // until the real one comes.
    const wxSize least = window->GetSizer() ? window->GetSizer()->GetMinSize() : help->GetBestSize();
    window->SetMinClientSize(least);
    window->Bind(wxEVT_SIZE, [window, least](wxSizeEvent& e) {
        const wxSize client = window->GetClientSize();
        if (client.x >= least.x && client.y >= least.y) e.Skip();
    });
}

// The contents tree as wide as its longest entry ("Marken, Bereiche und Sampler-Loops"
// was cut at wx's default sash), within 60 % of the window.
void FitContentsTree(wxHtmlHelpWindow* help) {
    wxSplitterWindow* splitter = help ? help->GetSplitterWindow() : nullptr;
    wxTreeCtrl* tree = help ? help->GetTreeCtrl() : nullptr;
    if (!splitter || !tree || !splitter->IsSplit()) return;
    int widest = 0;
    std::function<void(wxTreeItemId, int)> measure = [&](wxTreeItemId item, int depth) {
        if (!item.IsOk()) return;
        if (item != tree->GetRootItem() || !tree->HasFlag(wxTR_HIDE_ROOT))
            widest = std::max(widest, depth * int(tree->GetIndent()) + tree->GetTextExtent(tree->GetItemText(item)).x);
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie))
            measure(c, depth + 1);
    };
    measure(tree->GetRootItem(), 0);
    // The item's image and its gaps, the tree's border and a vertical scroll bar.
    const int wanted = widest + 16 + 3 * tree->FromDIP(8) + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, tree);
    const int width = splitter->GetClientSize().x;
    const int limit = width > 0 ? width * 6 / 10 : wanted;
    if (wanted > splitter->GetSashPosition() && limit > splitter->GetSashPosition())
        splitter->SetSashPosition(std::min(wanted, limit));
}

// Escape closes the help as it closes a dialog.
void CloseOnEscape(wxTopLevelWindow* window) {
    window->Bind(wxEVT_CHAR_HOOK, [window](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE && !e.HasAnyModifiers())
            window->Close();
        else
            e.Skip();
    });
}

// Each new help window centred over the main window. Left to wx, the second one took the
// place wx had kept from the first when it closed, read before the window manager had
// framed it: the screen's corner. Placed once the window manager has shown it (placed
// before, GTK put it at 0, 0 with its first passing size), at the size it was made with.
void CentreOverMainWindow(wxTopLevelWindow* window, wxSize size) {
    wxWindow* main = WxWindowOf(AfxGetMainWnd());
    const wxRect over = main && main->IsShownOnScreen() ? main->GetScreenRect() : wxGetClientDisplayRect();
    window->SetSize(over.x + (over.width - size.x) / 2, over.y + (over.height - size.y) / 2, size.x, size.y);
}

class FrameHelpController : public wxHtmlHelpController {
public:
    FrameHelpController() : wxHtmlHelpController(wxHF_DEFAULT_STYLE) {}

protected:
    wxHtmlHelpFrame* CreateHelpFrame(wxHtmlHelpData* data) override {
        wxHtmlHelpFrame* frame = wxHtmlHelpController::CreateHelpFrame(data);
        if (frame) {
            SizeHelpWindow(frame, frame->GetHelpWindow());
            FitContentsTree(frame->GetHelpWindow());
            CloseOnEscape(frame);
            frame->CallAfter([frame, size = frame->GetSize()] { CentreOverMainWindow(frame, size); });
        }
        return frame;
    }
};

// The controller of the book's window beside the main window; made once, at first use.
FrameHelpController* FrameHelp() {
    static FrameHelpController* help = nullptr;
    if (!help) {
        help = new FrameHelpController;
        help->SetTitleFormat(wxString::FromUTF8("Hilfe: %s"));
    }
    return help;
}

// The title of a page of the book, from its HTML.
std::string PageTitle(const std::string& page) {
    const std::string text = win::ReadWholeFile(win::JoinPath(HelpFolder(), page)).value_or(std::string());
    const std::size_t open = text.find("<title>"), close = text.find("</title>");
    return open == std::string::npos || close == std::string::npos || close < open ? std::string()
                                                                                   : text.substr(open + 7, close - open - 7);
}

// Help over a modal dialog: modal itself, titled with the page it opens at (the modal
// window keeps the title it was made with).
class ModalHelp : public wxHtmlHelpController {
public:
    ModalHelp(wxWindow* parent, const wxString& title)
        : wxHtmlHelpController(wxHF_DEFAULT_STYLE | wxHF_DIALOG | wxHF_MODAL, parent), title_(title) {}

protected:
    wxHtmlHelpDialog* CreateHelpDialog(wxHtmlHelpData* data) override {
        wxHtmlHelpDialog* dialog = wxHtmlHelpController::CreateHelpDialog(data);
        if (dialog) {
            dialog->SetTitle(title_);
            SizeHelpWindow(dialog, dialog->GetHelpWindow());
            FitContentsTree(dialog->GetHelpWindow());
        }
        return dialog;
    }

private:
    wxString title_;
};

bool OverModalDialog() {
    wxWindow* focus = wxWindow::FindFocus();
    auto* dialog = focus ? dynamic_cast<wxDialog*>(wxGetTopLevelParent(focus)) : nullptr;
    return dialog && dialog->IsModal();
}

}  // namespace

std::string HelpBookPath() { return (std::filesystem::path(HelpFolder()) / "sonavelle.hhp").string(); }

std::map<int, std::string> ReadHelpContext(const std::string& path) {
    std::map<int, std::string> context;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos || tab + 1 >= line.size()) continue;
        char* end = nullptr;
        const long id = std::strtol(line.c_str(), &end, 10);
        if (end != line.c_str() + tab) continue;
        context[int(id)] = line.substr(tab + 1);
    }
    return context;
}

std::string HelpPageOf(CWnd* wnd, const std::map<int, std::string>& context) {
    for (CWnd* w = wnd; w; w = w->GetParent()) {
        int id = 0;
        // A sheet is about its page in front (the focus may be on its tabs).
        if (auto* sheet = dynamic_cast<CPropertySheet*>(w); sheet && sheet->GetActivePage())
            id = int(sheet->GetActivePage()->GetTemplateId());
        else if (auto* dialog = dynamic_cast<CDialog*>(w)) id = int(dialog->GetTemplateId());
        else if (auto* frame = dynamic_cast<CFrameWnd*>(w)) id = int(frame->GetResourceId());
        else if (dynamic_cast<CDockablePane*>(w)) id = w->GetDlgCtrlID();
        if (auto it = context.find(id); id != 0 && it != context.end()) return it->second;
    }
    return {};
}

std::string HelpPageOfFocus() {
    if (!wxTheApp) return kFirstPage;
    const std::map<int, std::string> context = ReadHelpContext((std::filesystem::path(HelpFolder()) / "context.tsv").string());
    // The framework window of the focus, or of its nearest parent that is one.
    CWnd* wnd = nullptr;
    for (wxWindow* w = wxWindow::FindFocus(); w && !wnd; w = w->GetParent()) wnd = CWnd::FromHandle(ToHandle(w));
    const std::string page = HelpPageOf(wnd, context);
    return page.empty() ? kFirstPage : page;
}

bool ShowHelpPage(const std::string& page) {
    const std::string book = HelpBookPath();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(book, ec)) return false;
    // Without the toolkit (the headless host of the tests) no window can be shown.
    if (!wxTheApp) return true;
    const wxString target = wxString::FromUTF8(page.empty() ? kFirstPage : page.c_str());
    if (OverModalDialog()) {
        // A window beside a modal dialog would take no input; this one is modal itself.
        const std::string title = PageTitle(page.empty() ? kFirstPage : page);
        ModalHelp modal(wxGetTopLevelParent(wxWindow::FindFocus()), wxString::FromUTF8(("Hilfe: " + title).c_str()));
        return modal.AddBook(wxString::FromUTF8(book.c_str())) && modal.Display(target);
    }
    FrameHelpController* help = FrameHelp();
    static bool added = false;
    if (!added) added = help->AddBook(wxString::FromUTF8(book.c_str()));
    return added && help->Display(target);
}
