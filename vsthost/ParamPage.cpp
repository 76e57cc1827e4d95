// The generic parameter page.
#include <wx/app.h>
#include <wx/dcscreen.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "common/engine/TransformGUIConnect.h"
#include "common/engine/VstHost.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/wx/WxSupport.h"
#include "vsthost/PageSupport.h"
#include "vsthost/ParamPageLogic.h"
#include "vsthost/PluginLoader.h"
#include "vsthost/VSTPages.h"

namespace plugwell {
namespace {

// 282×63 units come to 423×102 pixels through UnitsToPixels (282*3/2, 63*13/8 truncated). Row r
// takes the ids kName+r, kValue+r, kLabel+r and kFader+r.
constexpr UINT kParamTemplateId = 118;
constexpr SIZE kParamTemplateUnits{282, 63};
constexpr int kName = 1000, kValue = 2000, kLabel = 3000, kFader = 4000;

// The row's columns in pixels: the layout's 75 for each text, wider where a plug-in's
// text needs it (DPF's names of twelve characters did not fit), and the fader between.
struct Columns {
    // With the defaults the fader starts at 95, the value at 245, the label at 320 and the row
    // ends at 395. A wider name moves everything to its right.
    int name = 75, value = 75, label = 75;
    int Fader() const { return 20 + name; }
    int Value() const { return Fader() + 150; }
    int Label() const { return Value() + value; }
    int Right() const { return Label() + label; }
};

// The columns that show every parameter's name, unit and present value whole, measured in
// the pages' font (the layout's widths without a display).
Columns MeasureColumns(vst::AEffect* effect) {
    constexpr int kSpare = 4;
    Columns c;
    // Without a wx application there is no screen to measure on, so the layout's widths are
    // returned.
    if (!wxTheApp) return c;
    wxScreenDC dc;
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    // Each width is padded by kSpare (4 pixels). The max calls only ever widen a column beyond 75.
    auto width = [&dc](const std::string& text) { return dc.GetTextExtent(wxString::FromUTF8(text.c_str())).x + kSpare; };
    // Every parameter is measured, not only the rows shown, so scrolling never brings up a text
    // wider than its column.
    for (int p = 0; p < effect->numParams; ++p) {
        c.name = std::max(c.name, width(ParamName(effect, p)));
        c.value = std::max(c.value, width(ParamDisplay(effect, p)));
        c.label = std::max(c.label, width(ParamLabel(effect, p)));
    }
    return c;
}

// Shows parameters first_ to first_+shown_-1 in rows 0 to shown_-1. rows_ rows are built, and
// shown_ never exceeds rows_. Edits, fader moves and scrolling all end any open edit first,
// because a row's parameter changes when first_ does.
class ParamDialog : public CDialog {
public:
    ParamDialog(vst::AEffect* effect, int rows, bool scroll, Columns columns)
        : effect_(effect), rows_(rows), shown_(rows), scroll_(scroll), columns_(columns) {
        layout_.id = kParamTemplateId;
        layout_.size = kParamTemplateUnits;
        layout_.styles = {"CHILD"};
        layout_.fontName = "MS Sans Serif";
        for (int r = 0; r < rows_; ++r) {
            const int y = kRowTop + kRowPitch * r;
            layout_.items.push_back(Text(kName + r, 20, y, columns_.name));
            layout_.items.push_back(Text(kValue + r, columns_.Value(), y, columns_.value));
            layout_.items.push_back(Text(kLabel + r, columns_.Label(), y, columns_.label));
            DialogItem fader;
            fader.kind = "CONTROL";
            fader.id = kFader + r;
            // The template places the fader in dialog units. OnInitDialog places it again in
            // pixels.
            fader.rect = PixelsToUnits(columns_.Fader(), 15 + kRowPitch * r, 140, 22);
            fader.text = "FaderCtrl";
            layout_.items.push_back(fader);
            // The sink captures the row, not the parameter. OnFader adds first_, so a scrolled
            // page sets the parameter the row shows.
            AddEventSink(kFader + r, DISPID_FADER_EVENT_CHANGED, [this, r](const ControlEvent& e) { OnFader(r, e.Long(0)); });
        }
        // The template is a member, so it lives as long as the dialog that points to it.
        SetTemplate(&layout_);
    }
    ~ParamDialog() override { EndEdit(); }

    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        SetColors(kPageColour, RGB(255, 255, 255));
        for (int r = 0; r < rows_; ++r) {
            // The rows are placed in pixels, whatever the font's dialog units come to.
            const int y = kRowTop + kRowPitch * r;
            Place(kName + r, 20, y, columns_.name, 16);
            Place(kValue + r, columns_.Value(), y, columns_.value, 16);
            Place(kLabel + r, columns_.Label(), y, columns_.label, 16);
            Place(kFader + r, columns_.Fader(), y - 5, 140, 22);
            // A value wider than its column (the page fits the values it opened with)
            // ends in an ellipsis and reads whole in its tooltip.
            static auto ellipsize = GtkFunction<void (*)(void*, int)>("gtk_label_set_ellipsize");
            for (int id : {kName + r, kValue + r, kLabel + r}) {
                CWnd* text = GetDlgItem(id);
                if (!text) continue;
                text->SetColors(kPageColour, RGB(255, 255, 255));
                if (wxWindow* w = WxWindowOf(text); ellipsize && w && w->GetHandle()) ellipsize(w->GetHandle(), 3);
            }
            // The fader's 0 to 10000 covers the parameter's 0.0 to 1.0 in steps of 1/10000.
            if (CComQIPtr<IFaderCtrl> fader{Fader(r)}) {
                fader->SetShowValue(0);
                fader->SetThumbSize(4);
                fader->SetTickCount(0);
                fader->SetMaximum(10000);
                fader->SetMinimum(0);
                fader->SetBackColor(kPageColour);
            }
            // Clicking a row's value text opens a text box over it for typing a value.
            if (wxWindow* value = WxWindowOf(GetDlgItem(kValue + r)))
                value->Bind(wxEVT_LEFT_DOWN, [this, r](wxMouseEvent&) { BeginEdit(r); });
        }
        first_ = 0;
        if (scroll_) MakeScrollBar();
        if (wxWindow* panel = WxWindowOf(this)) {
            // Each resize fits the rows again. Skip() lets the panel's own size handling run too.
            panel->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
                FitRows(true);
                e.Skip();
            });
        }
        // The page is placed after this: the rows it was laid out with until then.
        FitRows(false);
        RefreshRows(true);
        return true;
    }

    // Enter and Escape must not close the page; the edit box handles those keys itself.
    void OnOK() override {}
    void OnCancel() override {}

    // The texts of every row shown, and the faders when `faders`.
    void RefreshRows(bool faders) {
        // The faders are skipped after a fader move, so the thumb being dragged is not set back.
        // For a parameter of 0.73456 the fader gets trunc(7345.6) = 7345.
        for (int r = 0; r < shown_; ++r) {
            const int p = first_ + r;
            SetIfChanged(kName + r, ParamName(effect_, p));
            SetIfChanged(kValue + r, ParamDisplay(effect_, p));
            SetIfChanged(kLabel + r, ParamLabel(effect_, p));
            if (!faders) continue;
            if (CComQIPtr<IFaderCtrl> fader{Fader(r)})
                fader->SetValue(static_cast<LONG>(std::trunc(effect_->getParameter(effect_, p) * 10000.0f)));
        }
    }

    void Scroll(ScrollCode code, int position = 0) {
        EndEdit();
        // The thumb follows first_, so every scroll code, not only dragging, moves it.
        first_ = ScrollFirst(code, first_, shown_, effect_->numParams, position);
        if (scrollBar_) scrollBar_->SetThumbPosition(first_);
        RefreshRows(true);
    }

    // For tests: the parameter in row 0.
    int First() const { return first_; }

private:
    static RECT PixelsToUnits(int x, int y, int w, int h) {
        // The framework places items in dialog units: 1.5 pixels across, 1.625 down for the page font.
        return RECT{x * 2 / 3, y * 8 / 13, (x + w) * 2 / 3, (y + h) * 8 / 13};
    }
    static DialogItem Text(int id, int x, int y, int width) {
        DialogItem item;
        item.kind = "LTEXT";
        item.id = id;
        item.rect = PixelsToUnits(x, y, width, 16);
        return item;
    }
    void MakeScrollBar() {
        wxWindow* panel = WxWindowOf(this);
        // The bar is made lazily, at most once per dialog, when rows fall short of parameters.
        if (scrollBar_ || !panel) return;
        scrollBar_ = new wxScrollBar(panel, ToWxId(5000), wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
        scrollBar_->Bind(wxEVT_SCROLL_LINEUP, [this](wxScrollEvent&) { Scroll(ScrollCode::LineUp); });
        scrollBar_->Bind(wxEVT_SCROLL_LINEDOWN, [this](wxScrollEvent&) { Scroll(ScrollCode::LineDown); });
        scrollBar_->Bind(wxEVT_SCROLL_PAGEUP, [this](wxScrollEvent&) { Scroll(ScrollCode::PageUp); });
        scrollBar_->Bind(wxEVT_SCROLL_PAGEDOWN, [this](wxScrollEvent&) { Scroll(ScrollCode::PageDown); });
        auto thumb = [this](wxScrollEvent& e) { Scroll(ScrollCode::Position, e.GetPosition()); };
        // Dragging and releasing both go through Position, which clamps to the last full page.
        scrollBar_->Bind(wxEVT_SCROLL_THUMBTRACK, thumb);
        scrollBar_->Bind(wxEVT_SCROLL_THUMBRELEASE, thumb);
    }

    // The rows that fit in the page as placed: a dialog kept on the screen may cut the
    // page shorter than the rows it was laid out with (from a tall editor's height), and
    // the rows below its edge are hidden and reached by scrolling.
    void FitRows(bool placed) {
        wxWindow* panel = WxWindowOf(this);
        if (!panel) return;
        const wxSize client = panel->GetClientSize();
        // A page of no height is not placed yet (the dialog activates its first page
        // before it lays the pages out).
        const int fit = placed && client.y > 0 ? std::clamp((client.y - 30) / kRowPitch, 0, rows_) : shown_;
        if (fit != shown_) {
            EndEdit();
            shown_ = fit;
            for (int r = 0; r < rows_; ++r)
                for (int id : {kName + r, kValue + r, kLabel + r, kFader + r})
                    if (wxWindow* item = WxWindowOf(GetDlgItem(id))) item->Show(r < shown_);
            // The clamp keeps the last page full: with 20 parameters and 5 rows shown, first_ is
            // at most 15.
            first_ = std::clamp(first_, 0, std::max(effect_->numParams - shown_, 0));
            // A page that shrank gets a scroll bar even when it was laid out without one.
            if (shown_ < effect_->numParams) MakeScrollBar();
            RefreshRows(true);
        }
        if (scrollBar_) {
            const int width = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X);
            scrollBar_->SetSize(client.x - width, 0, width, client.y);
            // A range of numParams - shown_ + 1 with a thumb of 1 gives positions 0 to numParams -
            // shown_. With 20 parameters and 5 shown that is 0 to 15, matching ScrollFirst's
            // clamp.
            scrollBar_->SetScrollbar(first_, 1, effect_->numParams - shown_ + 1, std::max(shown_, 1));
            scrollBar_->Show(shown_ < effect_->numParams);
        }
    }

    void Place(int id, int x, int y, int w, int h) {
        if (wxWindow* item = WxWindowOf(GetDlgItem(id))) item->SetSize(x, y, w, h);
    }
    IUnknown* Fader(int r) const {
        CWnd* w = GetDlgItem(kFader + r);
        return w ? w->GetControlUnknown() : nullptr;
    }
    void SetIfChanged(int id, const std::string& text) {
        // Returning early on unchanged text keeps refreshes from resetting text and tooltips each
        // time.
        if (GetDlgItemText(id) == text) return;
        SetDlgItemText(id, text);
        if (wxWindow* w = WxWindowOf(GetDlgItem(id))) {
            const wxString whole = wxString::FromUTF8(text.c_str());
            // The tooltip appears only while the text is wider than its control, which pairs with
            // the ellipsis.
            if (w->GetTextExtent(whole).x > w->GetSize().x) w->SetToolTip(whole);
            else w->UnsetToolTip();
        }
    }

    void OnFader(int row, LONG value) {
        EndEdit();
        // A fader at 2500 sets the parameter to 0.25. Only the texts are refreshed, leaving the
        // fader where it was dragged.
        effect_->setParameter(effect_, first_ + row, static_cast<float>(value) / 10000.0f);
        RefreshRows(false);
    }

    void BeginEdit(int row) {
        EndEdit();
        wxWindow* value = WxWindowOf(GetDlgItem(kValue + row));
        if (!value) return;
        // edited_ fixes the parameter when the edit opens. editRow_ is kept so focus can return to
        // that row's fader.
        edited_ = first_ + row;
        editRow_ = row;
        wxRect r = value->GetRect();
        // The box is stretched over the text, 4 pixels to the left and 1 pixel above and below, so
        // its border does not cover the value.
        r.x -= 4;
        r.y -= 1;
        r.height += 2;
        edit_ = new wxTextCtrl(value->GetParent(), ToWxId(6000), value->GetLabel(), r.GetPosition(), r.GetSize(),
                               wxTE_PROCESS_ENTER | wxBORDER_SIMPLE);
        // At most 12 characters; FinishEdit also cuts what it reads to 12 bytes.
        edit_->SetMaxLength(12);
        edit_->SelectAll();
        edit_->SetFocus();
        edit_->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
            if (e.GetKeyCode() == WXK_ESCAPE) {
                // Finishing is deferred, because FinishEdit destroys this text control while its
                // own key handler would still be running.
                CallAfter([this] { FinishEdit(false); });
            } else if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER) {
                CallAfter([this] { FinishEdit(true); });
            } else {
                // Other keys go on to the text box as usual.
                e.Skip();
            }
        });
    }

    void CallAfter(std::function<void()> work) {
        // Without a panel the work is dropped.
        if (wxWindow* panel = WxWindowOf(this)) panel->CallAfter(std::move(work));
    }

    void FinishEdit(bool apply) {
        if (!edit_) return;
        // The text is read before EndEdit destroys the box.
        const std::string typed = std::string(edit_->GetValue().utf8_str()).substr(0, 12);
        EndEdit();
        if (apply) {
            ApplyTypedValue(typed, effect_, edited_);
            RefreshRows(true);
        }
        // Focus returns to the edited row's fader whether the value was applied or the edit was
        // cancelled.
        if (wxWindow* fader = WxWindowOf(GetDlgItem(kFader + editRow_))) fader->SetFocus();
    }

    void EndEdit() {
        if (!edit_) return;
        // The pointer is cleared, so further calls do nothing until BeginEdit makes a new box.
        edit_->Destroy();
        edit_ = nullptr;
    }

    DialogTemplate layout_;
    vst::AEffect* effect_;
    int rows_;
    int shown_;
    bool scroll_;
    Columns columns_;
    int first_ = 0;
    int edited_ = 0;
    int editRow_ = 0;
    wxTextCtrl* edit_ = nullptr;
    wxScrollBar* scrollBar_ = nullptr;
};

// Binds to one object's transform and VST effect through SetObjects. GetPageInfo and MakeDialog
// both take Layout() and Measured(), so the size reported to the host matches the dialog that is
// built.
class CVSTParamProp : public PluginPage<CVSTParamProp> {
public:
    HRESULT GetPageInfo(PROPPAGEINFO* info) override {
        if (!info) return E_POINTER;
        if (!effect_) return E_UNEXPECTED;
        const ParamPageLayout layout = Layout();
        SIZE size = UnitsToPixels(kParamTemplateUnits);
        // Width grows by the measured columns beyond the defaults. A name column of 95 instead of
        // 75 makes Right() 415, giving 423 + 20 = 443 pixels.
        size.cy = layout.height;
        size.cx += Measured().Right() - Columns().Right();
        // Without a scroll bar the page is 15 pixels narrower.
        if (!layout.scroll) size.cx -= 15;
        return FillPageInfo(info, name_ + " (Parameters)", size);
    }
    HRESULT SetObjects(ULONG count, IUnknown** objects) override {
        // Zero objects unbinds the page; more than one is refused.
        if (count > 1) return E_FAIL;
        if (count == 0) {
            Disconnect();
            return S_OK;
        }
        if (!objects || !objects[0]) return E_POINTER;
        CComQIPtr<ITransformGUIConnect> connect(objects[0]);
        CComQIPtr<IVSTTransform> vst(objects[0]);
        if (!connect || !vst) return E_FAIL;
        // The old binding is dropped first, which also clears the measured columns so the new
        // effect is measured afresh.
        Disconnect();
        CComPtr<IAudioTransform> transform;
        if (FAILED(connect->Connect(GetUnknown(), &transform)) || !transform) return E_FAIL;
        IUnknown* record = nullptr;
        if (FAILED(vst->GetVSTEffect(&record)) || !record) {
            // If the effect cannot be had, the connection just made is undone, so a failure leaves
            // the page unbound.
            connect->Disconnect(GetUnknown());
            return E_FAIL;
        }
        transform_ = transform;
        effect_ = reinterpret_cast<vst::AEffect*>(record);
        CComBSTR name;
        transform->GetName(&name);
        name_ = BstrToUtf8(name);
        return S_OK;
    }
    HRESULT Show(UINT command) override {
        if (!dialog_) return E_UNEXPECTED;
        // Only SW_SHOW on a window that is already visible refreshes the rows and faders, picking
        // up values changed elsewhere.
        if (command == kShowCommand && dialog_->IsWindowVisible()) dialog_->RefreshRows(true);
        dialog_->ShowWindow(static_cast<int>(command));
        return S_OK;
    }
    ~CVSTParamProp() override {
        // The dialog is destroyed before the effect pointer is cleared, because the dialog still
        // reads the effect.
        Deactivate();
        Disconnect();
    }
    ParamDialog* Dialog() const { return dialog_; }

protected:
    std::unique_ptr<CDialog> MakeDialog() override {
        const ParamPageLayout layout = Layout();
        auto dialog = std::make_unique<ParamDialog>(effect_, layout.rows, layout.scroll, Measured());
        // This pointer does not own the dialog: PluginPage holds it, and DialogGone clears the
        // pointer when the dialog is destroyed.
        dialog_ = dialog.get();
        return dialog;
    }
    void DialogGone() override { dialog_ = nullptr; }
    bool Bound() const override { return effect_ != nullptr; }

private:
    ParamPageLayout Layout() const {
        int editorBottom = -1;
        // The editor's size is known only once the editor page has opened the editor.
        if (RECT r{}; (effect_->flags & vst::effFlagsHasEditor) && KnownEditorSize(effect_, &r)) editorBottom = r.bottom;
        const int templateHeight = UnitsToPixels(kParamTemplateUnits).cy;
        // An editor of unknown size counts as the template's height. With no editor, -1 lets
        // LayOutParamPage size the page from the parameter count.
        if (editorBottom <= 0 && (effect_->flags & vst::effFlagsHasEditor)) editorBottom = templateHeight;
        return LayOutParamPage(effect_->numParams, templateHeight, editorBottom);
    }
    // Measured once for the effect the page shows: the page's width and its columns agree.
    Columns Measured() {
        // Measured once per binding; Disconnect resets the columns.
        if (!columns_) columns_ = MeasureColumns(effect_);
        return *columns_;
    }
    void Disconnect() {
        if (transform_) {
            if (CComQIPtr<ITransformGUIConnect> connect{transform_.p}) connect->Disconnect(GetUnknown());
        }
        transform_.Release();
        effect_ = nullptr;
        columns_.reset();
    }

    CComPtr<IAudioTransform> transform_;
    vst::AEffect* effect_ = nullptr;
    std::string name_;
    ParamDialog* dialog_ = nullptr;
    std::optional<Columns> columns_;
};

}  // namespace

HRESULT CreateParamPage(REFIID iid, void** out) { return CreateComInstance<CVSTParamProp>(iid, out); }

}  // namespace plugwell
