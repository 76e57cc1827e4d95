/*
 * Adapts the cover dialogs' host interface to wxWidgets. Each call looks up the wx widget behind a
 * CWnd with dynamic_cast; if the widget is not the expected kind, the call either does nothing or
 * hands over to the ICoverDialogHost base. The list calls work together: SetListColumns builds the
 * report columns and SetListImages loads a strip bitmap into the small image list. SetListRows
 * then uses each row's index as its image index, and GetListMark and SetListMark read and move the
 * keyboard focus. Colours cross between COLORREF and wxColour through ToWxColour and FromWxColour.
 */
#include "cover/WxCoverDialogHost.h"

#include <algorithm>

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/colordlg.h>
#include <wx/dcmemory.h>
#include <wx/fontenum.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "cover/CoverResources.h"
#include "platform/ui/Resources.h"
#include "platform/ui/wx/WxSupport.h"

namespace cover {

namespace {
// Null when the wx window is not a wxListCtrl, so every list call below checks the result before
// using it.
wxListCtrl* ListOf(CWnd* list) { return dynamic_cast<wxListCtrl*>(WxWindowOf(list)); }
}  // namespace

// Returns false and leaves colour untouched when the dialog is cancelled. SetChooseFull opens the
// dialog with its custom-colour part shown.
bool WxCoverDialogHost::ChooseColour(CWnd* parent, COLORREF& colour) {
    wxColourData data;
    data.SetChooseFull(true);
    data.SetColour(ToWxColour(colour));
    wxColourDialog dialog(WxWindowOf(parent), &data);
    if (dialog.ShowModal() != wxID_OK) return false;
    colour = FromWxColour(dialog.GetColourData().GetColour());
    return true;
}

std::vector<std::string> WxCoverDialogHost::FontFamilies() {
    std::vector<std::string> out;
    for (const wxString& name : wxFontEnumerator::GetFacenames()) out.push_back(name.ToStdString(wxConvUTF8));
    return out;
}

// Only a wxTextCtrl takes the text here. Any other control gets the base class's handling.
void WxCoverDialogHost::ReplaceSelection(CWnd* edit, const std::string& text) {
    if (auto* t = dynamic_cast<wxTextCtrl*>(WxWindowOf(edit)))
        t->WriteText(wxString::FromUTF8(text.c_str()));
    else
        ICoverDialogHost::ReplaceSelection(edit, text);
}

void WxCoverDialogHost::ShowColour(CWnd* button, COLORREF colour) {
    auto* b = dynamic_cast<wxButton*>(WxWindowOf(button));
    if (!b) return;
    // kNoColour shows no swatch, only the label for "none".
    if (colour == kNoColour) {
        b->SetBitmap(wxNullBitmap);
        b->SetLabel(wxString::FromUTF8(LoadResString(IDS_COLOUR_NONE).c_str()));
        return;
    }
    // A swatch of the colour beside "Mehr", which opens the full colour dialog.
    wxBitmap swatch(24, 12);
    {
        // The memory DC is scoped so it releases the bitmap before the button takes it with
        // SetBitmap.
        wxMemoryDC dc(swatch);
        dc.SetBrush(wxBrush(ToWxColour(colour)));
        dc.SetPen(*wxBLACK_PEN);
        dc.DrawRectangle(0, 0, 24, 12);
    }
    b->SetLabel(wxString::FromUTF8(LoadResString(IDS_COLOUR_MORE).c_str()));
    b->SetBitmap(swatch);
}

void SetReportColumns(wxListCtrl& list, const std::vector<std::pair<std::string, int>>& columns) {
    list.SetWindowStyleFlag(list.GetWindowStyleFlag() | wxLC_HRULES | wxLC_VRULES);
    list.DeleteAllColumns();
    // GTK's headings take the text plus their padding; a column narrower cuts the text.
    constexpr int kHeadingPadding = 24;
    for (const auto& [text, width] : columns) {
        const wxString heading = wxString::FromUTF8(text.c_str());
        // The width is raised to the heading's text extent plus the padding. For example, width 60
        // with a heading 50 pixels wide gives max(60, 74) = 74.
        list.AppendColumn(heading, wxLIST_FORMAT_LEFT, std::max(width, list.GetTextExtent(heading).x + kHeadingPadding));
    }
}

void WxCoverDialogHost::SetListColumns(CWnd* list, const std::vector<std::pair<std::string, int>>& columns) {
    if (wxListCtrl* l = ListOf(list)) SetReportColumns(*l, columns);
}

void WxCoverDialogHost::SetListRows(CWnd* list, const std::vector<std::vector<std::string>>& rows) {
    wxListCtrl* l = ListOf(list);
    if (!l) return;
    // With an image list, row i shows image i, so the images must be in row order.
    const bool images = l->GetImageList(wxIMAGE_LIST_SMALL) != nullptr;
    l->DeleteAllItems();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const long at = static_cast<long>(i);
        const wxString first = rows[i].empty() ? wxString() : wxString::FromUTF8(rows[i][0].c_str());
        l->InsertItem(at, first, images ? static_cast<int>(i) : -1);
        // Cells after the first are set only in report view. Other views show just the first cell.
        for (std::size_t c = 1; c < rows[i].size() && l->InReportView(); ++c)
            l->SetItem(at, static_cast<int>(c), wxString::FromUTF8(rows[i][c].c_str()));
    }
}

void WxCoverDialogHost::SetListImages(CWnd* list, UINT bitmap, int size, COLORREF mask) {
    wxListCtrl* l = ListOf(list);
    const std::string path = AppResources().BitmapPath(bitmap);
    if (!l || path.empty()) return;
    wxImage image;
    if (!image.LoadFile(wxString::FromUTF8(path.c_str()))) return;
    image.SetMaskColour(GetRValue(mask), GetGValue(mask), GetBValue(mask));
    // The bitmap is cut into size-wide frames from the left. For example, a 64-pixel-wide strip
    // with size 16 gives 4 images at x = 0, 16, 32 and 48, and a remainder narrower than size is
    // dropped. AssignImageList gives the list ownership of the image list.
    auto* images = new wxImageList(size, size, true, 2);
    for (int x = 0; x + size <= image.GetWidth(); x += size)
        images->Add(wxBitmap(image.GetSubImage(wxRect(x, 0, size, std::min(size, image.GetHeight())))));
    l->AssignImageList(images, wxIMAGE_LIST_SMALL);
}

// The item the user last clicked: the focused one.
int WxCoverDialogHost::GetListMark(CWnd* list) {
    wxListCtrl* l = ListOf(list);
    if (!l) return ICoverDialogHost::GetListMark(list);
    // Takes the focused item first, else the first selected item, else -1.
    long item = l->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (item < 0) item = l->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    return static_cast<int>(item);
}

void WxCoverDialogHost::SetListMark(CWnd* list, int mark) {
    wxListCtrl* l = ListOf(list);
    if (!l) {
        ICoverDialogHost::SetListMark(list, mark);
        return;
    }
    // Marks outside 0 to count-1 are ignored. Only the focus state changes; the selection stays as
    // it was.
    if (mark >= 0 && mark < l->GetItemCount()) l->SetItemState(mark, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
}

}  // namespace cover
