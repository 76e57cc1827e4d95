// Effect presets: the registry values, the ".pre" files and the effect's state.
#include "editor/EffectPresets.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/PresetFailure.h"
#include "common/Registry.h"
#include "common/engine/EffectHosts.h"
#include "common/engine/ProductKey.h"
#include "editor/AudioDocHost.h"
#include "platform/com/Errno.h"
#include "platform/ui/Resources.h"
#include "processing/ProcessingIds.h"
#include "services/FilterRegistry.h"

namespace fs = std::filesystem;

namespace {

// The built-in entries' prefix in ListEntries.
constexpr UINT IDS_ROM_PRESET = 333;     // "[ROM]"
// Its placeholder takes the 1-based program number of an unnamed program.
constexpr UINT IDS_INIT_PROGRAM = 264;   // "%d initialisieren"
// Subfolder of the application data folder that holds the preset files.
constexpr const char* kPresetFolderName = "Sonavelle Ferrow Edition";
// The system's codes for a string value and a binary value: a string holds the path of a preset
// file, binary holds the state itself.
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegBinary = 3;

std::vector<std::uint8_t> StreamBytes(IStream* stream) {
    std::vector<BYTE> bytes;
    // Copies the stream's content into a byte vector.
    GetMemoryStreamData(stream, &bytes);
    return {bytes.begin(), bytes.end()};
}

// The file's bytes, or nothing for a file outside the folder, missing or too large.
bool ReadPresetFile(const std::string& path, std::vector<std::uint8_t>& out) {
    // The path is checked before anything is read, so a registry value cannot point at a file
    // elsewhere.
    if (!CEffectPresets::IsInsidePresetFolder(path)) return false;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // The size is checked before the buffer is allocated.
    if (ec || size > CEffectPresets::kMaxFileBytes) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.resize(std::size_t(size));
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(size));
    // Succeeds when the read completed or every byte arrived.
    return bool(in) || in.gcount() == std::streamsize(size);
}

// S_OK, or what the system said (a full disk often only at the close).
HRESULT WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // An existing file of that name is truncated; a new one gets read-write for the owner and read
    // for others.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return HResultFromErrno(errno, STG_E_WRITEFAULT);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried with the same remaining bytes.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that stores nothing without an error is treated as a full disk.
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return HResultFromErrno(error, STG_E_WRITEFAULT);
        }
        done += std::size_t(n);
    }
    if (::close(fd) != 0) return HResultFromErrno(errno, STG_E_WRITEFAULT);
    return S_OK;
}

}  // namespace

CEffectPresets::CEffectPresets(IUnknown* effect, const CLSID& clsid) : m_effect(effect), m_clsid(clsid) {
    CComQIPtr<IVSTTransform> vst(effect);
    // The VST check is made once; m_vst then chooses the base key and the library check in
    // LoadState.
    m_vst = vst != nullptr;
}

std::string CEffectPresets::GetPresetKeyName() const {
    // VST effects are keyed by their plug-in id, such as "VST1234"; all others by their CLSID
    // string.
    if (CComQIPtr<IVSTTransform> vst(m_effect); vst) {
        LONG id = 0;
        vst->GetPlugID(&id);
        return "VST" + std::to_string(id);
    }
    return GuidToString(m_clsid);
}

std::string CEffectPresets::GetBaseKey() const {
    return m_vst ? std::string(kProductKey) + "\\VST-Presets\\" : std::string("Software\\DirectShow\\Presets\\");
}

std::string CEffectPresets::LastSettingsBaseKey() { return std::string(kProductKey) + "\\LastSettings\\"; }

std::string CEffectPresets::PresetFolder() {
    const std::string folder = (fs::path(GetAppDataFolder()) / kPresetFolderName).string();
    std::error_code ec;
    // The folder is created on each call; a failure is ignored here and shows up later when
    // reading or writing.
    fs::create_directories(folder, ec);
    return folder;
}

bool CEffectPresets::IsInsidePresetFolder(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    // The folder is resolved the same way as the path, so the two compare in the same form.
    const fs::path folder = fs::weakly_canonical(PresetFolder(), ec);
    if (ec) return false;
    // Symbolic links are followed before the comparison, so none leads out.
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) return false;
    const fs::path relative = resolved.lexically_relative(folder);
    // The folder itself gives "." and anything outside starts with "..", so both are refused;
    // "folder/a.pre" gives "a.pre" and passes.
    return !relative.empty() && *relative.begin() != ".." && relative.is_relative() && relative != ".";
}

std::vector<std::string> CEffectPresets::UserPresetNames() const {
    CRegistry key;
    std::vector<std::string> names;
    // A key that does not open gives an empty list.
    if (key.Open(HKEY_CURRENT_USER, GetBaseKey() + GetPresetKeyName(), false) == 0) key.EnumValueNames(names);
    return names;
}

std::vector<std::string> CEffectPresets::ListEntries(int* builtIn) const {
    std::vector<std::string> entries;
    const std::string rom = LoadResString(IDS_ROM_PRESET) + " ";
    if (CComQIPtr<IVSTTransform> vst(m_effect); vst) {
        LONG count = 0;
        vst->GetProgramCount(&count);
        for (LONG i = 0; i < count; ++i) {
            CComBSTR name;
            vst->GetProgramName(i, &name);
            std::string text = BstrToUtf8(name);
            // An unnamed program is given the numbered text instead, so program 0 shows as 1.
            if (text.empty()) text = FormatText(LoadResString(IDS_INIT_PROGRAM), {std::to_string(i + 1)});
            entries.push_back(rom + text);
        }
    } else if (CComQIPtr<IStaticFilterPreset> presets(m_effect); presets) {
        LONG count = 0;
        presets->GetPresetCount(&count);
        for (LONG i = 0; i < count; ++i) {
            OLECHAR buffer[kPresetNameChars] = {};
            presets->GetPresetName(i, buffer);
            // The last character is forced to zero, so the copy loop ends even when the effect
            // fills the whole buffer.
            buffer[kPresetNameChars - 1] = 0;
            std::u16string text;
            for (const OLECHAR* c = buffer; *c; ++c) text.push_back(char16_t(*c));
            entries.push_back(rom + win::Utf16ToUtf8(text));
        }
    }
    *builtIn = int(entries.size());
    const std::string user = LoadResString(IDS_USER_PRESET) + " ";
    for (const std::string& name : UserPresetNames()) entries.push_back(user + name);
    return entries;
}

void CEffectPresets::Select(int index, int builtIn) {
    if (index < 0) return;
    // With builtIn 5, index 3 selects program or preset 3; index 7 loads the user preset at
    // position 2.
    if (index < builtIn) {
        if (CComQIPtr<IVSTTransform> vst(m_effect); vst) vst->SetProgram(index);
        else if (CComQIPtr<IStaticFilterPreset> presets(m_effect); presets) presets->SelectPreset(index);
        return;
    }
    LoadPreset(GetBaseKey(), index - builtIn);
}

bool CEffectPresets::LoadPreset(const std::string& baseKey, int position) {
    CRegistry key;
    std::vector<std::string> names;
    if (key.Open(HKEY_CURRENT_USER, baseKey + GetPresetKeyName(), true) == 0) key.EnumValueNames(names);
    // A position outside the value names loads nothing.
    if (position < 0 || position >= int(names.size())) return false;
    return LoadPreset(baseKey, names[std::size_t(position)]);
}

bool CEffectPresets::LoadPreset(const std::string& baseKey, const std::string& name) {
    CRegistry key;
    if (key.Open(HKEY_CURRENT_USER, baseKey + GetPresetKeyName(), true) != 0 || !key.ValueExists(name)) return false;
    std::vector<std::uint8_t> bytes;
    // A string value names a preset file, and a binary value holds the state inline; any other
    // type is refused.
    switch (key.GetValueType(name)) {
    case kRegSz:
        if (!ReadPresetFile(key.GetString(name, {}), bytes)) return false;
        break;
    case kRegBinary: {
        CComPtr<IStream> stream;
        if (FAILED(CreateMemoryStream(&stream)) || key.GetBinaryToStream(name, stream) != 0) return false;
        bytes = StreamBytes(stream);
        break;
    }
    default:
        return false;
    }
    return LoadState(bytes);
}

std::vector<std::uint8_t> CEffectPresets::SaveState() const {
    CComPtr<IStream> stream;
    if (FAILED(CreateMemoryStream(&stream))) return {};
    // Both interfaces write into the same stream in this order, the order in which LoadState reads
    // them back.
    if (CComQIPtr<IPersistStream> persist(m_effect); persist) persist->Save(stream, TRUE);
    if (CComQIPtr<IAudioTransform> effect(m_effect); effect) effect->Save(stream);
    return StreamBytes(stream);
}

bool CEffectPresets::LoadState(const std::vector<std::uint8_t>& bytes) {
    if (m_vst) {
        // The state opens with the library's path; a preset never swaps the library.
        const std::vector<std::uint8_t> current = SaveState();
        // A state shorter than the path prefix, or a current state that short, is refused too.
        if (bytes.size() < kVstStatePathBytes || current.size() < kVstStatePathBytes ||
            !std::equal(current.begin(), current.begin() + kVstStatePathBytes, bytes.begin()))
            return false;
    }
    CComPtr<IStream> stream;
    if (FAILED(CreateMemoryStream(&stream, bytes.data(), bytes.size()))) return false;
    if (CComQIPtr<IPersistStream> persist(m_effect); persist) persist->Load(stream);
    if (CComQIPtr<IAudioTransform> effect(m_effect); effect) effect->Load(stream);
    return true;
}

HRESULT CEffectPresets::SavePreset(const std::string& baseKey, const std::string& name, bool overwrite) {
    CRegistry key;
    if (const LONG rc = key.Open(HKEY_CURRENT_USER, baseKey + GetPresetKeyName(), false)) return PresetFailureOfRegistry(rc);
    // When the name exists and overwrite is not set, the user is asked; any answer but yes returns
    // S_FALSE with nothing written.
    if (key.ValueExists(name) && !overwrite &&
        GetAudioDocHost().ShowMessageById(IDS_PRESET_EXISTS, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return S_FALSE;
    const std::vector<std::uint8_t> state = SaveState();
    // The preset it replaces, where a file of ours holds it: it goes only once the new one
    // is stored, so a failed save (a full disk) keeps it.
    std::string old = key.GetValueType(name) == kRegSz ? key.GetString(name, {}) : std::string();
    // Only a file inside the preset folder is ever removed.
    if (!IsInsidePresetFolder(old)) old.clear();
    auto dropOld = [&] {
        std::error_code ec;
        if (!old.empty()) fs::remove(old, ec);
    };
    // A small state is stored inline as a binary value; a larger one goes to a file whose path is
    // stored.
    if (state.size() <= kMaxBinaryBytes) {
        CComPtr<IStream> stream;
        if (FAILED(CreateMemoryStream(&stream, state.data(), state.size()))) return E_OUTOFMEMORY;
        if (const LONG rc = key.SetBinaryFromStream(stream, name)) return PresetFailureOfRegistry(rc);
        dropOld();
        return S_OK;
    }
    // Each save writes a new file, so the old one stays intact until dropOld.
    const std::string path = CreateTempFileName(PresetFolder(), "pre");
    std::error_code ec;
    if (path.empty()) return HResultFromErrno(errno, STG_E_WRITEFAULT);
    if (const HRESULT hr = WriteFile(path, state); hr != S_OK) {
        // A partly written file is removed.
        fs::remove(path, ec);
        return hr;
    }
    // The hive not taking the new name (it could not be written) leaves the old file named.
    if (const LONG rc = RegSetStringValue(key.GetHandle(), name, path)) {
        fs::remove(path, ec);
        return PresetFailureOfRegistry(rc);
    }
    dropOld();
    return S_OK;
}

std::string CEffectPresets::NotSavedText(const std::string& name, HRESULT cause) {
    // The message takes the preset's name and the text for the failure's cause.
    return FormatPercentArgs(LoadResString(IDS_PRESET_NOT_SAVED), {name, LoadResString(PresetFailureCauseId(cause))});
}

void CEffectPresets::RemovePreset(const std::string& name) {
    CRegistry key;
    if (key.Open(HKEY_CURRENT_USER, GetBaseKey() + GetPresetKeyName(), false) != 0 || !key.ValueExists(name)) return;
    if (key.GetValueType(name) == kRegSz) {
        const std::string path = key.GetString(name, {});
        std::error_code ec;
        // The file is removed only inside the preset folder; the value is deleted in either case.
        if (IsInsidePresetFolder(path)) fs::remove(path, ec);
    }
    key.DeleteValue(name);
}
