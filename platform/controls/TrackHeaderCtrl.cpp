/*
 * Builds and handles the track header column beside a multitrack display. Rows() reads the mixer's
 * session and the display's lane layout to build, with button rectangles, one row per track lane
 * visible below the ruler and above the master row, and then the master row itself. RowAt
 * hit-tests those rows, and OnMessage turns clicks into Press calls or, for double clicks, into
 * property events. SetMultitrackCtrl must be called first: it registers a Follower with the
 * display's header link so that display changes repaint the header, and Detach removes it again.
 */
#include "platform/controls/TrackHeaderCtrl.h"

#include "platform/controls/MultitrackCtrlControl.h"

using namespace mtdisplay;

class TrackHeaderControl::Follower final : public IWaveDisplayFollower {
public:
    explicit Follower(TrackHeaderControl* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IWaveDisplayFollower || iid == IID_IUnknown) {
            *out = static_cast<IWaveDisplayFollower*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Owned by the header, which removes it from the display before it goes.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT DisplayChanged() override {
        owner_->Invalidate();
        return S_OK;
    }

private:
    TrackHeaderControl* owner_;
};

TrackHeaderControl::TrackHeaderControl() : follower_(std::make_unique<Follower>(this)) {}

TrackHeaderControl::~TrackHeaderControl() { Detach(); }

void TrackHeaderControl::Detach() {
    // The follower is removed through the same interface AddFollower used, before display_ is
    // released.
    if (CComQIPtr<IMultitrackHeaderLink> link(display_); link) link->RemoveFollower(follower_.get());
    display_.Release();
}

HRESULT TrackHeaderControl::SetMultitrackCtrl(IMultitrackCtrl* display) {
    Detach();
    display_ = display;
    // Only displays that also expose IMultitrackHeaderLink get the follower; other displays are
    // held but never notify.
    if (CComQIPtr<IMultitrackHeaderLink> link(display_); link) link->AddFollower(follower_.get());
    Invalidate();
    return S_OK;
}

HRESULT TrackHeaderControl::Refresh() {
    Invalidate();
    return S_OK;
}

CComPtr<IMixer> TrackHeaderControl::Mixer() const {
    CComPtr<IUnknown> object;
    if (display_) display_->GetMixer(&object);
    return CComPtr<IMixer>(CComQIPtr<IMixer>(object));
}

int TrackHeaderControl::Top() const {
    LONG header = 0, ruler = 0;
    // The ruler height is the header's top edge; without a layout interface it stays 0.
    if (CComQIPtr<IMultitrackCtrlLayout> layout(display_); layout) layout->GetLayout(0, &header, &ruler);
    return ruler;
}

std::string TrackHeaderControl::ButtonText(Button b) {
    switch (b) {
    case Mute: return "M";
    case Solo: return "S";
    case Record: return "R";
    case Properties: return "…";
    default: return "";
    }
}

std::vector<TrackHeaderControl::Row> TrackHeaderControl::Rows() {
    std::vector<Row> rows;
    CComPtr<IMixer> mixer = Mixer();
    if (!mixer) return rows;
    const Session s = ReadSession(mixer, nullptr);
    CComQIPtr<IMultitrackCtrlLayout> layout(display_);
    LONG selected = -1;
    display_->GetSelectedTrack(&selected);
    // The master row starts kFooter above the bottom but never above the ruler. In a header
    // shorter than ruler plus footer, it begins right at the ruler.
    const int top = Top(), height = Size().cy, masterTop = std::max(height - Model::kFooter, top);
    auto placeButtons = [](Row& row, std::initializer_list<Button> buttons) {
        int x = 14;
        // Buttons sit 4 pixels above the row's bottom edge and are laid left to right from x 14,
        // with 4-pixel gaps.
        const int y = row.top + row.height - kButtonHeight - 4;
        for (Button b : buttons) {
            row.buttons[b] = RECT{x, y, x + kButtonWidth, y + kButtonHeight};
            x += kButtonWidth + 4;
        }
    };
    for (int i = 0; i < int(s.tracks.size()); ++i) {
        const Track& t = s.tracks[std::size_t(i)];
        LONG laneTop = 0, laneHeight = 0;
        // Only an exact S_OK counts. Lanes that are not reported are skipped, while row.track
        // still holds the session index.
        if (!layout || layout->GetLane(i, &laneTop, &laneHeight) != S_OK) continue;
        Row row;
        row.track = i;
        row.top = top + laneTop;
        row.height = laneHeight;
        // Rows entirely above the ruler, or starting at or below the master row, are dropped. Rows
        // only partly hidden are kept, and RowAt clips them.
        if (row.top + row.height <= top || row.top >= masterTop) continue;
        row.name = t.name;
        row.colour = HueColour(t.hue, 140, 200);
        row.selected = i == selected;
        row.mute = (t.mixFlags & TRACK_MUTE) != 0;
        row.solo = (t.mixFlags & TRACK_SOLO) != 0;
        row.recording = t.recording;
        placeButtons(row, {Mute, Solo, Record, Properties});
        rows.push_back(row);
    }
    Row master;
    master.top = masterTop;
    master.height = height - masterTop;
    master.name = s.masterName;
    master.colour = HueColour(s.masterHue, 140, 200);
    placeButtons(master, {Properties});
    // The master row is appended last and gets only a Properties button.
    rows.push_back(master);
    return rows;
}

bool TrackHeaderControl::RowAt(int x, int y, Row* out, Button* button) {
    *button = kButtonCount;
    const int top = Top(), masterTop = std::max(int(Size().cy) - Model::kFooter, top);
    for (const Row& row : Rows()) {
        // Track rows are cut at the ruler and at the master row.
        const int a = row.track < 0 ? row.top : std::max(row.top, top);
        const int b = row.track < 0 ? row.top + row.height : std::min(row.top + row.height, masterTop);
        // The first row whose clipped span contains y wins.
        if (y < a || y >= b) continue;
        *out = row;
        for (int i = 0; i < kButtonCount; ++i) {
            const RECT& r = row.buttons[i];
            // Zero-width rects mark buttons the row lacks. If several contain the point the
            // highest index wins, and kButtonCount means the row body.
            if (r.right > r.left && x >= r.left && x < r.right && y >= r.top && y < r.bottom) *button = Button(i);
        }
        return true;
    }
    return false;
}

void TrackHeaderControl::ToggleMix(int track, LONG flag) {
    CComPtr<IMixer> mixer = Mixer();
    CComPtr<ITrack> t;
    if (!mixer || FAILED(mixer->GetTrack(track, &t))) return;
    CComQIPtr<IKeyedValues> values(t);
    if (!values) return;
    TrackMixValue mix{1, 0, 0.0f, 0};
    ULONG size = 0;
    values->GetValueSize(kTrackMixKey, &size);
    TrackMixValue stored{};
    // The stored value is used only when its size matches and its version is 1. Otherwise the flag
    // is toggled on top of the default value.
    if (size == sizeof stored && values->GetValue(kTrackMixKey, &stored, sizeof stored) == S_OK && stored.version == 1)
        mix = stored;
    // XOR flips just this bit, so a second click undoes the first.
    mix.flags ^= flag;
    values->SetValue(kTrackMixKey, &mix, sizeof mix);
}

void TrackHeaderControl::Press(const Row& row, Button button) {
    CComPtr<IMixer> mixer = Mixer();
    CComQIPtr<IMultitrackHeaderLink> link(display_);
    if (!mixer || !link) return;
    CComPtr<ITrack> track;
    if (row.track >= 0) mixer->GetTrack(row.track, &track);
    switch (button) {
    case Mute:
        ToggleMix(row.track, TRACK_MUTE);
        break;
    case Solo:
        ToggleMix(row.track, TRACK_SOLO);
        break;
    case Record:
        link->RaiseEvent(MULTITRACK_CODE_RECORD, track);
        break;
    case Properties:
        if (row.track < 0)
            link->RaiseEvent(MULTITRACK_CODE_PROPERTIES, mixer);
        else
            link->RaiseEvent(MULTITRACK_CODE_PROPERTIES, track);
        break;
    default:
        // A click on the row body, where RowAt reports no button, selects the track; the master
        // row is never selected.
        if (row.track >= 0) display_->SetSelectedTrack(row.track);
        break;
    }
}

LRESULT TrackHeaderControl::OnMessage(UINT message, WPARAM, LPARAM lParam, bool& handled) {
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    if (message != WM_LBUTTONDOWN && message != WM_LBUTTONDBLCLK) return 0;
    if (!display_) return 0;
    // Holds a reference to the control while the events raised below run.
    CComPtr<IUnknown> self(Unknown());
    Row row;
    Button button = kButtonCount;
    if (!RowAt(x, y, &row, &button)) return 0;
    handled = true;
    if (message == WM_LBUTTONDOWN) {
        Press(row, button);
        return 0;
    }
    // A double click on a button: its first click already did the work.
    if (button != kButtonCount) return 0;
    CComPtr<IMixer> mixer = Mixer();
    CComQIPtr<IMultitrackHeaderLink> link(display_);
    if (!mixer || !link) return 0;
    // A double click on the row body raises the properties event: with the mixer for the master
    // row, with the track otherwise. The first click has already selected the track.
    if (row.track < 0) {
        link->RaiseEvent(MULTITRACK_CODE_PROPERTIES, mixer);
    } else {
        CComPtr<ITrack> track;
        mixer->GetTrack(row.track, &track);
        link->RaiseEvent(MULTITRACK_CODE_PROPERTIES, track);
    }
    return 0;
}

HRESULT TrackHeaderControl::InvokeMember(DISPID id, WORD, const VARIANT*, VARIANT*) {
    // Dispatch member 8 repaints; every other id is reported as not found.
    return id == 8 ? Refresh() : DISP_E_MEMBERNOTFOUND;
}
