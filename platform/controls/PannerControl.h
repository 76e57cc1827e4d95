// The panner: a point on a left-right line (1 or 2 channels) or in a square field with
// the speakers drawn (6 or 8 channels), x and y from −1 to +1 (y −1 is the front, as the
// mixer's pan law reads it). Dragging the point fires event 1 (float x, float y, short
// mode) while it moves and on release; a double click centres it. The mode is a 16-bit
// value the host gives and gets back unchanged.
//
// The colour bar: an 8-column grid of colour swatches with one selected; event 1 (LONG
// index) when the user picks one.
#pragma once

#include <vector>

#include "platform/controls/ControlBase.h"

struct IPannerCtrl : IDispatch {
    virtual HRESULT SetX(float x) = 0;  // dispid 1; clamped to −1…+1, fires nothing
    virtual HRESULT GetX(float* x) = 0;
    virtual HRESULT SetY(float y) = 0;  // dispid 2
    virtual HRESULT GetY(float* y) = 0;
    virtual HRESULT SetMode(SHORT mode) = 0;  // dispid 3; −1 until set
    virtual HRESULT GetMode(SHORT* mode) = 0;
    virtual HRESULT SetChannels(LONG channels) = 0;  // dispid 4; 1, 2, 6 or 8
    virtual HRESULT GetChannels(LONG* channels) = 0;
};
COM_INTERFACE_ID(IPannerCtrl, "{CF5BD305-2C23-4326-AC73-2A229D92D3FE}");
struct _IPannerCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_IPannerCtrlEvents, "{97869FFB-4673-4D08-91A2-4D474A5C17D9}");
inline constexpr CLSID CLSID_PannerCtrl = MakeGuid("{760A5A6D-BF78-AA4F-333F-29443A3CDFEB}");
constexpr DISPID DISPID_PANNER_X = 1;
constexpr DISPID DISPID_PANNER_Y = 2;
constexpr DISPID DISPID_PANNER_MODE = 3;
constexpr DISPID DISPID_PANNER_CHANNELS = 4;
constexpr DISPID DISPID_PANNER_EVENT_MOVED = 1;  // (float x, float y, short mode)

struct IColorBarCtrl : IDispatch {
    // dispid 1: the swatches, row by row in 8 columns.
    virtual HRESULT SetColors(const COLORREF* colors, LONG count) = 0;
    virtual HRESULT SetSelected(LONG index) = 0;  // dispid 2; −1 none, fires nothing
    virtual HRESULT GetSelected(LONG* index) = 0;
    // The selected swatch's colour; S_FALSE and 0 when none.
    virtual HRESULT GetSelectedColor(COLORREF* color) = 0;
    // Selects the swatch of exactly that colour; S_FALSE (none selected) when none has it.
    virtual HRESULT SelectColor(COLORREF color) = 0;
};
COM_INTERFACE_ID(IColorBarCtrl, "{202C6243-A182-43DC-95AA-9161AADE46E8}");
struct _IColorBarCtrlEvents : IDispatch {};
COM_INTERFACE_ID(_IColorBarCtrlEvents, "{DC8A856E-16D5-4A1B-85B7-3D9590DA375E}");
inline constexpr CLSID CLSID_ColorBarCtrl = MakeGuid("{CE4204B5-3466-4201-ABA0-D96C1919B2A0}");
constexpr DISPID DISPID_COLORBAR_SELECTED = 2;
constexpr DISPID DISPID_COLORBAR_EVENT_PICKED = 1;  // (LONG index)

// Where the point is drawn and where a click puts it.
struct PannerGeometry {
    static constexpr int kMargin = 8;
    // The field's rectangle inside a control of `size`: the whole width for a line,
    // a centred square for a field.
    static RECT Field(SIZE size, bool square);
    static POINT PixelOf(float x, float y, SIZE size, bool square);
    // A pixel to {x, y}, clamped; a line keeps `keepY`.
    static void ValueOf(POINT p, SIZE size, bool square, float keepY, float* x, float* y);
    // Speaker angles in degrees (0 front, clockwise) drawn for a channel count.
    static std::vector<int> SpeakerAngles(LONG channels);
};

class PannerControl : public ControlImpl<PannerControl, IPannerCtrl, IID__IPannerCtrlEvents, CLSID_PannerCtrl> {
public:
    HRESULT SetX(float x) override;
    HRESULT GetX(float* x) override;
    HRESULT SetY(float y) override;
    HRESULT GetY(float* y) override;
    HRESULT SetMode(SHORT mode) override;
    HRESULT GetMode(SHORT* mode) override;
    HRESULT SetChannels(LONG channels) override;
    HRESULT GetChannels(LONG* channels) override;

    float X() const { return x_; }
    float Y() const { return y_; }
    LONG Channels() const { return channels_; }
    bool Square() const { return channels_ > 2; }
    bool Dragging() const { return dragging_; }

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;

private:
    void MoveTo(POINT p);
    void Moved();
    float x_ = 0.0f, y_ = 0.0f;
    SHORT mode_ = -1;
    LONG channels_ = 2;
    bool dragging_ = false;
};

class ColorBarControl
    : public ControlImpl<ColorBarControl, IColorBarCtrl, IID__IColorBarCtrlEvents, CLSID_ColorBarCtrl> {
public:
    static constexpr int kColumns = 8;
    HRESULT SetColors(const COLORREF* colors, LONG count) override;
    HRESULT SetSelected(LONG index) override;
    HRESULT GetSelected(LONG* index) override;
    HRESULT GetSelectedColor(COLORREF* color) override;
    HRESULT SelectColor(COLORREF color) override;

    const std::vector<COLORREF>& Colors() const { return colors_; }
    LONG Selected() const { return selected_; }
    // The swatch under a pixel, −1 for none; the rectangle of swatch i.
    LONG IndexAt(POINT p) const;
    RECT SwatchRect(LONG index) const;

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    bool SetProperty(const std::string&, const std::string&) override { return false; }
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;

private:
    std::vector<COLORREF> colors_;
    LONG selected_ = -1;
};

// Registers PannerCtrl and ColorBarCtrl in this process, by class and by name.
void RegisterPannerControls();
