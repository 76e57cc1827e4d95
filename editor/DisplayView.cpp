/*
 * Shared behaviour of views that host a display control. Resizing passes the new client size to
 * the subclass's LayOut, and focus messages go straight to the display. Context menus are copied
 * from the resources and given their commands' current state before they are tracked. Solid fills
 * draw one cached pixel stretched over the rectangle. Playback state is asked of whatever object
 * is passed in.
 */
#include "editor/DisplayView.h"

#include <vector>

#include "common/engine/Devices.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"

void CDisplayView::OnSize(UINT type, int cx, int cy) {
    // The base class handles the message first; LayOut then gets the new client width and height.
    CView::OnSize(type, cx, cy);
    LayOut(cx, cy);
}

void CDisplayView::FocusDisplay(CWnd& display, bool activate) {
    // The message is sent only while the display window exists, so a view without its control
    // ignores activation changes.
    if (display.GetSafeHwnd()) display.SendMessage(activate ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
}

void CDisplayView::UpdatePopup(MenuItem& popup) {
    CFrameWnd* frame = GetParentFrame();
    for (MenuItem& item : popup.items) {
        // Submenus are updated recursively before the loop moves on, so nested commands show their
        // state too.
        if (item.kind == MenuItem::Kind::Popup) UpdatePopup(item);
        if (item.kind != MenuItem::Kind::Command) continue;
        CCmdUI ui(item.id);
        // While this view is the active one, the frame routes the update through its command
        // handlers; otherwise only this view's handlers are asked.
        if (frame && frame->GetActiveView() == this)
            frame->UpdateCommandUI(ui);
        else
            ui.DoUpdate(this, true);
        item.grayed = !ui.m_enabled;
        // A radio state wins over the check state; a check value of 2 also counts as checked,
        // since any non-zero value does.
        item.checked = ui.m_radio ? *ui.m_radio : ui.m_check.value_or(0) != 0;
        if (ui.m_text) item.text = *ui.m_text;
    }
}

void CDisplayView::ShowContextMenu(UINT menuId) {
    const MenuResource* menu = AppResources().FindMenu(menuId);
    if (!menu || menu->items.empty()) return;
    // A copy of the first popup, so the updated states never change the loaded resource.
    MenuItem popup = menu->items.front();
    UpdatePopup(popup);
    // (-1, -1) in the view's own coordinates asks for the menu where the mouse is.
    const RECT r = GetWindowRect();
    TrackPopupMenu(popup, POINT{r.left - 1, r.top - 1}, this);
}

void CDisplayView::FillSolid(CDC* dc, const RECT& r, COLORREF colour) {
    if (r.IsEmpty()) return;
    // One pixel, drawn stretched; made again only when the colour changes.
    static CAlphaBitmap bitmap;
    // The starting value differs from any colour built with RGB, so the first ordinary fill builds
    // the bitmap.
    static COLORREF made = 0xFFFFFFFF;
    if (made != colour) {
        DibImage image;
        image.header.biWidth = 1;
        image.header.biHeight = 1;
        image.header.biBitCount = 24;
        // Blue, green, red order of a 24-bit bitmap, with one padding byte so the single row fills
        // four bytes.
        image.bits = {GetBValue(colour), GetGValue(colour), GetRValue(colour), 0};
        const std::vector<BYTE> file = WriteBmpFile(image);
        bitmap.LoadBmpFile(file.data(), file.size());
        made = colour;
    }
    bitmap.Draw(dc, r.left, r.top, r.right, r.bottom, 0, 0, 1, 1);
}

bool CDisplayView::OutputPlays(IUnknown* driver) {
    CComQIPtr<IAudioOutputDriver> output(driver);
    VARIANT_BOOL playing = VARIANT_FALSE;
    if (output) output->IsPlaying(&playing);
    return playing != VARIANT_FALSE;
}
