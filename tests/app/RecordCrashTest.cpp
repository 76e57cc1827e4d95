// A recording the program did not survive: a child process records the WAV-file input
// through the record dialog's page in real time and ends while it records, killed with
// SIGKILL or ended by a signal the program handles (a logout, a shutdown); the next
// start offers the take, and Yes opens the file's frames from where the recording
// began. A kill loses no more than the storage's flush interval and a block; an end by
// SIGTERM, SIGHUP or SIGINT loses nothing that was recorded.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "AppTestSupport.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/EditorProgram.h"
#include "KilledRecording.h"
#include "common/Registry.h"
#include "shell/AppTemplates.h"
#include "shell/SonavelleApp.h"
#include "common/engine/Devices.h"
#include "common/engine/ProductKey.h"
#include "editor/AudioDoc.h"
#include "editor/RecordDlg.h"
#include "tests/common/PatternWav.h"
#include "tests/common/ThreadWait.h"

namespace apptest {
namespace {

constexpr LONG kRate = 44100;
constexpr std::int64_t kBlock = kRate / 25;

// The WAV-file input as the recording device; DC correction off unless `keepDcDefault`.
void SetUserValues(bool keepDcDefault = false) {
    CRegistry key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Recording Device", false), 0);
    key.SetBinary("DriverCLSID", &CLSID_WaveFileInputDriver, sizeof(CLSID));
    key.SetDword("DeviceIndex", 0);
    key.Close();
    if (keepDcDefault) return;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Recording", false), 0);
    key.SetDword("CorrectDC", 0);
}

// In a child: the record dialog on the headless host, as the program ends it on a signal;
// `then` works on its page, and the child waits for its end.
[[noreturn]] void InRecordDialog(const std::function<void(CRecordPage&)>& then) {
    HeadlessUiHost host;
    ScriptedPrompt prompt;
    SetUiHost(&host);
    SetUserPrompt(&prompt);
    CSonavelleApp::EndOnSignals();
    CWinApp app("Sonavelle");
    app.m_pszProfileName = "Sonavelle Ferrow Edition 6";
    app.SetRegistryKey("Brimwick");
    auto* doc = new CAudioDoc;
    doc->GetWave()->SetFormat(kRate, 2, 16);
    CRecordDlg dialog(doc, nullptr);
    if (!dialog.Create(CRecordDlg::IDD, nullptr)) _exit(2);
    then(dialog.GetPage());
    for (;;) pause();
}

// A child that tells nothing new for this long has stopped: its test fails in seconds
// instead of waiting out a deadline for the whole recording.
constexpr std::chrono::seconds kStalled{20};

// The child: recording until killed. It tells the frames written as they grow (0 once its
// dialog is up), the last count once there are five seconds of them.
[[noreturn]] void RecordUntilKilled(int report) {
    InRecordDialog([report](CRecordPage& page) {
        const auto tell = [report](std::int64_t frames) {
            if (write(report, &frames, sizeof frames) != sizeof frames) _exit(4);
        };
        const auto failed = [&] { return page.m_context.result < 0; };
        tell(0);
        if (!testcommon::WaitFor([&] { return page.m_context.started || failed(); }, 60) || failed()) _exit(3);
        page.OnRecord();
        std::int64_t told = 0;
        const bool recorded = testcommon::WaitFor(
            [&] {
                const std::int64_t written = page.m_context.framesWritten;
                if (written >= 5 * kRate || written > told + kRate / 2) tell(told = written);
                return written >= 5 * kRate || failed();
            },
            60);
        if (!recorded || failed()) _exit(5);
    });
}

// Reads what the child tells until five seconds of frames are written; false when it
// stopped telling or died first. `written`: the last count it told.
bool ReadUntilFiveSeconds(int report, std::int64_t& written) {
    for (std::int64_t told = 0; testcommon::ReadReport(report, told, kStalled);) {
        written = told;
        if (told >= 5 * kRate) return true;
    }
    return false;
}

// Sends `signal` and waits (a minute at most) for the child to end; killed and false when
// it does not.
bool EndsOnSignal(pid_t pid, int signal, int* status) {
    kill(pid, signal);
    return testcommon::WaitChild(pid, status, std::chrono::seconds(60));
}

// Ends a child that failed its part (killed, if it still runs) and gives its wait status.
int EndFailedChild(pid_t pid) {
    int status = 0;
    kill(pid, SIGKILL);
    testcommon::WaitChild(pid, &status);
    return status;
}

struct Ending {
    int signal;
    std::int64_t mayLose;  // frames recorded before the signal that the take may lack
    friend void PrintTo(const Ending& e, std::ostream* os) { *os << sigabbrev_np(e.signal); }
};

class RecordCrashTest : public AppTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(RecordCrashTest, TheNextStartOffersTheTakeOfAnEndedRecording) {
    const Ending ending = GetParam();
    const std::string pattern = std::string(getenv("TMPDIR")) + "/crash-pattern.wav";
    ASSERT_TRUE(testcommon::WritePatternWav(pattern, 20 * kRate));
    ASSERT_NO_FATAL_FAILURE(SetUserValues());
    CRegistry file;
    ASSERT_EQ(file.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Audio Drivers\\WaveFileInput", false), 0);
    file.SetString("FileName", pattern);
    file.Close();

    int report = -1;
    const pid_t pid = testcommon::ForkWithPipe(RecordUntilKilled, &report);
    ASSERT_GT(pid, 0);
    std::int64_t written = -1;
    const bool reported = ReadUntilFiveSeconds(report, written);
    close(report);
    if (!reported)
        FAIL() << "the recording process died or stopped before it had written 5 s of frames (its last count: "
               << written << ", nothing new for " << kStalled.count() << " s; wait status " << EndFailedChild(pid) << ")";
    int status = 0;
    ASSERT_TRUE(EndsOnSignal(pid, ending.signal, &status)) << "the recording process did not end on its signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.signal) << status;

    prompt.AnswerMessage(IDYES);
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_OFFER_RECOVERY});
    CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
    ASSERT_EQ(Titles(wave), std::vector<std::string>{"Wiederhergestellt"});
    const std::vector<float> samples = ReadAll(GetDocumentWave(wave->GetDocuments()[0]));
    const std::int64_t frames = std::int64_t(samples.size() / 2);
    EXPECT_GE(frames, written - ending.mayLose);
    ASSERT_GT(frames, 0);
    const std::vector<std::int64_t> got = testcommon::PatternFrames(samples.data(), std::size_t(frames));
    EXPECT_EQ(got.front() % kBlock, 0);
    EXPECT_LT(got.front(), kRate) << "the take starts where Record was pressed";
    const auto gap = std::adjacent_find(got.begin(), got.end(), [](std::int64_t a, std::int64_t b) { return b != a + 1; });
    EXPECT_TRUE(gap == got.end()) << "the file's frames, none missing or repeated: after frame "
                                  << gap - got.begin() << " of " << frames << " (pattern frame " << *gap
                                  << ") comes pattern frame " << *std::next(gap);
    Finish(app);
}

// The record dialog's options as the user set them survive an end by SIGTERM with the
// dialog still open: "Gleichspannung entfernen" unticked stays unticked.
using RecordOptionsTest = AppTest;

TEST_F(RecordOptionsTest, OptionsTheUserSetAreKeptWhenASignalEndsTheProgram) {
    const std::string pattern = std::string(getenv("TMPDIR")) + "/options-pattern.wav";
    ASSERT_TRUE(testcommon::WritePatternWav(pattern, 2 * kRate));
    ASSERT_NO_FATAL_FAILURE(SetUserValues(true));
    CRegistry file;
    ASSERT_EQ(file.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Audio Drivers\\WaveFileInput", false), 0);
    file.SetString("FileName", pattern);
    file.Close();
    int report = -1;
    const pid_t pid = testcommon::ForkWithPipe(
        [](int out) {
            InRecordDialog([out](CRecordPage& page) {
                for (int option : {int(CRecordPage::kCorrectDC), int(CRecordPage::kMonitor)})
                    page.OnControlEvent(ControlEvent{option, 1, {}});
                const char done = page.m_context.dcCorrection ? 'd' : 'k';
                if (write(out, &done, 1) != 1) _exit(4);
            });
        },
        &report);
    ASSERT_GT(pid, 0);
    char done = 0;
    const bool reported = testcommon::ReadReport(report, done, kStalled);
    close(report);
    if (!reported) FAIL() << "the program died or told nothing (wait status " << EndFailedChild(pid) << ")";
    int status = 0;
    ASSERT_TRUE(EndsOnSignal(pid, SIGTERM, &status)) << "the program did not end on its signal";
    ASSERT_EQ(done, 'k') << "the click did not untick the option";
    RegResetForTesting();
    CRegistry recording;
    ASSERT_EQ(recording.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Recording", true), 0);
    EXPECT_EQ(recording.GetDword("CorrectDC", 9), 0u);
    EXPECT_EQ(recording.GetDword("Monitor", 9), 1u);
}

INSTANTIATE_TEST_SUITE_P(Endings, RecordCrashTest,
                         ::testing::Values(Ending{SIGKILL, kRate + kBlock}, Ending{SIGTERM, 0}, Ending{SIGHUP, 0},
                                           Ending{SIGINT, 0}),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return std::string(sigabbrev_np(info.param.signal));
                         });

}  // namespace
}  // namespace apptest
