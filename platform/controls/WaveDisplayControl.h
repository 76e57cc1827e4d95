// The waveform display's control object: the host's calls and the window's messages
// run on the model; events go to the host; playback and scrubbing write to the output
// driver from a worker thread. The windowing layer's view draws what Render gives.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/engine/Anchors.h"
#include "common/engine/Devices.h"
#include "common/engine/Wave.h"
#include "platform/controls/ControlBase.h"
#include "platform/controls/WaveDisplayCtrl.h"
#include "platform/controls/WaveDisplayModel.h"
#include "platform/controls/WaveDisplayRaster.h"

// Which anchors a picture of `axis` can show: regions that reach into its range and
// markers whose column lies in [-reachLeft, width), the first of each column only (in
// the list's order, which a hit test also prefers): a list may hold 100 000 anchors,
// and a window shows a few hundred columns.
struct AnchorColumns {
    wavedisplay::TimeAxis axis;
    int reachLeft = 0;
};

// The markers and regions of an anchor list, in its order; none without a list. With
// `shown`, those it can show (names are read only for them).
std::vector<wavedisplay::AnchorMark> ReadAnchorMarks(IAnchorList* anchors, std::optional<AnchorColumns> shown = {});

// The marks of one anchor list kept between pictures: a list that tells what changed
// (IAnchorListDiff) is read again only there, instead of all 100 000 anchors a picture.
class AnchorMarkCache {
public:
    // Those of the list's marks a picture with `shown` can show.
    std::vector<wavedisplay::AnchorMark> Shown(IAnchorList* anchors, const AnchorColumns& shown);

private:
    CComPtr<IAnchorList> list_;
    CComPtr<IUnknown> mark_;                   // the list's state that marks_ shows
    std::vector<wavedisplay::AnchorMark> marks_;  // all of them, in the order of their keys
};

class WaveDisplayControl
    : public ControlImpl<WaveDisplayControl, IWaveDisplayCtrl, IID__IWaveDisplayCtrlEvents, CLSID_WaveDisplayCtrl> {
public:
    WaveDisplayControl();
    ~WaveDisplayControl() override;

    // IWaveDisplayCtrl
    HRESULT GetSelectionStart(LONGLONG* frame) override;
    HRESULT SetSelectionStart(LONGLONG frame) override;
    HRESULT GetSelectionEnd(LONGLONG* frame) override;
    HRESULT SetSelectionEnd(LONGLONG frame) override;
    HRESULT GetViewStart(LONGLONG* frame) override;
    HRESULT SetViewStart(LONGLONG frame) override;
    HRESULT GetViewEnd(LONGLONG* frame) override;
    HRESULT SetViewEnd(LONGLONG frame) override;
    HRESULT GetCursor(LONGLONG* frame) override;
    HRESULT SetCursor(LONGLONG frame) override;
    HRESULT GetWave(IUnknown** wave) override;
    HRESULT GetChannelMask(LONG* mask) override;
    HRESULT SetWave(IUnknown* wave) override;
    HRESULT SetChannelMask(LONG mask) override;
    HRESULT GetZoomMode(VARIANT_BOOL* on) override;
    HRESULT SetZoomMode(VARIANT_BOOL on) override;
    HRESULT GetScrubMode(VARIANT_BOOL* on) override;
    HRESULT GetLength(LONGLONG* frames) override;
    HRESULT SetScrubMode(VARIANT_BOOL on) override;
    HRESULT Play(LONG selectionOnly, LONG loop) override;
    HRESULT ZoomIn() override;
    HRESULT ZoomOut() override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT IsPlaying(VARIANT_BOOL* playing) override;
    HRESULT GetVerticalZoom(LONG* percent) override;
    HRESULT SetVerticalZoom(LONG percent) override;
    HRESULT SetGridLineCount(LONG count) override;
    HRESULT AllowChannelSelection(LONG allow) override;
    HRESULT PlayFromCursor(LONG on) override;
    HRESULT PlaybackScrollMode(LONG mode) override;
    HRESULT EnableDragAndDrop(LONG enable) override;
    HRESULT SetOutputDriver(IUnknown* driver) override;

    // For the windowing layer.
    // Draws the display as it is now (reading the wave's current content).
    void Render(wavedisplay::Pixels& out, std::vector<wavedisplay::TextItem>* texts);
    // Timer tick of the window (every 30 ms or so): follows playback and scrubbing,
    // scrolls while a selection is dragged past an edge, notices edits of the wave.
    void Tick();
    bool NeedsFastTicks() const;
    // A drag out of the display: the selected audio as a new engine wave and the
    // selected channels. Null without a selection or a wave.
    CComPtr<IUnknown> DragPayload(LONG* mask);
    bool DraggingOut() const { return model_.Active() == wavedisplay::WaveDisplayModel::Gesture::DragOut; }
    void EndDragOut();
    // Audio dropped at client x; mix: the mix modifier was held.
    void DropAudio(IUnknown* audio, LONG mask, int x, bool mix);
    const wavedisplay::WaveDisplayModel& Model() const { return model_; }
    LONG SampleRate() const { return rate_; }

    // Processes-wide hand-over of dragged audio between displays (the window layer's
    // drag data carries only the token).
    static std::uint64_t OfferDrag(CComPtr<IUnknown> audio, LONG mask);
    static CComPtr<IUnknown> TakeDrag(std::uint64_t token, LONG* mask);
    // How the window layer tells whether Shift or Ctrl is held while a key goes down.
    static void SetKeyStateQuery(bool (*query)(unsigned virtualKey));

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;
    bool QueryInterfaceExtra(REFIID iid, void** out) override;

private:
    class Link;
    friend class Link;
    struct Snapshot {
        wavedisplay::FrameRange selection, view;
        std::int64_t cursor = 0;
        std::uint32_t mask = 0;
    };
    enum class Origin { Host, User, Playback };
    Snapshot Take() const;
    // Fires the events for what changed since `before` and redraws.
    void Changed(const Snapshot& before, Origin origin);
    void FireRange(DISPID id, wavedisplay::FrameRange r);
    // Reads length and format of the wave into the model, with `anchors` its anchors too.
    void Sync(bool anchors = false);
    IAudioOutputDriver* Driver();
    void StartPlayback(std::int64_t from, wavedisplay::FrameRange range, bool loop);
    void StopPlayback(bool keepPosition);
    void JoinWorker();
    std::int64_t PlayPosition();
    void StartScrub();
    void CommitAnchorMove();

    wavedisplay::WaveDisplayModel model_;
    CComPtr<IUnknown> wave_;
    CComQIPtr<IEditableWave> editable_;
    CComQIPtr<IWaveData> data_;
    CComQIPtr<IAnchorList> anchors_;
    AnchorMarkCache anchorMarks_;
    CComPtr<IUnknown> hostDriver_;
    LONG rate_ = 0;
    int gridLines_ = 0;
    bool playFromCursor_ = false;
    wavedisplay::ScrollMode scrollMode_ = wavedisplay::ScrollMode::KeepInView;
    std::unique_ptr<Link> link_;

    // Gesture bookkeeping: one SelectionChanging and one ViewChanging per gesture.
    bool selectionChangingFired_ = false;
    bool viewChangingFired_ = false;
    wavedisplay::FrameRange gestureSelection_{};
    int lastMouseX_ = 0, lastMouseY_ = 0;

    // Playback (worker thread writes; the UI thread reads the driver's position).
    CComPtr<IAudioOutputDriver> playDriver_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> workerDone_{true};
    std::atomic<std::int64_t> scrubTarget_{-1};
    bool playing_ = false;
    bool scrubbing_ = false;
    std::int64_t playStart_ = 0;  // where the cursor goes back to on Stop
    std::int64_t playPosition_ = 0;
    wavedisplay::FrameRange loopRange_{};
    bool loop_ = false;

    // Buffers for drawing.
    class Source;
    std::unique_ptr<Source> source_;
};
