/*
 * Keeps an ordered chain of audio effects and reads and writes it as chain files. Loading first
 * parses the whole file into PendingEffect records, either in the chain format or in a tagged
 * generic data format, so a malformed file creates nothing. Realise then creates a record only if
 * the chainpolicy checks allow its class or library, and every refused record is named in
 * m_skipped. Saving writes the chain format into a temporary file that is renamed over the target.
 */
#include "processing/TransformChain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "common/engine/Effects.h"
#include "common/engine/ProductKey.h"
#include "platform/com/Stream.h"
#include "platform/ui/App.h"
#include "platform/ui/Resources.h"
#include "platform/win/PluginAccess.h"
#include "platform/win/Registry.h"
#include "platform/ui/Dialog.h"
#include "processing/ProcessingIds.h"

namespace {

// The header is compared without its terminating NUL, and Save writes the same bytes at the start
// of the file.
constexpr char kQfcHeader[] = "Sonavelle Effect Chain File";  // 27 bytes, no NUL in the file
constexpr std::size_t kQfcHeaderBytes = sizeof(kQfcHeader) - 1;
constexpr char kGdfHeader[] = "Generic Data File";              // 17 of 18 bytes compared
constexpr GUID kGdfFormat = MakeGuid("{06851165-C192-4185-9599-0046A876D82B}");
// A chain file is a few kilobytes; this keeps a hostile one from filling the memory.
constexpr std::uintmax_t kMaxChainFileBytes = 64u << 20;

using chainpolicy::ExpandInstallDir;

// Data1, Data2 and Data3 are written little-endian and Data4 as it is. For example, Data1
// 0x11223344 becomes 44 33 22 11. GuidFromBytes reverses this.
void PutGuid(std::vector<std::uint8_t>& out, const GUID& g) {
    std::uint8_t b[16];
    for (int i = 0; i < 4; ++i) b[i] = std::uint8_t(g.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) b[4 + i] = std::uint8_t(g.Data2 >> (8 * i));
    for (int i = 0; i < 2; ++i) b[6 + i] = std::uint8_t(g.Data3 >> (8 * i));
    std::memcpy(b + 8, g.Data4, 8);
    out.insert(out.end(), b, b + 16);
}

GUID GuidFromBytes(const std::uint8_t* b) {
    GUID g;
    g.Data1 = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    g.Data2 = std::uint16_t(b[4] | b[5] << 8);
    g.Data3 = std::uint16_t(b[6] | b[7] << 8);
    std::memcpy(g.Data4, b + 8, 8);
    return g;
}

// Little-endian: 1000 is written as E8 03 00 00.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// Little-endian reads that fail, rather than run past the end.
class ByteReader {
public:
    // The reader keeps a reference, so the vector must outlive it. Each read either consumes
    // exactly its bytes or fails and consumes nothing.
    explicit ByteReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::size_t Left() const { return bytes_.size() - pos_; }
    bool Bytes(std::size_t n, const std::uint8_t** out) {
        if (n > Left()) return false;
        *out = bytes_.data() + pos_;
        pos_ += n;
        return true;
    }
    template <class T>
    bool Number(T* out) {
        const std::uint8_t* b = nullptr;
        if (!Bytes(sizeof(T), &b)) return false;
        std::make_unsigned_t<T> v = 0;
        // The value is built as unsigned so the shifts are well defined, then converted. For
        // example, the bytes FF FF read as int16 give -1.
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::make_unsigned_t<T>(b[i]) << (8 * i);
        *out = T(v);
        return true;
    }
    bool Guid(GUID* out) {
        const std::uint8_t* b = nullptr;
        if (!Bytes(16, &b)) return false;
        *out = GuidFromBytes(b);
        return true;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t pos_ = 0;
};

// UTF-16LE text up to its first NUL.
std::string Utf16Text(const std::uint8_t* b, std::size_t bytes) {
    std::u16string text;
    // An odd last byte is dropped, so 5 bytes yield at most 2 characters.
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const char16_t c = char16_t(b[i] | b[i + 1] << 8);
        if (c == 0) break;
        text.push_back(c);
    }
    return win::Utf16ToUtf8(text);
}

// What a file asks for, checked whole before anything is created.
struct PendingEffect {
    // The kind decides which policy check Realise applies and how a refused record is named in
    // m_skipped.
    enum Kind { kBuiltIn, kVst, kFilterHost } kind;
    CLSID clsid;
    bool enabled = true;
    std::vector<std::uint8_t> state;  // for the VST and filter hosts, with their prefix
};

std::string VstPathOf(const std::vector<std::uint8_t>& state) {
    // The path ends at the first NUL inside the fixed path field, or fills the whole field when
    // there is none.
    const std::size_t n = std::min<std::size_t>(state.size(), kVstStatePathBytes);
    const auto* b = reinterpret_cast<const char*>(state.data());
    return std::string(b, strnlen(b, n));
}

CComPtr<IAudioTransform> Create(const CLSID& clsid) {
    CComPtr<IAudioTransform> effect;
    if (FAILED(effect.CoCreateInstance(clsid)) || !effect) return nullptr;
    return effect;
}

// Creates what the policy allows and hands it its state; null otherwise.
std::unique_ptr<CTransformInfo> Realise(const PendingEffect& pending) {
    // The class actually created can differ from the record's: a VST record becomes the VST host,
    // and a filter record becomes the DirectX host.
    CLSID clsid = pending.clsid;
    switch (pending.kind) {
    case PendingEffect::kBuiltIn:
        if (!chainpolicy::IsBuiltInEffect(clsid)) return nullptr;
        break;
    case PendingEffect::kVst: {
        // A state shorter than the path field holds no complete path, so it is refused before it
        // is read.
        if (pending.state.size() < kVstStatePathBytes) return nullptr;
        const std::string path = VstPathOf(pending.state);
        if (path.empty() || !chainpolicy::MayLoadVstLibrary(path)) return nullptr;
        clsid = CLSID_VSTTransform;
        break;
    }
    case PendingEffect::kFilterHost:
        // A filter host's state begins with the filter's 16-byte class identifier, which must be
        // one of the listed DirectX filters.
        if (pending.state.size() < 16 || !chainpolicy::IsListedDirectXFilter(GuidFromBytes(pending.state.data())))
            return nullptr;
        clsid = CLSID_DirectXTransformHost;
        break;
    }
    CComPtr<IAudioTransform> effect = Create(clsid);
    if (!effect) return nullptr;
    // The whole state, prefix included, is streamed into the new effect. An empty state leaves the
    // effect at its defaults.
    if (!pending.state.empty()) {
        CComPtr<IStream> stream;
        if (FAILED(CreateMemoryStream(&stream, pending.state.data(), pending.state.size()))) return nullptr;
        effect->Load(stream);
    }
    auto info = std::make_unique<CTransformInfo>(effect, clsid);
    info->m_nEnabled = pending.enabled ? 1 : 0;
    return info;
}

// Every class other than the two hosts counts as built-in, and Realise still checks it against
// IsBuiltInEffect.
PendingEffect::Kind KindOfClass(const CLSID& clsid) {
    if (clsid == CLSID_VSTTransform) return PendingEffect::kVst;
    if (clsid == CLSID_DirectXTransformHost) return PendingEffect::kFilterHost;
    return PendingEffect::kBuiltIn;
}

std::optional<std::vector<PendingEffect>> ParseQfc(ByteReader& in) {
    // Layout: u32 version and i16 count, then for each effect a GUID, a name in older versions
    // only, a u8 enabled flag, a u32 state length and the state. A version newer than kVersion or
    // a negative count fails the whole file.
    std::uint32_t version = 0;
    std::int16_t count = 0;
    if (!in.Number(&version) || version > CTransformChain::kVersion || !in.Number(&count) || count < 0)
        return std::nullopt;
    std::vector<PendingEffect> out;
    for (int i = 0; i < count; ++i) {
        PendingEffect e{};
        if (!in.Guid(&e.clsid)) return std::nullopt;
        e.kind = KindOfClass(e.clsid);
        const bool old = version < CTransformChain::kVersion;
        if (old) {
            // A name nobody reads; the class may be the DirectX filter itself.
            std::int16_t nameBytes = 0;
            const std::uint8_t* name = nullptr;
            if (!in.Number(&nameBytes) || nameBytes < 0 || !in.Bytes(std::size_t(nameBytes), &name))
                return std::nullopt;
            // A listed filter's own class is turned into the host form. Its GUID becomes the state
            // prefix that Realise checks, and the file's state follows it.
            if (chainpolicy::IsListedDirectXFilter(e.clsid)) {
                PutGuid(e.state, e.clsid);
                e.clsid = CLSID_DirectXTransformHost;
                e.kind = PendingEffect::kFilterHost;
            }
        }
        std::uint8_t enabled = 0;
        std::uint32_t length = 0;
        const std::uint8_t* state = nullptr;
        // A length that runs past the end of the data fails the whole file instead of cutting the
        // effect short.
        if (!in.Number(&enabled) || !in.Number(&length) || !in.Bytes(length, &state)) return std::nullopt;
        e.enabled = enabled != 0;
        e.state.insert(e.state.end(), state, state + length);
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<std::vector<PendingEffect>> ParseGenericDataFile(ByteReader& in) {
    const std::uint8_t* header = nullptr;
    std::uint32_t kind = 0;
    GUID format;
    // After the header come a u32 kind that must be 1000, the fixed format GUID and an i32 count.
    // A negative count gives an empty chain.
    if (!in.Bytes(18, &header) || std::memcmp(header, kGdfHeader, 17) != 0 || !in.Number(&kind) || kind != 1000 ||
        !in.Guid(&format) || format != kGdfFormat)
        return std::nullopt;
    std::int32_t count = 0;
    if (!in.Number(&count)) return std::nullopt;
    std::vector<PendingEffect> out;
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint16_t fields = 0;
        if (!in.Number(&fields)) return std::nullopt;
        int effectKind = 0;
        std::string path, clsidText;
        std::vector<std::uint8_t> data;
        // Each record has a u16 field count. Each field is a u16 tag, a u32 length and its bytes,
        // and an unknown tag is skipped by its length.
        for (int f = 0; f < fields; ++f) {
            std::uint16_t tag = 0;
            std::uint32_t length = 0;
            const std::uint8_t* bytes = nullptr;
            if (!in.Number(&tag) || !in.Number(&length)) return std::nullopt;
            // Tags 1 and 5 take one byte whatever their length says.
            if (!in.Bytes(tag == 1 || tag == 5 ? 1 : length, &bytes)) return std::nullopt;
            switch (tag) {
            case 1:
                effectKind = bytes[0];
                break;
            // Tags 3 and 4 hold UTF-16 text: the VST path and the class in brace form.
            case 3:
                path = Utf16Text(bytes, length);
                break;
            case 4:
                clsidText = Utf16Text(bytes, length);
                break;
            case 6:
                data.assign(bytes, bytes + length);
                break;
            default:
                break;
            }
        }
        PendingEffect e{};
        // Kind 1 is a VST library. Its expanded path is copied into a zeroed path field and must
        // be shorter than that field, so that a NUL ends it.
        if (effectKind == 1) {
            e.kind = PendingEffect::kVst;
            e.clsid = CLSID_VSTTransform;
            const std::string expanded = ExpandInstallDir(path);
            if (expanded.empty() || expanded.size() >= kVstStatePathBytes) continue;
            e.state.assign(kVstStatePathBytes, 0);
            std::memcpy(e.state.data(), expanded.data(), expanded.size());
        } else if (effectKind == 2 || effectKind == 3) {
            if (!ParseGuid(clsidText, e.clsid)) continue;
            if (effectKind == 2) {
                e.kind = PendingEffect::kFilterHost;
                PutGuid(e.state, e.clsid);
            } else {
                e.kind = PendingEffect::kBuiltIn;
            }
        } else {
            // Records of any other kind, or with an unusable path or class, are dropped without an
            // entry in m_skipped.
            continue;
        }
        // Tag 6's data follows the prefix, just as state does in the chain format.
        e.state.insert(e.state.end(), data.begin(), data.end());
        out.push_back(std::move(e));
    }
    return out;
}

// Collects the REG_SZ and REG_EXPAND_SZ values of a key and then, depth first, of its subkeys.
// Keys deeper than 16 are not read, so starting at depth 16 reads only the key itself.
void CollectStrings(HKEY root, const std::string& key, std::vector<std::string>& data, int depth = 0) {
    HKEY k = nullptr;
    if (depth > 16 || RegOpenKeyEx(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return;
    std::vector<std::string> subkeys;
    for (DWORD i = 0;; ++i) {
        std::string name;
        DWORD chars = 1024, type = 0;
        if (RegEnumValue(k, i, &name, &chars, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
        std::string value;
        if ((type == REG_SZ || type == REG_EXPAND_SZ) && RegGetStringValue(k, name, &value) == ERROR_SUCCESS)
            data.push_back(value);
    }
    // All subkey names are collected and the key is closed before recursing, so only one handle is
    // open at a time.
    for (DWORD i = 0;; ++i) {
        std::string name;
        DWORD chars = 1024;
        if (RegEnumKeyEx(k, i, &name, &chars) != ERROR_SUCCESS) break;
        subkeys.push_back(name);
    }
    RegCloseKey(k);
    for (const std::string& s : subkeys) CollectStrings(root, key + "\\" + s, data, depth + 1);
}

}  // namespace

// ---- the policy ---------------------------------------------------------------------------

namespace chainpolicy {

std::string ExpandInstallDir(std::string id) {
    const std::string install = RegReadString(HKEY_LOCAL_MACHINE, kProductKey, "InstallDirectory");
    // Each "$INSTALLDIR" (11 characters) is replaced, and the search resumes after the inserted
    // text. For example, with install directory "C:\P", "$INSTALLDIR\a.dll" becomes "C:\P\a.dll".
    for (std::size_t at = id.find("$INSTALLDIR"); at != std::string::npos; at = id.find("$INSTALLDIR", at + install.size()))
        id.replace(at, 11, install);
    return id;
}

bool IsBuiltInEffect(const CLSID& clsid) {
    // These are the classes a chain file may name as built-in: each entry of the browser's table,
    // and a few more.
    static const CLSID builtIn[] = {
        CLSID_ChannelMix, CLSID_Chorus,        CLSID_Echo,    CLSID_ConvolutionReverb, CLSID_DynamicsProcessor,
        CLSID_Equalizer,  CLSID_Flanger,       CLSID_Harmonizer, CLSID_HighFrequencySynthesis, CLSID_Transpose,
        CLSID_Reverb,     CLSID_StereoWidener, CLSID_TimeStretch, CLSID_VolumeCurve, CLSID_Fades,
        CLSID_Volume,     CLSID_Limiter,       CLSID_Distortion, CLSID_MultibandCompressor, CLSID_ToneGenerator,
        CLSID_PhonoFilter, CLSID_Snapstil,     CLSID_Peakmend, CLSID_Quietra,
    };
    return std::find(std::begin(builtIn), std::end(builtIn), clsid) != std::end(builtIn);
}

bool IsListedDirectXFilter(const CLSID& clsid) {
    std::vector<std::string> listed;
    // The registry is read on every call. Each string value under the DirectX plug-in key, at any
    // depth, that parses as a GUID counts as a listed filter.
    CollectStrings(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Plug Ins\\DirectX", listed);
    for (const std::string& text : listed) {
        GUID g;
        if (ParseGuid(text, g) && g == clsid) return true;
    }
    return false;
}

bool MayLoadVstLibrary(const std::string& path) {
    if (path.empty()) return false;
    std::vector<std::string> folders;
    const std::string foldersKey = std::string(kProductKey) + "\\VST Directories";
    // The allowed folders are the user's VST directory values, or the machine's when the user has
    // none, plus the install directory.
    CollectStrings(HKEY_CURRENT_USER, foldersKey, folders, 16);
    if (folders.empty()) CollectStrings(HKEY_LOCAL_MACHINE, foldersKey, folders, 16);
    folders.push_back(RegReadString(HKEY_LOCAL_MACHINE, kProductKey, "InstallDirectory"));
    std::string real;
    // CheckPluginLibrary sets real to the resolved path, and only Outside falls through to the
    // checks below.
    switch (win::CheckPluginLibrary(path, folders, std::string(kProductKey) + "\\VST Bad Plug-Ins", &real)) {
    case win::PluginAccess::Allowed:
        return true;
    case win::PluginAccess::Outside:
        break;
    default:
        return false;  // missing, or it crashed a scan
    }
    // A library outside those folders is still allowed when a scanned entry resolves to the same
    // real path.
    std::vector<std::string> scanned;
    CollectStrings(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Plug Ins\\VST", scanned);
    for (const std::string& listed : scanned)
        if (win::RealPath(ExpandInstallDir(listed)) == real) return true;
    // Otherwise the user decides, with No as the default button.
    const std::string text = FormatPercentArgs(LoadResString(IDS_CONFIRM_PLUGIN_PATH), {path});
    if (AfxMessageBoxFormatted(IDS_CONFIRM_PLUGIN_PATH, text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    // The host's loader takes the same answer for the rest of the run.
    win::AllowPluginLibraryForThisRun(path);
    return true;
}

}  // namespace chainpolicy

// ---- CTransformInfo -------------------------------------------------------------------------

CTransformInfo::CTransformInfo(IAudioTransform* effect, const CLSID& clsid) {
    // A given effect is taken as it is. A null effect makes the class be created the way
    // CreateFromCLSID does it.
    if (effect) {
        m_pEffect = effect;
        m_clsid = clsid;
    } else {
        CreateFromCLSID(clsid);
    }
}

// An empty or unparsable id leaves the record without an effect, and AddTail and InsertBefore
// refuse such a record.
CTransformInfo::CTransformInfo(const std::string& id) {
    if (id.empty()) return;
    if (id[0] == '{') {
        CLSID clsid;
        if (ParseGuid(id, clsid)) CreateFromCLSID(clsid);
        return;
    }
    CComPtr<IAudioTransform> host = Create(CLSID_VSTTransform);
    if (!host) return;
    if (CComQIPtr<IVSTTransform> vst(host); vst) vst->LoadVST(PathBstr(ExpandInstallDir(id)));
    m_pEffect = host;
    m_clsid = CLSID_VSTTransform;
}

CTransformInfo::~CTransformInfo() {
    // The settings window, if there is one, is destroyed along with its record.
    if (m_pSettings) m_pSettings->DestroyWindow();
}

void CTransformInfo::SetSettingsWindow(std::unique_ptr<CDialog> window) {
    // The old window is destroyed before the new one takes its place.
    if (m_pSettings) m_pSettings->DestroyWindow();
    m_pSettings = std::move(window);
}

void CTransformInfo::CreateFromCLSID(const CLSID& clsid) {
    if (CComPtr<IAudioTransform> effect = Create(clsid); effect) {
        m_pEffect = effect;
        m_clsid = clsid;
        return;
    }
    // A DirectX plug-in the user chose: the engine's host holds the filter.
    CComPtr<IUnknown> filter;
    if (FAILED(filter.CoCreateInstance(clsid)) || !filter) return;
    CComPtr<IAudioTransform> host = Create(CLSID_DirectXTransformHost);
    CComQIPtr<ITransformChainItem> item(host);
    if (!item) return;
    item->SetFilter(filter, clsid);
    m_pEffect = host;
    m_clsid = CLSID_DirectXTransformHost;
}

std::string CTransformInfo::GetName() const {
    if (!m_pEffect) return {};
    BSTR name = nullptr;
    std::string text;
    // SysFreeString does nothing for null, so the name is freed whether or not GetName succeeded.
    if (SUCCEEDED(m_pEffect->GetName(&name)) && name) text = BstrToUtf8(name);
    SysFreeString(name);
    return text;
}

// ---- CTransformChain ------------------------------------------------------------------------

CTransformChain::~CTransformChain() { RemoveAll(); }

void CTransformChain::AddTail(std::unique_ptr<CTransformInfo> info) {
    // Records without an effect are dropped, so every stored record has one.
    if (info && info->HasEffect()) m_records.push_back(std::move(info));
}

void CTransformChain::InsertBefore(std::size_t index, std::unique_ptr<CTransformInfo> info) {
    if (!info || !info->HasEffect()) return;
    // An index past the end appends: InsertBefore(9, x) on 3 records puts x at index 3.
    index = std::min(index, m_records.size());
    m_records.insert(m_records.begin() + std::ptrdiff_t(index), std::move(info));
}

void CTransformChain::RemoveAt(std::size_t index) {
    if (index < m_records.size()) m_records.erase(m_records.begin() + std::ptrdiff_t(index));
}

void CTransformChain::RemoveAll() { m_records.clear(); }

// The caller takes ownership of the record. An index out of range returns null.
std::unique_ptr<CTransformInfo> CTransformChain::Detach(std::size_t index) {
    if (index >= m_records.size()) return nullptr;
    std::unique_ptr<CTransformInfo> record = std::move(m_records[index]);
    m_records.erase(m_records.begin() + std::ptrdiff_t(index));
    return record;
}

bool CTransformChain::Save(const std::string& path) const {
    // The current version's layout is written, with no name field.
    std::vector<std::uint8_t> out(kQfcHeader, kQfcHeader + kQfcHeaderBytes);
    PutU32(out, kVersion);
    const auto count = std::uint16_t(m_records.size());
    out.push_back(std::uint8_t(count));
    out.push_back(std::uint8_t(count >> 8));
    for (const auto& record : m_records) {
        PutGuid(out, record->m_clsid);
        out.push_back(std::uint8_t(record->m_nEnabled));
        std::vector<BYTE> state;
        CComPtr<IStream> stream;
        // An effect whose state cannot be streamed gets a length of 0.
        if (SUCCEEDED(CreateMemoryStream(&stream)) && record->m_pEffect) {
            record->m_pEffect->Save(stream);
            GetMemoryStreamData(stream, &state);
        }
        PutU32(out, std::uint32_t(state.size()));
        out.insert(out.end(), state.begin(), state.end());
    }

    // Into a temporary file beside the target, renamed over it once complete.
    const std::filesystem::path target(path);
    // The temporary file sits beside the target so the rename replaces it as a whole. For example,
    // "dir/chain" is written through "dir/.chain.XXXXXX".
    std::string temp = (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()).string() +
                       "/." + target.filename().string() + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    // A partial write continues where it stopped, an interrupted write is retried, and a write of
    // zero bytes counts as failure.
    for (std::size_t done = 0; ok && done < out.size();) {
        const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += std::size_t(n);
    }
    // The mode is set to 0644, and the data is flushed to disk before the rename.
    ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    // On failure the temporary file is removed and the target is left as it was.
    std::remove(temp.c_str());
    return false;
}

bool CTransformChain::Load(const std::string& path) {
    // The chain is cleared first, so a failed load leaves it empty.
    RemoveAll();
    m_skipped.clear();
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // A file larger than 64 MiB is refused before anything is read.
    if (ec || size > kMaxChainFileBytes) return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) return false;
    return LoadFromBytes(bytes);
}

bool CTransformChain::LoadFromBytes(const std::vector<std::uint8_t>& bytes) {
    RemoveAll();
    m_skipped.clear();
    ByteReader in(bytes);
    const std::uint8_t* header = nullptr;
    std::optional<std::vector<PendingEffect>> pending;
    // With the chain header, the rest must parse in the chain format. Only without it is the
    // buffer read again from the start as a generic data file.
    if (in.Bytes(kQfcHeaderBytes, &header) && std::memcmp(header, kQfcHeader, kQfcHeaderBytes) == 0) {
        pending = ParseQfc(in);
    } else {
        ByteReader again(bytes);
        pending = ParseGenericDataFile(again);
    }
    if (!pending) return false;
    // Each refused record goes into m_skipped: a VST record by its path, a filter host by the
    // filter's GUID, and any other by its class.
    for (const PendingEffect& e : *pending) {
        std::unique_ptr<CTransformInfo> info = Realise(e);
        if (info) {
            AddTail(std::move(info));
        } else if (e.kind == PendingEffect::kVst) {
            const std::string path = VstPathOf(e.state);
            m_skipped.push_back(path.empty() ? GuidToString(e.clsid) : path);
        } else {
            m_skipped.push_back(GuidToString(e.kind == PendingEffect::kFilterHost && e.state.size() >= 16
                                                 ? GuidFromBytes(e.state.data())
                                                 : e.clsid));
        }
    }
    // The result is true even when every record was skipped; only a file whose structure cannot be
    // parsed returns false.
    return true;
}
