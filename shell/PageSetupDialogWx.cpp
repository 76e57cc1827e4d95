// The page set-up dialog on screen: wx's, over the printer settings of the toolkit.
#include <wx/app.h>
#include <wx/cmndata.h>
#include <wx/printdlg.h>

#include "platform/ui/App.h"
#include "platform/ui/wx/WxSupport.h"
#include "shell/PageSetupDialog.h"

int CPageSetupDialog::RunModalWindow() {
    if (!wxTheApp) return -1;
    wxPageSetupDialogData data;
    data.GetPrintData().SetOrientation(m_setup.landscape ? wxLANDSCAPE : wxPORTRAIT);
    // wx counts paper in millimetres; its paper type follows from the size.
    data.SetPaperSize(wxSize(m_setup.paperWidth / 10, m_setup.paperLength / 10));
    wxWindow* parent = WxWindowOf(GetOwner() ? GetOwner() : AfxGetMainWnd());
    wxPageSetupDialog dialog(parent, &data);
    if (dialog.ShowModal() != wxID_OK) return IDCANCEL;
    const wxPageSetupDialogData& chosen = dialog.GetPageSetupDialogData();
    const wxSize size = chosen.GetPaperSize();
    if (size.x > 0 && size.y > 0) {
        m_setup.paperWidth = size.x * 10;
        m_setup.paperLength = size.y * 10;
    }
    m_setup.landscape = chosen.GetPrintData().GetOrientation() == wxLANDSCAPE;
    return IDOK;
}
