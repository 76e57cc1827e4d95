// The time ruler's control object; the windowing layer's view draws its Scale.
#pragma once

#include <memory>
#include <vector>

#include "platform/controls/ControlBase.h"
#include "platform/controls/TimeRulerCtrl.h"
#include "platform/controls/TimeRulerModel.h"
#include "platform/controls/WaveDisplayControl.h"
#include "platform/controls/WaveDisplayModel.h"

class TimeRulerControl
    : public ControlImpl<TimeRulerControl, ITimeRulerCtrl, IID__ITimeRulerCtrlEvents, CLSID_TimeRulerCtrl> {
public:
    TimeRulerControl();
    ~TimeRulerControl() override;

    HRESULT GetViewStart(LONGLONG* frame) override;
    HRESULT SetViewStart(LONGLONG frame) override;
    HRESULT GetViewEnd(LONGLONG* frame) override;
    HRESULT SetViewEnd(LONGLONG frame) override;
    HRESULT GetDisplayFlags(LONG* flags) override;
    HRESULT SetDisplayFlags(LONG flags) override;
    HRESULT GetSampleRate(LONGLONG* rate) override;
    HRESULT SetSampleRate(LONGLONG rate) override;
    HRESULT GetBeatsPerBar(LONG* beats) override;
    HRESULT SetBeatsPerBar(LONG beats) override;
    HRESULT GetSamplesPerBeat(LONGLONG* frames) override;
    HRESULT SetSamplesPerBeat(LONGLONG frames) override;
    HRESULT GetTimeFormat(LONG* mode) override;
    HRESULT SetTimeFormat(LONG mode) override;
    HRESULT GetBackColor(OLE_COLOR* color) override;
    HRESULT SetBackColor(OLE_COLOR color) override;
    HRESULT GetMarkerColor(OLE_COLOR* color) override;
    HRESULT SetMarkerColor(OLE_COLOR color) override;
    HRESULT GetForeColor(OLE_COLOR* color) override;
    HRESULT SetForeColor(OLE_COLOR color) override;
    HRESULT SetAnchorList(IAnchorList* anchors) override;
    HRESULT SetDisplayLink(IWaveDisplayLink* link) override;

    // What the view draws.
    struct Picture {
        timeruler::Scale scale;
        // Draw sorts these by position. The list stays empty when flag bit 1 is set or no anchor
        // list is set.
        std::vector<wavedisplay::AnchorMark> anchors;  // pixel positions via Axis()
        wavedisplay::FrameRange selection{};
        std::int64_t cursor = -1;  // -1: none
        // This is set even for an empty view, unlike scale, selection and cursor.
        wavedisplay::TimeAxis axis;
    };
    // charWidth is the estimated pixel width of one label character; it is passed on to MakeScale.
    Picture Draw(int charWidth);
    // Returns the visible range: the link's if it answers, otherwise the stored one.
    wavedisplay::FrameRange View();
    OLE_COLOR BackColor() const { return back_; }
    OLE_COLOR ForeColor() const { return fore_; }
    OLE_COLOR MarkerColor() const { return marker_; }
    LONG Flags() const { return flags_; }

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;

private:
    class Follower;
    void Unlink();
    // The range set by the host, used only when there is no link or the link fails to report its
    // visible range.
    wavedisplay::FrameRange view_{0, 0};
    timeruler::Format format_;
    // Bit 1 hides anchors; apart from that the value is stored and returned as given.
    LONG flags_ = 0;
    OLE_COLOR back_ = 0xFFEEE8, fore_ = 0xB49678, marker_ = 0x008AE0;
    CComPtr<IAnchorList> anchors_;
    // At each Draw this is given the anchor list and the axis, and it produces the marks to show.
    AnchorMarkCache anchorMarks_;
    // Set through SetDisplayLink; the follower stays registered with it until Unlink.
    CComPtr<IWaveDisplayLink> link_;
    // Held on the heap so its address stays fixed; it is built before any link can be set.
    std::unique_ptr<Follower> follower_;
};
