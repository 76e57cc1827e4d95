// The track properties window headless: caption and name field for a track and the
// master, the panner, name and colour as one undo step, the effect chain, and the colour
// scale the stored hues live on.
#include "SessionTestSupport.h"

#include "common/engine/Effects.h"
#include "multitrack/TrackPropertiesDlg.h"
#include "platform/win/Color.h"

namespace trackpropertiestest {
using namespace sessiontest;

// Chooses a given effect instead of showing the browser, and records shown settings.
class ScriptedTrackDlg : public CTrackPropertiesDlg {
public:
    // Queue of effect id strings that ChooseEffect hands out from the front, one per call. Tests
    // fill it before each OnAdd, and the order of entries is the order the effects are chosen.
    std::vector<std::string> next;
    // Counts each ShowEffectSettings call. The effect test expects one call per effect added.
    int settingsShown = 0;

protected:
    // Stands in for the effect browser. An empty queue returns false, as if the user had
    // cancelled; otherwise it pops the front id into *id.
    bool ChooseEffect(std::string* id) override {
        if (next.empty()) return false;
        *id = next.front();
        next.erase(next.begin());
        return true;
    }
    void ShowEffectSettings(CTransformInfo&) override { ++settingsShown; }
};

// Looks up the dialog item with that id and queries its hosted control for Interface. The result
// is null if the item does not exist or the control lacks the interface.
template <class Interface>
CComPtr<Interface> ControlOf(CDialog& d, int id) {
    CWnd* item = d.GetDlgItem(id);
    return CComQIPtr<Interface>(item ? item->GetControlUnknown() : nullptr).p;
}

class TrackPropertiesTest : public SessionTest {
protected:
    // Every test starts from a new session named "Spur", with the dialog already created and
    // showing track 0 of that session.
    void SetUp() override {
        SessionTest::SetUp();
        doc = NewSession("Spur");
        ASSERT_NE(doc, nullptr);
        dialog = std::make_unique<ScriptedTrackDlg>();
        ASSERT_TRUE(dialog->Create(CTrackPropertiesDlg::IDD));
        dialog->SetMixer(doc->GetMixer());
        dialog->SetTrack(ValuesOf(TrackOf(doc, 0)));
    }
    // Destroys the dialog before the session support tears down, so the dialog never outlives the
    // document whose track values it holds.
    void TearDown() override {
        dialog.reset();
        SessionTest::TearDown();
    }
    // Walks only the top-level items of the effect tree, following sibling links from the root;
    // child items are not included.
    std::vector<std::string> TreeTexts() {
        std::vector<std::string> texts;
        for (HTREEITEM i = dialog->Tree().GetRootItem(); i; i = dialog->Tree().GetNextSiblingItem(i))
            texts.push_back(dialog->Tree().GetItemText(i));
        return texts;
    }
    // Reads the effects value stored on track 0 and cuts it into fixed-size EffectEntry records. A
    // trailing partial record is dropped, so 2 entries plus 3 stray bytes yield 2 classes. memcpy
    // avoids relying on the byte buffer's alignment.
    std::vector<CLSID> StoredClasses() {
        std::vector<CLSID> out;
        const auto bytes = ReadBytes(ValuesOf(TrackOf(doc, 0)), kEffectsKey);
        for (std::size_t at = 0; at + sizeof(EffectEntry) <= bytes.size(); at += sizeof(EffectEntry)) {
            EffectEntry e;
            std::memcpy(&e, bytes.data() + at, sizeof e);
            out.push_back(e.clsid);
        }
        return out;
    }
    CMultitrackDoc* doc = nullptr;
    std::unique_ptr<ScriptedTrackDlg> dialog;
};

TEST_F(TrackPropertiesTest, TrackAndMasterShowTheirCaptionNameAndPanner) {
    EXPECT_EQ(dialog->GetWindowText(), "Spur-Eigenschaften");
    EXPECT_TRUE(dialog->GetDlgItem(CTrackPropertiesDlg::kName)->IsWindowEnabled());
    EXPECT_EQ(dialog->GetDlgItemText(CTrackPropertiesDlg::kName), "Unbenannt");
    auto panner = ControlOf<IPannerCtrl>(*dialog, CTrackPropertiesDlg::kPanner);
    ASSERT_TRUE(panner);
    // Starts from non-zero values so that a 0 result proves the getter actually wrote the field.
    float x = 1, y = 1;
    SHORT mode = 0;
    LONG channels = 0;
    panner->GetX(&x);
    panner->GetY(&y);
    panner->GetMode(&mode);
    panner->GetChannels(&channels);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(channels, 2);
    auto bar = ControlOf<IColorBarCtrl>(*dialog, CTrackPropertiesDlg::kColorBar);
    ASSERT_TRUE(bar);
    LONG selected = -1;
    bar->GetSelected(&selected);
    EXPECT_EQ(selected, 0) << "hue 0 is the first swatch";

    // Switching the same dialog to the mixer's values must change the caption, disable the name
    // field and select swatch 16, since 240 * 16 / 32 = 120.
    dialog->SetTrack(ValuesOf(doc->GetMixer()));
    EXPECT_EQ(dialog->GetWindowText(), "Eigenschaften der Master-Spur");
    EXPECT_FALSE(dialog->GetDlgItem(CTrackPropertiesDlg::kName)->IsWindowEnabled());
    EXPECT_EQ(dialog->GetDlgItemText(CTrackPropertiesDlg::kName), "Master");
    bar->GetSelected(&selected);
    EXPECT_EQ(selected, 16) << "hue 120";

    // Six channels: the panner becomes the square field.
    const RenderFormat six{44100, 6, 16};
    // Writes the render format straight into the mixer's values. Refresh is what makes the dialog
    // re-read it and pass 6 channels to the panner.
    ValuesOf(doc->GetMixer())->SetValue(kRenderFormatKey, &six, sizeof six);
    dialog->Refresh();
    panner->GetChannels(&channels);
    EXPECT_EQ(channels, 6);
}

TEST_F(TrackPropertiesTest, ApplyIsOneUndoStepAndPanningNone) {
    auto bar = ControlOf<IColorBarCtrl>(*dialog, CTrackPropertiesDlg::kColorBar);
    bar->SetSelected(5);
    dialog->SetDlgItemText(CTrackPropertiesDlg::kName, "Gitarre");
    // Apply is sent as a button click. Name and colour must then land together under the single
    // undo description checked below.
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(CTrackPropertiesDlg::kApply, BN_CLICKED));
    auto track = ValuesOf(TrackOf(doc, 0));
    SHORT hue = 0;
    EXPECT_TRUE(ReadFixed(track.p, kColourKey, &hue));
    // Swatch 5 maps to hue 240 * 5 / 32 = 1200 / 32, which truncates to 37.
    EXPECT_EQ(hue, 240 * 5 / 32);
    EXPECT_EQ(ReadText(track, kNameKey), "Gitarre");
    std::vector<std::string> steps;
    doc->GetUndoDescriptions(steps);
    EXPECT_EQ(steps, std::vector<std::string>{"Tonspur-Eigenschaften geändert"});

    // Dragging the panner writes the track's panning at once, with no undo step.
    CWnd* panner = dialog->GetDlgItem(CTrackPropertiesDlg::kPanner);
    ASSERT_NE(panner, nullptr);
    // Sizes the track's panner to 116 by 40. A click at x = 8 is expected to give pan.x = -1,
    // matching the Panner test, where 8 on a 116-pixel field is the left end.
    panner->MoveWindow(RECT{0, 0, 116, 40});
    panner->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 20));
    panner->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(8, 20));
    Panning pan;
    ASSERT_TRUE(ReadFixed(track.p, kPanningKey, &pan));
    EXPECT_EQ(pan.x, -1.0f);
    EXPECT_EQ(pan.y, 0.0f);
    EXPECT_EQ(pan.mode, -1);
    // The count is still 1 from Apply, so the panner drag added no undo step.
    EXPECT_EQ(doc->GetUndoCount(), 1u);
}

TEST_F(TrackPropertiesTest, EffectsGoBeforeTheSelectedOneAndRemoveNeedsASelection) {
    const std::string echo = GuidToString(CLSID_Echo), volume = GuidToString(CLSID_Volume),
                      chorus = GuidToString(CLSID_Chorus);
    // Two adds with nothing selected both append, so Echo precedes Volume. Each add also shows the
    // new effect's settings once.
    dialog->next = {echo, volume};
    dialog->OnAdd();
    dialog->OnAdd();
    EXPECT_EQ(StoredClasses(), (std::vector<CLSID>{CLSID_Echo, CLSID_Volume})) << "appended without a selection";
    EXPECT_EQ(dialog->settingsShown, 2);
    // With the second selected, the new one becomes the second.
    dialog->Tree().SelectItem(dialog->Tree().GetNextSiblingItem(dialog->Tree().GetRootItem()));
    dialog->next = {chorus};
    dialog->OnAdd();
    EXPECT_EQ(StoredClasses(), (std::vector<CLSID>{CLSID_Echo, CLSID_Chorus, CLSID_Volume}));
    EXPECT_EQ(TreeTexts().size(), 3u);
    // Remove with nothing selected changes nothing; with one, takes it out.
    dialog->Tree().SelectItem(nullptr);
    dialog->OnRemove();
    EXPECT_EQ(StoredClasses().size(), 3u);
    // Selecting the root item removes Echo, the first effect, leaving Chorus then Volume.
    dialog->Tree().SelectItem(dialog->Tree().GetRootItem());
    dialog->OnRemove();
    EXPECT_EQ(StoredClasses(), (std::vector<CLSID>{CLSID_Chorus, CLSID_Volume}));
    EXPECT_EQ(doc->GetUndoCount(), 0u) << "the chain records no undo step";
    // Another dialog on the same track shows the same chain.
    ScriptedTrackDlg other;
    ASSERT_TRUE(other.Create(CTrackPropertiesDlg::IDD));
    other.SetTrack(ValuesOf(TrackOf(doc, 0)));
    EXPECT_EQ(other.Chain().GetCount(), 2u);
}

// The k-th palette swatch has hue 240 * k / 32, truncated. For example, k = 5 gives 37, k = 16
// gives 120 and k = 31 gives 232. MakeTrackColor of that hue must rebuild exactly the same colour.
TEST(TrackColours, AllPaletteHuesRoundTrip) {
    const auto& palette = CTrackPropertiesDlg::Palette();
    ASSERT_EQ(palette.size(), 32u);
    for (int k = 0; k < 32; ++k) {
        WORD hue = 0, luminance = 0, saturation = 0;
        win::ColorRGBToHLS(palette[std::size_t(k)], &hue, &luminance, &saturation);
        EXPECT_EQ(hue, 240 * k / 32) << k;
        EXPECT_EQ(palette[std::size_t(k)], CTrackPropertiesDlg::MakeTrackColor(240 * k / 32));
    }
    // Grey has no hue; pure red, green and blue sit at 0, 80 and 160.
    const std::pair<DWORD, WORD> fixed[] = {{0x000000FF, 0}, {0x0000FF00, 80}, {0x00FF0000, 160}, {0x00808080, 160}};
    // The colours are in COLORREF byte order, 0x00BBGGRR, so 0x000000FF is pure red. The
    // achromatic grey is expected to report 160, the same hue as blue.
    for (auto [rgb, expected] : fixed) {
        WORD hue = 0;
        win::ColorRGBToHLS(rgb, &hue, nullptr, nullptr);
        EXPECT_EQ(hue, expected) << std::hex << rgb;
    }
}

TEST(Panner, DragFiresWhileMovingAndOnReleaseAndDoubleClickCentres) {
    RegisterPannerControls();
    CComPtr<IPannerCtrl> panner;
    ASSERT_EQ(panner.CoCreateInstance(CLSID_PannerCtrl), S_OK);
    CComQIPtr<IControlWindow> window(panner);
    HWND hwnd = nullptr;
    // Headless: no view, but the messages still reach the control.
    window->CreateControlWindow(nullptr, RECT{0, 0, 116, 116}, 1300, WS_CHILD, &hwnd);
    LRESULT r = 0;
    // Gives the control its 116 by 116 size. Pixel positions in the expected events fit (pixel -
    // 58) / 50, so 8 gives -1, 58 gives 0 and 108 gives 1.
    window->WindowMessage(WM_SIZE, 0, MAKELPARAM(116, 116), &r);
    std::vector<std::tuple<float, float, int>> events;
    CComPtr<IDispatch> sink = DispatchSink::Create(IID__IPannerCtrlEvents, [&](DISPID id, DISPPARAMS* p, VARIANT*) {
        EXPECT_EQ(id, DISPID_PANNER_EVENT_MOVED);
        // DISPPARAMS lists arguments in reverse order, so rgvarg[2] is the first argument, x, and
        // rgvarg[0] is the mode.
        events.emplace_back(p->rgvarg[2].fltVal, p->rgvarg[1].fltVal, p->rgvarg[0].iVal);
        return S_OK;
    });
    DWORD cookie = 0;
    ASSERT_TRUE(ConnectionAdvise(panner, IID__IPannerCtrlEvents, sink, &cookie));
    panner->SetMode(7);
    panner->SetChannels(6);
    // Down, a move with the button held and release each fire one event carrying mode 7. The move
    // without a button fires nothing, and the double click at (30, 30) still reports the centre.
    window->WindowMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 8), &r);
    window->WindowMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(58, 108), &r);
    window->WindowMessage(WM_LBUTTONUP, 0, MAKELPARAM(108, 58), &r);
    window->WindowMessage(WM_MOUSEMOVE, 0, MAKELPARAM(8, 8), &r);  // no button: nothing
    window->WindowMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(30, 30), &r);
    const std::vector<std::tuple<float, float, int>> expected = {
        {-1.0f, -1.0f, 7}, {0.0f, 1.0f, 7}, {1.0f, 0.0f, 7}, {0.0f, 0.0f, 7}};
    EXPECT_EQ(events, expected);
    // On a line (stereo) a drag moves x only.
    events.clear();
    panner->SetY(0.5f);
    panner->SetChannels(2);
    // With 2 channels, a click and release give two events. x follows the pointer to 1 while y
    // keeps the 0.5 set above, although the click's pixel row is 0.
    window->WindowMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(108, 0), &r);
    window->WindowMessage(WM_LBUTTONUP, 0, MAKELPARAM(108, 0), &r);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<0>(events[1]), 1.0f);
    EXPECT_EQ(std::get<1>(events[1]), 0.5f);
    // A channel count of 3 is rejected, while 2 and 6 are accepted earlier in this test.
    EXPECT_EQ(panner->SetChannels(3), E_INVALIDARG);
    // Detaches the sink with the cookie from ConnectionAdvise, so no later message reaches the
    // lambda's captured events vector.
    ConnectionUnadvise(panner, IID__IPannerCtrlEvents, cookie);
}

}  // namespace trackpropertiestest
