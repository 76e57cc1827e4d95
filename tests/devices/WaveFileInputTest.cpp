// The WAV-file input: it records the file's frames paced by the clock, then silence;
// a file of another format or none at all is refused at device selection with a
// reason; frames a slow reader could not take are counted and reported.
#include <filesystem>

#include "DeviceTestSupport.h"
#include "common/Registry.h"
#include "tests/common/PatternWav.h"

using namespace devtest;
using namespace sonorith::devices;

namespace wavefileinputtest {
namespace {

constexpr LONG kRate = 44100;
// 44100 / 25 = 1764 frames, so one block holds 1/25 s of audio.
constexpr LONG kBlock = kRate / 25;

// Each test writes a fresh pattern file to the temp directory and creates a WAV-file input driver
// on a manual clock, which paces what the driver delivers. TearDown deletes the file.
class WaveFileInput : public ::testing::Test {
protected:
    void SetUp() override {
        path = (std::filesystem::temp_directory_path() / "pattern.wav").string();
        ASSERT_TRUE(testcommon::WritePatternWav(path, kFileFrames));
        driver = CreateInputDriver(DriverKind::WaveFile, clock);
        ASSERT_TRUE(driver);
    }
    void TearDown() override { std::filesystem::remove(path); }

    void UseFile(const std::string& file) {
        CComQIPtr<IInputFile> input(driver.p);
        ASSERT_TRUE(input);
        ASSERT_EQ(input->SetFileName(CComBSTR(file)), S_OK);
    }
    // Reads `blocks` blocks of kBlock stereo frames after the time for them passed.
    std::vector<float> ReadBlocks(IWaveData* data, LONGLONG cursor, int blocks) {
        // Moves the clock past the time of all requested frames plus a margin, so every block is
        // ready before reading. For 5 blocks that is 8820 frames, 0.2 s at 44100 Hz. The product
        // is formed in 64 bits.
        clock->Advance(std::int64_t(blocks) * kBlock * kNanosPerSecond / kRate + 1000000);
        std::vector<float> all;
        for (int i = 0; i < blocks; ++i) {
            // Each block is 2 * kBlock interleaved stereo floats. The same cursor is read again
            // and again, so each read continues where the previous one ended.
            CSafeArray block(VT_R4, 2 * kBlock);
            EXPECT_EQ(data->Read(cursor, block), S_OK) << "block " << i;
            all.insert(all.end(), block.data<float>(), block.data<float>() + block.size());
        }
        return all;
    }

    // 3 * 1764 + 100 = 5392 frames, which is three whole blocks plus 100 frames of the fourth, so
    // the fifth-block read passes from file frames into silence partway through a block.
    static constexpr std::int64_t kFileFrames = 3 * kBlock + 100;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::string path;
    CComPtr<IAudioInputDriver> driver;
};

TEST_F(WaveFileInput, RecordsTheFilesFramesInOrderThenSilence) {
    UseFile(path);
    ASSERT_EQ(driver->Open(kRate, 2, 16), S_OK);
    ASSERT_EQ(driver->SelectDevice(0), S_OK);
    EXPECT_EQ(Status(driver), "");
    CComQIPtr<IWaveData> data(driver.p);
    // A second capture on a new cursor must start again at frame 0 rather than continue from where
    // the first capture stopped.
    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE(take == 0 ? "first capture" : "a new capture starts at the file's start again");
        LONGLONG cursor = 0;
        ASSERT_EQ(data->Open(&cursor), S_OK);
        std::vector<float> got = ReadBlocks(data, cursor, 5);
        const std::size_t fileSamples = std::size_t(kFileFrames) * 2;
        // The first 5392 frames must be pattern frames 0 to 5392 in order, and all samples from
        // 10784 up to 17640 must be zero.
        EXPECT_EQ(testcommon::PatternFrames(got.data(), std::size_t(kFileFrames)), testcommon::FrameRange(0, kFileFrames));
        EXPECT_TRUE(std::all_of(got.begin() + std::ptrdiff_t(fileSamples), got.end(), [](float v) { return v == 0.0f; }));
        ASSERT_EQ(data->Close(cursor), S_OK);
    }
}

// For each case, SelectDevice fails and Status reports S_OK with a message containing the expected
// text. Opening a cursor afterwards must also fail.
TEST_F(WaveFileInput, AFileThatDoesNotFitOrIsMissingIsRefusedWithAReason) {
    struct Case {
        const char* what;
        LONG rate;
        SHORT channels;
        bool missing;
        const char* reason;
    };
    for (const Case& c : {Case{"other rate", 48000, 2, false, "44100 Hz"},
                          Case{"other channels", kRate, 1, false, "2 Kanäle; aufgenommen wird mit 44100 Hz und 1 Kanal."},
                          Case{"missing file", kRate, 2, true, "lässt sich nicht lesen"}}) {
        SCOPED_TRACE(c.what);
        // A fresh driver for each case, so a refusal cannot carry over from an earlier case.
        CComPtr<IAudioInputDriver> d = CreateInputDriver(DriverKind::WaveFile, clock);
        CComQIPtr<IInputFile> input(d.p);
        // SetFileName accepts even a path that does not exist; the file is only checked when the
        // device is selected.
        ASSERT_EQ(input->SetFileName(CComBSTR(c.missing ? path + ".gone" : path)), S_OK);
        ASSERT_EQ(d->Open(c.rate, c.channels, 16), S_OK);
        EXPECT_TRUE(FAILED(d->SelectDevice(0)));
        HRESULT hr = S_FALSE;
        const std::string status = Status(d, &hr);
        EXPECT_EQ(hr, S_OK);
        EXPECT_NE(status.find(c.reason), std::string::npos) << status;
        CComQIPtr<IWaveData> data(d.p);
        LONGLONG cursor = 0;
        EXPECT_TRUE(FAILED(data->Open(&cursor))) << "no capture starts on a file that does not fit";
    }
}

// LoadSettings receives the root key and reads FileName from its "Audio Drivers\WaveFileInput"
// subkey under the current user. SelectDevice then succeeds without any call to SetFileName.
TEST_F(WaveFileInput, TheFileNameComesFromTheDriversSettings) {
    const std::string key = "Software\\Brimwick\\Sonavelle Ferrow Edition 6";
    CRegistry settings;
    ASSERT_EQ(settings.Open(HKEY_CURRENT_USER, key + "\\Audio Drivers\\WaveFileInput", false), 0);
    settings.SetString("FileName", path);
    settings.Close();
    ASSERT_EQ(driver->LoadSettings(CComBSTR(key)), S_OK);
    CComQIPtr<IInputFile> input(driver.p);
    CComBSTR name;
    ASSERT_EQ(input->GetFileName(&name), S_OK);
    EXPECT_EQ(name.ToUtf8(), path);
    ASSERT_EQ(driver->Open(kRate, 2, 16), S_OK);
    EXPECT_EQ(driver->SelectDevice(0), S_OK);
}

// With a four-second buffer and five seconds without a read, 5 * 44100 - 4 * 44100 = 44100 frames
// are lost. That number must appear in Status, and a new cursor starts counting again from zero.
TEST_F(WaveFileInput, FramesAReaderFallingBehindCouldNotTakeAreCountedAndReported) {
    UseFile(path);
    ASSERT_EQ(driver->Open(kRate, 2, 16), S_OK);
    ASSERT_EQ(driver->SelectDevice(0), S_OK);
    CComQIPtr<IWaveData> data(driver.p);
    CComQIPtr<ICaptureStatus> capture(driver.p);
    ASSERT_TRUE(capture);
    LONGLONG cursor = 0;
    ASSERT_EQ(data->Open(&cursor), S_OK);
    LONGLONG dropped = -1;
    ASSERT_EQ(capture->GetDroppedFrames(&dropped), S_OK);
    // Right after Open nothing has been lost yet.
    EXPECT_EQ(dropped, 0);
    // The capture buffer holds four seconds; nobody reads for five.
    clock->Advance(5 * kNanosPerSecond);
    ASSERT_EQ(capture->GetDroppedFrames(&dropped), S_OK);
    EXPECT_EQ(dropped, kRate) << "the second past what the buffer holds";
    EXPECT_NE(Status(driver).find(std::to_string(kRate)), std::string::npos) << Status(driver);
    ASSERT_EQ(data->Close(cursor), S_OK);
    ASSERT_EQ(data->Open(&cursor), S_OK);
    ASSERT_EQ(capture->GetDroppedFrames(&dropped), S_OK);
    EXPECT_EQ(dropped, 0) << "counted per cursor";
    ASSERT_EQ(data->Close(cursor), S_OK);
}

}  // namespace
}  // namespace wavefileinputtest
