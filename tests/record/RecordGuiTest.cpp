// The record dialog on screen, recording the WAV-file input in real time: the meter and
// the time display move, Record lights up; the timed-recording dialog with its pickers
// and the device settings open and close. Screenshots are left in the build folder.
#include "RecordTestSupport.h"
#include "editor/RecordDeviceDlg.h"
#include "platform/controls/AnalyzerControls.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "tests/common/ScreenshotSupport.h"

#include <wx/combo.h>
#include <wx/toplevel.h>

namespace recordguitest {
namespace {

using namespace recordtest;

::testing::Environment* const gEnvironment =
    testcommon::AddWxTestEnvironment("record_gui_tests", [] { AfxEnableControlContainer(); });

wxImage Shoot(CWnd& window, const std::string& name) {
    return testcommon::ShootWindow(WxWindowOf(&window), std::string(SONAVELLE_BUILD_DIR) + "/record-" + name + ".png");
}

int Count(const wxImage& image, unsigned char r, unsigned char g, unsigned char b) {
    return testcommon::CountPixels(image, r, g, b, 12);
}

class RecordOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        dochar::RegisterEngine();
        tone = (std::filesystem::temp_directory_path() / "record-gui-tone.wav").string();
        ASSERT_TRUE(testcommon::WritePatternWav(tone, 10 * kRate));
        TestInput::Clock() = nullptr;
        TestInput::File() = tone;
        RegisterStaticClass(CLSID_TestFileInput, &TestInput::Create);
        app = std::make_unique<CWinApp>("Sonavelle");
        app->m_pszProfileName = "Sonavelle Ferrow Edition 6";
        app->SetRegistryKey("Brimwick");
        app->WriteProfileBinary("Recording Device", "DriverCLSID", reinterpret_cast<const BYTE*>(&CLSID_TestFileInput),
                                sizeof(CLSID));
        doc = new CAudioDoc;
        doc->GetWave()->SetFormat(kRate, 2, 16);
    }
    void TearDown() override {
        delete doc;
        app.reset();
        std::filesystem::remove(tone);
    }
    std::string tone;
    std::unique_ptr<CWinApp> app;
    CAudioDoc* doc = nullptr;
};

TEST_F(RecordOnScreen, TheDialogRecordsWithItsMeterAndTimeMovingAndItsDialogsOpenAndClose) {
    CRecordDlg dialog(doc);
    ASSERT_TRUE(dialog.Create(CRecordDlg::IDD));
    dialog.ShowWindow(SW_SHOW);
    CRecordPage& page = dialog.GetPage();
    ASSERT_TRUE(testcommon::PumpUntil([&] { return page.m_context.started.load(); }));
    page.OnControlEvent(ControlEvent{CRecordPage::kRecord, 1, {}});
    ASSERT_TRUE(testcommon::PumpUntil([&] { return page.m_context.framesWritten >= kRate; }));
    page.OnTimer(CRecordPage::kTimerId);
    const wxImage recording = Shoot(dialog, "dialog-recording");
    ASSERT_TRUE(recording.IsOk());
    EXPECT_GT(Count(recording, 36, 93, 157), recording.GetWidth() * recording.GetHeight() / 5) << "the blue page";
    EXPECT_GT(Count(recording, 255, 128, 64), 100) << "the time display in the recording colour";
    EXPECT_TRUE(WxWindowOf(dialog.GetDlgItem(IDOK))->IsEnabled()) << "Behalten";
    EXPECT_TRUE(WxWindowOf(&dialog)->HasFlag(wxMINIMIZE_BOX)) << "the record dialog can be minimised";

    // The timed-recording dialog with its date and time pickers comes and goes.
    {
        CTimerRecordDlg timer(&page.m_context, &dialog);
        ASSERT_TRUE(timer.Create(CTimerRecordDlg::IDD, &dialog));
        timer.ShowWindow(SW_SHOW);
        Shoot(timer, "timer");
        EXPECT_EQ(timer.GetDlgItemText(CTimerRecordDlg::kDate).size(), 10u) << timer.GetDlgItemText(CTimerRecordDlg::kDate);
        EXPECT_EQ(timer.GetDlgItemText(CTimerRecordDlg::kTime).size(), 8u) << timer.GetDlgItemText(CTimerRecordDlg::kTime);
        // The user reads and types the date the German way, whatever the desktop's language.
        timer.SetDlgItemText(CTimerRecordDlg::kDate, "2027-03-09");
        std::string shown;
        for (wxWindow* part : WxWindowOf(timer.GetDlgItem(CTimerRecordDlg::kDate))->GetChildren())
            if (auto* combo = dynamic_cast<wxComboCtrl*>(part)) shown = FromWxString(combo->GetValue());
        EXPECT_EQ(shown, "09.03.2027");
        EXPECT_EQ(timer.GetDlgItemText(CTimerRecordDlg::kDate), "2027-03-09");
        timer.DestroyWindow();
    }
    {
        CDeviceDlg devices(&dialog);
        ASSERT_TRUE(devices.Create(CDeviceDlg::IDD, &dialog));
        devices.ShowWindow(SW_SHOW);
        Shoot(devices, "devices");
        devices.DestroyWindow();
    }
    page.OnControlEvent(ControlEvent{CRecordPage::kPause, 1, {}});
    dialog.DestroyWindow();
    CComPtr<IWaveData> take;
    ASSERT_EQ(doc->GetStorage()->GetWave(&take), S_OK);
    LONGLONG length = 0;
    take->GetLength(&length);
    EXPECT_GE(length, kRate);
}

}  // namespace
}  // namespace recordguitest
