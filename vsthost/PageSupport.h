// What both plug-in pages share: IPropertyPage around a framework dialog made as a child
// of the host's page area, the page-info fields, and the editor's rectangle.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "platform/com/Com.h"
#include "platform/com/PropertyPages.h"
#include "platform/ui/Dialog.h"
#include "platform/vst/Vst.h"

namespace plugwell {

constexpr UINT kShowCommand = 5;  // SW_SHOW

// Dialog units of the pages' font ("MS Sans Serif" 8) in pixels.
inline SIZE UnitsToPixels(SIZE units) { return SIZE{units.cx * 3 / 2, units.cy * 13 / 8}; }

inline LPOLESTR CoTaskText(const std::string& utf8) {
    std::u16string text = win::Utf8ToUtf16Replacing(utf8);
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (out) std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return out;
}

inline HRESULT FillPageInfo(PROPPAGEINFO* info, const std::string& title, SIZE size) {
    info->pszTitle = CoTaskText(title);
    if (!info->pszTitle) return E_OUTOFMEMORY;
    info->size = size;
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

// The plug-in editor's rectangle as the plug-in gives it now; empty when it gives none.
RECT AskEditorRect(vst::AEffect* effect);
// The editor's rectangle once the open editor has told it (the editor page asks right
// after opening it). It is never asked before: some plug-ins open a whole editor of
// their own to answer (DPF's take a third of a second). Forgotten when the effect is closed.
bool KnownEditorSize(vst::AEffect* effect, RECT* rect);
void RememberEditorSize(vst::AEffect* effect, const RECT& rect);
void ForgetEditorSize(vst::AEffect* effect);

template <class Derived>
class PluginPage : public ComObject<Derived, IPropertyPage> {
public:
    HRESULT SetPageSite(IPropertyPageSite* site) override {
        if (site && site_) return E_UNEXPECTED;
        site_ = site;
        return S_OK;
    }
    HRESULT Activate(HWND parent, const RECT* rect, BOOL) override {
        if (!Bound()) return E_UNEXPECTED;
        CWnd* host = CWnd::FromHandle(parent);
        if (!host) return E_INVALIDARG;
        Deactivate();
        dialogWindow_ = MakeDialog();
        if (!dialogWindow_->CreateAsChild(dialogWindow_->GetTemplateId(), host)) {
            Deactivate();
            return E_FAIL;
        }
        if (rect) dialogWindow_->MoveWindow(*rect);
        dialogWindow_->ShowWindow(kShowCommand);
        return S_OK;
    }
    HRESULT Deactivate() override {
        if (dialogWindow_) {
            dialogWindow_->DestroyWindow();
            dialogWindow_.reset();
            DialogGone();
        }
        return S_OK;
    }
    HRESULT Move(const RECT* rect) override {
        if (!rect) return E_POINTER;
        if (!dialogWindow_) return E_UNEXPECTED;
        dialogWindow_->MoveWindow(*rect);
        return S_OK;
    }
    HRESULT IsPageDirty() override { return S_FALSE; }
    HRESULT Apply() override { return S_OK; }
    HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

protected:
    virtual std::unique_ptr<CDialog> MakeDialog() = 0;
    virtual void DialogGone() = 0;
    virtual bool Bound() const = 0;
    CDialog* DialogWindow() const { return dialogWindow_.get(); }

private:
    CComPtr<IPropertyPageSite> site_;
    std::unique_ptr<CDialog> dialogWindow_;
};

}  // namespace plugwell
