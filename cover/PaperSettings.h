// The paper settings: which canvases print, where on the sheet, and the sheet's
// orientation and size. The same 44 bytes are the application's record, a stored
// preset and a built-in preset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

namespace cover {

#pragma pack(push, 1)
struct PaperSettings {
    std::int16_t nOrientation = 0;  // 1 portrait, 2 landscape
    std::int16_t nPaperWidth = 0;   // 0.1 mm
    std::int16_t nPaperLength = 0;  // 0.1 mm
    std::int16_t nPaperSize = 0;    // 9 A4, 1 Letter, 5 Legal, else user-defined
    std::uint8_t bPrint[4] = {};    // by canvas kind
    std::int32_t nPosX[4] = {};     // 0.1 mm from the printable area's left
    std::int32_t nPosY[4] = {};     // 0.1 mm from the printable area's top
};
#pragma pack(pop)
static_assert(sizeof(PaperSettings) == 44);
static_assert(offsetof(PaperSettings, bPrint) == 8);
static_assert(offsetof(PaperSettings, nPosX) == 12);
static_assert(offsetof(PaperSettings, nPosY) == 28);

constexpr short kPaperA4 = 9, kPaperLetter = 1, kPaperLegal = 5;

// The record a fresh application starts with (printer fields zero).
PaperSettings DefaultPaperSettings();

struct PaperPreset {
    std::string name;
    PaperSettings settings;
};
// "Standard" and "Avery J8434 - CD-Einleger", names from the string table.
std::vector<PaperPreset> BuiltInPaperPresets();

// User presets: REG_BINARY values under "Software\Brimwick\Inlayra\PaperPresets".
extern const char* const kPaperPresetKey;
std::vector<std::string> ListPaperPresets();
// ERROR_SUCCESS, or the registry's status (a full disk: ERROR_DISK_FULL).
LONG SavePaperPreset(const std::string& name, const PaperSettings& settings);
// A value shorter than 44 bytes overwrites only the leading bytes of `settings`;
// a longer one, or one of another type, is refused and changes nothing.
bool LoadPaperPreset(const std::string& name, PaperSettings& settings);
bool RemovePaperPreset(const std::string& name);

// The application's record, with the printer settings behind it: the application
// installs how they are read and written; until then a record of this process serves.
void SetPaperRecordAccess(std::function<void(PaperSettings&)> read, std::function<void(const PaperSettings&)> write);
void ReadPaperRecord(PaperSettings& out);
void WritePaperRecord(const PaperSettings& in);

}  // namespace cover
