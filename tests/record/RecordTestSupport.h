// The record tests' world: the view tests' application and document, a WAV-file input
// paced by a manual clock under a test class id (the stored recording device), a
// pattern file whose samples name their frame, and helpers that let capture time pass
// and wait for the page's thread to take it.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "../view/ViewTestSupport.h"
#include "common/Registry.h"
#include "common/engine/ProductKey.h"
#include "editor/RecordDlg.h"
#include "editor/RecordPage.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/controls/AnalyzerControls.h"
#include "platform/controls/ControlBase.h"
#include "sonorith/devices/Clock.h"
#include "sonorith/devices/Drivers.h"
#include "tests/common/PatternWav.h"
#include "tests/common/ThreadWait.h"

namespace recordtest {

using sonorith::devices::ManualClock;
constexpr LONG kRate = 44100;
constexpr std::int64_t kBlock = kRate / 25;
constexpr std::int64_t kBlockNanos = 40000000;
inline constexpr CLSID CLSID_TestFileInput = MakeGuid("{5E0C7B21-8A34-4F19-9D62-0B7E13C4A958}");

// The input the test class makes: a WAV-file input on the test's clock and file.
struct TestInput {
    static std::shared_ptr<sonorith::devices::Clock>& Clock() {
        static std::shared_ptr<sonorith::devices::Clock> clock;
        return clock;
    }
    static std::string& File() {
        static std::string file;
        return file;
    }
    static HRESULT Create(REFIID iid, void** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        CComPtr<IAudioInputDriver> driver = sonorith::devices::CreateInputDriver(
            sonorith::devices::DriverKind::WaveFile, Clock() ? Clock() : sonorith::devices::SystemClock());
        CComQIPtr<IInputFile>(driver.p)->SetFileName(CComBSTR(File()));
        return driver->QueryInterface(iid, out);
    }
};

using testcommon::WaitFor;

// Moves the manual clock on in small steps on a thread of its own for its lifetime, so a
// capture thread waiting for audio gets it while the page stops it.
class ClockTicker {
public:
    explicit ClockTicker(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                clock_->Advance(kBlockNanos / 4);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~ClockTicker() {
        stop_ = true;
        thread_.join();
    }

private:
    std::shared_ptr<ManualClock> clock_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class RecordTest : public viewtest::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        RegisterStandardControls();
        RegisterAnalyzerControls();
        pattern = (std::filesystem::temp_directory_path() / "record-pattern.wav").string();
        ASSERT_TRUE(testcommon::WritePatternWav(pattern, 20 * kRate));
        clock = std::make_shared<ManualClock>();
        TestInput::Clock() = clock;
        TestInput::File() = pattern;
        RegisterStaticClass(CLSID_TestFileInput, &TestInput::Create);
        UseRecordingDriver(CLSID_TestFileInput);
        SetPlaybackDriver(CLSID_NullOutputDriver);
        // Recorded samples are compared with the file's: no filter changes them.
        CRegistry recording;
        ASSERT_EQ(recording.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Recording", false), 0);
        recording.SetDword("CorrectDC", 0);
    }
    void TearDown() override {
        TestInput::Clock() = nullptr;
        ViewTest::TearDown();
        std::filesystem::remove(pattern);
    }
    void UseRecordingDriver(const CLSID& clsid, LONG device = 0) {
        app->WriteProfileBinary("Recording Device", "DriverCLSID", reinterpret_cast<const BYTE*>(&clsid), sizeof clsid);
        app->WriteProfileInt("Recording Device", "DeviceIndex", device);
    }
    void SetPlaybackDriver(const CLSID& clsid) {
        app->WriteProfileBinary("Playback Device", "DriverCLSID", reinterpret_cast<const BYTE*>(&clsid), sizeof clsid);
        app->WriteProfileInt("Playback Device", "DeviceIndex", 0);
    }

    // Waits until the page's thread captures, then lets `blocks` blocks of time pass and
    // waits until it has read them all.
    static void Capture(CRecordPage& page, std::shared_ptr<ManualClock> clock, int blocks) {
        ASSERT_TRUE(WaitFor([&] { return page.m_context.started.load() || page.m_context.result < 0; }));
        // In steps the capture buffer (four seconds) holds.
        for (int done = 0; done < blocks;) {
            const int step = std::min(blocks - done, 25);
            const std::int64_t target = page.m_context.framesCaptured + step * kBlock;
            clock->Advance(step * kBlockNanos);
            // Every whole block of it (a shortened block leaves the rest of one behind).
            ASSERT_TRUE(WaitFor([&] { return page.m_context.framesCaptured > target - kBlock; }))
                << page.m_context.framesCaptured << " of " << target;
            done += step;
        }
    }
    void Capture(CRecordPage& page, int blocks) { Capture(page, clock, blocks); }
    static void Click(CWnd& page, int id) { page.OnControlEvent(ControlEvent{id, 1, {}}); }
    static std::vector<std::int64_t> FramesOf(IUnknown* wave, std::int64_t from = 0, std::int64_t count = -1) {
        const std::vector<float> s = dochar::ReadAll(wave);
        const std::int64_t frames = std::int64_t(s.size() / 2);
        if (count < 0) count = frames - from;
        return testcommon::PatternFrames(s.data() + from * 2, std::size_t(std::min(count, frames - from)));
    }

    std::string pattern;
    std::shared_ptr<ManualClock> clock;
};

// The record dialog made modeless on the headless host, its page capturing; destroyed
// (with the clock ticking, so the thread ends) when it goes.
class LiveRecordDlg {
public:
    // `arrange` sees the page before its capture starts.
    LiveRecordDlg(CAudioDoc* doc, std::shared_ptr<ManualClock> clock, CWnd* parent,
                  const std::function<void(CRecordPage&)>& arrange = {})
        : dialog(doc, parent), clock_(std::move(clock)) {
        if (arrange) arrange(dialog.GetPage());
        created = dialog.Create(CRecordDlg::IDD, parent);
        dialog.ShowWindow(SW_SHOW);
    }
    ~LiveRecordDlg() {
        std::optional<ClockTicker> ticker;
        if (clock_) ticker.emplace(clock_);
        if (dialog.GetSafeHwnd()) dialog.DestroyWindow();
    }
    CRecordPage& Page() { return dialog.GetPage(); }
    CRecordDlg dialog;
    bool created = false;

private:
    std::shared_ptr<ManualClock> clock_;
};

}  // namespace recordtest
