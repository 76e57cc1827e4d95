// The record page in the running editor on a display when there is nothing to record
// from: without a sound card the record dialog neither records nor asks about a take it
// does not have; in the restoration wizard an input file that was refused can be
// replaced in the device settings, and the page records from the new one at once.
// Screenshots (record-*.png) are left in the build folder.
#include <filesystem>

#include "AppTestSupport.h"
#include "DocHarness.h"
#include "WizardGuiSupport.h"
#include "common/Registry.h"
#include "common/engine/Devices.h"
#include "common/engine/ProductKey.h"
#include "editor/AudioDocIds.h"
#include "editor/RecordDeviceDlg.h"
#include "editor/RecordDlg.h"
#include "editor/RecordPage.h"
#include "editor/WaveFileDeviceDlg.h"
#include "editor/WaveView.h"
#include "editor/WaveViewIds.h"
#include "platform/ui/Resources.h"
#include "tests/common/PatternWav.h"
#include "tests/common/ProgramWindows.h"
#include "tests/common/ToneWav.h"
#include "wizards/CleaningWizDoc.h"

namespace recordpagegui {
namespace {

using apptest::TestApp;


// A click of the pointer in the middle of `window`, through the X server.
void ClickOn(CWnd* window) {
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(window)->IsShownOnScreen(); }));
    const RECT r = window->GetWindowRect();
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string((r.left + r.right) / 2) + " " +
                           std::to_string((r.top + r.bottom) / 2) + " click 1 </dev/null").c_str()),
              0);
    testcommon::SyncWithDisplay();
}

bool Enabled(CWnd& page, int id) { return WxWindowOf(page.GetDlgItem(id))->IsEnabled(); }

void SetRecordingInput(const CLSID& driver, const std::string& file) {
    CRegistry key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Recording Device", false), 0);
    key.SetBinary("DriverCLSID", &driver, sizeof(CLSID));
    key.SetDword("DeviceIndex", 0);
    key.Close();
    if (!file.empty()) ASSERT_TRUE(CWaveFileDeviceDlg::StoreFileName(true, file));
}

class RecordPageGuiTest : public wizardgui::ScriptedScreenTest<ScriptedPrompt> {
protected:
    void SetUp() override {
        ScriptedScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (std::system("command -v xdotool >/dev/null </dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    }
};

// The record command of a document on a machine without a sound card: the source box
// says it has none, Record and the timer are disabled and the page says why; no capture
// runs (it would only read the driver's silence, waking the editor hundreds of times a
// second while the dialog stands); neither a click on Record nor its key R starts
// anything, and Escape closes the dialog without asking about a take, leaving the
// document as it was.
TEST_F(RecordPageGuiTest, WithoutASoundCardTheRecordDialogCannotRecordAndEscapeAsksNothing) {
    CComPtr<IDriverInfo> card;
    ASSERT_EQ(card.CoCreateInstance(CLSID_DefaultRecordingDriver), S_OK);
    LONG devices = -1;
    ASSERT_EQ(card->GetDeviceCount(&devices), S_OK);
    if (devices > 0) GTEST_SKIP() << "this machine has a sound card";
    card.Release();

    TestApp app;
    CMainFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(wizardgui::StartEditor(app, frame));
    CComPtr<IEditableWave> audio;
    audio.CoCreateInstance(CLSID_EditableWave);
    audio->Assign(dochar::MakeAudio(std::vector<float>(2 * 4410, 0.25f), 44100, 2), 0, 4410);
    ASSERT_TRUE(app.OpenAudioData("", nullptr, audio, 0xFFFF));
    auto* doc = dynamic_cast<CAudioDoc*>(app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().back());
    ASSERT_NE(doc, nullptr);
    doc->SetModifiedFlag(false);

    bool operated = false;
    prompt.OperateModal([&](CDialog& d) {
        auto& dialog = static_cast<CRecordDlg&>(d);
        CRecordPage& page = dialog.GetPage();
        // The script makes the dialog's window; it comes on screen as DoModal shows it.
        dialog.ShowWindow(SW_SHOW);
        ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(&dialog)->IsShownOnScreen(); }));
        ASSERT_TRUE(testcommon::PumpUntil([&] { return !page.GetDlgItemText(CRecordPage::kWarning).empty(); }));
        operated = true;
        EXPECT_FALSE(page.m_context.started) << "a capture runs without an input";
        EXPECT_FALSE(page.IsCapturing()) << "a capture thread runs without an input";
        EXPECT_FALSE(Enabled(page, CRecordPage::kRecord));
        EXPECT_FALSE(Enabled(page, CRecordPage::kTimed));
        EXPECT_EQ(page.GetDlgItemText(CRecordPage::kWarning), LoadResString(29911));
        EXPECT_EQ(page.GetDlgItem(CRecordPage::kSource)->GetLBText(0), "Keine Eingabequellen");
        EXPECT_FALSE(Enabled(page, CRecordPage::kSource));
        cdguitest::Shoot(&dialog, "record-no-card.png");
        // The pointer and the key as the user tries them; Escape comes after them.
        ClickOn(page.GetDlgItem(CRecordPage::kRecord));
        const std::vector<std::string> shown = testcommon::SearchWindows("--name '^Aufnahme$'");
        ASSERT_FALSE(shown.empty());
        ASSERT_EQ(testcommon::RunCommand("xdotool windowfocus --sync " + shown.back() + " key r Escape", false), 0);
        EXPECT_TRUE(testcommon::PumpUntil([&] { return dialog.HasEnded() || !prompt.MessageIds().empty(); }));
        EXPECT_FALSE(page.m_context.recording);
        EXPECT_EQ(page.m_context.framesWritten, 0);
        // Closed by the test when Escape did not close it.
        if (!dialog.HasEnded()) dialog.EndDialog(IDCANCEL);
    });
    doc->GetFirstView()->SendMessage(WM_COMMAND, ID_TRANSPORT_RECORD_AUDIO);
    EXPECT_TRUE(operated) << "no record dialog";
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{});
    EXPECT_EQ(doc->GetLength(), 4410);
    EXPECT_FALSE(doc->IsModified());
    wizardgui::EndEditor(app);
}

// The restoration wizard records from a WAV file. A mono file is refused (the wizard
// records stereo); "Neu beginnen" without a take starts the input over without asking.
// A stereo file chosen in Extras › Geräteeinstellungen is taken at once: Record is
// enabled and records the file; "Neu beginnen" asks now that there is a take.
TEST_F(RecordPageGuiTest, AfterARefusedInputFileTheWizardRecordsFromTheFileSetInTheDeviceSettings) {
    const std::string mono = win::GetTempPath() + "record-page-mono.wav";
    const std::string stereo = win::GetTempPath() + "record-page-stereo.wav";
    testcommon::WriteTone(mono, 44100);
    ASSERT_TRUE(testcommon::WritePatternWav(stereo, 10 * 44100));
    ASSERT_NO_FATAL_FAILURE(SetRecordingInput(CLSID_WaveFileInputDriver, mono));

    TestApp app;
    CMainFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(wizardgui::StartEditor(app, frame));
    CDocTemplate* wizards = nullptr;
    CCleaningWizDoc* doc = nullptr;
    CWizardView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(wizardgui::OpenRestorationWizard(app, frame, wizards, doc, view));
    ASSERT_TRUE(view->SetActivePage(CRecordPage::IDD));
    auto* page = dynamic_cast<CRecordPage*>(view->GetCurrentPage());
    ASSERT_NE(page, nullptr);
    auto asked = [&](UINT id) {
        const std::vector<UINT> ids = prompt.MessageIds();
        return std::count(ids.begin(), ids.end(), id);
    };
    auto refusals = [&] { return asked(IDS_RECORDING_STOPPED); };
    ASSERT_TRUE(testcommon::PumpUntil([&] { return refusals() == 1; })) << "the mono file was not refused";
    EXPECT_FALSE(Enabled(*page, CRecordPage::kRecord));

    // Nothing was recorded: the page starts over without a question, and refuses the file again.
    ClickOn(page->GetDlgItem(CRecordPage::kDiscard));
    EXPECT_TRUE(testcommon::PumpUntil([&] { return refusals() == 2; }));
    EXPECT_EQ(asked(IDS_DISCARD_RECORDING), 0);

    // The stereo file through the device settings and the WAV file's own dialog.
    prompt.OperateModal([&](CDialog& devices) {
        devices.SendMessage(WM_COMMAND, CDeviceDlg::kRecordingSettings);
        devices.SendMessage(WM_COMMAND, IDOK);
    });
    prompt.OperateModal([&](CDialog& file) {
        file.SetDlgItemText(CWaveFileDeviceDlg::kFileName, stereo);
        file.SendMessage(WM_COMMAND, IDOK);
    });
    frame->SendMessage(WM_COMMAND, 1405);
    EXPECT_EQ(prompt.Remaining(), 0u);
    EXPECT_TRUE(testcommon::PumpUntil([&] { return Enabled(*page, CRecordPage::kRecord); }))
        << "Record stays disabled after the stereo file was set";
    ClickOn(page->GetDlgItem(CRecordPage::kRecord));
    EXPECT_TRUE(testcommon::PumpUntil([&] { return page->m_context.framesWritten >= 44100; }));
    EXPECT_EQ(refusals(), 2);
    cdguitest::Shoot(frame, "record-wizard-stereo.png");

    // Now there is a take: starting over asks, and No keeps it.
    prompt.AnswerMessage(IDNO);
    ClickOn(page->GetDlgItem(CRecordPage::kDiscard));
    EXPECT_TRUE(testcommon::PumpUntil([&] { return asked(IDS_DISCARD_RECORDING) == 1; }));
    EXPECT_GE(page->m_context.framesWritten, 44100);

    prompt.AnswerMessage(IDYES);
    view->GetParentFrame()->SendMessage(WM_CLOSE);
    EXPECT_TRUE(testcommon::PumpUntil([&] { return wizards->GetDocuments().empty(); }));
    wizardgui::EndEditor(app);
    std::filesystem::remove(mono);
    std::filesystem::remove(stereo);
}

}  // namespace
}  // namespace recordpagegui
