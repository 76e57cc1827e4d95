#include "cover/AboutBox.h"

#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>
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
constexpr int IDC_VERSION = 1087;
constexpr int IDC_LINK = 1141;
}  // namespace

CSplashScreen::CSplashScreen(CWnd* parent) : CDialog(IDD_ABOUT, parent) {}

bool CSplashScreen::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_VERSION, FormatVersionText(LoadResString(IDS_ABOUT_VERSION), INLAYRA_VERSION));

    wxWindow* dialog = WxWindowOf(this);
    if (!dialog) return true;
    // One pixel narrower and lower than the layout, where it stands.
    dialog->SetSize(dialog->GetSize() - wxSize(1, 1));
    dialog->CentreOnParent();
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
        for (int id : {IDC_VERSION, IDC_LINK})
            if (wxWindow* text = WxWindowOf(GetDlgItem(id))) text->SetForegroundColour(*wxBLACK);
    }
    // The link over the placeholder text: the address without "http://", opening the whole address.
    if (wxWindow* placeholder = WxWindowOf(GetDlgItem(IDC_LINK))) {
        const std::string url = LoadResString(IDS_WEB_ADDRESS);
        const wxRect area = placeholder->GetRect();
        placeholder->Hide();
        auto* link = new wxHyperlinkCtrl(dialog, wxID_ANY, wxString::FromUTF8(LinkText(url).c_str()),
                                         wxString::FromUTF8(url.c_str()), area.GetPosition(), area.GetSize(),
                                         wxHL_ALIGN_RIGHT | wxNO_BORDER);
        link->SetName("InlayraLink");
    }
    return true;
}

}  // namespace cover
