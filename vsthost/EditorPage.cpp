// The page that shows a plug-in's own editor: an X11 window of the page is the editor's
// parent; idle calls every 100 ms while the page lives. A page smaller than the editor
// scrolls it.
#include <wx/gdicmn.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "common/engine/Transform.h"
#include "common/engine/VstHost.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/wx/WxSupport.h"
#include "vsthost/PageSupport.h"
#include "vsthost/PluginLoader.h"
#include "vsthost/VSTPages.h"

namespace plugwell {
namespace {

constexpr UINT kEditorTemplateId = 102;
constexpr SIZE kEditorTemplateUnits{240, 89};
constexpr UINT_PTR kIdleTimer = 100;
constexpr int kNoEditorText = 1001;

class EditorDialog : public CDialog {
public:
    EditorDialog(vst::AEffect* effect, SIZE size) : effect_(effect), size_(size) {
        layout_.id = kEditorTemplateId;
        layout_.size = kEditorTemplateUnits;
        layout_.styles = {"CHILD"};
        layout_.fontName = "MS Sans Serif";
        SetTemplate(&layout_);
    }

    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        wxWindow* page = WxWindowOf(this);
        if ((effect_->flags & vst::effFlagsHasEditor) && page) {
            // The editor's parent is never resized once the editor is in it: some editors
            // (LSP's) follow their parent's changes on a thread of their own and crashed
            // now and then when it was resized under them. It is made as large as any
            // editor can be shown, scrolled in a page cut to the screen (twice the
            // display each way; the editor tells its size only once it is in it); the
            // page, which clips it, takes the editor's size.
            const wxSize screen = wxGetDisplaySize();
            holder_ = new wxPanel(page, wxID_ANY, wxPoint(0, 0),
                                  wxSize(std::max<int>(2 * screen.x, size_.cx), std::max<int>(2 * screen.y, size_.cy)));
            holder_->SetBackgroundColour(page->GetBackgroundColour());
            window_ = NativeWindowOf(holder_);
            if (window_) {
                Dispatch(effect_, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(window_));
                opened_ = true;
                // Open, the editor tells its size at no cost.
                const RECT r = AskEditorRect(effect_);
                if (r.right > r.left && r.bottom > r.top) {
                    RememberEditorSize(effect_, r);
                    size_ = SIZE{r.right - r.left, r.bottom - r.top};
                }
                // A page cut smaller than the editor (a dialog kept on the screen) scrolls
                // the holder's parent; the holder itself keeps its size.
                SetContentSize(size_);
            } else {
                holder_->Destroy();
                holder_ = nullptr;
                new wxStaticText(page, ToWxId(kNoEditorText),
                                 wxString::FromUTF8("Der Editor des Plug-ins kann hier nicht angezeigt werden."),
                                 wxPoint(10, 10));
            }
        }
        SetTimer(kIdleTimer, 100);
        return true;
    }

    void OnTimer(UINT_PTR id) override {
        if (id == kIdleTimer && opened_) {
            Dispatch(effect_, vst::effEditIdle);
            idled_ = true;
        }
        CDialog::OnTimer(id);
    }

    void OnDestroy() override {
        // No idle call may come after the editor is closed.
        KillTimer(kIdleTimer);
        if (opened_) {
            // Closed before its first idle call, LSP's editor crashes on its own thread (a
            // dialog closed as soon as it shows).
            if (!idled_) Dispatch(effect_, vst::effEditIdle);
            Dispatch(effect_, vst::effEditClose, 0, 0, reinterpret_cast<void*>(window_));
        }
        opened_ = false;
        CDialog::OnDestroy();
    }

    void OnOK() override {}
    void OnCancel() override {}

private:
    DialogTemplate layout_;
    vst::AEffect* effect_;
    SIZE size_;
    wxPanel* holder_ = nullptr;
    unsigned long window_ = 0;
    bool opened_ = false;
    bool idled_ = false;
};

class CVSTEditorProp : public PluginPage<CVSTEditorProp> {
public:
    HRESULT GetPageInfo(PROPPAGEINFO* info) override {
        if (!info) return E_POINTER;
        if (!effect_) return E_UNEXPECTED;
        return FillPageInfo(info, name_ + " (Editor)", Size());
    }
    HRESULT SetObjects(ULONG count, IUnknown** objects) override {
        if (count > 1) return E_FAIL;
        if (count == 0) {
            effect_ = nullptr;
            object_.Release();
            return S_OK;
        }
        if (!objects || !objects[0]) return E_POINTER;
        CComQIPtr<IVSTTransform> vst(objects[0]);
        CComQIPtr<IAudioTransform> transform(objects[0]);
        if (!vst || !transform) return E_FAIL;
        IUnknown* record = nullptr;
        if (FAILED(vst->GetVSTEffect(&record)) || !record) return E_FAIL;
        effect_ = reinterpret_cast<vst::AEffect*>(record);
        object_ = objects[0];
        CComBSTR name;
        transform->GetName(&name);
        name_ = BstrToUtf8(name);
        return S_OK;
    }
    HRESULT Show(UINT command) override {
        if (!DialogWindow()) return E_UNEXPECTED;
        DialogWindow()->ShowWindow(static_cast<int>(command));
        return S_OK;
    }
    ~CVSTEditorProp() override { Deactivate(); }

protected:
    std::unique_ptr<CDialog> MakeDialog() override {
        auto dialog = std::make_unique<EditorDialog>(effect_, Size());
        dialog->SetScrollsAsChild(true);
        return dialog;
    }
    void DialogGone() override {}
    bool Bound() const override { return effect_ != nullptr; }

private:
    // The template's size until an open editor has told its own.
    SIZE Size() const {
        RECT r{};
        if ((effect_->flags & vst::effFlagsHasEditor) && KnownEditorSize(effect_, &r))
            return SIZE{r.right - r.left, r.bottom - r.top};
        return UnitsToPixels(kEditorTemplateUnits);
    }

    CComPtr<IUnknown> object_;  // keeps the plug-in while the page shows it
    vst::AEffect* effect_ = nullptr;
    std::string name_;
};

}  // namespace

unsigned long NativeWindowOf(wxWindow* window) {
    using Get = void* (*)(void*);
    auto widgetWindow = GtkFunction<Get>("gtk_widget_get_window");
    auto realize = GtkFunction<void (*)(void*)>("gtk_widget_realize");
    auto ensureNative = GtkFunction<int (*)(void*)>("gdk_window_ensure_native");
    auto xid = GtkFunction<unsigned long (*)(void*)>("gdk_x11_window_get_xid");
    auto display = GtkFunction<void* (*)()>("gdk_display_get_default");
    auto typeName = GtkFunction<const char* (*)(void*)>("g_type_name_from_instance");
    auto sync = GtkFunction<void (*)(void*)>("gdk_display_sync");
    auto resize = GtkFunction<void (*)(void*, int, int)>("gdk_window_resize");
    if (!window || !widgetWindow || !realize || !ensureNative || !xid || !display || !typeName || !sync || !resize ||
        !display())
        return 0;
    // Only an X11 display has X11 windows (a Wayland desktop without XWayland has none).
    if (std::string(typeName(display())) != "GdkX11Display") return 0;
    void* widget = window->GetHandle();
    if (!widget) return 0;
    realize(widget);
    void* gdkWindow = widgetWindow(widget);
    if (!gdkWindow || !ensureNative(gdkWindow)) return 0;
    // Made native before the toolkit has laid it out, the window would get its size only
    // later, under an editor already in it.
    const wxSize size = window->GetSize();
    if (size.x > 0 && size.y > 0) resize(gdkWindow, size.x, size.y);
    // The plug-in talks to the server on a connection of its own: the window must be
    // there before it hears the id.
    sync(display());
    return xid(gdkWindow);
}

RECT AskEditorRect(vst::AEffect* effect) {
    vst::ERect* rect = nullptr;
    Dispatch(effect, vst::effEditGetRect, 0, 0, &rect);
    if (!rect || rect->bottom <= rect->top || rect->right <= rect->left) return RECT{};
    return RECT{rect->left, rect->top, rect->right, rect->bottom};
}

namespace {
std::mutex sizesMutex;
std::map<vst::AEffect*, RECT>& Sizes() {
    static std::map<vst::AEffect*, RECT> sizes;
    return sizes;
}
}  // namespace

bool KnownEditorSize(vst::AEffect* effect, RECT* rect) {
    std::lock_guard lock(sizesMutex);
    auto it = Sizes().find(effect);
    if (it == Sizes().end()) return false;
    *rect = it->second;
    return true;
}

void RememberEditorSize(vst::AEffect* effect, const RECT& rect) {
    std::lock_guard lock(sizesMutex);
    Sizes()[effect] = rect;
}

void ForgetEditorSize(vst::AEffect* effect) {
    std::lock_guard lock(sizesMutex);
    Sizes().erase(effect);
}

HRESULT CreateEditorPage(REFIID iid, void** out) { return CreateComInstance<CVSTEditorProp>(iid, out); }

}  // namespace plugwell
