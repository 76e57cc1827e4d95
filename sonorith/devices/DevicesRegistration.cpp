/*
 * Exposes the device classes as a table of class identifier, program name, description and
 * creator, and writes or removes the driver list values in the machine hive. Each creator is a
 * template instance for one driver kind; it builds the driver on the system clock and hands back
 * the interface asked for. kLists pairs a list key and a value name with a class.
 * RegisterDevicesLists writes those values in table order and stops at the first registry failure.
 * UnregisterDevicesLists carries on past failures and reports the last one, while
 * RegisterDevicesStaticClasses passes the same class table to RegisterStaticClass.
 */
#include "sonorith/devices/DevicesRegistration.h"

#include "common/engine/Devices.h"
#include "common/engine/ProductKey.h"
#include "platform/win/Registry.h"
#include "sonorith/devices/Drivers.h"
#include "sonorith/devices/InputLineMixer.h"

namespace sonorith {
namespace {

using devices::DriverKind;

template <DriverKind Kind>
HRESULT CreateOutput(REFIID iid, void** out) {
    // `out` is cleared before the driver is built, so every failure after this point leaves the
    // caller holding null.
    if (!out) return E_POINTER;
    *out = nullptr;
    CComPtr<IAudioOutputDriver> driver = devices::CreateOutputDriver(Kind, devices::SystemClock());
    // A null driver is reported as allocation failure; otherwise QueryInterface decides, and an
    // interface the driver lacks comes back as its error unchanged.
    return driver ? driver->QueryInterface(iid, out) : E_OUTOFMEMORY;
}

template <DriverKind Kind>
HRESULT CreateInput(REFIID iid, void** out) {
    // Same contract as CreateOutput: null `out` is rejected, and `out` is cleared before anything
    // else is tried.
    if (!out) return E_POINTER;
    *out = nullptr;
    CComPtr<IAudioInputDriver> driver = devices::CreateInputDriver(Kind, devices::SystemClock());
    return driver ? driver->QueryInterface(iid, out) : E_OUTOFMEMORY;
}

// One registry value: the list key below the product key, the value name inside it, and the class
// whose identifier string becomes the value's data.
struct ListEntry {
    const char* list;
    const char* valueName;
    CLSID clsid;
};

// The order here is the order in which RegisterDevicesLists writes the values. Output entries come
// first, then input, with four driver kinds in each list. The input line mixer has no entry, so it
// appears only in DevicesClasses.
const ListEntry kLists[] = {
    {"Audio Output Drivers", "Standard", CLSID_DefaultPlaybackDriver},
    {"Audio Output Drivers", "Duplex", CLSID_DuplexOutputDriver},
    {"Audio Output Drivers", "Null", CLSID_NullOutputDriver},
    {"Audio Output Drivers", "WaveFile", CLSID_WaveFileOutputDriver},
    {"Audio Input Drivers", "Standard", CLSID_DefaultRecordingDriver},
    {"Audio Input Drivers", "Duplex", CLSID_DuplexInputDriver},
    {"Audio Input Drivers", "Null", CLSID_NullInputDriver},
    {"Audio Input Drivers", "WaveFile", CLSID_WaveFileInputDriver},
};

}  // namespace

const std::vector<ComClassInfo>& DevicesClasses() {
    // Built once on the first call as a function-local static, and the returned reference stays
    // valid until the program ends. It holds nine classes: eight drivers (output and input for
    // each of the four kinds) plus the mixer.
    static const std::vector<ComClassInfo> classes = {
        {CLSID_DefaultPlaybackDriver, "Sonorith.DefaultPlaybackDriver", "Playback driver (sound card)",
         &CreateOutput<DriverKind::SoundCard>},
        {CLSID_DefaultRecordingDriver, "Sonorith.DefaultRecordingDriver", "Recording driver (sound card)",
         &CreateInput<DriverKind::SoundCard>},
        {CLSID_DuplexOutputDriver, "Sonorith.DuplexOutputDriver", "Playback driver (duplex devices)",
         &CreateOutput<DriverKind::Duplex>},
        {CLSID_DuplexInputDriver, "Sonorith.DuplexInputDriver", "Recording driver (duplex devices)",
         &CreateInput<DriverKind::Duplex>},
        {CLSID_NullOutputDriver, "Sonorith.NullOutputDriver", "Playback driver (null device)",
         &CreateOutput<DriverKind::Null>},
        {CLSID_NullInputDriver, "Sonorith.NullInputDriver", "Recording driver (null device)",
         &CreateInput<DriverKind::Null>},
        {CLSID_WaveFileOutputDriver, "Sonorith.WaveFileOutputDriver", "Playback driver (WAV file)",
         &CreateOutput<DriverKind::WaveFile>},
        {CLSID_WaveFileInputDriver, "Sonorith.WaveFileInputDriver", "Recording driver (WAV file)",
         &CreateInput<DriverKind::WaveFile>},
        {CLSID_InputLineMixer, "Sonorith.InputLineMixer", "Input line mixer", &devices::CreateInputLineMixer},
    };
    return classes;
}

HRESULT RegisterDevicesLists() {
    for (const ListEntry& e : kLists) {
        HKEY key = nullptr;
        // RegCreateKeyEx also opens a key that already exists, so running registration twice only
        // overwrites the same values.
        LONG err = RegCreateKeyEx(HKEY_LOCAL_MACHINE, std::string(kProductKey) + "\\" + e.list, 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
        if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
        err = RegSetStringValue(key, e.valueName, GuidToString(e.clsid));
        // The key is closed before the write result is checked, so a failed write does not leave
        // the handle open.
        RegCloseKey(key);
        // Returning here leaves the values written in earlier passes in place; nothing is rolled
        // back.
        if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
    }
    return S_OK;
}

HRESULT UnregisterDevicesLists() {
    HRESULT result = S_OK;
    for (const ListEntry& e : kLists) {
        HKEY key = nullptr;
        // A list key that cannot be opened is skipped rather than counted as an error, so
        // unregistering twice succeeds.
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, std::string(kProductKey) + "\\" + e.list, 0, KEY_ALL_ACCESS, &key) !=
            ERROR_SUCCESS)
            continue;
        // Only a value that still names our class is ours to remove.
        std::string data;
        // A missing or unreadable value is skipped in the same way as a value that names another
        // class.
        if (RegGetStringValue(key, e.valueName, &data) == ERROR_SUCCESS && data == GuidToString(e.clsid)) {
            LONG err = RegDeleteValue(key, e.valueName);
            // A failed delete is recorded but the loop goes on to the other entries; when several
            // deletes fail, the last one's code is returned.
            if (err != ERROR_SUCCESS) result = HRESULT_FROM_WIN32(err);
        }
        RegCloseKey(key);
    }
    return result;
}

void RegisterDevicesStaticClasses() {
    // Registers each class in table order; the results of RegisterStaticClass are not checked.
    for (const ComClassInfo& c : DevicesClasses()) RegisterStaticClass(c.clsid, c.creator);
}

}  // namespace sonorith
