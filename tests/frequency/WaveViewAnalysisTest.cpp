// The wave view's analysis commands: when they are enabled, the settings dialog first,
// then the task on the selection (the spectrum on the whole audio without one), and
// nothing on Cancel.
#include <chrono>
#include <thread>

#include "ViewTestSupport.h"
#include "processing/AnalysisTask.h"
#include "tests/common/ThreadWait.h"

namespace waveviewanalysistest {
namespace {

using namespace viewtest;

// Command identifiers that Enabled and Run send to the wave view.
constexpr UINT kSpectrogram = 1700, kSpectrum = 1701, kWavelet = 1702;

class AnalysisCommandTest : public ViewTest {
protected:
    // Runs the command with the dialog answered by `button`; the task it started, if any.
    CAnalysisTask* RunWith(CWaveView* view, UINT command, int button) {
        // The modal dialog the command opens is answered at once with `button`. The task is read
        // from the document afterwards; the cast gives nullptr when no analysis task was started.
        prompt.OperateModal([button](CDialog& dialog) { dialog.SendMessage(WM_COMMAND, MAKEWPARAM(button, 0)); });
        Run(view, command);
        return dynamic_cast<CAnalysisTask*>(view->GetAudioDoc()->GetTask());
    }
};

TEST_F(AnalysisCommandTest, EnabledBySelectionOrAudio) {
    CAudioDoc* empty = DocWith({});
    ASSERT_TRUE(empty);
    // A document without audio disables all three commands.
    for (UINT id : {kSpectrogram, kSpectrum, kWavelet}) EXPECT_FALSE(Enabled(ViewOf(empty), id)) << id;
    CAudioDoc* doc = DocWith(Ramp(44100, 1));
    ASSERT_TRUE(doc);
    CWaveView* view = ViewOf(doc);
    EXPECT_TRUE(Enabled(view, kSpectrum)) << "the spectrum needs no selection";
    // Without a selection, only the spectrum is enabled.
    EXPECT_FALSE(Enabled(view, kSpectrogram));
    EXPECT_FALSE(Enabled(view, kWavelet));
    view->SetSelection(CSection(1000, 30000));
    EXPECT_TRUE(Enabled(view, kSpectrogram));
    EXPECT_TRUE(Enabled(view, kWavelet));
}

TEST_F(AnalysisCommandTest, OkStartsTheTaskOnTheSelectionAndCancelNothing) {
    // The maps' sizes are stored before the dialogs read them, so the tasks build 100-pixel-wide
    // pictures.
    app->WriteProfileInt("Wavelet Transform", "Width", 100);
    app->WriteProfileInt("Wavelet Transform", "Height", 100);
    app->WriteProfileInt("Spectrogram", "Width", 100);
    CAudioDoc* doc = DocWith(Ramp(44100, 2), 44100, 2);
    ASSERT_TRUE(doc);
    CWaveView* view = ViewOf(doc);
    // Cancel starts no task.
    EXPECT_EQ(RunWith(view, kSpectrum, IDCANCEL), nullptr);
    CAnalysisTask* whole = RunWith(view, kSpectrum, IDOK);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->GetKind(), CAnalysisTask::kSpectrum);
    // With no selection, the spectrum covers all 44100 frames.
    EXPECT_EQ(whole->GetSection(), CSection(0, 44100)) << "no selection: the whole audio";
    EXPECT_EQ(whole->GetDescription(), "Erzeugt Spektrum");
    // The document holds one task at a time, so each is finished before the next command runs.
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
    EXPECT_FALSE(doc->HasTask());

    view->SetSelection(CSection(1000, 30000));
    for (UINT command : {kSpectrogram, kWavelet}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(RunWith(view, command, IDCANCEL), nullptr);
        CAnalysisTask* task = RunWith(view, command, IDOK);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->GetKind(), command == kSpectrogram ? CAnalysisTask::kSpectrogram : CAnalysisTask::kWavelet);
        EXPECT_EQ(task->GetSection(), CSection(1000, 30000));
        // The two-channel document yields one colour map per channel.
        EXPECT_EQ(task->GetColorMaps().size(), 2u) << "a map per channel";
        ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
        EXPECT_FALSE(doc->HasTask());
    }
    // No command added an undo step.
    EXPECT_EQ(doc->GetUndoCount(), 0u) << "analyses change no audio";
}

}  // namespace
}  // namespace waveviewanalysistest
