// The document window and its status bar: the pane texts as tables, the pane sets of
// every kind of view, and the switch to a task's panes and back, headless with the
// real wave view, engine and documents.
#include <gtest/gtest.h>

#include "../doc/DocHarness.h"
#include "../doc/WaveDocApp.h"
#include "PanesTestSupport.h"
#include "cd/CDProjectDoc.h"
#include "editor/AnalysisView.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "editor/WaveView.h"
#include "multitrack/MultitrackDoc.h"
#include "multitrack/SessionDialogs.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/UserPrompt.h"
#include "shell/ChildFrame.h"
#include "shell/ChildStatusText.h"
#include "wizards/BatchWizDoc.h"
#include "wizards/WizardView.h"

namespace childframetest {
namespace {

using namespace childstatus;

TEST(ChildStatusText, RemainingTime) {
    struct Case {
        std::uint64_t elapsed;
        double progress;
        const char* text;
        double startProgress = 0.0;
    };
    // Each estimate scales the elapsed time by remaining over done progress. For example, 125 s
    // for half done leaves 125 s, which is 2 minutes 5 seconds. 1200 ms for two thirds leaves 600
    // ms, which truncates to 0 seconds. From a start at 0.5, 0.1 done in 2 s leaves 0.4, which is
    // 8 s. At 2^32+5000 ms for half done, 4294972296 ms remain, which is 71582 minutes 52 seconds;
    // a 32-bit wrap would give 5 s.
    const Case cases[] = {
        {125000, 0.5, "2 Minuten und 5 Sekunden übrig"},
        {61000, 0.5, "1 Minute und 1 Sekunde übrig"},
        {45000, 0.5, "45 Sekunden übrig"},
        {1200, 2.0 / 3.0, "0 Sekunden übrig"},  // 600 ms left
        {0, 0.0, "N/A"},
        // Not watched for a second yet: no estimate ("53.9% fertig, 0 Sekunden übrig").
        {0, 0.539, "N/A"},
        {600, 0.5, "N/A"},
        // First seen half done, then 10 % in 2 s: 8 s to go.
        {2000, 0.6, "8 Sekunden übrig", 0.5},
        // No progress since first seen: nothing to say yet.
        {5000, 0.5, "N/A", 0.5},
        {5000, -0.2, "N/A"},
        // A barely started task: capped, not overflowed.
        {1000, 1e-9, "99999 Minuten und 0 Sekunden übrig"},
        // Past the end: nothing left, never negative.
        {30000, 1.5, "0 Sekunden übrig"},
        {30000, 1.0, "0 Sekunden übrig"},
        // Beyond 2^32 ms the elapsed time does not wrap.
        {(1ull << 32) + 5000, 0.5, "71582 Minuten und 52 Sekunden übrig"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemainingText(RemainingMs(c.elapsed, c.progress, c.startProgress)), c.text)
            << c.elapsed << " " << c.progress << " " << c.startProgress;
}

TEST(ChildStatusText, ProgressAndTimes) {
    // PercentText keeps one decimal and clamps to 100.0. ProgressPercent truncates, so 0.999 gives
    // 99, and clamps to the range 0 to 100.
    EXPECT_EQ(PercentText(0.0), "0.0% fertig");
    EXPECT_EQ(PercentText(0.425), "42.5% fertig");
    EXPECT_EQ(PercentText(1.5), "100.0% fertig");
    EXPECT_EQ(ProgressPercent(0.999), 99);
    EXPECT_EQ(ProgressPercent(-1.0), 0);
    EXPECT_EQ(ProgressPercent(2.0), 100);

    CTimeString setup;
    // At a rate of 1000, frames equal milliseconds: 1500 shows as 00:00:01:500, and the length
    // 4000-1500 as 2500 ms.
    setup.m_sampleRate = 1000;
    EXPECT_EQ(SelectionText(setup, 1500, 4000), "Markierung, 00:00:01:500 - 00:00:04:000 (00:00:02:500)");
    // An end before the start shows no negative length.
    EXPECT_EQ(SelectionText(setup, 4000, 1500), "Markierung, 00:00:04:000 - 00:00:01:500 (00:00:00:000)");
    EXPECT_EQ(ViewText(setup, 0, 2000), "Ansicht, 00:00:00:000 - 00:00:02:000");
    EXPECT_EQ(CursorText(&setup, 1000), "Cursor, 00:00:01:000");
    // Without time settings only the prefix is written.
    EXPECT_EQ(CursorText(nullptr, 1000), "Cursor, ");
    EXPECT_EQ(SignatureText(4, 4), "4:4");
    EXPECT_EQ(TempoText(120.0f), "120.00 BPM");
    EXPECT_EQ(TaskNameText("Normalisieren"), "Normalisieren (um abzubrechen, drücken Sie bitte die Esc-Taste)");
}

// A minimal view that answers as a spectrogram analysis view with a fixed cursor text, to check
// the frame's panes and title for that kind.
class SpectrogramView : public CView, public IAnalysisView {
public:
    std::string GetCursorText() const override { return "1000 Hz"; }
    Kind GetAnalysisKind() const override { return Kind::Spectrogram; }
};

class ChildFrameTest : public ::testing::Test {
protected:
    // The frame's clock reads the fixture's clock member, so tests move time by changing it. The
    // extra templates give one document of each kind, all in CChildFrame.
    void SetUp() override {
        dochar::InstallHeadlessHosts(host, prompt, docHost);
        RegisterWaveControls();
        ASSERT_NO_FATAL_FAILURE((dochar::StartWaveApp<CChildFrame, CWaveView>(app, waveTemplate, main)));
        CChildFrame::SetClock([this] { return clock; });
        auto add = [this](std::unique_ptr<CDocTemplate> t) {
            CDocTemplate* raw = t.get();
            app->AddDocTemplate(std::move(t));
            return raw;
        };
        cdTemplate = add(MakeDocTemplate<CCDProjectDoc, CChildFrame, CCDProjectView>(136));
        sessionTemplate = add(MakeDocTemplate<CMultitrackDoc, CChildFrame, CMultitrackView>(568));
        wizardTemplate = add(MakeDocTemplate<CBatchWizDoc, CChildFrame, CWizardView>(530));
        spectrogramTemplate = add(std::make_unique<CMultiDocTemplate>(
            135, [] { return NewAudioDocument<CAudioDoc>(); }, [] { return static_cast<CFrameWnd*>(new CChildFrame); },
            [] { return static_cast<CView*>(new SpectrogramView); }));
    }
    void TearDown() override {
        // The clock lambda captures this, so it is removed before the fixture goes away.
        CChildFrame::SetClock(nullptr);
        dochar::EndWaveApp(app);
    }

    // The frame is reached through the document's first view.
    static CChildFrame* FrameOf(CDocument* doc) {
        return dynamic_cast<CChildFrame*>(doc->GetFirstView()->GetParentFrame());
    }
    // Pane IDs in bar order; empty when the frame has no status bar.
    static std::vector<UINT> Panes(CChildFrame* frame) {
        std::vector<UINT> ids;
        if (CStatusBar* bar = frame->GetStatusBar())
            for (int i = 0; i < bar->GetCount(); ++i) ids.push_back(bar->GetItemID(i));
        return ids;
    }
    // The texts the panes show after an idle update.
    static std::map<UINT, std::string> Texts(CChildFrame* frame) {
        std::map<UINT, std::string> texts;
        CStatusBar* bar = frame->GetStatusBar();
        if (!bar) return texts;
        // Runs the idle update first so the texts are current.
        bar->UpdatePanes(frame);
        for (int i = 0; i < bar->GetCount(); ++i) texts[bar->GetItemID(i)] = bar->GetPaneText(i);
        return texts;
    }
    // frames counts per channel, so frames*channels samples are made. With 0 frames no audio is
    // loaded and the document stays empty.
    CAudioDoc* WaveDoc(std::int64_t frames, LONG rate, SHORT channels) {
        auto* doc = static_cast<CAudioDoc*>(waveTemplate->OpenDocumentFile(""));
        if (!doc) return nullptr;
        if (frames > 0) {
            doc->LoadAudioData(dochar::MakeAudio(std::vector<float>(std::size_t(frames * channels), 0.25f), rate, channels));
            doc->UpdateAllViews(nullptr, CAudioDoc::kHintNewAudio);
        }
        doc->GetFirstView()->MoveWindow(0, 0, 800, 400);
        return doc;
    }

    HeadlessUiHost host;
    ScriptedPrompt prompt;
    CAudioDocHost docHost;
    std::unique_ptr<CWinApp> app;
    CDocTemplate* waveTemplate = nullptr;
    CDocTemplate* cdTemplate = nullptr;
    CDocTemplate* sessionTemplate = nullptr;
    CDocTemplate* wizardTemplate = nullptr;
    CDocTemplate* spectrogramTemplate = nullptr;
    CMDIFrameWnd* main = nullptr;
    std::uint64_t clock = 1'000'000;
};

TEST_F(ChildFrameTest, WaveWindowPanesShowTheDocument) {
    CAudioDoc* stereo = WaveDoc(44100, 44100, 2);
    ASSERT_NE(stereo, nullptr);
    CChildFrame* frame = FrameOf(stereo);
    EXPECT_EQ(Panes(frame), (std::vector<UINT>{149, 155, 349, 200}));
    auto* view = static_cast<CWaveView*>(stereo->GetFirstView());
    // 22050 to 44100 at 44100 Hz is 0.5 s to 1.0 s, a length of 0.5 s.
    view->SetSelection(CSection(22050, 44100));
    view->SetCursor(22050);
    std::map<UINT, std::string> texts = Texts(frame);
    EXPECT_EQ(texts[149], "Markierung, 00:00:00:500 - 00:00:01:000 (00:00:00:500)");
    // Only the start of the view text is checked, as a prefix via rfind at position 0.
    EXPECT_EQ(texts[155].rfind("Ansicht, 00:00:00:000 - ", 0), 0u) << texts[155];
    EXPECT_EQ(texts[349], "Cursor, 00:00:00:500");
    EXPECT_EQ(texts[200], "44100 Hz, 16 Bits, stereo");
    EXPECT_EQ(frame->GetWindowText(), stereo->GetTitle());
    EXPECT_EQ(frame->GetMinTrackSize(), (SIZE{200, 150}));

    // A new format (as after a conversion) shows at the next idle update.
    stereo->LoadAudioData(dochar::MakeAudio(std::vector<float>(4800, 0.25f), 48000, 1));
    stereo->UpdateAllViews(nullptr, CAudioDoc::kHintNewAudio);
    EXPECT_EQ(Texts(frame)[200], "48000 Hz, 16 Bits, mono");

    // An empty document shows an empty-recording text, and more than two channels show a channel
    // count.
    EXPECT_EQ(Texts(FrameOf(WaveDoc(0, 44100, 2)))[200], "Leere Aufnahme");
    EXPECT_EQ(Texts(FrameOf(WaveDoc(100, 48000, 6)))[200], "48000 Hz, 16 Bits, 6 Kanäle");
}

TEST_F(ChildFrameTest, OtherWindowsHaveThePanesOfTheirKind) {
    // The CD's total length is in mode 0 whatever the user's time mode.
    app->WriteProfileInt("TimeString", "Mode", 3);
    auto* cd = static_cast<CCDProjectDoc*>(cdTemplate->OpenDocumentFile(""));
    ASSERT_NE(cd, nullptr);
    // 44100*62 + 22050 frames of mono audio is 62.5 s.
    CComPtr<IWaveData> audio = dochar::MakeAudio(std::vector<float>(44100 * 62 + 22050, 0.0f), 44100, 1);
    CComQIPtr<IEditableWave> wave(audio);
    // The track is added only if the audio exposes IEditableWave. The expected texts follow this:
    // with no track they show zero length and 0 tracks.
    if (wave) cd->AddAudioTrack("Eins.wav", -1, wave);
    EXPECT_EQ(Panes(FrameOf(cd)), (std::vector<UINT>{374, 200}));
    std::map<UINT, std::string> texts = Texts(FrameOf(cd));
    // 62.5 s is shown as 00:01:02:500.
    EXPECT_EQ(texts[200], "Gesamtdauer der CD ist " + std::string(wave ? "00:01:02:500" : "00:00:00:000"));
    EXPECT_EQ(texts[374], std::string("0 von ") + (wave ? "1" : "0") + " Spuren sind markiert");

    // A new session asks for its name and folder first.
    prompt.AnswerModal(IDOK, [](CDialog& d) {
        // Only the settings dialog gets filled in; the answer is IDOK either way.
        if (auto* settings = dynamic_cast<CSessionSettingsDlg*>(&d)) {
            settings->m_strName = "Sitzung";
            settings->m_strSessionFolder = std::string(getenv("TMPDIR")) + "/Sitzung";
        }
    });
    CDocument* session = sessionTemplate->OpenDocumentFile("");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(Panes(FrameOf(session)), (std::vector<UINT>{155, 349, 571, 572, 200}));
    texts = Texts(FrameOf(session));
    EXPECT_EQ(texts[571], "4:4");
    EXPECT_EQ(texts[572], "120.00 BPM");
    // A session's last pane is blank.
    EXPECT_EQ(texts[200], "");

    CDocument* wizard = wizardTemplate->OpenDocumentFile("");
    ASSERT_NE(wizard, nullptr);
    // The wizard's frame has no status bar and a larger minimum size.
    EXPECT_EQ(FrameOf(wizard)->GetStatusBar(), nullptr);
    EXPECT_EQ(FrameOf(wizard)->GetMinTrackSize(), (SIZE{640, 460}));

    CDocument* spectrogram = spectrogramTemplate->OpenDocumentFile("");
    ASSERT_NE(spectrogram, nullptr);
    EXPECT_EQ(Panes(FrameOf(spectrogram)), (std::vector<UINT>{200}));
    // The only pane shows the view's own cursor text, and the title is extended with the view
    // kind.
    EXPECT_EQ(Texts(FrameOf(spectrogram))[200], "1000 Hz");
    EXPECT_EQ(FrameOf(spectrogram)->GetWindowText(), spectrogram->GetTitle() + " (Spektrogramm)");
}

TEST_F(ChildFrameTest, TaskPanesWhileTheDocumentRunsATask) {
    CAudioDoc* doc = WaveDoc(44100, 44100, 2);
    ASSERT_NE(doc, nullptr);
    CChildFrame* frame = FrameOf(doc);
    auto* task = new panestest::ProgressTask;
    ASSERT_TRUE(doc->StartTask(task));
    EXPECT_TRUE(frame->ShowsTaskPanes());
    // While the task runs, the frame swaps to the task's pane set.
    EXPECT_EQ(Panes(frame), (std::vector<UINT>{233, 586, 218, 236}));
    // Before any idle update the panes show the task, not their sizing texts.
    CStatusBar* bar = frame->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetPaneText(bar->CommandToIndex(233)), "Prüfen (um abzubrechen, drücken Sie bitte die Esc-Taste)");
    EXPECT_EQ(bar->GetPaneText(bar->CommandToIndex(218)), "0.0% fertig");
    // No estimate yet, since the task has not been watched for a second.
    EXPECT_EQ(bar->GetPaneText(bar->CommandToIndex(236)), "N/A");
    std::map<UINT, std::string> texts = Texts(frame);
    EXPECT_EQ(texts[233], "Prüfen (um abzubrechen, drücken Sie bitte die Esc-Taste)");
    EXPECT_EQ(texts[218], "0.0% fertig");
    EXPECT_EQ(texts[236], "N/A");

    // The estimate follows at most once a second.
    task->progress = 0.25f;
    // 10 s after start with a quarter done, 0.75 is left at 0.25 per 10 s, which is 30 s.
    clock += 10'000;
    texts = Texts(frame);
    EXPECT_EQ(texts[218], "25.0% fertig");
    EXPECT_EQ(texts[236], "30 Sekunden übrig");
    task->progress = 0.5f;
    // Half a second after the last estimate it is not refreshed, even with half done.
    clock += 500;
    EXPECT_EQ(Texts(frame)[236], "30 Sekunden übrig");
    clock += 500;
    // A full second after the last estimate it is recomputed: 0.5 done in 11 s leaves 11 s.
    EXPECT_EQ(Texts(frame)[236], "11 Sekunden übrig");

    task->Finish();
    // Once the host's time moves on, the document drops the finished task. The frame then returns
    // to the wave pane set with its format text.
    host.AdvanceTime(200);
    EXPECT_FALSE(doc->HasTask());
    EXPECT_FALSE(frame->ShowsTaskPanes());
    EXPECT_EQ(Panes(frame), (std::vector<UINT>{149, 155, 349, 200}));
    EXPECT_EQ(Texts(frame)[200], "44100 Hz, 16 Bits, stereo");
}

}  // namespace
}  // namespace childframetest
