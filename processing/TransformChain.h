// One effect of a chain (CTransformInfo) and the ordered chain (CTransformChain) with
// its files: the ".qfc" effect-chain file and the older "Generic Data File".
//
// What a file may create: a file is outside input (it opens by double-click and from the
// command line), so loading creates only the engine's built-in effects, the DirectX host
// for a filter in the user's scanned plug-in list, and the VST host for a library in a
// VST folder, in the scanned list or in the installation folder; any other library path
// is loaded only when the user says so. Other classes are skipped. A file whose lengths
// do not add up loads as nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/engine/EffectHosts.h"
#include "common/engine/Transform.h"

class CDialog;

class CTransformInfo {
public:
    // With an effect, keeps it (a reference) under `clsid`; without, creates `clsid`: an
    // effect, or a DirectX plug-in filter inside the engine's host.
    CTransformInfo(IAudioTransform* effect, const CLSID& clsid);
    // A class in brace form, or the path of a VST plug-in ("$INSTALLDIR" expanded).
    explicit CTransformInfo(const std::string& id);
    ~CTransformInfo();
    CTransformInfo(const CTransformInfo&) = delete;
    CTransformInfo& operator=(const CTransformInfo&) = delete;

    std::string GetName() const;
    // The record's settings window, kept (and destroyed) with the record; the editor makes
    // it (editor/TransformInfoSettings.h), so reading chain files needs no windows.
    CDialog* GetSettingsWindow() const { return m_pSettings.get(); }
    void SetSettingsWindow(std::unique_ptr<CDialog> window);
    bool HasEffect() const { return m_pEffect != nullptr; }

    CComPtr<IAudioTransform> m_pEffect;
    CLSID m_clsid = GUID_NULL;
    int m_nEnabled = 1;

private:
    void CreateFromCLSID(const CLSID& clsid);
    std::unique_ptr<CDialog> m_pSettings;
};

class CTransformChain {
public:
    CTransformChain() = default;
    ~CTransformChain();
    CTransformChain(const CTransformChain&) = delete;
    CTransformChain& operator=(const CTransformChain&) = delete;

    // The chain owns its records.
    void AddTail(std::unique_ptr<CTransformInfo> info);
    void InsertBefore(std::size_t index, std::unique_ptr<CTransformInfo> info);
    void RemoveAt(std::size_t index);
    // Takes record `index` out of the chain, settings window and all.
    std::unique_ptr<CTransformInfo> Detach(std::size_t index);
    void RemoveAll();
    std::size_t GetCount() const { return m_records.size(); }
    CTransformInfo* GetAt(std::size_t index) const { return m_records[index].get(); }

    // Writes a ".qfc" file through a temporary file in the same folder that replaces the
    // target only when complete; false when it cannot be written.
    bool Save(const std::string& path) const;
    // Replaces the chain by the content of a ".qfc" or "Generic Data File"; false (and an
    // empty chain) for a file that cannot be read, is of neither kind, of a later version,
    // or whose lengths or counts do not fit its size.
    bool Load(const std::string& path);
    // The same from the file's bytes.
    bool LoadFromBytes(const std::vector<std::uint8_t>& bytes);
    // What the last load left out, one text per record: the library path of a VST
    // plug-in, else the class in brace form.
    const std::vector<std::string>& GetSkipped() const { return m_skipped; }

    static constexpr std::uint32_t kVersion = 0x00010100;

private:
    std::vector<std::unique_ptr<CTransformInfo>> m_records;
    std::vector<std::string> m_skipped;
};

// The checks the readers make; exposed for the tests and the effect pages.
namespace chainpolicy {
// "$INSTALLDIR" in a plug-in path replaced by the installation folder.
std::string ExpandInstallDir(std::string id);
// A built-in engine effect class.
bool IsBuiltInEffect(const CLSID& clsid);
// A filter class in the user's scanned DirectX plug-in list.
bool IsListedDirectXFilter(const CLSID& clsid);
// A VST library that exists, is on no bad list and lies inside a VST folder, in the
// scanned list or in the installation folder, or one the user allowed in this run after
// the question (the VST host's loader then takes it too).
bool MayLoadVstLibrary(const std::string& path);
}  // namespace chainpolicy
