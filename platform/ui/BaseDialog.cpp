/*
 * Implements the dialog and control-host bases. CBaseDialog fills the application name into its
 * texts after the base initialisation, and it reaches hosted controls by child id through their
 * IUnknown and a queried interface, doing nothing when either is missing. A dialog toolbar is a
 * toolbar peer without buttons that holds one CBarDialog. Its size follows that dialog and an
 * optional bar height, and the dialog's commands go to the main window.
 */
#include "platform/ui/BaseDialog.h"

#include "platform/ui/ControlInterfaces.h"
#include "platform/ui/App.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/UiHost.h"

CBaseDialog::CBaseDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

// Each text is set back even when unchanged; null children are skipped.
void CBaseDialog::ReplacePlaceholders(CWnd& window, const std::string& appName) {
    window.SetWindowText(ReplaceAppName(window.GetWindowText(), appName));
    for (CWnd* child : window.GetChildren())
        if (child) child->SetWindowText(ReplaceAppName(child->GetWindowText(), appName));
}

// Base initialisation runs first; without an application ReplaceAppName gets an empty name.
bool CBaseDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    CWinApp* app = AfxGetApp();
    ReplacePlaceholders(*this, app ? app->m_pszAppName : std::string());
    return true;
}

// Example: 144 logical DPI gives 1.5 and 96 gives 1.0.
float CBaseDialog::GetDpiScale() const { return static_cast<float>(GetUiHost().LogicalDpi()) / 96.0f; }

// Made once and owned by the dialog, so the returned pointer stays valid for the dialog's
// lifetime.
CFont* CBaseDialog::GetHeadingFont() {
    if (!heading_) {
        heading_ = std::make_unique<CFont>();
        heading_->height = 18;
        heading_->weight = FW_BOLD;
        heading_->face = "Arial";
        heading_->swiss = true;
    }
    return heading_.get();
}

template <class Interface, class Call>
void CBaseDialog::CallControl(int id, Call call) {
    CWnd* item = GetDlgItem(id);
    IUnknown* unknown = item ? item->GetControlUnknown() : nullptr;
    if (!unknown) return;
    // CComQIPtr queries the interface; a control without it leaves control null and the call is
    // skipped.
    CComQIPtr<Interface> control(unknown);
    if (control) call(control.p);  // the result is not looked at
}

void CBaseDialog::SetFaderValue(int id, LONG value) {
    CallControl<IFaderCtrl>(id, [&](IFaderCtrl* c) { c->SetValue(value); });
}

void CBaseDialog::SetCheckBoxValue(int id, bool on) {
    CallControl<ISwitchCtrl>(id, [&](ISwitchCtrl* c) { c->SetState(on ? VARIANT_TRUE : VARIANT_FALSE); });
}

void CBaseDialog::SetOptionValue(int id, bool selected) {
    CallControl<ILinkButtonCtrl>(id, [&](ILinkButtonCtrl* c) { c->SetSelected(selected ? VARIANT_TRUE : VARIANT_FALSE); });
}

void CBaseDialog::SetImageButtonPressed(int id, bool pressed) {
    CallControl<IButtonCtrl>(id, [&](IButtonCtrl* c) { c->SetPressed(pressed ? VARIANT_TRUE : VARIANT_FALSE); });
}

void CBaseDialog::SetButtonImage(int id, UINT bitmapId) { SetImageButtonBitmap(*this, id, bitmapId); }

// The bitmap is serialised as a whole BMP file into a memory stream, and the button reads its
// image from that stream. With no button or no stream the call ends before anything is loaded.
void SetImageButtonBitmap(CWnd& host, int id, UINT bitmapId) {
    CWnd* item = host.GetDlgItem(id);
    CComQIPtr<IButtonCtrl> button(item ? item->GetControlUnknown() : nullptr);
    if (!button) return;
    CComPtr<IStream> stream;
    if (FAILED(CreateMemoryStream(&stream))) return;
    CAlphaBitmap bitmap;
    bitmap.Load(bitmapId);
    bitmap.SaveToStream(stream);
    button->SetImage(stream);
}

bool CBarDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    CWnd* main = AfxGetMainWnd();
    if (!main) return false;
    // True only when the main window's handler returned nonzero.
    return main->SendMessage(WM_COMMAND, wParam, lParam) != 0;
}

// Example: no dialog and bar height -1 give {1, 1}; a 300×40 dialog with bar height 28 gives {300,
// 28}, and with -1 it gives {300, 40}.
SIZE DialogToolBarSize(bool hasDialog, SIZE dialogSize, int barHeight) {
    if (!hasDialog) return SIZE{1, barHeight > 0 ? barHeight : 1};
    return SIZE{dialogSize.cx, barHeight > 0 ? barHeight : dialogSize.cy};
}

bool CDialogToolBar::Create(CFrameWnd* parent, UINT dialogTemplate, DWORD style, int barId) {
    WindowCreate params;
    params.kind = WindowKind::ToolBar;
    params.parent = parent;
    params.id = barId;
    params.style = style;
    params.resourceId = 0;  // no buttons: the dialog is the content
    if (!GetUiHost().CreateWindowPeer(*this, params)) return false;
    // The dialog is made after the bar peer exists, since the bar is its parent.
    dialog_.CreateAsChild(dialogTemplate, this);
    return true;
}

void CDialogToolBar::SetBarHeight(int height) {
    barHeight_ = height;
    // Has the frame redo its layout so the new height takes effect.
    if (CFrameWnd* frame = GetParentFrame()) frame->RecalcLayout();
}

SIZE CDialogToolBar::CalcSize(bool) const {
    bool hasDialog = dialog_.GetSafeHwnd() != nullptr;
    RECT r = hasDialog ? dialog_.GetWindowRect() : RECT{};
    return DialogToolBarSize(hasDialog, SIZE{r.Width(), r.Height()}, barHeight_);
}

void CDialogToolBar::OnShowWindow(bool show, UINT status) {
    CWnd::OnShowWindow(show, status);
    // Showing the bar shows the embedded dialog too; hiding leaves the dialog's own visibility as
    // it is.
    if (show && dialog_.GetSafeHwnd()) dialog_.ShowWindow(SW_SHOW);
}

bool CAXControl::Create(const std::string& windowName, DWORD style, const RECT& rect, CWnd* parent, int id) {
    return CreateControl(clsid_, windowName, style, rect, parent, id, nullptr);
}

bool CAxWindow::Create(CWnd* parent, const RECT& rect, const std::string& controlName, DWORD style, int id) {
    CLSID clsid{};
    // The name is resolved to a class identifier first; a name that does not resolve makes
    // nothing.
    if (!ResolveControlClass(controlName, &clsid)) return false;
    return CreateControl(clsid, std::string(), style, rect, parent, id, nullptr);
}
