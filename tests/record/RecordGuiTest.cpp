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
#include <wx/ctrlsub.h>
#include <wx/uiaction.h>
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
    // Before anything is recorded the time reads 0 while the meter moves (it read one
    // block, 00:00:00:040); the source box of a driver without sources reads in full
    // and names no driver kind of another system ("ASIO-Treiber bieten keine Eing…").
    auto* time = dynamic_cast<PositionDisplayControl*>(page.m_context.timeDisplay.p);
    ASSERT_NE(time, nullptr);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return page.m_context.heldPeak.load() > 0.01f; })) << "the meter is still";
    EXPECT_EQ(time->Model().Position(), 0);
    EXPECT_EQ(time->Model().Text(), "00:00:00:000");
    wxWindow* box = WxWindowOf(page.GetDlgItem(CRecordPage::kSource));
    auto* sources = dynamic_cast<wxItemContainerImmutable*>(box);
    ASSERT_TRUE(sources && sources->GetCount() == 1);
    const wxString text = sources->GetString(0);
    EXPECT_EQ(text.utf8_string(), "Keine Eingabequellen");
    // The drop-down arrow takes about a line's height beside the text.
    EXPECT_LE(box->GetTextExtent(text).x + box->GetCharHeight() * 2, box->GetSize().x) << box->GetSize().x;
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

// Monitor, DC correction and RIAA stand alone: each is drawn as a check box (a square's
// straight left edge, where an option of a set shows a circle), a click of the pointer
// flips that one alone, and the page's next opening shows what was left.
TEST_F(RecordOnScreen, TheThreeOptionsAreCheckBoxesThatFlipAloneAndAreKept) {
    const std::vector<int> options = {CRecordPage::kMonitor, CRecordPage::kCorrectDC, CRecordPage::kRIAA};
    auto open = [&](CRecordDlg& dialog) {
        if (!dialog.Create(CRecordDlg::IDD)) return false;
        dialog.ShowWindow(SW_SHOW);
        return testcommon::PumpUntil([&] { return dialog.GetPage().m_context.started.load(); });
    };
    auto selected = [](CRecordPage& page, int id) {
        VARIANT_BOOL on = VARIANT_FALSE;
        CWnd* item = page.GetDlgItem(UINT(id));
        if (CComQIPtr<ILinkButtonCtrl> link(item ? item->GetControlUnknown() : nullptr); link) link->GetSelected(&on);
        return on != VARIANT_FALSE;
    };
    std::vector<bool> before, after;
    {
        CRecordDlg dialog(doc);
        ASSERT_TRUE(open(dialog));
        CRecordPage& page = dialog.GetPage();
        for (int id : options) {
            SCOPED_TRACE(id);
            wxWindow* view = WxWindowOf(page.GetDlgItem(UINT(id)));
            ASSERT_NE(view, nullptr);
            const wxImage shot = Shoot(*page.GetDlgItem(UINT(id)), "option-" + std::to_string(id));
            ASSERT_TRUE(shot.IsOk());
            // The longest run of the box's outline colour down the mark's left edge.
            const wxColour back(shot.GetRed(shot.GetWidth() - 1, 0), shot.GetGreen(shot.GetWidth() - 1, 0),
                                shot.GetBlue(shot.GetWidth() - 1, 0));
            int run = 0, longest = 0;
            for (int y = 0; y < shot.GetHeight(); ++y) {
                const bool drawn = std::abs(shot.GetRed(1, y) - back.Red()) + std::abs(shot.GetGreen(1, y) - back.Green()) +
                                       std::abs(shot.GetBlue(1, y) - back.Blue()) > 60;
                run = drawn ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            EXPECT_GE(longest, std::min(12, shot.GetHeight() - 2) - 1) << "no box edge: drawn as a round option";
            before.push_back(selected(page, id));
        }
        // The pointer clicks DC correction; the other two stay.
        wxWindow* dc = WxWindowOf(page.GetDlgItem(CRecordPage::kCorrectDC));
        wxUIActionSimulator input;
        input.MouseMove(dc->GetScreenRect().GetPosition() + wxPoint(6, dc->GetSize().y / 2));
        input.MouseClick();
        ASSERT_TRUE(testcommon::PumpUntil([&] { return selected(page, CRecordPage::kCorrectDC) != before[1]; }));
        for (std::size_t i = 0; i < options.size(); ++i) after.push_back(selected(page, options[i]));
        EXPECT_EQ(after[0], before[0]);
        EXPECT_EQ(after[2], before[2]);
        dialog.DestroyWindow();
    }
    CRecordDlg again(doc);
    ASSERT_TRUE(open(again));
    for (std::size_t i = 0; i < options.size(); ++i)
        EXPECT_EQ(selected(again.GetPage(), options[i]), after[i]) << options[i];
    again.DestroyWindow();
}

}  // namespace
}  // namespace recordguitest
