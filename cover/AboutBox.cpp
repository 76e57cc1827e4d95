#include "cover/AboutBox.h"

#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/stattext.h>

#include "cover/CoverDialogs.h"
#include "cover/CoverResources.h"
#include "platform/ui/Resources.h"
#include "platform/ui/wx/WxSupport.h"

#ifndef INLAYRA_VERSION
#define INLAYRA_VERSION "0.0.0"
#endif

namespace cover {

namespace {
constexpr int IDC_ABOUT_VERSION = 1087;
constexpr int IDC_LINK = 1141;
constexpr COLORREF kPictureBottom = RGB(0xF0, 0xF0, 0xF0);  // the picture's colour behind the texts
}  // namespace

CSplashScreen::CSplashScreen(CWnd* parent) : CDialog(IDD_ABOUT, parent) {}

bool CSplashScreen::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_ABOUT_VERSION, FormatVersionText(LoadResString(IDS_ABOUT_VERSION), INLAYRA_VERSION));

    wxWindow* dialog = WxWindowOf(this);
    if (!dialog) return true;
    // One pixel narrower and lower than the layout, centred over the window. Through
    // the framework's move, which sets the client size again: wx's own resize of the
    // fixed-size box, once the window manager's borders were known, put it in the
    // screen's corner from the second showing on.
    const RECT r = GetWindowRect();
    MoveWindow(r.left, r.top, r.Width() - 1, r.Height() - 1);
    CenterWindow();
    // The picture fills the box; the texts are drawn over it.
    const std::string path = AppResources().BitmapPath(IDB_ABOUT);
    wxImage picture;
    if (!path.empty() && picture.LoadFile(wxString::FromUTF8(path.c_str()))) {
        auto bitmap = std::make_shared<wxBitmap>();
        dialog->Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
        dialog->Bind(wxEVT_PAINT, [dialog, picture, bitmap](wxPaintEvent&) {
            wxPaintDC dc(dialog);
            const wxSize size = dialog->GetClientSize();
            if (!bitmap->IsOk() || bitmap->GetSize() != size)
                *bitmap = wxBitmap(picture.Scale(std::max(1, size.x), std::max(1, size.y), wxIMAGE_QUALITY_HIGH));
            dc.DrawBitmap(*bitmap, 0, 0);
        });
        if (wxWindow* text = WxWindowOf(GetDlgItem(IDC_ABOUT_VERSION))) text->SetForegroundColour(*wxBLACK);
    }
    // The link takes the placeholder's place: the address without "http://", opening the whole address.
    const std::string url = LoadResString(IDS_WEB_ADDRESS);
    SetDlgItemText(IDC_LINK, LinkText(url));
    m_link.SetURL(url);
    m_link.SetBackgroundColour(kPictureBottom);
    m_link.SubclassDlgItem(IDC_LINK, this);
    return true;
}

}  // namespace cover
