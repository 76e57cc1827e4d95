#include "shell/HelpBook.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpdlg.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/window.h>

#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"
#include "platform/ui/wx/WxSupport.h"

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

class FrameHelpController : public wxHtmlHelpController {
public:
    FrameHelpController() : wxHtmlHelpController(wxHF_DEFAULT_STYLE) {}

protected:
    wxHtmlHelpFrame* CreateHelpFrame(wxHtmlHelpData* data) override {
        wxHtmlHelpFrame* frame = wxHtmlHelpController::CreateHelpFrame(data);
        if (frame) SizeHelpWindow(frame, frame->GetHelpWindow());
        return frame;
    }
};

// The controller of the book's window beside the main window; made once, at first use.
wxHtmlHelpController* FrameHelp() {
    static wxHtmlHelpController* help = nullptr;
    if (!help) {
        help = new FrameHelpController;
        help->SetTitleFormat(wxString::FromUTF8("Hilfe: %s"));
    }
    return help;
}

// The title of a page of the book, from its HTML.
std::string PageTitle(const std::string& page) {
    std::ifstream in((std::filesystem::path(HelpFolder()) / page).string());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
        if (auto* dialog = dynamic_cast<CDialog*>(w)) id = int(dialog->GetTemplateId());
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
    wxHtmlHelpController* help = FrameHelp();
    static bool added = false;
    if (!added) added = help->AddBook(wxString::FromUTF8(book.c_str()));
    return added && help->Display(target);
}
