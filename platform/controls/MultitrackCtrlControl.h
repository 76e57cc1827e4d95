// The multitrack display's control object: the host's calls and the window's messages
// run on the model; each mouse edit is one bracket on the mixer; the mixer's events go
// on to the host as event 1. Playback runs in the session player; Tick (the window's
// 30 ms timer, or a test) polls it and raises code 301 when playback has ended.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/engine/Anchors.h"
#include "common/engine/Mixer.h"
#include "platform/controls/ControlBase.h"
#include "platform/controls/MultitrackCtrl.h"
#include "platform/controls/MultitrackCtrlModel.h"
#include "platform/controls/MultitrackCtrlRaster.h"
#include "platform/controls/WaveDisplayCtrl.h"

// What the track header strip needs of the display beyond IMultitrackCtrl: raising the
// display's event 1 for its buttons, and being told when lanes, selection or tracks
// changed. Followers are not held: one removes itself before it goes away.
struct IMultitrackHeaderLink : IUnknown {
    virtual HRESULT RaiseEvent(LONG code, IUnknown* object) = 0;
    virtual HRESULT AddFollower(IWaveDisplayFollower* follower) = 0;
    virtual HRESULT RemoveFollower(IWaveDisplayFollower* follower) = 0;
};
COM_INTERFACE_ID(IMultitrackHeaderLink, "{B53E0BE7-EDC4-4AB5-A6A5-2DEF49D0E682}");

// The session as the display shows it, read from the mixer; `sources` gets each clip's
// source object by key.
mtdisplay::Session ReadSession(IMixer* mixer, std::map<std::int64_t, CComPtr<IUnknown>>* sources);

class MultitrackControl
    : public ControlImpl<MultitrackControl, IMultitrackCtrl, IID__IMultitrackCtrlEvents, CLSID_MultitrackCtrl> {
public:
    static constexpr int kDefaultHeaderWidth = 200;
    static constexpr int kDefaultRulerHeight = 30;

    MultitrackControl();
    ~MultitrackControl() override;

    // IMultitrackCtrl
    HRESULT SetMixer(IUnknown* mixer) override;
    HRESULT GetMixer(IUnknown** mixer) override;
    HRESULT ZoomIn() override;
    HRESULT ZoomOut() override;
    HRESULT GetViewStart(LONGLONG* frame) override;
    HRESULT SetViewStart(LONGLONG frame) override;
    HRESULT GetViewEnd(LONGLONG* frame) override;
    HRESULT SetViewEnd(LONGLONG frame) override;
    HRESULT GetCursor(LONGLONG* frame) override;
    HRESULT SetCursor(LONGLONG frame) override;
    HRESULT GetSelectedTrack(LONG* index) override;
    HRESULT SetSelectedTrack(LONG index) override;
    HRESULT GetSelectedClipCount(LONG* count) override;
    HRESULT GetSelectedClip(LONG index, LONGLONG* key) override;
    HRESULT GetEnd(LONGLONG* frame) override;
    HRESULT GetSnap(LONGLONG* frames) override;
    HRESULT SetSnap(LONGLONG frames) override;
    HRESULT GetPlayPosition(LONGLONG* frame) override;
    HRESULT IsPlaying(VARIANT_BOOL* playing) override;
    HRESULT SetPlayer(IUnknown* player) override;
    HRESULT ClearSelection() override;
    HRESULT Play(LONG start, LONG end) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT DeleteSelection() override;
    HRESULT SelectClip(LONGLONG key, LONG selected) override;
    HRESULT GroupSelection() override;
    HRESULT UngroupSelection() override;
    HRESULT IsGroupSelected(VARIANT_BOOL* grouped) override;
    HRESULT SplitAtCursor() override;
    HRESULT GetPlaybackScrollMode(LONG* mode) override;
    HRESULT SetPlaybackScrollMode(LONG mode) override;

    // For the windowing layer and tests.
    // Reads the session again and draws the display as it is now.
    void Render(mtdisplay::Pixels& out, std::vector<mtdisplay::Label>* labels);
    // The window's 30 ms timer: follows playback, notices its end.
    void Tick();
    bool Playing() const { return playing_; }
    // Files dropped from the desktop at (x, y): the cursor and the selected track go
    // there (a point outside the lanes changes nothing), then event 3 once per file.
    void DropFiles(const std::vector<std::string>& paths, int x = -1, int y = -1);
    const mtdisplay::Model& Model() const { return model_; }
    // Reads the session from the mixer into the model.
    void Sync();
    // A clip's waveform as the drawing reads it: (min, max) of `columns` equal blocks of
    // its source frames [first, last).
    bool ClipPeaks(std::int64_t key, std::int64_t first, std::int64_t last, int columns, float* out);

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    HRESULT InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) override;
    bool QueryInterfaceExtra(REFIID iid, void** out) override;

private:
    class Layout;
    class Link;
    class PeakCache;
    friend class Layout;
    friend class Link;

    void OnMixerEvent(LONG code, IUnknown* object);
    void RaiseCode(LONG code, IUnknown* object);
    // Fires the range event when the view moved, tells the followers and redraws.
    void Changed(mtdisplay::FrameRange before);
    void Notify();
    // Runs `edit` inside one undoable bracket with `text` as its description.
    template <class F>
    HRESULT Bracket(const char* text, F&& edit);
    HRESULT Apply(const mtdisplay::Edit& edit);
    CComPtr<ITrack> TrackAt(int index) const;
    CComPtr<IUnknown> SourceOf(std::int64_t key) const;
    void EndPlayback();
    void DoubleClick(int x, int y);
    void RightClick(int x, int y);
    void Disconnect();

    mtdisplay::Model model_;
    CComPtr<IMixer> mixer_;
    CComQIPtr<IAnchorList> anchors_;
    CComPtr<IDispatch> sink_;
    DWORD cookie_ = 0;
    std::map<std::int64_t, CComPtr<IUnknown>> sources_;
    std::unique_ptr<Layout> layout_;
    std::unique_ptr<Link> link_;
    std::unique_ptr<PeakCache> peaks_;
    std::vector<IWaveDisplayFollower*> followers_;
    int headerWidth_ = kDefaultHeaderWidth, rulerHeight_ = kDefaultRulerHeight;
    int lastMouseX_ = 0;

    CComPtr<ISessionPlayer> player_;
    bool playing_ = false;  // playing or paused
    bool paused_ = false;
    LONG endCount_ = 0;
    std::int64_t playStart_ = 0;
    std::int64_t playPosition_ = 0;
};
