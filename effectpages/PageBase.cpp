/*
 * Implements IPropertyPage once for both effect pages. SetObjects binds the first object. Activate
 * builds a scrolled window in the host with a new dialog inside it. Show refreshes that dialog,
 * and Deactivate destroys both. The dialog's onChange marks the page dirty and tells the site, and
 * Apply only clears that flag.
 */
#include "effectpages/PageBase.h"

#include <algorithm>
#include <cstring>

#include <wx/app.h>
#include <wx/dcscreen.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/weakref.h>

#include "platform/com/Bstr.h"
#include "platform/com/Factory.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/wx/WxSupport.h"

namespace effectpages {

struct EffectPage::Container {
    wxWeakRef<wxScrolledWindow> window;  // the host may destroy it first
};

EffectPage::EffectPage() = default;
EffectPage::~EffectPage() { Deactivate(); }

HRESULT EffectPage::SetPageSite(IPropertyPageSite* site) {
    site_ = site;
    return S_OK;
}

HRESULT EffectPage::Activate(HWND parent, const RECT* rect, BOOL) {
    if (!Bound()) return E_UNEXPECTED;
    wxWindow* host = ToWx(parent);
    if (!host || !CWnd::FromHandle(parent)) return E_INVALIDARG;
    // A second Activate replaces the earlier window instead of adding another beside it.
    Deactivate();
    auto* scroller = new wxScrolledWindow(host, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL);
    container_ = std::make_unique<Container>();
    container_->window = scroller;
    dialog_ = MakeDialog();
    dialog_->onChange = [this] {
        dirty_ = true;
        if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE);
    };
    if (!dialog_->CreateAsChild(Layout().id, CWnd::FromHandle(ToHandle(scroller)))) {
        Deactivate();
        return E_FAIL;
    }
    // The virtual size matches the dialog's, so all of a layout larger than the page can be
    // scrolled to.
    if (wxWindow* panel = WxWindowOf(dialog_.get())) scroller->SetVirtualSize(panel->GetSize());
    scroller->SetScrollRate(10, 10);
    const SIZE size = PageSize(DialogUnitsToPixels(Layout().size));
    scroller->SetSize(rect ? ToWxRect(*rect) : wxRect(0, 0, size.cx, size.cy));
    return S_OK;
}

HRESULT EffectPage::Deactivate() {
    if (dialog_) {
        // The dialog is a child of the scroller, so it goes first; the weak reference is empty if
        // the host already destroyed the scroller.
        dialog_->DestroyWindow();
        dialog_.reset();
    }
    if (container_) {
        if (container_->window) container_->window->Destroy();
        container_.reset();
    }
    return S_OK;
}

HRESULT EffectPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    // The title comes from CoTaskMemAlloc and belongs to the caller.
    info->pszTitle = CoTaskStringUtf8(Title());
    if (!info->pszTitle) return E_OUTOFMEMORY;
    info->size = PageSize(DialogUnitsToPixels(Layout().size));
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

HRESULT EffectPage::SetObjects(ULONG count, IUnknown** objects) {
    // A null array or null first object is refused before anything is torn down; a count of 0 only
    // unbinds.
    if (count > 0 && (!objects || !objects[0])) return E_POINTER;
    Deactivate();
    Unbind();
    dirty_ = false;
    if (count == 0) return S_OK;
    return Bind(objects[0]) ? S_OK : E_NOINTERFACE;
}

HRESULT EffectPage::Show(UINT command) {
    if (!dialog_ || !container_->window) return E_UNEXPECTED;
    // Showing re-reads the effect, so changes made elsewhere appear.
    if (command != SW_HIDE) dialog_->Refresh();
    container_->window->Show(command != SW_HIDE);
    return S_OK;
}

HRESULT EffectPage::Move(const RECT* rect) {
    if (!rect) return E_POINTER;
    if (!dialog_ || !container_->window) return E_UNEXPECTED;
    container_->window->SetSize(ToWxRect(*rect));
    return S_OK;
}

HRESULT EffectPage::IsPageDirty() { return dirty_ ? S_OK : S_FALSE; }

// What the user changed is in the effect already.
HRESULT EffectPage::Apply() {
    dirty_ = false;
    return S_OK;
}

HRESULT EffectPage::Help(LPCOLESTR) { return E_NOTIMPL; }

HRESULT EffectPage::TranslateAccelerator(MSG*) { return S_FALSE; }

SIZE DialogUnitsToPixels(SIZE units) {
    // Dialog units are a quarter of the average letter's width and an eighth of the
    // line height of the dialog font, as wx computes them for a window of that font.
    wxSize base(6, 13);
    if (wxTheApp) {
        wxScreenDC dc;
        dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
        const wxSize letters = dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        // (x / 26 + 1) / 2 is x / 52 rounded: letters 312 pixels wide give (12 + 1) / 2 = 6.
        base = wxSize((letters.x / 26 + 1) / 2, letters.y);
    }
    // For example, 300 by 152 units with the fallback base of 6 by 13 give 450 by 247 pixels.
    return SIZE{units.cx * base.x / 4, units.cy * base.y / 8};
}

SIZE PageSize(SIZE pixels) {
    SIZE size = pixels;
    // Height is capped first, and its scroll bar widens the page, which can push the width over
    // its own cap: 800 by 900 becomes 816 by 700 without an app.
    if (size.cy > kMaxPageSize.cy) {
        size.cy = kMaxPageSize.cy;
        size.cx += wxTheApp ? wxSystemSettings::GetMetric(wxSYS_VSCROLL_X) : 16;
    }
    if (size.cx > kMaxPageSize.cx) {
        size.cx = kMaxPageSize.cx;
        // For example, 1200 by 500 becomes 1100 by 516.
        size.cy = std::min(kMaxPageSize.cy, size.cy + (wxTheApp ? wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y) : 16));
    }
    return size;
}

LPOLESTR CoTaskStringUtf8(const std::string& text) {
    const std::u16string wide = win::Utf8ToUtf16Replacing(text);
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (!out) return nullptr;
    std::copy(wide.begin(), wide.end(), out);
    out[wide.size()] = 0;
    return out;
}

}  // namespace effectpages
