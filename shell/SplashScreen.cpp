/*
 * Builds the window that serves as both the start-up splash and the about box. OnInitDialog sets
 * white colours and writes the version line and notice. It then lays a picture over the area above
 * the version text, puts a 48-pixel logo under that picture's right end, and wires the maker link.
 * Modeless, the splash closes itself on its timer unless a shown window it owns is still open;
 * OnCancel destroys it then, while a modal box ends normally. ShowPainted pumps events until the
 * picture reports a paint or five seconds pass.
 */
#include "shell/SplashScreen.h"

#include <wx/app.h>
#include <wx/dc.h>
#include <wx/toplevel.h>
#include <wx/time.h>
#include <wx/utils.h>

#include "platform/ui/Resources.h"
#include "platform/ui/wx/WxSupport.h"
#include "shell/SonavelleApp.h"

#ifndef SONAVELLE_VERSION
#define SONAVELLE_VERSION "0.0.0"
#endif

namespace {
constexpr int IDC_VERSION = 1087;
constexpr int IDC_MAKER_LINK = 1141;
constexpr int IDC_CLOSE_BUTTON = 1154;
constexpr COLORREF kWhite = RGB(255, 255, 255);
}  // namespace

bool CPictureWnd::Create(UINT bitmapId, const RECT& rect, CWnd* parent) {
    bitmap_.Load(bitmapId);
    return CWnd::Create(std::string(), WS_CHILD | WS_VISIBLE, rect, parent, 0);
}

void CPictureWnd::OnPaint(CDC* dc) {
    if (!dc) return;
    const RECT r = GetClientRect();
    dc->FillSolidRect(r, kWhite);
    bitmap_.Draw(dc, 0, 0, r.right, r.bottom, 0, 0, bitmap_.GetWidth(), bitmap_.GetHeight());
    // ShowPainted polls this flag, so it is set only after the bitmap has been drawn.
    painted_ = true;
}

std::string VersionLine(const std::string& version) {
    int field[3] = {0, 0, 0};
    std::size_t pos = 0;
    for (int& f : field) {
        std::size_t end = pos;
        while (end < version.size() && version[end] >= '0' && version[end] <= '9') ++end;
        // At most five digits are read and the value is masked to 16 bits: "70000" gives 4464,
        // "1234567" reads only "12345".
        if (end > pos) f = std::stoi(version.substr(pos, std::min<std::size_t>(end - pos, 5))) & 0xFFFF;
        // Parsing stops at the end or at any non-dot, and fields not reached stay 0: "6.0.123"
        // gives "Version 6.0 (build 123)", and "7" gives "Version 7.0 (build 0)".
        if (end >= version.size() || version[end] != '.') break;
        pos = end + 1;
    }
    return "Version " + std::to_string(field[0]) + "." + std::to_string(field[1]) + " (build " +
           std::to_string(field[2]) + ")";
}

CSplashScreen::CSplashScreen(UINT templateId, CWnd* parent) : CBaseDialog(templateId, parent) {
    ON_EVENT(IDC_CLOSE_BUTTON, 1, OnCloseButton);
}

bool CSplashScreen::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetColors(kWhite, RGB(0, 0, 0));
    RECT window = GetWindowRect();
    MoveWindow(window.left, window.top, window.Width() - 1, window.Height() - 1);

    SetDlgItemText(IDC_VERSION, VersionLine(SONAVELLE_VERSION) + "\n" + ReplaceAppName(LoadResString(IDS_NOTICE), kAppName));
    for (int id : {IDC_VERSION, IDC_MAKER_LINK})
        if (CWnd* item = GetDlgItem(id)) item->SetColors(kWhite, RGB(0, 0, 0));

    // The picture over the width above the version text, the logo at its right.
    const RECT client = GetClientRect();
    // This is the fallback when the dialog has no version control.
    int pictureBottom = client.bottom / 2;
    if (CWnd* version = GetDlgItem(IDC_VERSION)) {
        RECT r = version->GetWindowRect();
        ScreenToClient(r);
        // The picture ends 6 pixels above the version text, and the logo starts 6 pixels below the
        // picture, so both leave the same gap.
        pictureBottom = r.top - 6;
    }
    m_picture.Create(360, RECT{0, 0, client.right, pictureBottom}, this);
    const int logo = 48;
    m_logo.Create(306, RECT{client.right - logo - 10, pictureBottom + 6, client.right - 10, pictureBottom + 6 + logo},
                  this);

    m_link.SetURL(LoadResString(IDS_MAKER_ADDRESS));
    m_link.SetColours(RGB(0, 0, 255), RGB(0, 0, 255), CHyperLink::SystemColour(CHyperLink::kColorHighlight));
    m_link.SetBackgroundColour(kWhite);
    // The dialog item is subclassed only while m_link has no window, so it is never attached
    // twice.
    if (!m_link.GetSafeHwnd()) m_link.SubclassDlgItem(IDC_MAKER_LINK, this);
    return true;
}

void CSplashScreen::OnTimer(UINT_PTR id) {
    if (id == kSplashTimer) {
        // A question asked over the splash (a crash recovery's offer, a damaged file on the
        // command line) is its child and would go down with it, answered No: the splash
        // waits for the answer and closes at a later tick.
        if (const wxWindow* self = WxWindowOf(this))
            for (const wxWindow* w : wxTopLevelWindows)
                if (w != self && w->GetParent() == self && w->IsShown()) return;
        // The timer is killed before closing, so no further tick reaches a destroyed modeless
        // window.
        KillTimer(kSplashTimer);
        OnCancel();
        return;
    }
    CBaseDialog::OnTimer(id);
}

void CSplashScreen::OnCancel() {
    if (IsModal()) {
        CBaseDialog::OnCancel();
        return;
    }
    DestroyWindow();
}

void CSplashScreen::ShowPainted() {
    ShowWindow(SW_SHOW);
    UpdateWindow();
    wxWindow* window = WxWindowOf(this);
    if (!window || !wxTheApp) return;
    // A window is mapped once the window manager has answered; it is drawn after that.
    WaitForOwnerOnScreen(window);
    // The wait is capped at 5000 ms, and the loop also ends if the picture window is gone.
    const wxLongLong end = wxGetLocalTimeMillis() + 5000;
    while (m_picture.GetSafeHwnd() && !m_picture.Painted() && wxGetLocalTimeMillis() < end) {
        window->Update();
        wxTheApp->Yield(true);
        // The loop sleeps only while still unpainted, so it does not spin between yields.
        if (!m_picture.Painted()) wxMilliSleep(5);
    }
}
