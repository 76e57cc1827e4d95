// The session view's tests: stand-ins for the multitrack display and the track header,
// registered under their class ids so that the view hosts them as it would the real
// controls. The stand-in display keeps cursor, range, selection and snap, logs what the
// view asked of it, plays through the document's player, and raises events on cue.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SessionTestSupport.h"
#include "common/engine/Devices.h"
#include "multitrack/MultitrackView.h"
#include "platform/controls/ControlBase.h"
#include "platform/controls/MultitrackCtrl.h"
#include "platform/controls/WaveDisplayCtrl.h"
#include "sonorith/devices/DevicesRegistration.h"

namespace sessionview {

using namespace sessiontest;

class FakeDisplay : public ControlImpl<FakeDisplay, IMultitrackCtrl, IID__IMultitrackCtrlEvents, CLSID_MultitrackCtrl>,
                    public IMultitrackCtrlLayout {
public:
    using Base = ControlImpl<FakeDisplay, IMultitrackCtrl, IID__IMultitrackCtrlEvents, CLSID_MultitrackCtrl>;
    // The class has two bases that both bring IUnknown. These three overrides give both of them
    // the one implementation in Base, so a call through either base interface reaches the same
    // reference count and lookup.
    HRESULT QueryInterface(REFIID iid, void** out) override { return Base::QueryInterface(iid, out); }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }
    HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* e,
                   UINT* arg) override {
        return Base::Invoke(id, iid, lcid, flags, params, result, e, arg);
    }

    // CComQIPtr keeps the pointer only when it answers IMixer. Anything else leaves mixer null,
    // and GetEnd then reports 0.
    HRESULT SetMixer(IUnknown* m) override {
        mixer = CComQIPtr<IMixer>(m);
        return S_OK;
    }
    HRESULT GetMixer(IUnknown** m) override { return E_NOTIMPL; }
    HRESULT ZoomIn() override { return Log("ZoomIn"); }
    HRESULT ZoomOut() override { return Log("ZoomOut"); }
    // Each getter writes through the pointer and returns S_OK in one comma expression. The pointer
    // is not checked for null.
    HRESULT GetViewStart(LONGLONG* f) override { return *f = viewStart, S_OK; }
    // The view setters both store the value and log it. ViewCommandsAndTheirRules checks for the
    // absence of "SetViewStart" to prove that "Alles anzeigen" left an empty session alone.
    HRESULT SetViewStart(LONGLONG f) override { return viewStart = f, Log("SetViewStart"); }
    HRESULT GetViewEnd(LONGLONG* f) override { return *f = viewEnd, S_OK; }
    HRESULT SetViewEnd(LONGLONG f) override { return viewEnd = f, Log("SetViewEnd"); }
    HRESULT GetCursor(LONGLONG* f) override { return *f = cursor, S_OK; }
    // Negative positions are clamped, so SetCursor(-5) leaves the cursor at 0.
    HRESULT SetCursor(LONGLONG f) override { return cursor = std::max<LONGLONG>(0, f), S_OK; }
    HRESULT GetSelectedTrack(LONG* i) override { return *i = selectedTrack, S_OK; }
    HRESULT SetSelectedTrack(LONG i) override { return selectedTrack = i, S_OK; }
    HRESULT GetSelectedClipCount(LONG* n) override { return *n = LONG(selection.size()), S_OK; }
    // Indexes the selection in the order keys were added by SelectClip or by a test. An index
    // outside 0..size-1 gives E_INVALIDARG and leaves *key unwritten.
    HRESULT GetSelectedClip(LONG i, LONGLONG* key) override {
        if (i < 0 || std::size_t(i) >= selection.size()) return E_INVALIDARG;
        return *key = selection[std::size_t(i)], S_OK;
    }
    // The end is zeroed first, so without a mixer it is 0 with S_OK. Otherwise it is the mixer's
    // length with the mixer's HRESULT: one clip at 1000 of 4000 frames gives 5000 in
    // ViewCommandsAndTheirRules.
    HRESULT GetEnd(LONGLONG* f) override {
        *f = 0;
        return mixer ? mixer->GetLength(f) : S_OK;
    }
    HRESULT GetSnap(LONGLONG* f) override { return *f = snap, S_OK; }
    HRESULT SetSnap(LONGLONG f) override { return snap = f, S_OK; }
    // The play position is simply the cursor.
    HRESULT GetPlayPosition(LONGLONG* f) override { return *f = cursor, S_OK; }
    // Always reports not playing, whatever Play was called with.
    HRESULT IsPlaying(VARIANT_BOOL* p) override { return *p = VARIANT_FALSE, S_OK; }
    HRESULT SetPlayer(IUnknown* p) override {
        player = CComQIPtr<ISessionPlayer>(p);
        return S_OK;
    }
    HRESULT ClearSelection() override { return selection.clear(), S_OK; }
    // Every call is recorded in plays. A start of 0 plays the player from frame 0 and any other
    // start plays from the cursor. An end of 0 passes VARIANT_TRUE and any other passes
    // VARIANT_FALSE. ID_PLAY_ALL's (0, -1) thus plays from 0, and ID_PLAY's (-1, -1) plays from
    // the cursor.
    HRESULT Play(LONG start, LONG end) override {
        plays.push_back({start, end});
        if (player) player->Play(start == 0 ? 0 : cursor, end == 0 ? VARIANT_TRUE : VARIANT_FALSE);
        return S_OK;
    }
    // Stops the player, when one was set, before logging "Stop".
    HRESULT Stop() override {
        if (player) player->Stop();
        return Log("Stop");
    }
    HRESULT Pause() override { return Log("Pause"); }
    HRESULT DeleteSelection() override { return Log("DeleteSelection"); }
    // The key is removed first, so it appears at most once. With on nonzero it is appended at the
    // end; with 0 it stays removed.
    HRESULT SelectClip(LONGLONG key, LONG on) override {
        std::erase(selection, key);
        if (on) selection.push_back(key);
        return S_OK;
    }
    HRESULT GroupSelection() override { return Log("GroupSelection"); }
    HRESULT UngroupSelection() override { return Log("UngroupSelection"); }
    HRESULT IsGroupSelected(VARIANT_BOOL* g) override { return *g = groupSelected ? VARIANT_TRUE : VARIANT_FALSE, S_OK; }
    HRESULT SplitAtCursor() override { return Log("SplitAtCursor"); }
    HRESULT GetPlaybackScrollMode(LONG* m) override { return *m = scrollMode, S_OK; }
    HRESULT SetPlaybackScrollMode(LONG m) override { return scrollMode = m, S_OK; }

    // IMultitrackCtrlLayout
    HRESULT SetHeaderWidth(LONG) override { return S_OK; }
    HRESULT SetRulerHeight(LONG) override { return S_OK; }
    // Reports an empty lane with S_FALSE for every index.
    HRESULT GetLane(LONG, LONG* top, LONG* height) override { return *top = 0, *height = 0, S_FALSE; }
    // The first argument is ignored. The fixed sizes are what
    // LayoutFollowsTheDisplaysHeaderAndRuler compares the view's placement against.
    HRESULT GetLayout(LONG, LONG* header, LONG* ruler) override {
        *header = kHeaderWidth;
        *ruler = kRulerHeight;
        return S_OK;
    }

    // Raises event 1, 2, 3 or 4 as the real display would.
    void RaiseEvent(LONG code, IUnknown* object) { Fire(DISPID_MULTITRACK_EVENT, {CComVariant(code), CComVariant(object)}); }
    // Splits each 64-bit frame into its high and low 32 bits and fires them as four LONGs: start
    // high, start low, end high, end low. The test value 0x123456789 gives a high half of 1 and a
    // low half of 0x23456789.
    void RaiseRange(LONGLONG start, LONGLONG end) {
        auto hi = [](LONGLONG v) { return CComVariant(LONG(ULONGLONG(v) >> 32)); };
        // Masking and going through ULONG keeps the low half's bit pattern, even when its top bit
        // makes the LONG negative.
        auto lo = [](LONGLONG v) { return CComVariant(LONG(ULONG(ULONGLONG(v) & 0xFFFFFFFFu))); };
        Fire(DISPID_MULTITRACK_EVENT_RANGE, {hi(start), lo(start), hi(end), lo(end)});
    }
    // The path goes out as a BSTR, the single argument of the drop event.
    void RaiseDrop(const std::string& path) { Fire(DISPID_MULTITRACK_EVENT_DROPFILE, {CComVariant(CComBSTR(path))}); }
    void RaiseInsert() { Fire(DISPID_MULTITRACK_EVENT_INSERT, {}); }
    // True once Log has ever recorded the name. calls is never cleared.
    bool Called(const std::string& name) const { return std::find(calls.begin(), calls.end(), name) != calls.end(); }

    // The header width and ruler height that GetLayout reports.
    static constexpr LONG kHeaderWidth = 150, kRulerHeight = 30;
    CComPtr<IMixer> mixer;
    CComPtr<ISessionPlayer> player;
    // snap starts at 1, the length ID_SNAP_NONE sets in SnapCommandsAndTheirMarks.
    LONGLONG viewStart = 0, viewEnd = 0, cursor = 0, snap = 1;
    // scrollMode stays -1 until the view sets it through SetPlaybackScrollMode.
    LONG selectedTrack = 0, scrollMode = -1;
    bool groupSelected = false;
    std::vector<LONGLONG> selection;
    // One (start, end) pair per Play call, in call order.
    std::vector<std::pair<LONG, LONG>> plays;
    std::vector<std::string> calls;
    // Counts the Esc key-downs that reached OnMessage.
    int escapes = 0;

protected:
    // Takes only WM_KEYDOWN with VK_ESCAPE. It marks the message handled, counts it and clears the
    // selection, which is what EscapeReachesTheDisplay checks through PreTranslateMessage.
    // Everything else stays unhandled and returns 0.
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM, bool& handled) override {
        if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
            handled = true;
            ++escapes;
            selection.clear();
            return 1;
        }
        return 0;
    }
    bool SetProperty(const std::string&, const std::string&) override { return false; }
    HRESULT InvokeMember(DISPID, WORD, const VARIANT*, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
    // Hands out the layout interface from this object, so the view's query for
    // IMultitrackCtrlLayout finds GetLayout. Other ids go to Base.
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        if (iid == __uuidof(IMultitrackCtrlLayout)) {
            *out = static_cast<IMultitrackCtrlLayout*>(this);
            return true;
        }
        return Base::QueryInterfaceExtra(iid, out);
    }

private:
    // Appends the name to calls and returns S_OK, so logging commands can return its result
    // directly.
    HRESULT Log(const std::string& name) {
        calls.push_back(name);
        return S_OK;
    }
};

class FakeHeader : public ControlImpl<FakeHeader, ITrackHeaderCtrl, IID__ITrackHeaderCtrlEvents, CLSID_TrackHeaderCtrl> {
public:
    HRESULT SetMultitrackCtrl(IMultitrackCtrl* d) override {
        display = d;
        return S_OK;
    }
    HRESULT Refresh() override { return ++refreshes, S_OK; }
    CComPtr<IMultitrackCtrl> display;
    int refreshes = 0;

protected:
    LRESULT OnMessage(UINT, WPARAM, LPARAM, bool&) override { return 0; }
    bool SetProperty(const std::string&, const std::string&) override { return false; }
    HRESULT InvokeMember(DISPID, WORD, const VARIANT*, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
};

// The host of the view's tests: the null output device, message ids, the file dialog's
// answer, and audio handed to the editor.
class ViewHost : public CAudioDocHost {
public:
    // Returns the null output driver created in SessionViewTest::SetUp. viewHost keeps the
    // reference in driver.
    IUnknown* GetOutputDriver() override { return driver; }
    // Records the message id and answers IDOK, so no test ever blocks on a box.
    int ShowMessageById(UINT id, UINT) override {
        messages.push_back(id);
        return IDOK;
    }
    // Records the id and the text; texts lets tests compare whole messages that include a path.
    int ShowMessageText(UINT id, const std::string& text, UINT) override {
        messages.push_back(id);
        texts.push_back(text);
        return IDOK;
    }
    void ShowStatusText(const std::string& text) override { statusTexts.push_back(text); }
    // Answers with chosenFiles. An empty list returns false, as a cancelled dialog would.
    bool PromptForAudioFiles(std::vector<std::string>& paths, const std::string&) override {
        paths = chosenFiles;
        return !chosenFiles.empty();
    }
    // Records the title and the clip pointer. The pointers are only compared for identity and hold
    // no reference.
    bool OpenAudioData(const std::string& title, IUnknown* clip, IEditableWave*, DWORD) override {
        opened.push_back(title);
        openedClips.push_back(clip);
        return true;
    }
    CComPtr<IAudioOutputDriver> driver;
    std::vector<UINT> messages;
    std::vector<std::string> texts;
    std::vector<std::string> statusTexts;
    std::vector<std::string> chosenFiles;
    std::vector<std::string> opened;
    std::vector<IUnknown*> openedClips;
};

class SessionViewTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        RegisterWaveControls();
        sonorith::RegisterDevicesStaticClasses();
        RegisterStaticClass(CLSID_MultitrackCtrl, &CreateComInstance<FakeDisplay>);
        RegisterStaticClass(CLSID_TrackHeaderCtrl, &CreateComInstance<FakeHeader>);
        // The null output driver is created before the host is installed, so GetOutputDriver
        // already has a device to return when a document asks.
        viewHost.driver.CoCreateInstance(CLSID_NullOutputDriver);
        SetAudioDocHost(&viewHost);
    }
    // The base teardown runs while viewHost is still the host; only then is the host removed.
    void TearDown() override {
        SessionTest::TearDown();
        SetAudioDocHost(nullptr);
    }

    // A new session shown in its view, 800 × 400.
    CMultitrackDoc* NewShownSession(const std::string& name = "Sitzung") {
        CMultitrackDoc* doc = NewSession(name);
        // A fixed 800 × 400 view lets layout tests expect 650 × 370 for the display.
        if (doc) ViewOf(doc)->MoveWindow(0, 0, 800, 400);
        return doc;
    }
    static CMultitrackView* ViewOf(CDocument* doc) { return static_cast<CMultitrackView*>(doc->GetFirstView()); }
    static FakeDisplay* DisplayOf(CDocument* doc) { return dynamic_cast<FakeDisplay*>(ViewOf(doc)->GetDisplay()); }
    static FakeHeader* HeaderOf(CDocument* doc) { return dynamic_cast<FakeHeader*>(ViewOf(doc)->GetTrackHeader()); }

    // Sends WM_COMMAND synchronously with the command id as wParam, the way a menu choice reaches
    // the view.
    static void Run(CWnd* wnd, UINT command) { wnd->SendMessage(WM_COMMAND, command); }
    // Runs the command's update handler and returns the CCmdUI with whatever it recorded: enabled,
    // radio, check or text.
    static CCmdUI Update(CCmdTarget* target, UINT command) {
        CCmdUI ui(command);
        ui.DoUpdate(target, true);
        return ui;
    }

    // Adds tracks until the session has `count`.
    static void TracksUpTo(CMultitrackDoc* doc, LONG count) {
        // The count is read again after each insert, so the loop stops at exactly `count`. It adds
        // nothing when the session already has that many tracks.
        for (LONG n = TrackCount(doc); n < count; n = TrackCount(doc)) {
            CComPtr<ITrack> track;
            track.CoCreateInstance(CLSID_Track);
            track->SetTrackType(TRACKTYPE_Audio);
            track->SetProcessorClass(CLSID_TrackProcessor);
            doc->GetMixer()->InsertTrack(-1, track);
        }
    }
    static LONG TrackCount(CMultitrackDoc* doc) {
        LONG n = 0;
        doc->GetMixer()->GetTrackCount(&n);
        return n;
    }
    // A memory clip of `frames` frames at `start` on track `index`; its key.
    static LONGLONG AddClip(CMultitrackDoc* doc, LONG index, LONGLONG start, LONGLONG frames,
                            const std::string& name = "Clip") {
        LONGLONG key = 0;
        // The key stays 0 when InsertClip does not write one.
        TrackOf(doc, index)->InsertClip(start, MemorySource(name, frames), &key);
        return key;
    }
    // The (start, end) of every clip of a track, in order.
    static std::vector<std::pair<LONGLONG, LONGLONG>> ClipsOf(CMultitrackDoc* doc, LONG index) {
        std::vector<std::pair<LONGLONG, LONGLONG>> clips;
        CComPtr<ITrack> track = TrackOf(doc, index);
        LONGLONG key = 0;
        // Walks the track's clips until the next key is 0, so the pairs come in the track's own
        // order.
        for (track->GetFirstClipPosition(&key); key != 0; track->GetNextClipPosition(&key)) {
            LONGLONG s = 0, e = 0;
            track->GetClipStart(key, &s, &e);
            clips.emplace_back(s, e);
        }
        return clips;
    }

    ViewHost viewHost;
};

}  // namespace sessionview
