// The devices command (1405): the device dialog's choice replaces the program's output
// driver, and a wave then plays through the new one, here the WAV-writing device.
#include <sndfile.h>

#include "AppTestSupport.h"
#include "common/Registry.h"
#include "common/engine/Devices.h"
#include "common/engine/ProductKey.h"
#include "editor/RecordDeviceDlg.h"
#include "platform/com/Variant.h"
#include "shell/AppTemplates.h"
#include "sonorith/devices/DevicesRegistration.h"

namespace apptest {
namespace {

using DeviceCommandTest = AppTest;

// Registers the device lists, aims the WAV device at a temporary file, starts the app and switches
// the driver through the dialog. It then checks the stored choice and the open recording's driver,
// plays 4410 samples and checks the written file.
TEST_F(DeviceCommandTest, TheChosenOutputDriverPlaysTheDocumentsFromThenOn) {
    ASSERT_EQ(sonorith::RegisterDevicesLists(), S_OK);
    const std::string played = std::string(getenv("TMPDIR")) + "/gespielt.wav";
    CRegistry settings;
    // The file name is written and the key closed before InitInstance, so the WAV device finds it
    // when created.
    ASSERT_EQ(settings.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Audio Drivers\\WaveFile", false), 0);
    settings.SetString("FileName", played);
    settings.Close();
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    // Kept only for comparison: the command must install a different driver object.
    IAudioOutputDriver* old = app.GetOutputDriver();

    prompt.OperateModal([](CDialog& d) {
        CWnd* playback = d.GetDlgItem(CDeviceDlg::kPlayback);
        for (int i = 0; i < playback->GetCount(); ++i)
            if (playback->GetLBText(i) == "WAV-Datei") playback->SetCurSel(i);
        // SetCurSel sends no CBN_SELCHANGE itself, so the dialog is told of the new selection
        // explicitly before OK.
        d.SendMessage(WM_COMMAND, MAKEWPARAM(CDeviceDlg::kPlayback, CBN_SELCHANGE));
        d.SendMessage(WM_COMMAND, IDOK);
    });
    app.m_pMainWnd->SendMessage(WM_COMMAND, 1405);
    ASSERT_NE(app.GetOutputDriver(), old);
    CComQIPtr<IOutputFile> file(app.GetOutputDriver());
    ASSERT_TRUE(file) << "the WAV-writing device plays now";
    // Zeroed id and index -1, so a load that writes nothing fails the comparison below.
    CLSID stored{};
    LONG index = -1;
    LoadAudioDeviceSetting(false, &stored, &index);
    EXPECT_EQ(stored, CLSID_WaveFileOutputDriver);

    // The open recording names the new driver as the one it plays through.
    CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
    ASSERT_FALSE(wave->GetDocuments().empty());
    CComQIPtr<IWaveOutputDriverSource> source(GetDocumentWave(wave->GetDocuments()[0]));
    CComPtr<IUnknown> named;
    ASSERT_TRUE(source && SUCCEEDED(source->GetOutputDriver(&named)));
    EXPECT_TRUE(named.IsEqualObject(app.GetOutputDriver()));

    IAudioOutputDriver* driver = app.GetOutputDriver();
    // 44100 Hz, mono, 16-bit: the block below of 4410 samples lasts a tenth of a second.
    ASSERT_EQ(driver->SetPlaybackFormat(44100, 1, 16), S_OK);
    CComQIPtr<IWaveSink> sink(driver);
    ASSERT_EQ(sink->Open(), S_OK);
    CSafeArray block(VT_R4, 4410);
    // Values rise from 0 to 0.495 in steps of 0.005 and repeat every 100 samples.
    for (ULONG i = 0; i < block.size(); ++i) block.data<float>()[i] = float(i % 100) / 200.0f;
    ASSERT_EQ(sink->Write(block), S_OK);
    ASSERT_EQ(sink->Close(), S_OK);
    // Starts true so the driver is asked at least once; polling every 5 ms ends when it is idle or
    // after 20 seconds.
    VARIANT_BOOL playing = VARIANT_TRUE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (playing && std::chrono::steady_clock::now() < deadline) {
        driver->IsPlaying(&playing);
        usleep(5000);
    }
    Finish(app);
    SF_INFO info{};
    SNDFILE* f = sf_open(played.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << played;
    // One channel, so 4410 samples make 4410 frames.
    EXPECT_EQ(info.frames, 4410) << "the file holds what was played";
    sf_close(f);
}

}  // namespace
}  // namespace apptest
