// Session files: writing the whole session through the engine's chunk writer, and
// reading it back with every value checked before it is used.
#include <cmath>
#include <cstring>
#include <filesystem>

#include "common/engine/Anchors.h"
#include "common/engine/EffectHosts.h"
#include "common/engine/ProductKey.h"
#include "editor/AudioDocHost.h"
#include "multitrack/Curve.h"
#include "multitrack/MultitrackDoc.h"
#include "multitrack/MultitrackIds.h"
#include "multitrack/SessionFile.h"
#include "multitrack/SessionValues.h"
#include "platform/controls/MultitrackCtrl.h"
#include "platform/com/Stream.h"
#include "platform/ui/Resources.h"
#include "processing/TransformChain.h"

namespace fs = std::filesystem;
using namespace sessionvalues;

namespace {

// The one result that means a value read from a session file failed its check. ReadSession treats
// it, like E_FAIL and E_INVALIDARG, as costing only the clip that returned it when it comes from
// ReadClip.
constexpr HRESULT kDamaged = HRESULT_FROM_WIN32(1392);  // ERROR_FILE_CORRUPT

// The expression is evaluated once, and a failure is passed up unchanged, so callers see the
// engine's own code rather than a general one.
#define RETURN_IF_FAILED(expr)         \
    do {                               \
        const HRESULT hr_ = (expr);    \
        if (FAILED(hr_)) return hr_;   \
    } while (0)

// A check of a value read from a file: anything else is damage.
#define REQUIRE(cond)                 \
    do {                              \
        if (!(cond)) return kDamaged; \
    } while (0)

// WriteSession saves and ReadSession loads exactly these mixer keys, each through the same array,
// so a key added here is both written and required on reading. The recording channels are kept out
// because both sides treat them as optional.
const GUID kMixerValues[] = {kRenderFormatKey, kMasterMixKey, kNameKey, kTrackMixKey, kPanningKey, kColourKey};
// The per-track keys, shared by writing and reading in the same way. The three curve keys among
// them are parsed whole by ValueFits when read.
const GUID kTrackValues[] = {kNameKey,    kDisplayKey,     kTrackMixKey,  kPanningKey,
                             kColourKey,  kVolumeCurveKey, kPanCurveKey, kDepthCurveKey};

// The product key followed by "\Import Filters". ReadClip hands it to each clip source it builds.
std::string ImportFiltersKey() { return std::string(kProductKey) + "\\Import Filters"; }

// These are the keys whose stored bytes ValueFits loads as a curve, rather than checking only
// their size.
bool IsCurveKey(REFGUID key) { return key == kVolumeCurveKey || key == kPanCurveKey || key == kDepthCurveKey; }

// A value just loaded has the layout its key asks for.
bool ValueFits(IKeyedValues* values, REFGUID key) {
    // A value whose size cannot be read does not fit, so LoadChecked reports it as damage.
    ULONG size = 0;
    if (FAILED(values->GetValueSize(key, &size))) return false;
    // The render format fits only with a rate inside the session bounds, 1 to 8 channels and 8,
    // 16, 24 or 32 bits. For example, 9 channels or 20 bits is damage.
    if (key == kRenderFormatKey) {
        RenderFormat f;
        return ReadFixed(values, key, &f) && f.rate >= kMinSessionRate && f.rate <= kMaxSessionRate && f.channels >= 1 && f.channels <= 8 &&
               (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
    }
    // The recording channels may only be mono or stereo.
    if (key == kRecordChannelsKey) {
        SHORT channels = 0;
        return ReadFixed(values, key, &channels) && (channels == 1 || channels == 2);
    }
    // Names and paths are stored as 16-bit text, so their byte count must be even. A 7-byte name
    // is damage.
    if (key == kNameKey || key == kPathKey) return size % 2 == 0;
    // For these fixed-layout values, size 0 means the value is absent, and any other size must
    // match the layout exactly.
    if (key == kPanningKey) return size == 0 || size == sizeof(Panning);
    if (key == kColourKey || key == kCrossfadeKey) return size == 0 || size == 2;
    if (key == kDisplayKey || key == kClipGroupKey) return size == 0 || size == 4;
    // A curve is loaded from a copy of its bytes. It fits only when the load succeeds and consumes
    // every byte, so trailing bytes after the last point count as damage.
    if (IsCurveKey(key)) {
        if (size == 0) return true;
        const std::vector<unsigned char> bytes = ReadBytes(values, key);
        CMemoryStream stream(bytes.data(), int(bytes.size()));
        CCurve curve(key);
        // The count must describe exactly the bytes there are.
        return curve.Load(stream) && stream.GetPosition() == stream.GetSize();
    }
    // Keys not named above belong to the engine, and any size is accepted for them.
    return true;  // the engine's own values: it reads any size
}

// The value is set on `values` before it is checked, so a rejected value stays there. Callers
// either drop the object or end the read when this fails.
HRESULT LoadChecked(IKeyedValues* values, REFGUID key, IChunkReader* reader) {
    RETURN_IF_FAILED(values->LoadValue(key, reader));
    REQUIRE(ValueFits(values, key));
    return S_OK;
}

// A path from a file names a plain file before anything opens it (a pipe or a device
// would block or never end).
bool IsRegularFile(const std::string& path) {
    // The error_code overload makes an unreadable path count as "not a file" instead of throwing.
    // An empty path is never a file.
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// This returns the text after the last slash or backslash. For example, "C:\old\kick.wav" gives
// "kick.wav", and a path with no separator is returned whole. ReadClip uses it to look for a clip
// beside the session file.
std::string LastComponent(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Effects a file may name: the built-in ones, the DirectX host for a scanned filter, the
// VST host for a library the loader rule allows (which may ask the user).
CComPtr<IAudioTransform> CreateAllowedEffect(const CLSID& clsid, const std::vector<unsigned char>& state,
                                             std::string* what) {
    // A null result tells LoadEffects to leave the effect out. `what` names the effect for that
    // message: its library for VST, the filter GUID for DirectX, otherwise the class GUID.
    CComPtr<IAudioTransform> effect;
    *what = GuidToString(clsid);
    // VST state starts with a fixed-width library path field. strnlen is bounded by the field, so
    // a field with no terminator is not read past. The effect is refused when the state is shorter
    // than the field, the name is empty, or the loader rule says no.
    if (clsid == CLSID_VSTTransform) {
        const std::size_t n = std::min<std::size_t>(state.size(), kVstStatePathBytes);
        const std::string library(reinterpret_cast<const char*>(state.data()),
                                  strnlen(reinterpret_cast<const char*>(state.data()), n));
        if (!library.empty()) *what = library;
        if (state.size() < kVstStatePathBytes || library.empty() || !chainpolicy::MayLoadVstLibrary(library))
            return nullptr;
    } else if (clsid == CLSID_DirectXTransformHost) {
        // DirectX host state starts with the filter's GUID. It is copied out because the byte
        // buffer need not be aligned for a GUID. Only scanned filters are accepted.
        GUID filter{};
        if (state.size() < sizeof filter) return nullptr;
        std::memcpy(&filter, state.data(), sizeof filter);
        *what = GuidToString(filter);
        if (!chainpolicy::IsListedDirectXFilter(filter)) return nullptr;
    } else if (!chainpolicy::IsBuiltInEffect(clsid)) {
        // Any other class must be one of the built-in effects.
        return nullptr;
    }
    // A class that is allowed but fails to create is also left out, rather than failing the open.
    if (FAILED(effect.CoCreateInstance(clsid))) return nullptr;
    return effect;
}

}  // namespace

// ---- writing ------------------------------------------------------------------------------

bool CMultitrackDoc::OnSaveDocument(const std::string& path) {
    // With the error_code overload, a path whose existence cannot be checked counts as absent, so
    // no overwrite question is asked for it.
    CAudioDocHost& host = GetAudioDocHost();
    std::error_code ec;
    if (fs::exists(path, ec) &&
        host.ShowMessageText(mtids::IDS_CONFIRM_OVERWRITE,
                             FormatText(LoadResString(mtids::IDS_CONFIRM_OVERWRITE), {path}),
                             MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return false;
    // Clips that exist only in memory get their files first; without them the session
    // file would name audio that is nowhere.
    if (!SaveEditedClips()) return false;
    // A failed write leaves the document modified, and the user is told.
    if (FAILED(WriteSession(path))) {
        ReportSaveFailure(path);
        return false;
    }
    // Called only after the whole file was written. Per the header, this marks the current undo
    // position as the clean one.
    SetModifiedFlag(false);
    return true;
}

HRESULT CMultitrackDoc::WriteSession(const std::string& path) {
    // Without a mixer there is nothing to write.
    if (!m_pMixer) return E_UNEXPECTED;
    CComPtr<IChunkWriter> writer;
    // The writer comes from the virtual CreateChunkWriter, so tests can swap it.
    RETURN_IF_FAILED(CreateChunkWriter(writer));
    RETURN_IF_FAILED(writer->Open(PathBstr(path)));
    CComQIPtr<IKeyedValues> mixerValues(m_pMixer);
    if (!mixerValues) return E_NOINTERFACE;
    // The session chunk holds tempo, meter, mixer values, optional recording channels, effects,
    // markers and then the tracks chunk. ReadSession reads them in this same order.
    RETURN_IF_FAILED(writer->BeginChunk(msf::kSession));
    RETURN_IF_FAILED(writer->WriteValue(msf::kTempo, &m_fTempo, sizeof m_fTempo));
    // The meter is one 8-byte value, beats per bar then beat unit, which ReadSession checks as a
    // pair.
    const std::int32_t meter[2] = {m_nBeatsPerBar, m_nBeatUnit};
    RETURN_IF_FAILED(writer->WriteValue(msf::kMeter, meter, sizeof meter));
    for (const GUID& key : kMixerValues) RETURN_IF_FAILED(mixerValues->SaveValue(key, writer));
    // The recording channels are written only when the mixer holds bytes for them. The reader
    // probes for them before loading.
    if (ULONG size = 0; SUCCEEDED(mixerValues->GetValueSize(kRecordChannelsKey, &size)) && size > 0)
        RETURN_IF_FAILED(mixerValues->SaveValue(kRecordChannelsKey, writer));
    RETURN_IF_FAILED(SaveEffects(writer, mixerValues));
    RETURN_IF_FAILED(SaveMarkers(writer));

    RETURN_IF_FAILED(writer->BeginChunk(msf::kTracks));
    LONG tracks = 0;
    RETURN_IF_FAILED(m_pMixer->GetTrackCount(&tracks));
    // Tracks are written in mixer order, and ReadSession inserts each at the index it was read at.
    for (LONG i = 0; i < tracks; ++i) {
        CComPtr<ITrack> track;
        RETURN_IF_FAILED(m_pMixer->GetTrack(i, &track));
        CComQIPtr<IKeyedValues> values(track);
        if (!values) return E_NOINTERFACE;
        RETURN_IF_FAILED(writer->BeginChunk(msf::kTrack));
        for (const GUID& key : kTrackValues) RETURN_IF_FAILED(values->SaveValue(key, writer));
        RETURN_IF_FAILED(SaveEffects(writer, values));
        RETURN_IF_FAILED(writer->BeginChunk(msf::kClips));
        // Clip positions are keys walked from the first. Zero ends the walk, which is why ReadClip
        // rejects a stored key of zero.
        LONGLONG key = 0;
        RETURN_IF_FAILED(track->GetFirstClipPosition(&key));
        while (key != 0) {
            CComPtr<IUnknown> object;
            RETURN_IF_FAILED(track->GetClipAt(key, &object));
            CComQIPtr<IWaveSource> source(object);
            CComQIPtr<IKeyedValues> sourceValues(object);
            if (!source || !sourceValues) return E_NOINTERFACE;
            CLSID clsid{};
            LONGLONG start = 0, end = 0, offset = 0;
            RETURN_IF_FAILED(source->GetClassID(&clsid));
            // GetClipLength's result is stored as the offset, and ReadClip passes it back through
            // SetClipLength.
            RETURN_IF_FAILED(track->GetClipStart(key, &start, &end));
            RETURN_IF_FAILED(track->GetClipLength(key, &offset));
            // Each clip chunk holds its key, source class, the source's own saved data, start,
            // end, offset and crossfade.
            RETURN_IF_FAILED(writer->BeginChunk(msf::kClip));
            RETURN_IF_FAILED(writer->WriteValue(msf::kClipKey, &key, sizeof key));
            RETURN_IF_FAILED(writer->WriteValue(msf::kClipSourceClass, &clsid, sizeof clsid));
            RETURN_IF_FAILED(source->Save(writer));
            RETURN_IF_FAILED(writer->WriteValue(msf::kClipStart, &start, sizeof start));
            RETURN_IF_FAILED(writer->WriteValue(msf::kClipEnd, &end, sizeof end));
            RETURN_IF_FAILED(writer->WriteValue(msf::kClipOffset, &offset, sizeof offset));
            RETURN_IF_FAILED(sourceValues->SaveValue(kCrossfadeKey, writer));
            RETURN_IF_FAILED(writer->EndChunk());
            RETURN_IF_FAILED(track->GetNextClipPosition(&key));
        }
        RETURN_IF_FAILED(writer->EndChunk());  // clips
        RETURN_IF_FAILED(writer->EndChunk());  // track
    }
    RETURN_IF_FAILED(writer->EndChunk());  // tracks
    RETURN_IF_FAILED(writer->EndChunk());  // session
    // The file appears only now, whole; until here the old one stays as it was.
    return writer->Close();
}

HRESULT CMultitrackDoc::SaveEffects(IChunkWriter* writer, IKeyedValues* owner) {
    // The effects value is a packed array of EffectEntry. Integer division drops any partial tail,
    // so 2.5 entries' worth of bytes gives 2. An empty value writes an empty list.
    const std::vector<unsigned char> bytes = ReadBytes(owner, kEffectsKey);
    std::vector<EffectEntry> entries(bytes.size() / sizeof(EffectEntry));
    if (!entries.empty()) std::memcpy(entries.data(), bytes.data(), entries.size() * sizeof(EffectEntry));
    RETURN_IF_FAILED(writer->BeginChunk(msf::kEffectList));
    for (const EffectEntry& entry : entries) {
        // The list may change while the state is saved; the effect stays alive meanwhile.
        CComPtr<IAudioTransform> effect = entry.transform;
        CComPtr<IStream> stream;
        RETURN_IF_FAILED(writer->BeginChunk(msf::kEffect));
        RETURN_IF_FAILED(writer->WriteValue(msf::kEffectClass, &entry.clsid, sizeof entry.clsid));
        RETURN_IF_FAILED(CreateMemoryStream(&stream));
        // An entry with no transform is written with an empty state.
        if (effect) RETURN_IF_FAILED(effect->Save(stream));
        ULONGLONG size = 0;
        RETURN_IF_FAILED(stream->Seek(0, STREAM_SEEK_END, &size));
        // The state must fit the ULONG size WriteValue takes.
        if (size > 0xFFFFFFFFull) return E_OUTOFMEMORY;
        std::vector<unsigned char> state(static_cast<std::size_t>(size));
        RETURN_IF_FAILED(stream->Seek(0, STREAM_SEEK_SET, nullptr));
        ULONG read = 0;
        // Nothing is read for an empty state. `read` then stays 0, which matches the size check
        // below.
        if (!state.empty()) RETURN_IF_FAILED(stream->Read(state.data(), ULONG(state.size()), &read));
        if (read != state.size()) return E_FAIL;
        RETURN_IF_FAILED(writer->WriteValue(msf::kEffectState, state.data(), ULONG(state.size())));
        RETURN_IF_FAILED(writer->EndChunk());
    }
    return writer->EndChunk();
}

HRESULT CMultitrackDoc::SaveMarkers(IChunkWriter* writer) {
    // Without an anchor list, `pos` stays 0 and an empty markers chunk is still written.
    CComQIPtr<IAnchorList> anchors(m_pMixer);
    RETURN_IF_FAILED(writer->BeginChunk(msf::kMarkers));
    LONGLONG pos = 0;
    if (anchors) RETURN_IF_FAILED(anchors->GetHeadPosition(&pos));
    while (pos != 0) {
        CComPtr<IBaseAnchor> anchor;
        RETURN_IF_FAILED(anchors->GetAt(pos, &anchor));
        if (!anchor) return E_POINTER;
        CLSID clsid{};
        CComBSTR name;
        LONGLONG where[2] = {0, 0};
        RETURN_IF_FAILED(anchor->GetClassID(&clsid));
        RETURN_IF_FAILED(anchor->GetName(&name));
        RETURN_IF_FAILED(anchor->GetPosition(&where[0]));
        // A plain marker stores its 8-byte position. A region adds its length to make 16 bytes,
        // and LoadMarkers accepts exactly these sizes.
        ULONG bytes = sizeof(LONGLONG);
        if (clsid == CLSID_RegionMarker) {
            CComQIPtr<IRegion> region(anchor);
            if (!region) return E_NOINTERFACE;
            RETURN_IF_FAILED(region->GetLength(&where[1]));
            bytes = 2 * sizeof(LONGLONG);
        }
        // The name is converted to UTF-16 with bad sequences replaced, then written as two bytes
        // per code unit.
        const std::u16string text = win::Utf8ToUtf16Replacing(BstrToUtf8(name));
        RETURN_IF_FAILED(writer->BeginChunk(msf::kMarker));
        RETURN_IF_FAILED(writer->WriteValue(msf::kMarkerClass, &clsid, sizeof clsid));
        RETURN_IF_FAILED(writer->WriteValue(msf::kMarkerName, text.data(), ULONG(text.size() * 2)));
        RETURN_IF_FAILED(writer->WriteValue(msf::kMarkerPosition, where, bytes));
        RETURN_IF_FAILED(writer->EndChunk());
        RETURN_IF_FAILED(anchors->GetNext(&pos));
    }
    return writer->EndChunk();
}

// ---- reading ------------------------------------------------------------------------------

bool CMultitrackDoc::OnOpenDocument(const std::string& path) {
    // The base class runs first, and without a mixer there is nothing to read into.
    if (!CDocument::OnOpenDocument(path)) return false;
    if (!m_pMixer) return false;
    std::vector<std::string> leftOut, missing;
    // Any failure from ReadSession, damage included, fails the whole open with a report.
    if (FAILED(ReadSession(path, leftOut, missing))) {
        ReportOpenFailure(path);
        return false;
    }
    // The history is cleared so that undo cannot restore snapshots of what the mixer held before
    // this read.
    ClearHistory();
    // Events 1 and 3 are sent with the newly filled mixer.
    Fire(1, m_pMixer);
    Fire(3, m_pMixer);
    // What was left out is not in the session any more: saving would drop it for good.
    SetModifiedFlag(!leftOut.empty());
    CAudioDocHost& host = GetAudioDocHost();
    // This joins the items one per line, so {"a", "b"} becomes "a\nb".
    auto list = [](const std::vector<std::string>& items) {
        std::string text;
        for (const std::string& item : items) text += (text.empty() ? "" : "\n") + item;
        return text;
    };
    // Left-out items and missing clips get separate warnings, each naming the session path.
    if (!leftOut.empty())
        host.ShowMessageText(mtids::IDS_LEFT_OUT, FormatText(LoadResString(mtids::IDS_LEFT_OUT), {path, list(leftOut)}),
                             MB_OK | MB_ICONWARNING);
    if (!missing.empty())
        host.ShowMessageText(mtids::IDS_MISSING_CLIPS,
                             FormatText(LoadResString(mtids::IDS_MISSING_CLIPS), {path, list(missing)}),
                             MB_OK | MB_ICONWARNING);
    return true;
}

HRESULT CMultitrackDoc::ReadSession(const std::string& path, std::vector<std::string>& leftOut,
                                    std::vector<std::string>& missing) {
    // The folder is the text before the last separator, or "." when there is none. For example,
    // "D:\songs\mix.msf" gives "D:\songs". ReadClip looks there for clips that have moved.
    const std::size_t cut = path.find_last_of("/\\");
    m_strSessionFolder = cut == std::string::npos ? std::string(".") : path.substr(0, cut);
    // The mixer is emptied and the watched sources are dropped before anything is read. A read
    // that fails later leaves the mixer partly filled.
    RETURN_IF_FAILED(m_pMixer->Clear());
    RETURN_IF_FAILED(m_pMixer->SetProcessorClass(CLSID_TrackProcessor));
    m_sources.clear();

    CComPtr<IChunkReader> reader;
    RETURN_IF_FAILED(reader.CoCreateInstance(CLSID_ChunkReader));
    RETURN_IF_FAILED(reader->Open(PathBstr(path)));
    RETURN_IF_FAILED(reader->EnterChunk(msf::kSession, -1, nullptr));
    float tempo = 0;
    RETURN_IF_FAILED(reader->ReadValue(msf::kTempo, -1, &tempo, sizeof tempo));
    // A tempo that is NaN, infinite, zero or negative is damage.
    REQUIRE(std::isfinite(tempo) && tempo > 0);
    m_fTempo = tempo;
    // The meter and the recording channels, in files written since they were kept.
    ULONG size = 0;
    VARIANT_BOOL found = VARIANT_FALSE;
    // FindValue only probes for the value. The probe is closed with EndValue before the value is
    // read by its key.
    if (reader->FindValue(msf::kMeter, -1, &size, &found) == S_OK && found) {
        reader->EndValue();
        std::int32_t meter[2] = {};
        RETURN_IF_FAILED(reader->ReadValue(msf::kMeter, -1, meter, sizeof meter));
        // Beats per bar must be at least 1 and the beat unit 2, 4, 8 or 16. So 7/8 is accepted and
        // 3/3 is damage. A file without a meter keeps the values the document already held.
        REQUIRE(meter[0] >= 1 && (meter[1] == 2 || meter[1] == 4 || meter[1] == 8 || meter[1] == 16));
        m_nBeatsPerBar = meter[0];
        m_nBeatUnit = meter[1];
    }
    CComQIPtr<IKeyedValues> mixerValues(m_pMixer);
    if (!mixerValues) return E_NOINTERFACE;
    for (const GUID& key : kMixerValues) RETURN_IF_FAILED(LoadChecked(mixerValues, key, reader));
    found = VARIANT_FALSE;
    if (reader->FindValue(kRecordChannelsKey, -1, &size, &found) == S_OK && found) {
        reader->EndValue();
        RETURN_IF_FAILED(LoadChecked(mixerValues, kRecordChannelsKey, reader));
    }
    // The format is read after the mixer values load, so the player, effects and clips all use the
    // file's format.
    const RenderFormat format = ReadRenderFormat(m_pMixer);
    if (m_pPlayer) {
        m_pPlayer->SetOutputDriver(GetAudioDocHost().GetOutputDriver());
        RETURN_IF_FAILED(m_pPlayer->SetFormat(format.rate, format.channels));
    }
    RETURN_IF_FAILED(LoadEffects(mixerValues, reader, leftOut));
    RETURN_IF_FAILED(LoadMarkers(reader, leftOut));

    LONG tracks = 0;
    // The count taken from the tracks chunk bounds the loop, and each track chunk is entered by
    // index 0.
    RETURN_IF_FAILED(reader->EnterChunk(msf::kTracks, -1, &tracks));
    for (LONG i = 0; i < tracks; ++i) {
        // Each track is filled with its values and effects before the mixer takes it.
        RETURN_IF_FAILED(reader->EnterChunk(msf::kTrack, 0, nullptr));
        CComPtr<ITrack> track;
        RETURN_IF_FAILED(track.CoCreateInstance(CLSID_Track));
        CComQIPtr<IKeyedValues> values(track);
        if (!values) return E_NOINTERFACE;
        for (const GUID& key : kTrackValues) RETURN_IF_FAILED(LoadChecked(values, key, reader));
        RETURN_IF_FAILED(LoadEffects(values, reader, leftOut));
        RETURN_IF_FAILED(track->SetProcessorClass(CLSID_TrackProcessor));
        RETURN_IF_FAILED(m_pMixer->InsertTrack(i, track));

        LONG clips = 0;
        RETURN_IF_FAILED(reader->EnterChunk(msf::kClips, -1, &clips));
        // A one-based track number, used only in messages.
        const std::string trackNumber = std::to_string(i + 1);
        for (LONG c = 0; c < clips; ++c) {
            // A clip whose chunk lost its tag is found no more; the others still are.
            if (FAILED(reader->EnterChunk(msf::kClip, 0, nullptr))) {
                leftOut.push_back(FormatText(LoadResString(mtids::IDS_LEFT_OUT_DAMAGED_CLIP), {trackNumber}));
                continue;
            }
            std::string name;
            const HRESULT hr = ReadClip(reader, track, format, missing, &name);
            // The clip chunk is left before its result is judged, so the reader is past the clip
            // whatever ReadClip returned.
            RETURN_IF_FAILED(reader->LeaveChunk());
            // Only these three codes cost just the clip. Any other failure ends the read. A clip
            // whose name was never read gets the unnamed message.
            if (hr == kDamaged || hr == E_FAIL || hr == E_INVALIDARG) {
                // One damaged value costs its clip, not the session.
                leftOut.push_back(name.empty()
                                      ? FormatText(LoadResString(mtids::IDS_LEFT_OUT_DAMAGED_CLIP), {trackNumber})
                                      : FormatText(LoadResString(mtids::IDS_LEFT_OUT_CLIP), {name, trackNumber}));
                continue;
            }
            RETURN_IF_FAILED(hr);
        }
        RETURN_IF_FAILED(reader->LeaveChunk());  // clips
        RETURN_IF_FAILED(reader->LeaveChunk());  // track
    }
    RETURN_IF_FAILED(reader->LeaveChunk());  // tracks
    return reader->LeaveChunk();             // session
}

// One clip's chunk, read and checked whole before its track takes it. `name` is the
// clip's name once it was read.
HRESULT CMultitrackDoc::ReadClip(IChunkReader* reader, ITrack* track, const RenderFormat& format,
                                 std::vector<std::string>& missing, std::string* name) {
    LONGLONG key = 0, start = 0, end = 0, offset = 0;
    CLSID clsid{};
    CComPtr<IWaveSource> source;
    // Every clip is played through the engine's file source, whatever class the file names.
    RETURN_IF_FAILED(source.CoCreateInstance(CLSID_FileWaveSource));
    CComQIPtr<IFileSource> file(source);
    CComQIPtr<IKeyedValues> sourceValues(source);
    if (!file || !sourceValues) return E_NOINTERFACE;
    // A failed name is not returned yet. The name, when read, goes into `name` for a left-out
    // message before `named` is checked further down.
    const bool named = SUCCEEDED(LoadChecked(sourceValues, kNameKey, reader));
    if (named) *name = ReadText(sourceValues, kNameKey);
    // These values have no defaults, so any one missing fails the clip.
    RETURN_IF_FAILED(reader->ReadValue(msf::kClipKey, -1, &key, sizeof key));
    RETURN_IF_FAILED(reader->ReadValue(msf::kClipSourceClass, -1, &clsid, sizeof clsid));
    RETURN_IF_FAILED(reader->ReadValue(msf::kClipStart, -1, &start, sizeof start));
    RETURN_IF_FAILED(reader->ReadValue(msf::kClipEnd, -1, &end, sizeof end));
    RETURN_IF_FAILED(reader->ReadValue(msf::kClipOffset, -1, &offset, sizeof offset));
    // A file chooses no code: clips play files through the engine's own source.
    REQUIRE(clsid == CLSID_FileWaveSource);
    // Start 100 with end 50 is damage. A key of 0 is rejected because zero ends the clip walk in
    // WriteSession.
    REQUIRE(key != 0 && start >= 0 && end >= start && offset >= 0);
    // The source takes the session's format before any file is opened.
    RETURN_IF_FAILED(source->SetFormat(format.rate, format.channels, format.bits));
    RETURN_IF_FAILED(source->SetFiltersKey(CComBSTR(ImportFiltersKey())));
    REQUIRE(named);
    RETURN_IF_FAILED(LoadChecked(sourceValues, kPathKey, reader));
    RETURN_IF_FAILED(LoadChecked(sourceValues, kCrossfadeKey, reader));
    // A clip's group, in files written since clips could be grouped.
    ULONG groupSize = 0;
    VARIANT_BOOL grouped = VARIANT_FALSE;
    if (reader->FindValue(kClipGroupKey, -1, &groupSize, &grouped) == S_OK && grouped) {
        reader->EndValue();
        RETURN_IF_FAILED(LoadChecked(sourceValues, kClipGroupKey, reader));
    }
    // The raw bytes are kept so the stored path can be restored below if the clip is not found.
    const std::vector<unsigned char> storedPath = ReadBytes(sourceValues, kPathKey);
    const std::string clipPath = ReadText(sourceValues, kPathKey);
    // A candidate counts only when it is a plain file and OpenFile returns exactly S_OK. S_FALSE
    // counts as not found.
    auto open = [&](const std::string& at) { return IsRegularFile(at) && file->OpenFile(PathBstr(at)) == S_OK; };
    // The stored path is tried first, then the session folder with its last component. For
    // example, "C:\old\kick.wav" with the session in "D:\songs" tries "D:\songs/kick.wav".
    const bool found = open(clipPath) || (!clipPath.empty() && open(m_strSessionFolder + "/" + LastComponent(clipPath)));
    if (!found) {
        // A missing clip: silent, its file named. Something there that is no plain
        // file is not opened at all.
        std::error_code ec;
        // When the path is empty or nothing exists there, it is still passed to OpenFile. When
        // something exists but is not a plain file, AttachFile names it without opening it.
        if (clipPath.empty() || !fs::exists(clipPath, ec))
            file->OpenFile(PathBstr(clipPath));
        else
            file->AttachFile(PathBstr(clipPath));
        // Kept as it was written, so the next save names the same file.
        sourceValues->SetValue(kPathKey, storedPath.data(), ULONG(storedPath.size()));
    }
    // The clip is added first and then its times and length are set. If either fails, the clip is
    // removed so the track keeps no half-set clip.
    RETURN_IF_FAILED(track->AddClip(start, source, key));
    HRESULT hr = track->SetClipTimes(key, start, end);
    if (SUCCEEDED(hr)) hr = track->SetClipLength(key, offset);
    if (FAILED(hr)) {
        track->RemoveClip(key);
        return hr;
    }
    // The source is watched, and counted as missing, only once its clip is on the track.
    AddSource(source);
    if (!found) missing.push_back(clipPath);
    return S_OK;
}

HRESULT CMultitrackDoc::LoadEffects(IKeyedValues* owner, IChunkReader* reader, std::vector<std::string>& leftOut) {
    LONG count = 0;
    RETURN_IF_FAILED(reader->EnterChunk(msf::kEffectList, -1, &count));
    // Effects are set up with the format already loaded for the mixer.
    const RenderFormat format = ReadRenderFormat(m_pMixer);
    std::vector<CComPtr<IAudioTransform>> made;
    std::vector<CLSID> classes;
    for (LONG i = 0; i < count; ++i) {
        RETURN_IF_FAILED(reader->EnterChunk(msf::kEffect, 0, nullptr));
        CLSID clsid{};
        RETURN_IF_FAILED(reader->ReadValue(msf::kEffectClass, -1, &clsid, sizeof clsid));
        ULONG size = 0;
        VARIANT_BOOL present = VARIANT_FALSE;
        RETURN_IF_FAILED(reader->FindValue(msf::kEffectState, -1, &size, &present));
        // The state buffer is sized only when the value is present, and EndValue closes the probe
        // on both paths.
        std::vector<unsigned char> state(present ? size : 0);
        if (present && size > 0) {
            const HRESULT hr = reader->ReadData(state.data(), size);
            reader->EndValue();
            RETURN_IF_FAILED(hr);
        } else {
            reader->EndValue();
        }
        std::string what;
        CComPtr<IAudioTransform> effect = CreateAllowedEffect(clsid, state, &what);
        // Init runs before Load, so the state is applied to an effect already set to the session's
        // rate and channels.
        if (effect) effect->Init(format.rate, format.channels);
        // A state that fails to load drops the effect, so it is listed as left out. When the state
        // is empty, a failed load keeps the effect at its defaults.
        if (effect && present) {
            CComPtr<IStream> stream;
            HRESULT hr = CreateMemoryStream(&stream, state.data(), state.size());
            if (SUCCEEDED(hr)) hr = effect->Load(stream);
            // A state that does not load would leave the effect at its defaults unseen.
            if (FAILED(hr) && !state.empty()) effect.Release();
        }
        if (effect) {
            made.push_back(effect);
            classes.push_back(clsid);
        } else {
            leftOut.push_back(what);
        }
        RETURN_IF_FAILED(reader->LeaveChunk());
    }
    // The list is set only when at least one effect was made. Otherwise the owner's effects value
    // is left as it was.
    if (!made.empty()) {
        std::vector<EffectEntry> entries(made.size());
        // Detach hands one reference per effect to the entries. They are released here only if
        // SetValue fails.
        for (std::size_t i = 0; i < made.size(); ++i) entries[i] = {classes[i], made[i].Detach()};
        const HRESULT hr = owner->SetValue(kEffectsKey, entries.data(), ULONG(entries.size() * sizeof(EffectEntry)));
        if (FAILED(hr)) {
            for (EffectEntry& e : entries) e.transform->Release();
            return hr;
        }
    }
    return reader->LeaveChunk();
}

HRESULT CMultitrackDoc::LoadMarkers(IChunkReader* reader, std::vector<std::string>& leftOut) {
    CComQIPtr<IAnchorList> anchors(m_pMixer);
    // Unlike writing, reading requires the mixer's anchor list.
    if (!anchors) return E_NOINTERFACE;
    LONG count = 0;
    RETURN_IF_FAILED(reader->EnterChunk(msf::kMarkers, -1, &count));
    for (LONG i = 0; i < count; ++i) {
        RETURN_IF_FAILED(reader->EnterChunk(msf::kMarker, 0, nullptr));
        CLSID clsid{};
        RETURN_IF_FAILED(reader->ReadValue(msf::kMarkerClass, -1, &clsid, sizeof clsid));
        const bool region = clsid == CLSID_RegionMarker;
        ULONG size = 0;
        VARIANT_BOOL present = VARIANT_FALSE;
        std::u16string name;
        // The name is optional and must be whole 16-bit units. An odd size is damage.
        RETURN_IF_FAILED(reader->FindValue(msf::kMarkerName, -1, &size, &present));
        if (present) {
            REQUIRE(size % 2 == 0);
            std::vector<unsigned char> bytes(size);
            const HRESULT hr = size ? reader->ReadData(bytes.data(), size) : S_OK;
            reader->EndValue();
            RETURN_IF_FAILED(hr);
            name.resize(size / 2);
            // Each pair of bytes is read low byte first, so 0x41 0x00 gives u'A'.
            for (std::size_t c = 0; c < name.size(); ++c) name[c] = char16_t(bytes[2 * c] | bytes[2 * c + 1] << 8);
        }
        LONGLONG where[2] = {0, 0};
        // The position probe is closed at once. The value is then read by key, and only for the
        // two known classes.
        RETURN_IF_FAILED(reader->FindValue(msf::kMarkerPosition, -1, &size, &present));
        reader->EndValue();
        if (present) {
            // A marker's position is 8 bytes, a region's 16: nothing is read past the value.
            REQUIRE(size == (region ? 16u : 8u) || (clsid != CLSID_Marker && !region));
            if (clsid == CLSID_Marker || region) RETURN_IF_FAILED(reader->ReadValue(msf::kMarkerPosition, -1, where, size));
        }
        // The chunk is left before the class is judged, so skipping a marker keeps the reader in
        // step.
        RETURN_IF_FAILED(reader->LeaveChunk());
        // A file names only the two kinds of anchor a session has.
        CComPtr<IBaseAnchor> anchor;
        // An unknown class, or a known one that fails to create, is named as its GUID and name in
        // the left-out list.
        if ((clsid != CLSID_Marker && !region) || FAILED(anchor.CoCreateInstance(clsid))) {
            leftOut.push_back(GuidToString(clsid) + " " + win::Utf16ToUtf8(name));
            continue;
        }
        // Each anchor is set up fully, with name, position and for a region its length, before the
        // list takes it.
        RETURN_IF_FAILED(anchor->SetName(CComBSTR(win::Utf16ToUtf8(name))));
        RETURN_IF_FAILED(anchor->SetPosition(where[0]));
        if (region) {
            CComQIPtr<IRegion> length(anchor);
            if (!length) return E_NOINTERFACE;
            RETURN_IF_FAILED(length->SetLength(where[1]));
        }
        RETURN_IF_FAILED(anchors->Add(anchor, nullptr));
    }
    return reader->LeaveChunk();
}
