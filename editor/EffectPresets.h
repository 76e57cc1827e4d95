// The presets of an effect: built-in ones ("[ROM]": a VST plug-in's programs or the
// effect's static presets) and the user's, stored in the user hive under a key of the
// effect (its class, or "VST<id>" for a VST plug-in), and the last settings "(def)".
//
// A preset is the effect's state: the IPersistStream bytes (when it answers that), then
// the IAudioTransform::Save bytes. Up to 256 bytes go into a REG_BINARY value; a longer
// state goes into a ".pre" file in the preset folder and the value (REG_SZ) names it.
// Registry values are not trusted with paths: a named file is read, overwritten or
// deleted only when it really lies inside the preset folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/engine/Transform.h"
#include "platform/com/Com.h"

class CEffectPresets {
public:
    CEffectPresets(IUnknown* effect, const CLSID& clsid);

    static constexpr std::size_t kMaxBinaryBytes = 256;
    static constexpr std::uintmax_t kMaxFileBytes = 64u << 20;
    static constexpr const char* kLastSettingsName = "(def)";

    // "VST<id>" for a VST plug-in, else the class in brace form.
    std::string GetPresetKeyName() const;
    // The user presets' base key (with a trailing "\").
    std::string GetBaseKey() const;
    static std::string LastSettingsBaseKey();
    bool IsVst() const { return m_vst; }
    // The folder of the ".pre" files (created when missing).
    static std::string PresetFolder();
    // `path`, resolved, lies inside the preset folder.
    static bool IsInsidePresetFolder(const std::string& path);

    // The presets combo's entries: "[ROM] name" first (their count in *builtIn), then
    // "[Benutzer] name".
    std::vector<std::string> ListEntries(int* builtIn) const;
    std::vector<std::string> UserPresetNames() const;
    // An entry of ListEntries chosen.
    void Select(int index, int builtIn);
    // Loads the value at `position` of base + key; false when nothing was loaded.
    bool LoadPreset(const std::string& baseKey, int position);
    bool LoadPreset(const std::string& baseKey, const std::string& name);
    // Stores the effect's state; an existing name asks message 339 unless `overwrite`.
    // S_OK stored, S_FALSE the user kept the old one, else the cause (a full disk, no
    // right to write); what was stored before stays as it was.
    HRESULT SavePreset(const std::string& baseKey, const std::string& name, bool overwrite);
    // The message for a preset `name` that could not be stored, naming `cause`.
    static std::string NotSavedText(const std::string& name, HRESULT cause);
    // Removes the value (and the ".pre" file it names, when inside the folder).
    void RemovePreset(const std::string& name);

    // The effect's state bytes as a preset holds them.
    std::vector<std::uint8_t> SaveState() const;
    // Loads preset bytes into the effect; refused for a VST preset naming another library.
    bool LoadState(const std::vector<std::uint8_t>& bytes);

private:
    CComPtr<IUnknown> m_effect;
    CLSID m_clsid;
    bool m_vst = false;
};
