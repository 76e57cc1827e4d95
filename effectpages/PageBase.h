// What both effect pages share: IPropertyPage over a framework dialog made from a layout
// built in code. Every change the user makes goes into the effect at once (the apply
// dialog never calls Apply); the page is dirty from then until Apply, and tells its site.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/com/PropertyPages.h"
#include "platform/com/Unknown.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/Resources.h"

class wxWindow;

namespace effectpages {

class PageDialog : public CBaseDialog {
public:
    explicit PageDialog(const DialogTemplate& layout) : CBaseDialog(layout.id) { SetTemplate(&layout); }
    // Shows what the effect holds now.
    virtual void Refresh() = 0;
    // Called after each change the user made to the effect.
    std::function<void()> onChange;

    // A page has no buttons of its own; Enter and Escape belong to the host's dialog.
    void OnOK() override {}
    void OnCancel() override {}

protected:
    void Changed() {
        if (onChange) onChange();
    }
};

class EffectPage : public ComObject<EffectPage, IPropertyPage> {
public:
    EffectPage();
    ~EffectPage() override;
    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT Show(UINT command) override;
    HRESULT Move(const RECT* rect) override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;
    HRESULT Help(LPCOLESTR helpDir) override;
    HRESULT TranslateAccelerator(MSG* msg) override;

protected:
    // Takes the first object given; false when it lacks what the page edits.
    virtual bool Bind(IUnknown* object) = 0;
    virtual void Unbind() = 0;
    virtual bool Bound() const = 0;
    virtual std::string Title() const = 0;
    // The layout for the bound object; it lives as long as the binding.
    virtual const DialogTemplate& Layout() const = 0;
    virtual std::unique_ptr<PageDialog> MakeDialog() = 0;
    PageDialog* Dialog() const { return dialog_.get(); }

private:
    CComPtr<IPropertyPageSite> site_;
    // The page's window: a scrolled window holding the dialog, so a long table fits any host.
    struct Container;
    std::unique_ptr<Container> container_;
    std::unique_ptr<PageDialog> dialog_;
    bool dirty_ = false;
};

// The largest page; a longer layout scrolls inside it.
constexpr SIZE kMaxPageSize{1100, 700};

// A layout's size in pixels as the framework's windows will make it.
SIZE DialogUnitsToPixels(SIZE units);
// The page's size for a layout of `pixels`: at most kMaxPageSize, with room for the
// scroll bars a larger layout needs.
SIZE PageSize(SIZE pixels);

// A copy of `text` in memory from CoTaskMemAlloc, as OLE hands strings out; null when out of memory.
LPOLESTR CoTaskStringUtf8(const std::string& text);

}  // namespace effectpages
