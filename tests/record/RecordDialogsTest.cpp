// Around the capture: the timed-recording dialog's values, the page's level text, fader,
// source list and options over the mixer, its wizard branches with a fake manager, the
// mixer wrapper, and the device settings dialog with fake drivers.
#include "RecordTestSupport.h"
#include "editor/RecordDeviceDlg.h"
#include "editor/RecordMixer.h"
#include "editor/WaveFileDeviceDlg.h"
#include "services/ExFileDialog.h"
#include "sonorith/devices/DevicesRegistration.h"
#include "platform/controls/AnalyzerControls.h"
#include "shell/SonavelleApp.h"

namespace recorddialogstest {
namespace {

using namespace recordtest;
using Page = CRecordPage;

// An input line with sources "Mikrofon" and "Line" (selected), volumes 0.25 and 0.5.
class FakeMixer : public ComObject<FakeMixer, IInputLineMixer> {
public:
    // Any line index opens; the fake keeps one fixed line whose state the tests read back
    // directly.
    HRESULT Open(LONG) override { return S_OK; }
    HRESULT GetSourceCount(LONG* count) override {
        *count = LONG(names.size());
        return S_OK;
    }
    // Indices outside the names vector are refused, so the page's loop over GetSourceCount never
    // reads past the end.
    HRESULT GetSourceName(LONG index, BSTR* name) override {
        if (index < 0 || index >= LONG(names.size())) return E_INVALIDARG;
        *name = SysAllocStringUtf8(names[std::size_t(index)]);
        return S_OK;
    }
    // An empty selection still yields an allocated (empty) string but returns S_FALSE, so callers
    // must check the result, not just the string.
    HRESULT GetSelectedSource(BSTR* name) override {
        *name = SysAllocStringUtf8(selected);
        return selected.empty() ? S_FALSE : S_OK;
    }
    // Matching is exact and case-sensitive; an unknown name returns E_INVALIDARG and leaves
    // `selected` unchanged, which the mixer-wrapper test relies on.
    HRESULT SelectSource(BSTR name) override {
        const std::string n = BstrToUtf8(name);
        if (std::find(names.begin(), names.end(), n) == names.end()) return E_INVALIDARG;
        selected = n;
        return S_OK;
    }
    // Volumes are indexed like names, so source 1 ("Line") reads 0.5, which the page shows as
    // fader position 500.
    HRESULT GetVolume(LONG index, float* fraction) override {
        if (index < 0 || index >= LONG(volumes.size())) return E_INVALIDARG;
        *fraction = volumes[std::size_t(index)];
        return S_OK;
    }
    HRESULT SetVolume(LONG index, float fraction) override {
        if (index < 0 || index >= LONG(volumes.size())) return E_INVALIDARG;
        volumes[std::size_t(index)] = fraction;
        return S_OK;
    }
    std::vector<std::string> names{"Mikrofon", "Line"};
    std::vector<float> volumes{0.25f, 0.5f};
    std::string selected = "Line";

    // Holds the mixer most recently made through Create, so a test can inspect the volumes and
    // selection that the page set on its own instance.
    static CComPtr<FakeMixer>& Current() {
        static CComPtr<FakeMixer> current;
        return current;
    }
    // Every creation replaces Current, so after the page opens, Current is the page's mixer;
    // TearDown clears it to drop that reference.
    static HRESULT Create(REFIID iid, void** out) {
        Current() = new FakeMixer;
        return Current()->QueryInterface(iid, out);
    }
};

// A wizard manager that only records what the page asks of it: the ids passed to SetActivePage, in
// order, and how often the buttons were refreshed.
class FakeManager : public CWizardMgr {
public:
    void AddStep(int, const std::string&) override {}
    bool SetActivePage(int id) override {
        activated.push_back(id);
        return true;
    }
    void UpdateButtons() override { ++updates; }
    void Close() override {}
    std::vector<int> activated;
    int updates = 0;
};

TEST(RecordLevelText, FollowsThePeakAndTheMetersMode) {
    struct Case {
        float peak;
        int mode;
        const char* text;
    };
    // Worked numbers: 0.5 is −6.02 dBFS, shown as −6.0 in mode 0, 14.0 in mode 1, 8.0 in mode 2
    // and 6.0 in mode 3. A peak of 1.0 or more reads "Übersteuerung", zero reads "-oo dB", and
    // 1e-6 (−120 dBFS) shows as −100.0 in mode 0.
    for (const Case& c : {Case{1.0f, 2, "Übersteuerung"}, Case{1.5f, 0, "Übersteuerung"}, Case{0.5f, 2, "8.0 dB"},
                          Case{0.5f, 0, "-6.0 dB"}, Case{0.5f, 1, "14.0 dB"}, Case{0.5f, 3, "6.0 dB"}, Case{0.0f, 2, "-oo dB"},
                          Case{1e-6f, 0, "-100.0 dB"}}) {
        SCOPED_TRACE(testing::Message() << c.peak << " in mode " << c.mode);
        EXPECT_EQ(CRecordPage::LevelText(c.peak, c.mode), c.text);
    }
}

TEST_F(RecordTest, TheTimedRecordingDialogTurnsItsFieldsIntoFrames) {
    struct Case {
        const char* minutes;
        const char* seconds;
        const char* silence;
        const char* threshold;
        bool accepted;
        std::int64_t lengthLimit, silenceLimit;
        float level;
    };
    // Worked numbers at 44100 Hz: 90 min = 5400 s = 238140000 frames, 10 s of silence = 441000,
    // −30 dB = 10^(−1.5) ≈ 0.031623, and 0 dB = 1.0. A threshold of −101 dB and a non-numeric
    // minute field must both be refused.
    for (const Case& c : {Case{"90", "0", "10", "-30", true, 238140000, 441000, 0.031623f},
                          Case{"0", "5", "1", "0", true, 220500, 44100, 1.0f},
                          Case{"1", "0", "10", "-101", false, 0, 0, 0.0f},
                          Case{"x", "0", "10", "-30", false, 0, 0, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << c.minutes << " min " << c.seconds << " s, " << c.threshold << " dB");
        CaptureContext context;
        context.sampleRate = kRate;
        prompt.Clear();
        // The callback fills in the fields and presses OK while the DoModal call below runs the
        // dialog; start-now plus stop-after-length is chosen, with the other two options
        // unchecked.
        prompt.OperateModal([&](CDialog& d) {
            d.CheckDlgButton(CTimerRecordDlg::kStartOnSignal, BST_UNCHECKED);
            d.CheckDlgButton(CTimerRecordDlg::kStartNow, BST_CHECKED);
            d.CheckDlgButton(CTimerRecordDlg::kStopOnSilence, BST_UNCHECKED);
            d.CheckDlgButton(CTimerRecordDlg::kStopAfterLength, BST_CHECKED);
            d.SetDlgItemText(CTimerRecordDlg::kRecordMinutes, c.minutes);
            d.SetDlgItemText(CTimerRecordDlg::kRecordSeconds, c.seconds);
            d.SetDlgItemText(CTimerRecordDlg::kSilenceSeconds, c.silence);
            d.SetDlgItemText(CTimerRecordDlg::kThreshold, c.threshold);
            d.SendMessage(WM_COMMAND, IDOK);
        });
        CTimerRecordDlg dialog(&context);
        EXPECT_EQ(dialog.DoModal() == IDOK, c.accepted);
        // A refused field keeps the dialog open with one framework message, so nothing is copied
        // into the context and stopMode stays at its initial 0.
        if (!c.accepted) {
            EXPECT_EQ(prompt.MessageIds().size(), 1u) << "the field is refused with the framework's message";
            EXPECT_EQ(context.stopMode, 0) << "nothing reaches the recording";
            continue;
        }
        // Start-now maps to startMode 0 and stop-after-length to stopMode 2, and the limits and
        // threshold arrive already converted to frames and a linear level.
        EXPECT_EQ(context.startMode, 0);
        EXPECT_EQ(context.stopMode, 2);
        EXPECT_EQ(context.lengthLimit, c.lengthLimit);
        EXPECT_EQ(context.silenceLimit, c.silenceLimit);
        EXPECT_NEAR(context.threshold, c.level, 1e-6);
        // Only accepted values reach the profile; the minutes are stored as typed.
        EXPECT_EQ(GetDocProfileInt("TimerRec", "RecMinutes", -1), std::atoi(c.minutes));
    }
    // The stored values come back as the next dialog's defaults.
    CaptureContext context;
    // The last accepted case (0 min 5 s) is what a new dialog reads back, which shows the two
    // refused cases after it stored nothing.
    CTimerRecordDlg again(&context);
    EXPECT_EQ(again.m_nStopMode, 2);
    EXPECT_EQ(again.m_nRecordSeconds, 5);
}

class RecordOnDefaultDriver : public RecordTest {
protected:
    // Makes the default recording driver the test input and backs the page's mixer with FakeMixer,
    // so the source list and fader are live.
    void SetUp() override {
        RecordTest::SetUp();
        RegisterStaticClass(CLSID_DefaultRecordingDriver, &TestInput::Create);
        RegisterStaticClass(CLSID_InputLineMixer, &FakeMixer::Create);
        UseRecordingDriver(CLSID_DefaultRecordingDriver);
    }
    // Releases the page's mixer first. It then re-registers the devices' own static classes, so
    // later tests create the real default driver and mixer again.
    void TearDown() override {
        FakeMixer::Current() = nullptr;
        RecordTest::TearDown();
        sonorith::RegisterDevicesStaticClasses();
    }
    // Reads the fader position through its control interface; −1 stays if GetValue does not write.
    static LONG Fader(Page& page) {
        LONG v = -1;
        CComQIPtr<IFaderCtrl>(page.GetDlgItem(Page::kFader)->GetControlUnknown())->GetValue(&v);
        return v;
    }
    static LONG FaderMaximum(Page& page) {
        LONG v = -1;
        CComQIPtr<IFaderCtrl>(page.GetDlgItem(Page::kFader)->GetControlUnknown())->GetMaximum(&v);
        return v;
    }
};

TEST_F(RecordOnDefaultDriver, TheFaderSetsTheMixerAndAboveItsRangeTheGain) {
    CAudioDoc* doc = DocWith(viewtest::Ramp(10, 2), kRate, 2);
    LiveRecordDlg live(doc, clock, main);
    Page& page = live.Page();
    CWnd* sources = page.GetDlgItem(Page::kSource);
    // The page lists both mixer sources and selects the one the mixer reports, "Line" at index 1.
    ASSERT_EQ(sources->GetCount(), 2);
    EXPECT_EQ(sources->GetCurSel(), 1) << "the mixer's selected source";
    EXPECT_EQ(Fader(page), 500) << "its volume";

    // A fader event with value 800 inside the 0–1000 range goes straight to the mixer as 0.8, and
    // the software gain stays at 1.
    page.OnControlEvent(ControlEvent{Page::kFader, 1, {CComVariant(LONG(800))}});
    EXPECT_FLOAT_EQ(FakeMixer::Current()->volumes[1], 0.8f);
    EXPECT_FLOAT_EQ(page.m_context.gain, 1.0f);
    // Turning RIAA on doubles the fader range to 2000. Positions above 1000 then hold the mixer at
    // its maximum and add software gain instead: 1500 gives a gain of 10, that is +20 dB.
    Click(page, Page::kRIAA);
    EXPECT_EQ(FaderMaximum(page), 2000);
    page.OnControlEvent(ControlEvent{Page::kFader, 1, {CComVariant(LONG(1500))}});
    EXPECT_FLOAT_EQ(FakeMixer::Current()->volumes[1], 1.0f) << "the mixer at its maximum";
    EXPECT_NEAR(page.m_context.gain, 10.0f, 1e-4f) << "+20 dB";

    // With the fader at 1500, turning RIAA off must shrink the range back to 1000, clamp the
    // position to 1000 and drop the extra gain to 1.
    CComQIPtr<IFaderCtrl>(page.GetDlgItem(Page::kFader)->GetControlUnknown())->SetValue(1500);
    Click(page, Page::kRIAA);
    EXPECT_EQ(FaderMaximum(page), 1000);
    EXPECT_EQ(Fader(page), 1000);
    EXPECT_FLOAT_EQ(page.m_context.gain, 1.0f);

    // Changing the source selects it on the mixer and loads that source's volume into the fader:
    // "Mikrofon" at 0.25 shows as 250.
    sources->SetCurSel(0);
    page.SendMessage(WM_COMMAND, MAKEWPARAM(Page::kSource, CBN_SELCHANGE));
    EXPECT_EQ(FakeMixer::Current()->selected, "Mikrofon");
    EXPECT_EQ(Fader(page), 250);
}

// Under the RecordTest driver no mixer is made, so the source list holds only its placeholder
// text, and both it and the fader are disabled.
TEST_F(RecordTest, AnotherDriverHasNoSourcesAndNoFader) {
    CAudioDoc* doc = DocWith(viewtest::Ramp(10, 2), kRate, 2);
    LiveRecordDlg live(doc, clock, main);
    Page& page = live.Page();
    CWnd* sources = page.GetDlgItem(Page::kSource);
    ASSERT_EQ(sources->GetCount(), 1);
    EXPECT_EQ(sources->GetLBText(0), "Keine Eingabequellen");
    EXPECT_FALSE(sources->IsWindowEnabled());
    EXPECT_FALSE(page.GetDlgItem(Page::kFader)->IsWindowEnabled());
    // An input-level event then changes nothing, since there is no range above the mixer to turn
    // into gain.
    page.OnInputLevel(1500);
    EXPECT_FLOAT_EQ(page.m_context.gain, 1.0f);
}

TEST_F(RecordTest, TheOptionsAreKeptAndTheKeysRecordAndPause) {
    CAudioDoc* doc = DocWith(viewtest::Ramp(10, 2), kRate, 2);
    {
        LiveRecordDlg live(doc, clock, main);
        Page& page = live.Page();
        // DC correction starts off here and is switched on by the click below; Monitor is switched
        // on the same way.
        EXPECT_FALSE(page.m_context.dcCorrection);
        Click(page, Page::kCorrectDC);
        Click(page, Page::kMonitor);
        // The R key starts recording and S stops it; PreTranslateMessage returns true because the
        // page consumed the key.
        MSG key{page.GetSafeHwnd(), WM_KEYDOWN, 'R', 0};
        EXPECT_TRUE(page.PreTranslateMessage(&key));
        EXPECT_TRUE(page.m_context.recording);
        key.wParam = 'S';
        EXPECT_TRUE(page.PreTranslateMessage(&key));
        EXPECT_FALSE(page.m_context.recording);
    }
    // Read after the page has closed, so what is found is what the page saved: CorrectDC and
    // Monitor are on, RIAA is off, and the meter mode is 0.
    CRegistry recording;
    ASSERT_EQ(recording.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Recording", true), 0);
    EXPECT_EQ(recording.GetDword("CorrectDC", 9), 1u);
    EXPECT_EQ(recording.GetDword("Monitor", 9), 1u);
    EXPECT_EQ(recording.GetDword("RIAA", 9), 0u);
    EXPECT_EQ(GetDocProfileInt("General", "RecordLevelMeterMode", 9), 0);
}

TEST_F(RecordTest, TheMeterAndTheTimeDisplayFollowTheCaptureAndTheState) {
    // The stored meter mode 3 must reach the page's meter when it opens.
    WriteDocProfileInt("General", "RecordLevelMeterMode", 3);
    CAudioDoc* doc = DocWith(viewtest::Ramp(10, 2), kRate, 2);
    {
        LiveRecordDlg live(doc, clock, main);
        Page& page = live.Page();
        auto* meter = dynamic_cast<LevelMeterControl*>(page.GetDlgItem(Page::kLevelMeter)->GetControlUnknown());
        auto* time = dynamic_cast<PositionDisplayControl*>(page.GetDlgItem(Page::kTimeDisplay)->GetControlUnknown());
        ASSERT_TRUE(meter && time);
        EXPECT_EQ(meter->Model().Mode(), 3);
        // Two blocks captured before Record and three after: the meter saw all five, but the time
        // display counts only the three that were written.
        Capture(page, 2);
        Click(page, Page::kRecord);
        Capture(page, 3);
        meter->Tick(40);
        time->Tick(40);
        ASSERT_EQ(meter->Model().Channels().size(), 2u);
        EXPECT_GT(meter->Model().Channels()[0].peakDb, -40.0) << "the meter saw the captured blocks";
        EXPECT_EQ(time->Model().Position(), 3 * kBlock) << "the time display counts what was written";

        // The status text and the time display's colour are set on the page's timer, so the test
        // drives one tick before checking them.
        page.OnTimer(Page::kTimerId);
        EXPECT_EQ(page.GetDlgItemText(Page::kStatus), "Aufnahme");
        EXPECT_EQ(time->Color(), RGB(255, 128, 64));
        // Pause updates the status and the colour at once, without waiting for the timer.
        Click(page, Page::kPause);
        EXPECT_EQ(page.GetDlgItemText(Page::kStatus), "Angehalten");
        EXPECT_EQ(time->Color(), RGB(255, 255, 255));
        // Waiting blinks: the active colour and the page's own by turns.
        std::vector<COLORREF> blink;
        // Start modes 1 and 2 each show their own waiting text, and each tick alternates the
        // display between the active colour and the page's own, so consecutive colours must
        // differ.
        for (int mode : {1, 1, 2, 2}) {
            page.m_context.startMode = mode;
            page.OnTimer(Page::kTimerId);
            EXPECT_EQ(page.GetDlgItemText(Page::kStatus), mode == 1 ? "Warten auf Eingangssignal" : "Timeraufnahme");
            blink.push_back(time->Color());
        }
        for (std::size_t i = 0; i < blink.size(); ++i) {
            EXPECT_TRUE(blink[i] == RGB(255, 128, 64) || blink[i] == RGB(36, 93, 157)) << i;
            if (i) EXPECT_NE(blink[i], blink[i - 1]) << i;
        }
        page.m_context.startMode = 0;
        // Switching the meter to mode 1 changes the level text's scale too: a held peak of 0.5
        // reads 14.0 dB, as LevelText gives for mode 1.
        meter->SetMode(1);
        page.m_context.heldPeak = 0.5f;
        page.OnTimer(Page::kTimerId);
        EXPECT_EQ(page.GetDlgItemText(Page::kLevelText), "14.0 dB") << "the meter's mode sets the scale";
    }
    // The meter mode chosen in the page is written back to the profile when the page closes.
    EXPECT_EQ(GetDocProfileInt("General", "RecordLevelMeterMode", 9), 1);
}

// Sines of known level read as that level, in dB of full scale, on the meter and in the
// page's level text when nothing was chosen: the meter's peak bar, its RMS bar (3 dB
// below a sine's peak) and the text.
TEST_F(RecordTest, KnownSineLevelsReadAsTheirLevel) {
    for (double dbfs : {-2.7, -6.0, -20.0}) {
        SCOPED_TRACE(dbfs);
        // 441 Hz: a period of 100 frames, so the crests are samples.
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(pattern.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        // dBFS to amplitude: −6 dB gives 10^(−0.3) ≈ 0.501 and −20 dB gives 0.1.
        const double amplitude = std::pow(10.0, dbfs / 20.0);
        std::vector<double> sine(std::size_t(2 * kRate));
        for (std::size_t f = 0; f < sine.size() / 2; ++f)
            sine[2 * f] = sine[2 * f + 1] = amplitude * std::sin(2 * M_PI * double(f) / 100.0);
        // One second (kRate frames) of stereo 16-bit PCM is written to the file at `pattern`; the
        // 16-bit quantisation stays well inside the 0.05 dB tolerance.
        sf_writef_double(file, sine.data(), kRate);
        sf_close(file);

        // An empty document set to 44100 Hz, stereo, 16 bits, so the page records in the same
        // format as the file.
        CAudioDoc* doc = DocWith({}, kRate, 2);
        doc->GetWave()->SetFormat(kRate, 2, 16);
        LiveRecordDlg live(doc, clock, main);
        Page& page = live.Page();
        auto* meter = dynamic_cast<LevelMeterControl*>(page.GetDlgItem(Page::kLevelMeter)->GetControlUnknown());
        ASSERT_NE(meter, nullptr);
        Capture(page, 5);
        meter->Tick(40);
        page.OnTimer(Page::kTimerId);
        char text[32];
        // With no meter mode chosen, the level text is plain dBFS to one decimal, for example
        // "-2.7 dB".
        std::snprintf(text, sizeof text, "%.1f dB", dbfs);
        EXPECT_EQ(page.GetDlgItemText(Page::kLevelText), text);
        ASSERT_EQ(meter->Model().Channels().size(), 2u);
        // Subtracting the mode's reference removes the meter's scale offset, leaving dBFS for both
        // bars.
        const double reference = analyzer::LevelMeterModel::Reference(meter->Model().Mode());
        EXPECT_NEAR(meter->Model().Channels()[0].peakDb - reference, dbfs, 0.05);
        // A sine's RMS is its peak divided by √2, that is 20·log10(1/√2) ≈ −3.01 dB below the
        // peak.
        EXPECT_NEAR(meter->Model().Channels()[0].rmsDb - reference, dbfs - 3.01, 0.05);
    }
}

// The restoration wizard's branches, on a page the test hosts with a fake manager.
TEST_F(RecordTest, InTheWizardThePageCommitsTheTakeAndFollowsTheConnection) {
    struct Case {
        RecordingConnection connection;
        bool riaa;
        LONG faderMaximum;
    };
    // A turntable without its own preamplifier needs RIAA, so the fader range becomes 2000. With a
    // preamplifier, or without a turntable, RIAA stays off and the range stays at 1000.
    for (const Case& c : {Case{{true, false}, true, 2000}, Case{{true, true}, false, 1000}, Case{{false, false}, false, 1000}}) {
        SCOPED_TRACE(testing::Message() << "turntable " << c.connection.turntable << ", preamplifier "
                                        << c.connection.phonoPreamplifier);
        CAudioDoc* doc = DocWith(viewtest::Ramp(10, 2), kRate, 2);
        RecordingConnection connection = c.connection;
        // The wizard data points at a local connection, so it is cleared at the end of each pass,
        // after the page is destroyed.
        doc->m_bRestoration = true;
        doc->m_pWizardData = &connection;
        FakeManager manager;
        // The page is hosted as a child window with the fake manager, so page switches are
        // recorded instead of performed.
        CRecordPage page(doc, &manager);
        ASSERT_TRUE(page.CreateAsChild(Page::IDD, main));
        page.OnSetActive();
        EXPECT_EQ(page.m_context.riaa, c.riaa);
        LONG maximum = 0;
        CComQIPtr<IFaderCtrl>(page.GetDlgItem(Page::kFader)->GetControlUnknown())->GetMaximum(&maximum);
        EXPECT_EQ(maximum, c.faderMaximum);
        // One block before Record and two recorded before Pause: the take is 2·kBlock frames.
        Capture(page, 1);
        Click(page, Page::kRecord);
        Capture(page, 2);
        Click(page, Page::kPause);
        {
            // OnNext runs while a ClockTicker is alive on the test clock.
            ClockTicker ticker(clock);
            page.OnNext();
        }
        // Next commits the take and asks the manager for one page.
        EXPECT_EQ(manager.activated, std::vector<int>{243});
        EXPECT_EQ(Length(doc), 2 * kBlock) << "the take replaces the document's audio";
        // Only the track regions are a step of their own; the take is not undone.
        doc->UndoSteps(-int(doc->GetUndoCount()));
        EXPECT_EQ(Length(doc), 2 * kBlock);
        // Back asks for a second, different page, appended after the first.
        page.OnBack();
        EXPECT_EQ(manager.activated, (std::vector<int>{243, 109}));
        // Leaving the page saves the options, but the RIAA choice came from the wizard's
        // connection, so no RIAA value may appear in the user's registry key.
        page.OnKillActive();
        CRegistry recording;
        recording.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Recording", true);
        EXPECT_FALSE(recording.ValueExists("RIAA")) << "the wizard's connection is not the user's setting";
        page.DestroyWindow();
        doc->m_pWizardData = nullptr;
    }
}

TEST(RecordMixer, ListsSelectsByExactTextAndRoundTripsTheVolume) {
    CComPtr<FakeMixer> fake(new FakeMixer);
    CAudioMixer mixer(fake);
    std::vector<std::string> names;
    ASSERT_TRUE(mixer.ListSources(names));
    EXPECT_EQ(names, (std::vector<std::string>{"Mikrofon", "Line"}));
    EXPECT_EQ(mixer.GetSelectedSource(), "Line");
    EXPECT_TRUE(mixer.SelectSource("Mikrofon"));
    EXPECT_EQ(mixer.GetSelectedSource(), "Mikrofon");
    // Names must match exactly: a name differing only in case, or one the mixer lacks, fails and
    // leaves the selection as it was.
    EXPECT_FALSE(mixer.SelectSource("mikrofon")) << "case counts";
    EXPECT_FALSE(mixer.SelectSource("CD"));
    EXPECT_EQ(fake->selected, "Mikrofon") << "an unknown name changes nothing";
    EXPECT_TRUE(mixer.SetVolume(1, 0.75f));
    float v = 0;
    EXPECT_TRUE(mixer.GetVolume(1, &v));
    EXPECT_FLOAT_EQ(v, 0.75f);

    // A wrapper around no mixer makes every call fail, and GetSelectedSource returns an empty
    // string.
    CAudioMixer none(nullptr);
    names.clear();
    EXPECT_FALSE(none.ListSources(names));
    EXPECT_EQ(none.GetSelectedSource(), "");
    EXPECT_FALSE(none.SelectSource("Line"));
    EXPECT_FALSE(none.GetVolume(0, &v));
    EXPECT_FALSE(none.SetVolume(0, 0.5f));
}

// ---- device settings

// Drivers with two devices each, named after the driver; only some offer settings.
template <char Name, class... Extra>
class FakeDriver : public ComObject<FakeDriver<Name, Extra...>, IAudioInputDriver, IAudioOutputDriver, IDriverInfo, Extra...> {
public:
    HRESULT Open(LONG, SHORT, SHORT) override { return S_OK; }
    HRESULT SelectDevice(LONG) override { return S_OK; }
    HRESULT LoadSettings(BSTR) override { return S_OK; }
    HRESULT SetRegistryKey(BSTR) override { return S_OK; }
    HRESULT SetPlaybackFormat(LONG, SHORT, SHORT) override { return S_OK; }
    HRESULT GetPosition(LONGLONG*) override { return S_OK; }
    HRESULT SetStreamPosition(LONGLONG) override { return S_OK; }
    HRESULT GetStreamPosition(LONGLONG*) override { return S_OK; }
    HRESULT SetLatency(LONG) override { return S_OK; }
    HRESULT AddAnalyzer(IUnknown*) override { return S_OK; }
    HRESULT IsPlaying(VARIANT_BOOL*) override { return S_OK; }
    // Each fake driver reports two devices.
    HRESULT GetDeviceCount(LONG* count) override {
        *count = 2;
        return S_OK;
    }
    // Device names are the template's letter followed by the index, giving "A0", "A1", "B0" and
    // "B1".
    HRESULT GetDeviceName(LONG index, BSTR* name) override {
        *name = SysAllocStringUtf8(std::string(1, Name) + std::to_string(index));
        return S_OK;
    }
    // IDriverSettings where it is listed.
    HRESULT ShowSettings(BSTR, HWND) { return S_OK; }
    // A new driver is made for each creation; the CComPtr holds it while QueryInterface hands out
    // the reference the caller keeps.
    static HRESULT Create(REFIID iid, void** out) {
        CComPtr<FakeDriver> d(new FakeDriver);
        return d->QueryInterface(iid, out);
    }
};
using DriverWithSettings = FakeDriver<'A', IDriverSettings>;
using DriverWithoutSettings = FakeDriver<'B'>;

constexpr CLSID kDriverA = MakeGuid("{A1000000-0000-4000-8000-00000000000A}");
constexpr CLSID kDriverB = MakeGuid("{B2000000-0000-4000-8000-00000000000B}");

class DeviceDialogTest : public RecordTest {
protected:
    // Both the input and output lists name A, then "Gone", then B; "Gone"'s class id is never
    // registered, so the dialog cannot create it.
    void SetUp() override {
        RecordTest::SetUp();
        RegisterStaticClass(kDriverA, &DriverWithSettings::Create);
        RegisterStaticClass(kDriverB, &DriverWithoutSettings::Create);
        for (const char* list : {"\\Audio Input Drivers", "\\Audio Output Drivers"}) {
            CRegistry key;
            ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, std::string(kProductKey) + list, false), 0);
            key.SetString("A", GuidToString(kDriverA));
            key.SetString("Gone", "{00000000-0000-4000-8000-0000000000FF}");
            key.SetString("B", GuidToString(kDriverB));
        }
    }
    // Runs the dialog; `user` sees it live, then OK.
    void RunOk(const std::function<void(CDeviceDlg&)>& user = {}) {
        // The callback sees the live dialog and always ends with OK, so each test checks what OK
        // stored.
        CDeviceDlg dialog(main);
        prompt.OperateModal([&](CDialog& d) {
            if (user) user(static_cast<CDeviceDlg&>(d));
            d.SendMessage(WM_COMMAND, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
    }
};

TEST_F(DeviceDialogTest, ListsEveryDeviceInRegistryOrderAndSelectsTheStoredOne) {
    UseRecordingDriver(kDriverB, 1);
    SetPlaybackDriver(MakeGuid("{00000000-0000-4000-8000-0000000000FF}"));
    RunOk([](CDeviceDlg& d) {
        CWnd* recording = d.GetDlgItem(CDeviceDlg::kRecording);
        // Four items: "Gone" adds none because its driver cannot be made, and the rest keep
        // registry order, two devices per driver.
        ASSERT_EQ(recording->GetCount(), 4);
        std::vector<std::string> items;
        for (int i = 0; i < 4; ++i) items.push_back(recording->GetLBText(i));
        EXPECT_EQ(items, (std::vector<std::string>{"A0", "A1", "B0", "B1"}));
        // The stored driver B with device 1 sits at index 3, after A's two devices and B0.
        EXPECT_EQ(recording->GetCurSel(), 3) << "the stored driver and device";
        EXPECT_FALSE(d.GetDlgItem(CDeviceDlg::kRecordingSettings)->IsWindowEnabled()) << "B has no settings";
        // A stored playback driver that no longer appears in the list falls back to the first
        // item, A0, whose driver offers settings.
        EXPECT_EQ(d.GetDlgItem(CDeviceDlg::kPlayback)->GetCurSel(), 0) << "a driver no longer registered: item 0";
        EXPECT_TRUE(d.GetDlgItem(CDeviceDlg::kPlaybackSettings)->IsWindowEnabled());
        // Selecting A1 re-checks the settings button, which A's IDriverSettings enables.
        recording->SetCurSel(1);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(CDeviceDlg::kRecording, CBN_SELCHANGE));
        EXPECT_TRUE(d.GetDlgItem(CDeviceDlg::kRecordingSettings)->IsWindowEnabled());
    });
    CLSID clsid{};
    LONG index = -1;
    // OK writes recording A, device 1, as chosen, and also playback A, device 0, the fallback
    // item, even though the user never touched that list.
    LoadAudioDeviceSetting(true, &clsid, &index);
    EXPECT_EQ(clsid, kDriverA);
    EXPECT_EQ(index, 1);
    LoadAudioDeviceSetting(false, &clsid, &index);
    EXPECT_EQ(clsid, kDriverA) << "written even where the user changed nothing";
    EXPECT_EQ(index, 0);
}

TEST_F(DeviceDialogTest, AnEmptyListWritesNothingForItsDirection) {
    CRegistry key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, std::string(kProductKey), false), 0);
    // With the output list deleted, the playback combo is empty; OK must leave the stored playback
    // driver as it was.
    key.DeleteKey("Audio Output Drivers");
    key.Close();
    SetPlaybackDriver(CLSID_NullOutputDriver);
    RunOk();
    CLSID clsid{};
    LONG index = -1;
    LoadAudioDeviceSetting(false, &clsid, &index);
    EXPECT_EQ(clsid, CLSID_NullOutputDriver);
    // The recording direction still has items, so it is written as usual, here with driver A.
    LoadAudioDeviceSetting(true, &clsid, &index);
    EXPECT_EQ(clsid, kDriverA);
}

// The WAV-file devices have no settings of their own: "Einstellungen..." opens the
// program's dialog for their file (chosen with the program's open dialog, or typed),
// and the drivers made afterwards read that file name.
TEST_F(DeviceDialogTest, TheWaveFileDevicesNameTheirFileInTheirSettings) {
    // Registers the real device classes, so the WAV-file drivers can be created both by the dialog
    // and by the checks at the end.
    sonorith::RegisterDevicesStaticClasses();
    for (auto [list, clsid] : {std::pair{"\\Audio Input Drivers", CLSID_WaveFileInputDriver},
                               std::pair{"\\Audio Output Drivers", CLSID_WaveFileOutputDriver}}) {
        CRegistry key;
        ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, std::string(kProductKey) + list, false), 0);
        key.SetString("WaveFile", GuidToString(clsid));
    }
    const std::filesystem::path folder = std::filesystem::path(pattern).parent_path();
    const std::string played = (folder / "gespielt.wav").string();
    // Finds the item whose text is "WAV-Datei" and sends the selection-change that the combo would
    // send.
    auto choose = [](CDeviceDlg& d, int combo) {
        CWnd* box = d.GetDlgItem(combo);
        for (int i = 0; i < box->GetCount(); ++i)
            if (box->GetLBText(i) == "WAV-Datei") box->SetCurSel(i);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE));
    };
    RunOk([&](CDeviceDlg& d) {
        choose(d, CDeviceDlg::kRecording);
        ASSERT_TRUE(d.GetDlgItem(CDeviceDlg::kRecordingSettings)->IsWindowEnabled());
        // Modal callbacks are queued before the command that opens their dialog; this one answers
        // the settings dialog opened by the recording settings command below.
        prompt.OperateModal([&](CDialog& settings) {
            // With no file stored, the name field is empty and OK is disabled, since there is
            // nothing to keep.
            EXPECT_EQ(settings.GetDlgItemText(CWaveFileDeviceDlg::kFileName), "") << "none stored yet";
            EXPECT_FALSE(settings.GetDlgItem(IDOK)->IsWindowEnabled()) << "no file, nothing to keep";
            // Nested further: the browse command opens the program's open dialog, which this
            // callback navigates to the folder, points at the pattern file and confirms.
            prompt.OperateModal([&](CDialog& open) {
                auto& files = static_cast<CExFileDialog&>(open);
                ASSERT_TRUE(files.NavigateTo(folder.string()));
                files.HighlightNames({std::filesystem::path(pattern).filename().string()});
                open.SendMessage(WM_COMMAND, IDOK);
            });
            // Browsing writes the full path of the chosen file into the name field.
            settings.SendMessage(WM_COMMAND, CWaveFileDeviceDlg::kBrowse);
            EXPECT_EQ(settings.GetDlgItemText(CWaveFileDeviceDlg::kFileName), pattern);
            settings.SendMessage(WM_COMMAND, IDOK);
        });
        d.SendMessage(WM_COMMAND, CDeviceDlg::kRecordingSettings);

        choose(d, CDeviceDlg::kPlayback);
        ASSERT_TRUE(d.GetDlgItem(CDeviceDlg::kPlaybackSettings)->IsWindowEnabled());
        // The output device starts with a file name of its own. The typed name is followed by
        // EN_CHANGE, as a real edit would send, so the dialog sees the change before OK.
        prompt.OperateModal([&](CDialog& settings) {
            EXPECT_NE(settings.GetDlgItemText(CWaveFileDeviceDlg::kFileName), "") << "the device's default file";
            settings.SetDlgItemText(CWaveFileDeviceDlg::kFileName, played);
            settings.SendMessage(WM_COMMAND, MAKEWPARAM(CWaveFileDeviceDlg::kFileName, EN_CHANGE));
            settings.SendMessage(WM_COMMAND, IDOK);
        });
        d.SendMessage(WM_COMMAND, CDeviceDlg::kPlaybackSettings);
    });
    // Zero means every queued modal callback was used, so each expected dialog actually opened.
    EXPECT_EQ(prompt.Unanswered(), 0);

    // The file name a driver made now reads from the settings.
    auto named = [](auto* file) {
        CComBSTR name;
        if (file) file->GetFileName(&name);
        return name.ToUtf8();
    };
    CComPtr<IAudioInputDriver> input;
    ASSERT_EQ(input.CoCreateInstance(CLSID_WaveFileInputDriver), S_OK);
    // The input driver reads its file name in LoadSettings and the output driver in
    // SetRegistryKey, both from the program's key: the browsed file and the typed one.
    input->LoadSettings(CComBSTR(kProductKey));
    EXPECT_EQ(named(CComQIPtr<IInputFile>(input.p).p), pattern);
    CComPtr<IAudioOutputDriver> output;
    ASSERT_EQ(output.CoCreateInstance(CLSID_WaveFileOutputDriver), S_OK);
    output->SetRegistryKey(CComBSTR(kProductKey));
    EXPECT_EQ(named(CComQIPtr<IOutputFile>(output.p).p), played);
}

}  // namespace
}  // namespace recorddialogstest
