// A plain top-level window as the apply dialog's page area, for tests that show a
// property page on screen, and a page open in one.
#pragma once

#include <cstdint>
#include <set>

#include <wx/image.h>
#include <wx/window.h>

#include "platform/com/PropertyPages.h"

#include "platform/ui/UiHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "tests/common/ShotFile.h"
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

// A page of `object` in a host window of its own, as the apply dialog shows it.
struct OpenPage {
    OpenPage(CComPtr<IPropertyPage> created, IUnknown* object) : page(std::move(created)) {
        EXPECT_TRUE(page);
        if (!page) return;
        EXPECT_EQ(page->SetObjects(1, &object), S_OK);
        EXPECT_EQ(page->GetPageInfo(&info), S_OK);
        title = info.pszTitle ? win::Utf16ToUtf8(info.pszTitle) : "";
        CoTaskMemFree(info.pszTitle);
        if (!host.Make(info.size)) return;
        const RECT area = MakeRect(0, 0, info.size.cx, info.size.cy);
        EXPECT_EQ(page->Activate(host.GetSafeHwnd(), &area, FALSE), S_OK);
        // Laid out once it is up, as the dialog does: a plug-in's editor tells its size when open.
        PROPPAGEINFO up;
        if (page->GetPageInfo(&up) == S_OK) {
            CoTaskMemFree(up.pszTitle);
            if (up.size.cx != info.size.cx || up.size.cy != info.size.cy) {
                info.size = up.size;
                const RECT grown = MakeRect(0, 0, info.size.cx, info.size.cy);
                host.MoveWindow(grown);
                EXPECT_EQ(page->Move(&grown), S_OK);
            }
        }
        EXPECT_EQ(page->Show(SW_SHOW), S_OK);
        shown = PumpUntilPageShown([this] { return WxWindowOf(&host); });
    }
    ~OpenPage() { Close(); }
    OpenPage(const OpenPage&) = delete;
    OpenPage& operator=(const OpenPage&) = delete;
    void Close() {
        if (page) {
            page->Deactivate();
            page->SetObjects(0, nullptr);
            page.Release();
        }
        if (host.GetSafeHwnd()) host.DestroyWindow();
        SyncWithDisplay();
    }
    // A picture `file` in the build folder once the page shows a pixel of `colour`; when
    // null, once it shows a handful of colours: a page grown around an editor shows its
    // own and the host's colour before the editor has drawn anything.
    bool Screenshot(const std::string& file, const unsigned char* colour = nullptr) {
        const ShotFile path(std::string(SONAVELLE_BUILD_DIR) + "/" + file);
        constexpr std::size_t kDrawn = 8;
        return PumpUntil([&] {
            wxImage shot;
            if (!SaveWindowScreenshot(WxWindowOf(&host), path.Taken()) || !shot.LoadFile(path.Taken(), wxBITMAP_TYPE_PNG))
                return false;
            const unsigned char* rgb = shot.GetData();
            const std::size_t bytes = std::size_t(shot.GetWidth()) * std::size_t(shot.GetHeight()) * 3;
            std::set<std::uint32_t> seen;
            for (std::size_t i = 0; i + 2 < bytes; i += 3) {
                if (colour) {
                    if (rgb[i] == colour[0] && rgb[i + 1] == colour[1] && rgb[i + 2] == colour[2]) return true;
                } else if (seen.insert(std::uint32_t(rgb[i]) << 16 | std::uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]).second &&
                           seen.size() >= kDrawn) {
                    return true;
                }
            }
            return false;
        });
    }

    CComPtr<IPropertyPage> page;
    PROPPAGEINFO info;
    std::string title;
    PageHost host;
    bool shown = false;
};

}  // namespace testcommon
