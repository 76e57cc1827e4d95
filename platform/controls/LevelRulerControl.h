// The level ruler's control object; the windowing layer's view draws its Scales.
#pragma once

#include <string>
#include <vector>

#include "platform/controls/ControlBase.h"
#include "platform/controls/LevelRulerCtrl.h"
#include "platform/controls/LevelRulerModel.h"

// Keeps the level ruler's settings, caption and colours behind the ILevelRulerCtrl interface, and
// gives the view Settings, Caption, the colours and Scales, which turns the settings into tick
// strips for the view's label size. Changed invalidates the window and returns S_OK, so a setter
// can end with it and the next paint reads the new state.
class LevelRulerControl
    : public ControlImpl<LevelRulerControl, ILevelRulerCtrl, IID__ILevelRulerCtrlEvents, CLSID_LevelRulerCtrl> {
public:
    HRESULT SetMinimum(LONG value) override;
    HRESULT GetMinimum(LONG* value) override;
    HRESULT SetMaximum(LONG value) override;
    HRESULT GetMaximum(LONG* value) override;
    HRESULT SetTopMargin(LONG pixels) override;
    HRESULT SetBottomMargin(LONG pixels) override;
    HRESULT SetLeftMargin(LONG pixels) override;
    HRESULT SetRightMargin(LONG pixels) override;
    HRESULT SetChannelCount(SHORT channels) override;
    HRESULT SetLabelMode(LONG mode) override;
    HRESULT SetScaleSetting(LONG gap) override;
    HRESULT SetBackColor(OLE_COLOR color) override;
    HRESULT SetForeColor(OLE_COLOR color) override;
    HRESULT SetDecibelScale(VARIANT_BOOL on) override;
    HRESULT SetCaption(BSTR caption) override;
    HRESULT SetHorizontal(LONG horizontal) override;
    HRESULT SetLogarithmic(VARIANT_BOOL on) override;

    const levelruler::Settings& Settings() const { return settings_; }
    std::vector<levelruler::Strip> Scales(int labelExtent, int charWidth) const;
    const std::string& Caption() const { return caption_; }
    OLE_COLOR BackColor() const { return back_; }
    OLE_COLOR ForeColor() const { return fore_; }

protected:
    // Window messages get no handling here: nothing is marked handled and 0 is returned.
    LRESULT OnMessage(UINT, WPARAM, LPARAM, bool&) override { return 0; }
    bool SetProperty(const std::string& name, const std::string& value) override;
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;

private:
    HRESULT Changed() {
        Invalidate();
        return S_OK;
    }
    levelruler::Settings settings_;
    std::string caption_;
    // The colours used until SetBackColor or SetForeColor replaces them.
    OLE_COLOR back_ = 0xFFEEE8, fore_ = 0xB49678;
};
