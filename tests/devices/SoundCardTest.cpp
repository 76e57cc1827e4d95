// The sound card drivers with and without a device, the input line mixer without a
// mixer, and the registration of the device classes and driver lists.
#include "DeviceTestSupport.h"
#include "common/Registry.h"
#include "sonorith/devices/DevicesRegistration.h"
#include "sonorith/devices/InputLineMixer.h"
#include "sonorith/devices/SoundCard.h"

using namespace devtest;
using namespace sonorith::devices;

namespace {

// Runs only where no output device is listed. Both the sound card and the duplex driver must then
// report zero devices and reject index 0 with E_INVALIDARG. Status must return S_OK with a message
// naming the null device; the stream test gets S_FALSE with an empty message.
TEST(NoSoundCard, PlaybackFallsBackToTheNullDeviceAndSaysSo) {
    if (!ListSoundDevices(DeviceKind::Output).empty()) GTEST_SKIP() << "this machine has a sound card";
    // One manual clock serves both loop passes, so playback advances only when the test moves it,
    // and the second driver starts at the time the first one left.
    auto clock = std::make_shared<ManualClock>();
    for (DriverKind kind : {DriverKind::SoundCard, DriverKind::Duplex}) {
        CComPtr<IAudioOutputDriver> driver = CreateOutputDriver(kind, clock);
        CComQIPtr<IDriverInfo> info(driver.p);
        LONG count = -1;
        ASSERT_EQ(info->GetDeviceCount(&count), S_OK);
        EXPECT_EQ(count, 0) << "no device is listed";
        CComBSTR name;
        EXPECT_EQ(info->GetDeviceName(0, &name), E_INVALIDARG);
        HRESULT hr = S_FALSE;
        EXPECT_NE(Status(driver, &hr).find("Null-Gerät"), std::string::npos);
        EXPECT_EQ(hr, S_OK);

        // Every path still runs, paced by the clock.
        EXPECT_EQ(driver->SelectDevice(0), S_FALSE);
        // 60 frames at 1000 Hz last 60 ms, so moving the clock by 60 ms lets the null device play
        // all of them, and the position must end at exactly 60.
        ASSERT_NO_FATAL_FAILURE(PlayStereoRamp(driver, 1000, 60));
        clock->AdvanceMilliseconds(60);
        // WaitUntil waits for the driver to notice the end instead of expecting it to stop the
        // moment the clock moves.
        ASSERT_TRUE(WaitUntil([&] { return !Playing(driver); }));
        EXPECT_EQ(PlayPosition(driver), 60);
    }
}

// ALSA and JACK print each probe that fails (no card, no server) on standard error; a
// process's first look at the devices must leave it clean. A fresh process, as the
// libraries are set up once.
TEST(NoSoundCard, TheFirstDeviceListPrintsNothing) {
    // The threadsafe style runs the child as a fresh execution of the test binary, so its device
    // listing is the first in that process, which is where the library probes would print.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child flushes stderr and leaves through _Exit, so no atexit handler or static destructor
    // runs after the check. The matcher is applied to the child's stderr and fails on any spelling
    // of JACK or on ALSA.
    EXPECT_EXIT(
        {
            ListSoundDevices(DeviceKind::Output);
            ListSoundDevices(DeviceKind::Input);
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::ContainsRegex("[Jj]ack|JACK|ALSA")));
}

// With no input device, opening the mixer fails, and -1 gives E_INVALIDARG rather than the plain
// failure of index 0. Every later call answers E_UNEXPECTED because no mixer is open, while
// GetSourceCount still writes 0 to its output.
TEST(NoSoundCard, TheInputLineMixerIsAbsentAndChangesNothing) {
    if (!ListSoundDevices(DeviceKind::Input).empty()) GTEST_SKIP() << "this machine has a sound card";
    CComPtr<IInputLineMixer> mixer;
    ASSERT_EQ(CreateInputLineMixer(IID_IInputLineMixer, reinterpret_cast<void**>(&mixer)), S_OK);
    EXPECT_TRUE(FAILED(mixer->Open(0)));
    EXPECT_EQ(mixer->Open(-1), E_INVALIDARG);
    LONG count = -1;
    EXPECT_EQ(mixer->GetSourceCount(&count), E_UNEXPECTED);
    EXPECT_EQ(count, 0);
    CComBSTR name;
    EXPECT_EQ(mixer->GetSourceName(0, &name), E_UNEXPECTED);
    EXPECT_EQ(mixer->GetSelectedSource(&name), E_UNEXPECTED);
    EXPECT_EQ(mixer->SelectSource(CComBSTR("Mic")), E_UNEXPECTED);
    float volume = -1.0f;
    EXPECT_EQ(mixer->GetVolume(0, &volume), E_UNEXPECTED);
    EXPECT_EQ(mixer->SetVolume(0, 0.5f), E_UNEXPECTED);
}

// A "(hw:N,M)" suffix gives "hw:N" and a "CARD=Name" element gives "hw:Name". A name with neither
// maps to "default": for example, "USB Audio: - (hw:2,0)" gives "hw:2", and "pulse" gives
// "default".
TEST(MixerName, FollowsTheCardOfTheDevice) {
    struct Case {
        const char* device;
        const char* mixer;
    };
    for (Case c : {Case{"HDA Intel PCH: ALC892 Analog (hw:0,0)", "hw:0"}, {"USB Audio: - (hw:2,0)", "hw:2"},
                   {"sysdefault:CARD=PCH", "hw:PCH"}, {"front:CARD=Device,DEV=0", "hw:Device"},
                   {"default", "default"}, {"pulse", "default"}})
        EXPECT_EQ(MixerNameForDevice(c.device), c.mixer) << c.device;
}

// ---- registration ----

std::vector<std::pair<std::string, std::string>> ListValues(const std::string& list) {
    CRegistry key;
    std::vector<std::string> data, names;
    // A key that fails to open yields an empty list, so an absent key and an empty one read the
    // same.
    if (key.Open(HKEY_LOCAL_MACHINE, "Software\\Brimwick\\Sonavelle Ferrow Edition 6\\" + list, true) == 0)
        key.EnumStringValues(data, names);
    std::vector<std::pair<std::string, std::string>> result;
    // Names and data are paired by index, so both vectors must come back from EnumStringValues in
    // the same order.
    for (std::size_t i = 0; i < names.size(); ++i) result.emplace_back(names[i], data[i]);
    return result;
}

// Registration writes four name-to-CLSID values into each list, compared in order. Unregistration
// must delete only those, so the foreign "Other" value added between the two calls survives, and
// the input list, which had none, ends up empty.
TEST(Registration, ListsTheDriversAndRemovesOnlyItsOwnValues) {
    ASSERT_EQ(sonorith::RegisterDevicesLists(), S_OK);
    using Values = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(ListValues("Audio Output Drivers"), (Values{{"Standard", GuidToString(CLSID_DefaultPlaybackDriver)},
                                                          {"Duplex", GuidToString(CLSID_DuplexOutputDriver)},
                                                          {"Null", GuidToString(CLSID_NullOutputDriver)},
                                                          {"WaveFile", GuidToString(CLSID_WaveFileOutputDriver)}}));
    EXPECT_EQ(ListValues("Audio Input Drivers"), (Values{{"Standard", GuidToString(CLSID_DefaultRecordingDriver)},
                                                         {"Duplex", GuidToString(CLSID_DuplexInputDriver)},
                                                         {"Null", GuidToString(CLSID_NullInputDriver)},
                                                         {"WaveFile", GuidToString(CLSID_WaveFileInputDriver)}}));

    CRegistry key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Brimwick\\Sonavelle Ferrow Edition 6\\Audio Output Drivers", false), 0);
    key.SetString("Other", "{00000000-1111-2222-3333-444444444444}");
    key.Close();
    ASSERT_EQ(sonorith::UnregisterDevicesLists(), S_OK);
    EXPECT_EQ(ListValues("Audio Output Drivers"), (Values{{"Other", "{00000000-1111-2222-3333-444444444444}"}}));
    EXPECT_TRUE(ListValues("Audio Input Drivers").empty());
}

// After static registration each class must be creatable by CoCreateInstance. Output drivers must
// also offer device info, a wave sink and an output volume; input drivers must offer wave data and
// device info.
TEST(Registration, EveryClassIsCreatedByItsIdentifier) {
    sonorith::RegisterDevicesStaticClasses();
    for (CLSID clsid : {CLSID_DefaultPlaybackDriver, CLSID_DuplexOutputDriver, CLSID_NullOutputDriver,
                        CLSID_WaveFileOutputDriver}) {
        CComPtr<IAudioOutputDriver> driver;
        ASSERT_EQ(driver.CoCreateInstance(clsid), S_OK) << GuidToString(clsid);
        CComQIPtr<IDriverInfo> info(driver.p);
        LONG count = -1;
        ASSERT_TRUE(info);
        EXPECT_EQ(info->GetDeviceCount(&count), S_OK);
        EXPECT_TRUE(CComQIPtr<IWaveSink>(driver.p) && CComQIPtr<IOutputVolume>(driver.p));
    }
    for (CLSID clsid :
         {CLSID_DefaultRecordingDriver, CLSID_DuplexInputDriver, CLSID_NullInputDriver, CLSID_WaveFileInputDriver}) {
        CComPtr<IAudioInputDriver> driver;
        ASSERT_EQ(driver.CoCreateInstance(clsid), S_OK) << GuidToString(clsid);
        EXPECT_TRUE(CComQIPtr<IWaveData>(driver.p) && CComQIPtr<IDriverInfo>(driver.p));
    }
    CComPtr<IInputLineMixer> mixer;
    EXPECT_EQ(mixer.CoCreateInstance(CLSID_InputLineMixer), S_OK);
    // Nine classes: four output drivers, four input drivers and the input line mixer.
    EXPECT_EQ(sonorith::DevicesClasses().size(), 9u);
}

}  // namespace
