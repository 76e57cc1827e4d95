/*
 * Keeps the 44-byte paper settings in three places: built-in presets made in code, user presets
 * stored as raw binary registry values, and the application's record. The record is read and
 * written through callbacks the application installs, or else through a copy kept in this process.
 */
#include "cover/PaperSettings.h"

#include <cstring>

#include "common/Registry.h"
#include "cover/CoverResources.h"
#include "platform/ui/Resources.h"

namespace cover {

const char* const kPaperPresetKey = "Software\\Brimwick\\Inlayra\\PaperPresets";

namespace {
// Every preset is portrait on a 2100 by 2970 sheet. xy is read as four x,y pairs in canvas order,
// so the Avery preset puts canvas 0 at 595,240 and canvas 2 at 360,1550.
PaperSettings Preset(std::int16_t size, std::uint8_t p0, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3,
                     std::initializer_list<std::int32_t> xy) {
    PaperSettings s;
    s.nOrientation = 1;
    s.nPaperWidth = 2100;
    s.nPaperLength = 2970;
    s.nPaperSize = size;
    s.bPrint[0] = p0, s.bPrint[1] = p1, s.bPrint[2] = p2, s.bPrint[3] = p3;
    auto v = xy.begin();
    for (int k = 0; k < 4; ++k) {
        s.nPosX[k] = *v++;
        s.nPosY[k] = *v++;
    }
    return s;
}
}  // namespace

// Prints canvases 0 and 2 only. Canvas 3 gets a position but is not printed, and orientation and
// size stay zero.
PaperSettings DefaultPaperSettings() {
    PaperSettings s;
    s.bPrint[0] = 1;
    s.bPrint[2] = 1;
    s.nPosX[2] = 250;
    s.nPosY[2] = 1500;
    s.nPosX[3] = 250;
    s.nPosY[3] = 250;
    return s;
}

std::vector<PaperPreset> BuiltInPaperPresets() {
    return {
        {LoadResString(IDS_PRESET_STANDARD), Preset(kPaperA4, 0, 0, 1, 1, {250, 250, 250, 250, 250, 1250, 250, 250})},
        {LoadResString(IDS_PRESET_AVERY), Preset(kPaperA4, 1, 0, 1, 0, {595, 240, 250, 250, 360, 1550, 250, 250})},
    };
}

std::vector<std::string> ListPaperPresets() {
    CRegistry key;
    std::vector<std::string> names;
    if (key.Open(HKEY_CURRENT_USER, kPaperPresetKey, true) == ERROR_SUCCESS) key.EnumValueNames(names);
    return names;
}

LONG SavePaperPreset(const std::string& name, const PaperSettings& settings) {
    CRegistry key;
    // An empty name is refused before the key is opened. A nonzero status from opening is returned
    // unchanged.
    if (name.empty()) return ERROR_INVALID_PARAMETER;
    if (const LONG rc = key.Open(HKEY_CURRENT_USER, kPaperPresetKey, false)) return rc;
    return key.SetBinary(name, &settings, sizeof settings);
}

bool LoadPaperPreset(const std::string& name, PaperSettings& settings) {
    CRegistry key;
    if (key.Open(HKEY_CURRENT_USER, kPaperPresetKey, true) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    // Asks for the type and size without a buffer first, so an oversized or non-binary value is
    // refused before any bytes are read.
    if (RegQueryValueEx(key.GetHandle(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_BINARY || size > sizeof(PaperSettings))
        return false;
    // Reading into a copy of settings keeps its trailing bytes when the value is short. If the
    // read fails, settings is left untouched.
    PaperSettings read = settings;
    if (key.GetBinary(name, &read, sizeof read) != ERROR_SUCCESS) return false;
    settings = read;
    return true;
}

bool RemovePaperPreset(const std::string& name) {
    CRegistry key;
    if (key.Open(HKEY_CURRENT_USER, kPaperPresetKey, false) != ERROR_SUCCESS || !key.ValueExists(name)) return false;
    // The deletion's own status is not checked; only a key that will not open or a missing value
    // gives false.
    key.DeleteValue(name);
    return true;
}

namespace {
struct RecordAccess {
    PaperSettings own = DefaultPaperSettings();
    std::function<void(PaperSettings&)> read;
    std::function<void(const PaperSettings&)> write;
};
RecordAccess& Access() {
    // Made on first use, so the process's own record starts as the defaults.
    static RecordAccess access;
    return access;
}
}  // namespace

void SetPaperRecordAccess(std::function<void(PaperSettings&)> read, std::function<void(const PaperSettings&)> write) {
    // Each direction is replaced on its own; an empty function sends that direction back to the
    // process's own record.
    Access().read = std::move(read);
    Access().write = std::move(write);
}

void ReadPaperRecord(PaperSettings& out) {
    if (Access().read)
        Access().read(out);
    else
        out = Access().own;
}

void WritePaperRecord(const PaperSettings& in) {
    if (Access().write)
        Access().write(in);
    else
        Access().own = in;
}

}  // namespace cover
