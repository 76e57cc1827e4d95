// Two decorative controls of dialogs: the panel (a frame with a caption above the
// controls it groups) and the step header (a row of titled steps with the current one
// marked, and an optional image).
#pragma once

#include <string>
#include <vector>

#include "platform/controls/ControlBase.h"

// Panel: the caption is its persisted property ("Caption").
struct IPanelCtrl : IDispatch {
    virtual HRESULT SetCaption(BSTR caption) = 0;  // dispid 1
    virtual HRESULT GetCaption(BSTR* caption) = 0;
};
COM_INTERFACE_ID(IPanelCtrl, "{7C2E95A1-4B1D-4F0E-9E43-2D6B8A51C0F7}");
struct _IPanelCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_IPanelCtrlEvents, "{3E8D1F62-9A47-4C25-B0D3-61F4A2E7C958}");
inline constexpr CLSID CLSID_PanelCtrl = MakeGuid("{E5A3C8D2-6F14-4B97-8C0A-93D7B1E4F625}");
constexpr DISPID DISPID_PANEL_CAPTION = 1;

// Step header: steps added by title, the current one (zero-based) marked; event 1
// (SHORT index) when the user clicks a step.
struct IStepListCtrl : IDispatch {
    virtual HRESULT AddStep(BSTR title) = 0;  // slot 7
    virtual HRESULT GetStepCount(LONG* count) = 0;
    virtual HRESULT SetCurrentStep(LONG index) = 0;  // slot 9
    virtual HRESULT GetCurrentStep(LONG* index) = 0;
    virtual HRESULT SetBackColor(OLE_COLOR color) = 0;  // slot 11; 0xFFEEE8 or COLOR_BTNFACE
    virtual HRESULT GetBackColor(OLE_COLOR* color) = 0;
    virtual HRESULT SetImage(IUnknown* image) = 0;  // slot 13; null: none
};
COM_INTERFACE_ID(IStepListCtrl, "{22480F9B-D8F3-017E-BF2C-B4679B207A44}");
struct _IStepListCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_IStepListCtrlEvents, "{5B0C7E34-1D8A-4F62-A9E5-C4273D81B6F0}");
inline constexpr CLSID CLSID_StepListCtrl = MakeGuid("{9408E12D-9AE4-F65D-18CA-1705D5D11FF6}");
constexpr DISPID DISPID_STEP_ADD = 1;
constexpr DISPID DISPID_STEP_CURRENT = 3;
constexpr DISPID DISPID_STEP_BACKCOLOR = 5;
constexpr DISPID DISPID_STEP_EVENT_CLICK = 1;
// A system colour as an OLE_COLOR (the high bit set, the index below).
constexpr OLE_COLOR kOleSystemColor = 0x80000000u;
constexpr OLE_COLOR kOleButtonFace = kOleSystemColor | 15;

class PanelControl : public ControlImpl<PanelControl, IPanelCtrl, IID__IPanelCtrlEvents, CLSID_PanelCtrl> {
public:
    HRESULT SetCaption(BSTR caption) override;
    HRESULT GetCaption(BSTR* caption) override;
    const std::string& Caption() const { return caption_; }

protected:
    LRESULT OnMessage(UINT, WPARAM, LPARAM, bool& handled) override { return handled = false, 0; }
    bool SetProperty(const std::string& name, const std::string& value) override;
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;

private:
    std::string caption_;
};

class StepListControl
    : public ControlImpl<StepListControl, IStepListCtrl, IID__IStepListCtrlEvents, CLSID_StepListCtrl> {
public:
    HRESULT AddStep(BSTR title) override;
    HRESULT GetStepCount(LONG* count) override;
    HRESULT SetCurrentStep(LONG index) override;
    HRESULT GetCurrentStep(LONG* index) override;
    HRESULT SetBackColor(OLE_COLOR color) override;
    HRESULT GetBackColor(OLE_COLOR* color) override;
    HRESULT SetImage(IUnknown* image) override;

    const std::vector<std::string>& Steps() const { return steps_; }
    LONG Current() const { return current_; }
    OLE_COLOR BackColor() const { return back_; }
    bool HasImage() const { return image_ != nullptr; }
    // The step under x in a control `width` wide (the steps share the width); -1 for none.
    LONG StepAt(int x, int width) const;

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;

private:
    std::vector<std::string> steps_;
    LONG current_ = 0;
    OLE_COLOR back_ = kControlBackColor;
    CComPtr<IUnknown> image_;
};

// Registers both in this process, by class identifier and as "PanelCtrl" and
// "StepListCtrl" for layouts.
void RegisterFrameControls();
