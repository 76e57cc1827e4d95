// The track header strip beside the multitrack display: per track a row as high as the
// track's lane (name, colour chip, mute, solo, record and properties buttons) and the
// master row at the bottom. It reads the tracks through the display's mixer, follows
// the display's lanes, and raises its buttons' codes through the display's event 1:
// 100 record (the track), 104 properties or a double click (the track; the master row:
// the mixer). Mute and solo are written to the track's engine value at once, without
// an undo step.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/engine/Mixer.h"
#include "platform/controls/ControlBase.h"
#include "platform/controls/MultitrackCtrl.h"
#include "platform/controls/MultitrackCtrlRaster.h"

class TrackHeaderControl
    : public ControlImpl<TrackHeaderControl, ITrackHeaderCtrl, IID__ITrackHeaderCtrlEvents, CLSID_TrackHeaderCtrl> {
public:
    enum Button { Mute, Solo, Record, Properties, kButtonCount };
    static constexpr int kButtonWidth = 22;
    static constexpr int kButtonHeight = 18;

    struct Row {
        int track = -1;  // −1: the master row
        int top = 0, height = 0;
        std::string name;
        mtdisplay::Rgb colour = 0;
        bool selected = false, mute = false, solo = false, recording = false;
        RECT buttons[kButtonCount]{};  // empty for buttons the row has not
    };

    TrackHeaderControl();
    ~TrackHeaderControl() override;

    // ITrackHeaderCtrl
    HRESULT SetMultitrackCtrl(IMultitrackCtrl* display) override;
    HRESULT Refresh() override;

    // The rows as they are now, the master row last; rows lie within [Top(), the
    // master row) and are cut to it.
    std::vector<Row> Rows();
    int Top() const;  // beside the time ruler above the display

    static std::string ButtonText(Button b);

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    bool SetProperty(const std::string&, const std::string&) override { return false; }
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;

private:
    class Follower;
    // The row under y (nullptr none) and the button under (x, y) (kButtonCount: none).
    bool RowAt(int x, int y, Row* row, Button* button);
    void Press(const Row& row, Button button);
    void ToggleMix(int track, LONG flag);
    CComPtr<IMixer> Mixer() const;
    void Detach();

    CComPtr<IMultitrackCtrl> display_;
    std::unique_ptr<Follower> follower_;
};
