// The base classes the program's dialogs, bars and control hosts are built from:
//   CBaseDialog     puts the application name into "§APPNAME§", offers a heading
//                   font and the DPI scale, and sets hosted controls by child id;
//   CBarDialog      a dialog inside a toolbar that hands its commands to the main window;
//   CDialogToolBar  a toolbar whose whole content is one CBarDialog;
//   CAXControl      a child window that is a control of a class identifier.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"

constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

// A font as the program asks for it; the windowing layer makes the real one.
struct CFont {
    int height = 0;  // pixels; 0: the default
    int width = 0;
    int weight = FW_NORMAL;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::string face;
    bool swiss = false;  // a sans-serif family when the face is missing
};

class CBaseDialog : public CDialog {
public:
    explicit CBaseDialog(UINT templateId = 0, CWnd* parent = nullptr);

    // Replaces "§APPNAME§" in the dialog's text and its direct children's texts.
    // Derived dialogs call it first in their own OnInitDialog. Always true.
    bool OnInitDialog() override;
    // Horizontal logical pixels per inch ÷ 96.
    float GetDpiScale() const;
    // Bold 18-pixel Arial, made on the first call; later calls give the same font.
    CFont* GetHeadingFont();

    // One-line setters of hosted controls; nothing happens when the id has no control
    // or the control lacks the interface.
    void SetFaderValue(int id, LONG value);
    void SetCheckBoxValue(int id, bool on);
    void SetOptionValue(int id, bool selected);
    void SetImageButtonPressed(int id, bool pressed);
    // Gives the image button the program's bitmap `bitmapId` (32-bit alpha, premultiplied).
    void SetButtonImage(int id, UINT bitmapId);

    // The substitution of OnInitDialog on any window: its text and its direct
    // children's texts (set back even when unchanged); grandchildren are left alone.
    static void ReplacePlaceholders(CWnd& window, const std::string& appName);

private:
    template <class Interface, class Call>
    void CallControl(int id, Call call);
    std::unique_ptr<CFont> heading_;
};

// The image button `id` of any window gets the program's bitmap `bitmapId`.
void SetImageButtonBitmap(CWnd& host, int id, UINT bitmapId);

class CBarDialog : public CDialog {
public:
    explicit CBarDialog(UINT templateId = 0, CWnd* parent = nullptr) : CDialog(templateId, parent) {}
    // Every command goes to the main window's routing; dropped while there is none.
    bool OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Drawn over the toolbar: no background of its own.
    bool OnEraseBkgnd(CDC*) override { return true; }
};

// The size a dialog toolbar reports: the dialog's width and either the bar height
// (when above 0) or the dialog's height; width 1 without a dialog window.
SIZE DialogToolBarSize(bool hasDialog, SIZE dialogSize, int barHeight);

class CDialogToolBar : public CWnd {
public:
    // Makes the bar, then the embedded dialog from `dialogTemplate` inside it. False
    // only when the bar itself cannot be made.
    bool Create(CFrameWnd* parent, UINT dialogTemplate, DWORD style, int barId);
    void SetBarHeight(int height);
    int GetBarHeight() const { return barHeight_; }
    SIZE CalcSize(bool vertical) const;
    CBarDialog& GetDialog() { return dialog_; }
    void OnShowWindow(bool show, UINT status) override;

private:
    CBarDialog dialog_;
    int barHeight_ = -1;
};

class CAXControl : public CWnd {
public:
    explicit CAXControl(const CLSID& clsid = GUID_NULL) : clsid_(clsid) {}
    // Takes effect for the next Create.
    void SetClassId(const CLSID& clsid) { clsid_ = clsid; }
    // A control of the stored class, without persisted state.
    bool Create(const std::string& windowName, DWORD style, const RECT& rect, CWnd* parent, int id);

private:
    CLSID clsid_;
};

// A host window named by its control: "{CLSID}" or a registered class name, the way
// property pages of component libraries place a control in their dialog.
class CAxWindow : public CWnd {
public:
    bool Create(CWnd* parent, const RECT& rect, const std::string& controlName, DWORD style, int id);
    // The hosted control's interface (a reference added), or E_NOINTERFACE / E_FAIL.
    template <class Interface>
    HRESULT QueryControl(Interface** out) {
        IUnknown* unknown = GetControlUnknown();
        if (!out) return E_POINTER;
        *out = nullptr;
        return unknown ? unknown->QueryInterface(out) : E_FAIL;
    }
};
