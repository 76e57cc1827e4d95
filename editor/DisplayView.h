// CDisplayView: what the wave view and the session view have in common as views that
// one hosted display control fills beside its rulers: the layout on every size, the
// display's focus with the view's activation, context menus whose items show their
// commands' state, the display's cursor and visible range, and the playback device.
#pragma once

#include <cstdint>

#include "processing/Section.h"
#include "platform/ui/Document.h"

struct MenuItem;

class CDisplayView : public CView {
public:
    void OnSize(UINT type, int cx, int cy) override;

protected:
    // Places the display and the rulers in a client area of cx by cy.
    virtual void LayOut(int cx, int cy) = 0;

    // The display has the focus while its view is the active one.
    static void FocusDisplay(CWnd& display, bool activate);
    // The first popup of menu `menuId`, where the mouse is; nothing without the menu.
    void ShowContextMenu(UINT menuId);
    // `r` in `colour`; an empty rectangle draws nothing.
    static void FillSolid(CDC* dc, const RECT& r, COLORREF colour);
    // The output driver `driver` plays (a null or another object does not).
    static bool OutputPlays(IUnknown* driver);

    // The display's cursor and visible range: 0 and {0, 0} without a display.
    template <class DisplayPtr>
    static std::int64_t CursorOf(const DisplayPtr& display) {
        LONGLONG cursor = 0;
        if (display) display->GetCursor(&cursor);
        return cursor;
    }
    template <class DisplayPtr>
    static CSection ViewRangeOf(const DisplayPtr& display) {
        LONGLONG start = 0, end = 0;
        if (display) {
            display->GetViewStart(&start);
            display->GetViewEnd(&end);
        }
        return CSection(start, end);
    }

private:
    // The items as their update handlers want them at the moment the menu opens.
    void UpdatePopup(MenuItem& popup);
};
