// A plain top-level window as the apply dialog's page area, for tests that show a
// property page on screen.
#pragma once

#include <wx/window.h>

#include "platform/ui/UiHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "tests/common/WxTestSupport.h"

namespace testcommon {

class PageHost : public CWnd {
public:
    bool Make(SIZE size) {
        WindowCreate p;
        p.kind = WindowKind::Frame;
        p.text = "Werkzeug anwenden";
        p.rect = MakeRect(0, 0, size.cx, size.cy);
        if (!GetUiHost().CreateWindowPeer(*this, p)) return false;
        MoveWindow(0, 0, size.cx, size.cy);  // a frame starts at a size of its own
        ShowWindow(SW_SHOW);
        return PumpUntil([this, size] {
            const RECT r = GetClientRect();
            return r.Width() == size.cx && r.Height() == size.cy;
        });
    }
    wxWindow* Find(int id) { return WxWindowOf(this)->FindWindow(ToWxId(id)); }
};

}  // namespace testcommon
