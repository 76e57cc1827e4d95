/*
 * CHyperLink turns a dialog's static text into a drawn link that opens its target when clicked.
 * SubclassDlgItem reads the static's text, rectangle and layout style, destroys it, creates the
 * link in its place and fits the window to the text. Hover works without any leave message:
 * OnMouseMove sets over_ and starts a 100 ms timer, and OnTimer polls the pointer and clears over_
 * once the pointer is outside the client rectangle. Click calls OpenURL, which tries xdg-open
 * first and then the command registered for .htm pages. A result above 32 marks the link visited;
 * any other result becomes a message box. OnPaint takes its colour from hyperlink::TextColour and
 * its underline from IsUnderlined.
 */
#include "platform/controls/link/HyperLink.h"

#include <cerrno>
#include <cstring>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "common/WebAddress.h"
#include "platform/ui/App.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/wx/WxPeer.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"

namespace {

// The link's wx window, when it has one on screen (headless windows have none).
wxWindow* WxOf(const CWnd& wnd) {
    // The dynamic_cast gives null for a peer that is not a wx peer, so callers skip their wx-only
    // work on headless windows.
    auto* peer = dynamic_cast<wxui::WxPeer*>(wnd.GetPeer());
    return peer ? peer->Window() : nullptr;
}

wxFont LinkFont(wxWindow* w, bool underlined) {
    // The parent's font makes the link match the dialog's text. A window without a parent uses its
    // own font, and the system GUI font is used when the chosen font is not valid.
    wxFont font = w->GetParent() ? w->GetParent()->GetFont() : w->GetFont();
    if (!font.IsOk()) font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetUnderlined(underlined);
    return font;
}

// A failed start of a program as the table's codes: not found 2, no access 5.
int SpawnFailureCode(const std::string& error) {
    // The error arrives only as text, so it is matched by its suffix against strerror of each
    // errno. For example "...: No such file or directory" ends with strerror(ENOENT) and gives 2.
    // Text matching none of them gives 0.
    auto endsWith = [&](int e) {
        const std::string text = std::strerror(e);
        return error.size() >= text.size() && error.compare(error.size() - text.size(), text.size(), text) == 0;
    };
    if (endsWith(ENOENT) || endsWith(ENOTDIR)) return 2;
    if (endsWith(EACCES) || endsWith(EPERM)) return 5;
    // Besides the two codes named above, out of memory maps to 8 and a bad executable format maps
    // to 11.
    if (endsWith(ENOMEM)) return 8;
    if (endsWith(ENOEXEC)) return 11;
    return 0;
}

// The default value of HKCR\<key>, read into at most 260 characters.
bool ClassesRootDefault(const std::string& key, std::string* value) {
    HKEY h = nullptr;
    // The key is opened read-only. A failed open returns false before `value` is written.
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    const bool ok = RegGetStringValue(h, "", value) == ERROR_SUCCESS;
    // The key is closed whether or not the read succeeded. The cut to 260 characters applies only
    // to a successful read.
    RegCloseKey(h);
    if (ok && value->size() > 260) value->resize(260);
    return ok;
}

}  // namespace

CHyperLink::CHyperLink() : background_(SystemColour(kColorBtnFace)) {}

COLORREF CHyperLink::SystemColour(int index) {
    // Without a wx application, fixed colours are returned: RGB(51, 153, 255) for the highlight
    // index and RGB(240, 240, 240) for every other index.
    if (!wxTheApp) return index == kColorHighlight ? RGB(51, 153, 255) : RGB(240, 240, 240);
    const wxColour c =
        wxSystemSettings::GetColour(index == kColorHighlight ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_BTNFACE);
    return RGB(c.Red(), c.Green(), c.Blue());
}

bool CHyperLink::SubclassDlgItem(int id, CWnd* dialog) {
    CWnd* item = dialog ? dialog->GetDlgItem(id) : nullptr;
    if (!item) return false;
    std::string text = item->GetWindowText();
    RECT rect = item->GetWindowRect();
    // The rectangle is converted to dialog client coordinates, so Create puts the link exactly
    // where the static was.
    dialog->ScreenToClient(rect);
    // The layout says whether it shows; the dialog itself may not be on screen yet.
    bool visible = true;
    // These are reset first, so a dialog without a template or without this item gets left
    // alignment at the top, even on a second subclass.
    align_ = hyperlink::HAlign::Left;
    centerImage_ = false;
    if (auto* d = dynamic_cast<CDialog*>(dialog))
        if (const DialogTemplate* layout = d->GetTemplate())
            if (const DialogItem* di = layout->FindItem(id)) {
                // CTEXT gives centre alignment and RTEXT gives right alignment. Every other kind
                // stays left-aligned.
                if (di->kind == "CTEXT") align_ = hyperlink::HAlign::Center;
                if (di->kind == "RTEXT") align_ = hyperlink::HAlign::Right;
                centerImage_ = di->HasStyle("CENTERIMAGE");
                visible = !di->HasStyle("HIDDEN");
            }
    // The static is destroyed only after its text, rectangle and style have been read. The link
    // then takes over its id.
    item->DestroyWindow();

    // The URL and the text fill each other in. When both are empty, both stay empty.
    if (url_.empty()) url_ = text;
    if (text.empty()) text = url_;
    if (!Create(text, WS_CHILD | (visible ? WS_VISIBLE : 0), rect, dialog, id)) return false;
    SetWindowText(text);
    // Subclassing always sets hover underlining, replacing any earlier SetUnderline.
    underline_ = kUnderlineHover;
    // The hand cursor and the tooltip need a wx window, so headless links go without them.
    if (wxWindow* w = WxOf(*this)) {
        w->SetCursor(wxCursor(wxCURSOR_HAND));
        w->SetToolTip(wxString::FromUTF8(url_.c_str()));
    }
    // This runs after SetWindowText because FitWindow measures the window text.
    FitWindow();
    return true;
}

void CHyperLink::SetURL(const std::string& url) {
    url_ = url;
    // Before the window exists, only the URL is stored. SubclassDlgItem applies the tooltip later.
    if (!GetSafeHwnd()) return;
    FitWindow();
    if (wxWindow* w = WxOf(*this)) w->SetToolTip(wxString::FromUTF8(url_.c_str()));
}

void CHyperLink::SetColours(COLORREF link, COLORREF visited, COLORREF hover) {
    colours_ = {link, visited, hover};
    UpdateLook();
}

void CHyperLink::SetBackgroundColour(COLORREF colour) {
    background_ = colour;
    UpdateLook();
}

void CHyperLink::SetUnderline(int mode) {
    // Setting the same mode again causes no repaint.
    if (mode == underline_) return;
    underline_ = mode;
    UpdateLook();
}

bool CHyperLink::IsUnderlined() const {
    // Hover mode underlines only while over_ is set. Never mode, and any other value, never
    // underlines.
    return underline_ == kUnderlineAlways || (underline_ == kUnderlineHover && over_);
}

COLORREF CHyperLink::TextColour() const { return hyperlink::TextColour(colours_, over_, visited_); }

void CHyperLink::UpdateLook() {
    // Invalidate runs only when the window exists, so colour setters work before creation as well.
    if (GetSafeHwnd()) Invalidate();
}

void CHyperLink::FitWindow() {
    wxWindow* w = WxOf(*this);
    // Nothing happens when fitting is turned off through SetAutoSize(false) or when there is no wx
    // window.
    if (!fit_ || !w) return;
    wxClientDC dc(w);
    // The text is measured with underlining on whatever the current hover state, so the size does
    // not change on hover.
    dc.SetFont(LinkFont(w, true));
    const wxSize text = dc.GetTextExtent(wxString::FromUTF8(GetWindowText().c_str()));
    RECT window = GetWindowRect();
    // The window rectangle is converted to parent coordinates, the same kind of rectangle that
    // Create got, before it is handed to FitToText and MoveWindow.
    if (CWnd* parent = GetParent()) parent->ScreenToClient(window);
    const RECT client = GetClientRect();
    const hyperlink::Rect fitted =
        hyperlink::FitToText({window.left, window.top, window.right, window.bottom},
                             {client.left, client.top, client.right, client.bottom}, text.x, text.y, align_,
                             centerImage_);
    MoveWindow(RECT{fitted.left, fitted.top, fitted.right, fitted.bottom}, true);
}

POINT CHyperLink::CursorPos() const {
    // A source set with SetCursorSource takes precedence; otherwise the wx global pointer position
    // is used.
    if (cursor_) return cursor_();
    const wxPoint p = wxGetMousePosition();
    return POINT{p.x, p.y};
}

bool CHyperLink::DestroyWindow() {
    // The hover timer is killed before the window goes, so no tick reaches a destroyed link.
    KillTimer(kHoverTimer);
    return CWnd::DestroyWindow();
}

void CHyperLink::OnMouseMove(UINT flags, POINT point) {
    // Only the first move after entering starts the timer. Later moves neither repaint nor restart
    // it.
    if (!over_) {
        over_ = true;
        Invalidate();
        SetTimer(kHoverTimer, kHoverPeriodMs);
    }
    CWnd::OnMouseMove(flags, point);
}

void CHyperLink::OnTimer(UINT_PTR id) {
    if (id == kHoverTimer) {
        POINT p = CursorPos();
        // The test is half-open, so a pointer on the right or bottom edge counts as outside and
        // ends the hover.
        ScreenToClient(p);
        const RECT client = GetClientRect();
        if (p.x < client.left || p.x >= client.right || p.y < client.top || p.y >= client.bottom) {
            over_ = false;
            KillTimer(kHoverTimer);
            Invalidate();
        }
    }
    // Timer ids other than the hover timer pass through to the base class.
    CWnd::OnTimer(id);
}

void CHyperLink::OnLButtonUp(UINT flags, POINT point) {
    // Any button release over the link clicks it. No matching button press is required.
    CWnd::OnLButtonUp(flags, point);
    Click();
}

void CHyperLink::Click() {
    over_ = false;
    bool refused = false;
    // The `refused` flag tells a non-web address apart from a failed launch, which OpenURL also
    // reports with a small number.
    const int result = OpenURL(url_, &refused);
    // Any value above 32 counts as success: the link is marked visited and repainted, with no
    // message box.
    if (result > 32) {
        visited_ = true;
        Invalidate();
        return;
    }
    // The bell sounds only when a wx application exists. The message box appears in every failure
    // case.
    if (wxTheApp) wxBell();
    AfxMessageBox(refused ? std::string(kOnlyWebAddresses) : hyperlink::ErrorMessage(result), MB_ICONEXCLAMATION);
}

int CHyperLink::OpenURL(const std::string& url, bool* refused) {
    // The flag is cleared on every call, so a caller can pass the same variable again.
    if (refused) *refused = false;
    if (!IsWebAddress(url)) {
        if (refused) *refused = true;
        return 0;
    }
    // The desktop's opener first, the target always one argument of it.
    int first = 31;
    const std::string opener = win::FindProgram("xdg-open");
    if (!opener.empty()) {
        std::string error;
        // Spawn returning 0 is success, reported as 42. On failure the error code is kept (for
        // example 2 for ENOENT) and the registry route is tried next.
        if (win::Spawn(opener, {url}, {}, &error) == 0) return 42;
        first = SpawnFailureCode(error);
    }
    // Then the program registered for web pages: its command split into words without
    // a shell, cut before the word holding "%1", the address appended as one word.
    std::string type, command;
    // The default value of .htm names a class, and that class's shell\open\command holds the
    // command. A missing key or an empty class name returns the xdg-open result, or 31 if there
    // was none.
    if (!ClassesRootDefault(".htm", &type) || type.empty() ||
        !ClassesRootDefault(type + "\\shell\\open\\command", &command))
        return first;
    const std::vector<std::string> words = hyperlink::BrowserCommand(hyperlink::SplitCommandWords(command), url);
    // Fewer than two words means there is no program plus address, which gives 31.
    if (words.size() < 2) return 31;
    std::string error;
    if (win::Spawn(words[0], std::vector<std::string>(words.begin() + 1, words.end()), {}, &error) == 0) return 42;
    // The result of the registry attempt replaces the code from xdg-open.
    return SpawnFailureCode(error);
}

void CHyperLink::OnPaint(CDC* dc) {
    wxWindow* w = WxOf(*this);
    // Without a DC or a wx window, nothing is drawn.
    if (!dc || !w) return;
    wxDC& d = dc->Dc();
    d.SetBackground(wxBrush(ToWxColour(background_)));
    d.Clear();
    d.SetFont(LinkFont(w, IsUnderlined()));
    d.SetTextForeground(ToWxColour(TextColour()));
    // A transparent text background lets the cleared background show between the glyphs.
    d.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const wxSize size = w->GetClientSize();
    // Horizontal alignment comes from the layout kind. Vertical alignment is centred only with
    // CENTERIMAGE; otherwise the text sits at the top.
    const int align = (align_ == hyperlink::HAlign::Center  ? wxALIGN_CENTER_HORIZONTAL
                       : align_ == hyperlink::HAlign::Right ? wxALIGN_RIGHT
                                                            : wxALIGN_LEFT) |
                      (centerImage_ ? wxALIGN_CENTER_VERTICAL : wxALIGN_TOP);
    d.DrawLabel(wxString::FromUTF8(GetWindowText().c_str()), wxRect(wxPoint(0, 0), size), align);
}

// Returning true skips the erase step, because OnPaint clears the background itself.
bool CHyperLink::OnEraseBkgnd(CDC*) { return true; }
