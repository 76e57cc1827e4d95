/*
 * Turns a frame range, a time format and optional anchors into a Picture the view paints. The
 * range comes from a linked waveform display when one is set and answers; otherwise it comes from
 * view_, which the host sets. Draw also pulls the display's selection and cursor. A Follower
 * registered with the link invalidates the control on each display change, so the next Draw reads
 * everything again. Every setter stores or clamps its value and then invalidates, and both
 * SetProperty and InvokeMember end in those same setters.
 */
#include "platform/controls/TimeRulerControl.h"

#include <algorithm>

#include "platform/controls/WaveDisplayControl.h"

using wavedisplay::FrameRange;

// Told by the linked display when its range, selection or cursor moved.
class TimeRulerControl::Follower final : public IWaveDisplayFollower {
public:
    explicit Follower(TimeRulerControl* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IWaveDisplayFollower || iid == IID_IUnknown) {
            *out = static_cast<IWaveDisplayFollower*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The ruler unregisters before it goes; the link holds no reference.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // This only repaints: Draw reads the new range, selection and cursor from the link, and
    // nothing is passed in here.
    HRESULT DisplayChanged() override {
        owner_->Invalidate();
        return S_OK;
    }

private:
    TimeRulerControl* owner_;
};

// The follower is created once, so AddFollower and RemoveFollower always get the same pointer for
// the control's whole life.
TimeRulerControl::TimeRulerControl() : follower_(std::make_unique<Follower>(this)) {}

// Unregistering here stops the display from calling DisplayChanged on an owner that has been
// destroyed.
TimeRulerControl::~TimeRulerControl() { Unlink(); }

void TimeRulerControl::Unlink() {
    // The follower is removed first, while link_ still holds its reference to the display.
    if (link_) link_->RemoveFollower(follower_.get());
    link_.Release();
}

// The link's visible range wins whenever it answers. view_ is only a fallback, used when no link
// is set or when GetVisibleRange fails.
FrameRange TimeRulerControl::View() {
    if (link_) {
        LONGLONG a = 0, b = 0;
        if (SUCCEEDED(link_->GetVisibleRange(&a, &b))) return {a, b};
    }
    return view_;
}

HRESULT TimeRulerControl::GetViewStart(LONGLONG* frame) {
    if (!frame) return E_POINTER;
    *frame = View().start;
    return S_OK;
}

HRESULT TimeRulerControl::SetViewStart(LONGLONG frame) {
    // Negative frames clamp to 0, so -500 stores 0. The start is not checked against the end, and
    // while a link answers, View() ignores this value.
    view_.start = std::max<LONGLONG>(frame, 0);
    Invalidate();
    return S_OK;
}

HRESULT TimeRulerControl::GetViewEnd(LONGLONG* frame) {
    if (!frame) return E_POINTER;
    *frame = View().end;
    return S_OK;
}

HRESULT TimeRulerControl::SetViewEnd(LONGLONG frame) {
    view_.end = std::max<LONGLONG>(frame, 0);
    Invalidate();
    return S_OK;
}

HRESULT TimeRulerControl::GetDisplayFlags(LONG* flags) {
    if (!flags) return E_POINTER;
    *flags = flags_;
    return S_OK;
}

HRESULT TimeRulerControl::SetDisplayFlags(LONG flags) {
    flags_ = flags;
    Invalidate();
    return S_OK;
}

HRESULT TimeRulerControl::GetSampleRate(LONGLONG* rate) {
    if (!rate) return E_POINTER;
    *rate = format_.sampleRate;
    return S_OK;
}

HRESULT TimeRulerControl::SetSampleRate(LONGLONG rate) {
    // Rates below 1 become 1, so 0 or -44100 store 1.
    format_.sampleRate = std::max<LONGLONG>(rate, 1);
    Invalidate();
    return S_OK;
}

HRESULT TimeRulerControl::GetBeatsPerBar(LONG* beats) {
    if (!beats) return E_POINTER;
    *beats = static_cast<LONG>(format_.beatsPerBar);
    return S_OK;
}

HRESULT TimeRulerControl::SetBeatsPerBar(LONG beats) {
    format_.beatsPerBar = std::max<LONG>(beats, 1);
    Invalidate();
    return S_OK;
}

HRESULT TimeRulerControl::GetSamplesPerBeat(LONGLONG* frames) {
    if (!frames) return E_POINTER;
    *frames = format_.samplesPerBeat;
    return S_OK;
}

HRESULT TimeRulerControl::SetSamplesPerBeat(LONGLONG frames) {
    format_.samplesPerBeat = std::max<LONGLONG>(frames, 1);
    Invalidate();
    return S_OK;
}

HRESULT TimeRulerControl::GetTimeFormat(LONG* mode) {
    if (!mode) return E_POINTER;
    *mode = format_.mode;
    return S_OK;
}

HRESULT TimeRulerControl::SetTimeFormat(LONG mode) {
    // Only modes 0 through 5 are accepted. Values such as 6 or -1 return E_INVALIDARG and leave
    // format_.mode unchanged.
    if (mode < 0 || mode > 5) return E_INVALIDARG;
    format_.mode = mode;
    Invalidate();
    return S_OK;
}

HRESULT TimeRulerControl::GetBackColor(OLE_COLOR* color) {
    if (!color) return E_POINTER;
    *color = back_;
    return S_OK;
}

HRESULT TimeRulerControl::SetBackColor(OLE_COLOR color) {
    back_ = color;
    Invalidate();
    return S_OK;
}

HRESULT TimeRulerControl::GetMarkerColor(OLE_COLOR* color) {
    if (!color) return E_POINTER;
    *color = marker_;
    return S_OK;
}

HRESULT TimeRulerControl::SetMarkerColor(OLE_COLOR color) {
    marker_ = color;
    Invalidate();
    return S_OK;
}

HRESULT TimeRulerControl::GetForeColor(OLE_COLOR* color) {
    if (!color) return E_POINTER;
    *color = fore_;
    return S_OK;
}

HRESULT TimeRulerControl::SetForeColor(OLE_COLOR color) {
    fore_ = color;
    Invalidate();
    return S_OK;
}

HRESULT TimeRulerControl::SetAnchorList(IAnchorList* anchors) {
    // Only the pointer is kept, and Draw asks it for marks at every paint.
    anchors_ = anchors;
    Invalidate();
    return S_OK;
}

HRESULT TimeRulerControl::SetDisplayLink(IWaveDisplayLink* link) {
    // Unlinking first keeps the follower registered with at most one display. Passing the current
    // link again removes the follower and adds it back; passing null just unlinks.
    Unlink();
    link_ = link;
    if (link_) link_->AddFollower(follower_.get());
    Invalidate();
    return S_OK;
}

TimeRulerControl::Picture TimeRulerControl::Draw(int charWidth) {
    Picture p;
    const FrameRange view = View();
    // The width is at least one pixel, so a collapsed window still gives the axis a nonzero width.
    const int width = std::max<LONG>(Size().cx, 1);
    p.axis = wavedisplay::TimeAxis(view, width);
    // An empty range yields a Picture with only the axis set: no ticks, selection, cursor or
    // anchors.
    if (view.Empty()) return p;
    p.scale = timeruler::MakeScale(format_, view, width, charWidth);
    if (link_) {
        LONGLONG a = 0, b = 0, c = 0;
        // If either call fails, the Picture keeps its default for that field: an empty selection
        // or a cursor of -1.
        if (SUCCEEDED(link_->GetSelectionRange(&a, &b))) p.selection = {a, b};
        if (SUCCEEDED(link_->GetCursorPosition(&c))) p.cursor = c;
    }
    // Bit 1 of the flags hides the anchor marks; other bits are not looked at here.
    if (anchors_ && (flags_ & 1) == 0) {
        p.anchors = anchorMarks_.Shown(anchors_, AnchorColumns{p.axis, 0});
        // The sort is stable, so anchors at the same position keep the order in which Shown
        // returned them.
        std::stable_sort(p.anchors.begin(), p.anchors.end(),
                         [](const auto& a, const auto& b) { return a.position < b.position; });
    }
    return p;
}

LRESULT TimeRulerControl::OnMessage(UINT message, WPARAM, LPARAM, bool&) {
    // A new width moves every tick's pixel, so a resize repaints; handled is left untouched.
    if (message == WM_SIZE) Invalidate();
    return 0;
}

bool TimeRulerControl::SetProperty(const std::string& name, const std::string& value) {
    LONG v = 0;
    // Every supported value is numeric, so text that ParseLongText rejects returns false before
    // the name is checked. Unknown names return false, and so does a value the setter refuses,
    // such as TimeFormat 9.
    if (!ParseLongText(value, &v)) return false;
    if (name == "TimeFormat") return SUCCEEDED(SetTimeFormat(v));
    if (name == "BackColor") return SUCCEEDED(SetBackColor(static_cast<OLE_COLOR>(v)));
    if (name == "ForeColor") return SUCCEEDED(SetForeColor(static_cast<OLE_COLOR>(v)));
    if (name == "DisplayFlags") return SUCCEEDED(SetDisplayFlags(v));
    return false;
}

HRESULT TimeRulerControl::InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) {
    const bool put = IsPropertyPut(flags, arg);
    switch (id) {
    case DISPID_TIMERULER_VIEWSTART:
        if (put) return SetViewStart(VariantToLongLong(arg));
        // Gets go through View(), so a linked ruler reports the display's range, not view_.
        return SetResultLongLong(result, View().start);
    case DISPID_TIMERULER_VIEWEND:
        if (put) return SetViewEnd(VariantToLongLong(arg));
        return SetResultLongLong(result, View().end);
    case DISPID_TIMERULER_SAMPLERATE:
        if (put) return SetSampleRate(VariantToLongLong(arg));
        return SetResultLongLong(result, format_.sampleRate);
    case DISPID_TIMERULER_FLAGS:
        if (put) return SetDisplayFlags(VariantToLong(arg));
        return SetResultLong(result, flags_);
    case DISPID_TIMERULER_TIMEFORMAT:
        if (put) return SetTimeFormat(VariantToLong(arg));
        return SetResultLong(result, format_.mode);
    case DISPID_TIMERULER_BACKCOLOR:
        if (put) return SetBackColor(static_cast<OLE_COLOR>(VariantToLong(arg)));
        return SetResultLong(result, static_cast<LONG>(back_));
    case DISPID_TIMERULER_FORECOLOR:
        if (put) return SetForeColor(static_cast<OLE_COLOR>(VariantToLong(arg)));
        return SetResultLong(result, static_cast<LONG>(fore_));
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}
