// A sound card stream: ALSA's null device stands in for the card. This case has a
// binary of its own because ALSA reads its configuration once per process, before
// anything else in the process may touch the sound card.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DeviceTestSupport.h"
#include "sonorith/devices/InputLineMixer.h"

using namespace devtest;
using namespace sonorith::devices;

namespace {

// PortAudio lists the null device and opens real streams on it, which play (and record
// silence) as fast as they are fed.
TEST(SoundCard, AStreamOpensOnAListedDevice) {
    const char* sandbox = std::getenv("SONAVELLE_SANDBOX");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (!sandbox || !config) GTEST_SKIP() << "writes an ALSA configuration: only inside the test sandbox";
    std::filesystem::create_directories(std::filesystem::path(config) / "alsa");
    std::ofstream(std::filesystem::path(config) / "alsa" / "asoundrc") << "pcm.!default { type null }\n";

    CComPtr<IAudioOutputDriver> output = CreateOutputDriver(DriverKind::SoundCard, SystemClock());
    CComQIPtr<IDriverInfo> info(output.p);
    LONG count = 0;
    ASSERT_EQ(info->GetDeviceCount(&count), S_OK);
    ASSERT_GE(count, 1) << "PortAudio does not list ALSA's null device";
    CComBSTR name;
    ASSERT_EQ(info->GetDeviceName(0, &name), S_OK);
    EXPECT_EQ(name.ToUtf8(), "default") << "the system's default device comes first";
    ASSERT_EQ(output->SelectDevice(0), S_OK);

    ASSERT_NO_FATAL_FAILURE(PlayStereoRamp(output, 44100, 4410));
    ASSERT_TRUE(WaitUntil([&] { return !Playing(output); }));
    EXPECT_EQ(PlayPosition(output), 4410);
    HRESULT hr = S_OK;
    EXPECT_EQ(Status(output, &hr), "") << "played on the device, not on a fallback";
    EXPECT_EQ(hr, S_FALSE);

    CComPtr<IAudioInputDriver> input = CreateInputDriver(DriverKind::SoundCard, SystemClock());
    ASSERT_EQ(input->Open(44100, 2, 16), S_OK);
    ASSERT_EQ(input->SelectDevice(0), S_OK);
    CComQIPtr<IWaveData> data(input.p);
    LONGLONG cursor = 0;
    ASSERT_EQ(data->Open(&cursor), S_OK);
    CSafeArray captured(VT_R4, 1764 * 2);
    EXPECT_EQ(data->Read(cursor, captured), S_OK);
    EXPECT_EQ(data->Close(cursor), S_OK);
    // The null device records faster than real time, so a cursor that reads once falls
    // behind and its lost frames are named; anything else would be a fault of the stream.
    const std::string status = Status(input);
    EXPECT_TRUE(status.empty() || status.starts_with("Bei der Aufnahme gingen ")) << status;

    // The null device has no mixer controls: the input line reports that cleanly.
    CComPtr<IInputLineMixer> mixer;
    ASSERT_EQ(CreateInputLineMixer(IID_IInputLineMixer, reinterpret_cast<void**>(&mixer)), S_OK);
    EXPECT_TRUE(FAILED(mixer->Open(0)));
    LONG sources = -1;
    EXPECT_EQ(mixer->GetSourceCount(&sources), E_UNEXPECTED);
}

}  // namespace
