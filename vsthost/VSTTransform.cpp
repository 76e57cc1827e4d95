/*
 * Hosts one VST plug-in library behind a COM audio transform. LoadPlugin opens the library and
 * lists its effects, Init stores the stream format, and Prepare sets the plug-in up and switches
 * it on. Process cuts interleaved float arrays into whole blocks and runs them through the
 * plug-in, while Drain ends a stream with its delayed frames and its ringing tail. Programs, banks
 * and the saved state go through the ProgramFiles helpers. streamMutex_ guards loading, state and
 * streaming. pending_ carries part of a block from one Process call to the next, and
 * latencyCountdown_ counts the frames still to be dropped for the plug-in's delay.
 */
#include "vsthost/VSTTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/PluginTail.h"
#include "platform/win/Text.h"
#include "vsthost/LibraryAccess.h"
#include "vsthost/PageSupport.h"
#include "vsthost/ProgramFiles.h"

namespace plugwell {
namespace {

constexpr int kMaxBuffers = 64;
constexpr SHORT kMaxStreamChannels = 64;
constexpr UINT kShow = 5;  // SW_SHOW

std::string FileNameOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int32_t ArrangementType(int channels) {
    switch (channels) {
    case 1: return vst::kSpeakerArrMono;
    case 2: return vst::kSpeakerArrStereo;
    case 6: return vst::kSpeakerArr51;
    case 8: return vst::kSpeakerArr71Music;
    default: return 0;
    }
}

// Keeps a plug-in's reported count within 0..kMaxBuffers, so -1 becomes 0 and 300 becomes 64.
int16_t ChannelCount(int32_t count) { return static_cast<int16_t>(std::clamp(count, 0, kMaxBuffers)); }

// Stereo is split and joined in runs of eight frames through restrict parameters,
// which the compiler turns into vector shuffles even at -O2.
constexpr std::size_t kRun = 8;

// Works only on whole runs, so frames must be a multiple of kRun. Deinterleave, its only caller,
// static_asserts this for a block.
void SplitStereo(const float* __restrict src, std::size_t frames, float* __restrict l, float* __restrict r) {
    for (std::size_t f = 0; f < frames; f += kRun) {
        for (std::size_t j = 0; j < kRun; ++j) {
            l[f + j] = src[2 * (f + j)];
            r[f + j] = src[2 * (f + j) + 1];
        }
    }
}

// Takes any frame count: whole runs come first, then leftover frames one at a time, since
// Interleave passes B - first frames.
void JoinStereo(const float* __restrict l, const float* __restrict r, std::size_t frames, float* __restrict dest) {
    std::size_t f = 0;
    for (; f + kRun <= frames; f += kRun) {
        for (std::size_t j = 0; j < kRun; ++j) {
            dest[2 * (f + j)] = l[f + j];
            dest[2 * (f + j) + 1] = r[f + j];
        }
    }
    for (; f < frames; ++f) {
        dest[2 * f] = l[f];
        dest[2 * f + 1] = r[f];
    }
}

// One whole block, frame-major, to one buffer per channel.
void Deinterleave(const float* src, std::size_t channels, float* const* out) {
    constexpr std::size_t frames = kBlockSize;
    static_assert(frames % kRun == 0);
    // Mono is a plain copy and stereo uses the run split. Any other count walks each channel with
    // a stride of channels floats.
    if (channels == 1) {
        std::memcpy(out[0], src, frames * sizeof(float));
    } else if (channels == 2) {
        SplitStereo(src, frames, out[0], out[1]);
    } else {
        for (std::size_t c = 0; c < channels; ++c) {
            float* __restrict o = out[c];
            for (std::size_t f = 0; f < frames; ++f) o[f] = src[f * channels + c];
        }
    }
}

// Frames [first, frames) of the channel buffers into `dest`, frame-major.
void Interleave(float* const* in, std::size_t channels, std::size_t first, std::size_t frames, float* dest) {
    if (channels == 1) {
        // Writes frames - first frames per channel, so the frames dropped for latency never reach
        // dest.
        std::memcpy(dest, in[0] + first, (frames - first) * sizeof(float));
    } else if (channels == 2) {
        JoinStereo(in[0] + first, in[1] + first, frames - first, dest);
    } else {
        for (std::size_t c = 0; c < channels; ++c) {
            const float* __restrict i = in[c];
            for (std::size_t f = first; f < frames; ++f) dest[(f - first) * channels + c] = i[f];
        }
    }
}

// Every element is written before the array is handed on.
SAFEARRAY* NewFloats(std::size_t count, float** data) {
    SAFEARRAY* array = SafeArrayCreateVectorUninit(VT_R4, 0, static_cast<ULONG>(count));
    *data = array ? static_cast<float*>(array->pvData) : nullptr;
    return array;
}

// The floats of a one-dimensional VT_R4 array; false for anything else.
bool FloatsOf(SAFEARRAY* array, const float** data, std::size_t* count) {
    VARTYPE vt = VT_EMPTY;
    if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &vt)) || vt != VT_R4) return false;
    *count = SafeArrayElementCount(array);
    *data = static_cast<const float*>(array->pvData);
    // An empty array may have no data pointer; a non-empty one must have one.
    return *count == 0 || *data;
}

// Reads up to `limit` bytes to the stream's end.
bool ReadRest(IStream* stream, std::size_t limit, Bytes* out) {
    out->clear();
    uint8_t buffer[65536];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
        if (FAILED(hr)) return false;
        // The limit is checked before appending, so a larger stream fails instead of being cut.
        if (out->size() + got > limit) return false;
        out->insert(out->end(), buffer, buffer + got);
        // Only a read of 0 bytes ends the loop; a short read just reads again.
        if (got == 0) return true;
    }
}

}  // namespace

CVSTTransform::CVSTTransform() = default;

CVSTTransform::~CVSTTransform() {
    Teardown();
}

std::string CVSTTransform::DisplayNameOf(const std::string& path) {
    std::string name = FileNameOf(path);
    // Drops a trailing .so in any case, so "/x/Reverb.SO" gives "Reverb".
    if (name.size() >= 3 && win::EqualsNoCase(std::string_view(name).substr(name.size() - 3), ".so"))
        name.resize(name.size() - 3);
    return name;
}

// ---------------------------------------------------------------- loading

HRESULT CVSTTransform::LoadPlugin(const std::string& locator) {
    std::string path = locator;
    int32_t effectId = currentEffectId_;
    std::size_t open = locator.rfind('[');
    // A locator ending in "[id]" names a shell member: "/lib/shell.so[42]" loads /lib/shell.so
    // with effect id 42. Unreadable digits give 0 and out-of-range values are clamped to int32.
    // Without brackets the current id is kept.
    if (!locator.empty() && locator.back() == ']' && open != std::string::npos) {
        path = locator.substr(0, open);
        const char* digits = locator.c_str() + open + 1;
        long long id = std::strtoll(digits, nullptr, 10);
        effectId = static_cast<int32_t>(std::clamp<long long>(id, INT32_MIN, INT32_MAX));
    }
    // Checked before locking and before teardown, so a refused path leaves the current plug-in in
    // place.
    HRESULT access = CheckVstLibrary(path);
    if (FAILED(access)) return access;

    std::lock_guard lock(streamMutex_);
    currentEffectId_ = effectId;
    path_ = path;
    // The old plug-in goes before the new one opens; if the open below fails, nothing is left
    // loaded.
    Teardown();
    PluginLibrary library;
    if (OpenPlugin(path, this, &library) != LoadResult::Loaded) return E_FAIL;
    vst::AEffect* effect = library.effect;
    intptr_t category = Dispatch(effect, vst::effGetPlugCategory);
    // Instruments and offline processors are refused: the library is closed and released again,
    // and no effect is listed.
    if (category == vst::kPlugCategSynth || category == vst::kPlugCategOfflineProcess) {
        Dispatch(effect, vst::effClose);
        ReleasePlugin(&library);
        return E_FAIL;
    }
    effects_.clear();
    if (category == vst::kPlugCategShell) {
        // Each effShellGetNextPlugin call gives the next member's id and name until it returns 0.
        // The list holds at most 4097 entries.
        for (;;) {
            char name[kNameBuffer] = {};
            intptr_t id = Dispatch(effect, vst::effShellGetNextPlugin, 0, 0, name);
            if (id == 0) break;
            name[kNameBuffer - 1] = 0;
            effects_.push_back({name, static_cast<int32_t>(id)});
            if (effects_.size() > 4096) break;  // a shell that never says 0
        }
    } else {
        effects_.push_back({AskString(effect, vst::effGetEffectName, 0, kNameBuffer - 1), effect->uniqueID});
    }
    library_ = library;
    loaded_ = true;
    // Opened at once: many plug-ins make their instance only in effOpen, and settings
    // given before it (a state, a program, a fader) would be lost.
    Dispatch(effect, vst::effOpen);
    opened_ = true;
    // An Init before the load gave the format; the plug-in is set up for it now.
    if (formatGiven_) Prepare();
    return S_OK;
}

void CVSTTransform::Teardown() {
    if (vst::AEffect* effect = library_.effect) {
        // Processing stops before effClose. All state flags are cleared so that the next
        // LoadPlugin starts from nothing.
        SwitchOff();
        Dispatch(effect, vst::effClose);
        ForgetEditorSize(effect);
    }
    ReleasePlugin(&library_);
    loaded_ = opened_ = prepared_ = switchedOn_ = false;
    effects_.clear();
    pending_.clear();
}

HRESULT CVSTTransform::LoadVST(BSTR locator) {
    return LoadPlugin(BstrToUtf8(locator));
}

HRESULT CVSTTransform::GetVSTEffect(IUnknown** effect) {
    if (!effect) return E_POINTER;
    *effect = reinterpret_cast<IUnknown*>(Effect());
    return Effect() ? S_OK : E_FAIL;
}

// Only stores the id. It is used by the next LoadPlugin whose locator has no [id], and by GetName.
HRESULT CVSTTransform::SetCurrentEffect(LONG uniqueId) {
    currentEffectId_ = uniqueId;
    return S_OK;
}

HRESULT CVSTTransform::GetEffectCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(effects_.size());
    return S_OK;
}

HRESULT CVSTTransform::GetEffectInfo(LONG index, LONG* uniqueId, BSTR* name) {
    if (!uniqueId || !name) return E_POINTER;
    if (index < 0 || static_cast<std::size_t>(index) >= effects_.size()) return E_FAIL;
    *uniqueId = effects_[index].id;
    *name = SysAllocStringUtf8(effects_[index].name);
    return S_OK;
}

HRESULT CVSTTransform::GetName(BSTR* name) {
    if (!name) return E_POINTER;
    std::string text;
    if (!effects_.empty()) {
        // The entry matching currentEffectId_ wins, the last one if several match. If none
        // matches, the first entry's name is used.
        text = effects_.front().name;
        for (const EffectEntry& e : effects_)
            if (e.id == currentEffectId_) text = e.name;
    } else {
        text = DisplayNameOf(path_);
    }
    *name = SysAllocStringUtf8(text);
    return S_OK;
}

// ---------------------------------------------------------------- programs

HRESULT CVSTTransform::GetProgramCount(LONG* count) {
    if (!count) return E_POINTER;
    if (!Effect()) return E_FAIL;
    *count = Effect()->numPrograms;
    return S_OK;
}

HRESULT CVSTTransform::GetProgramName(LONG index, BSTR* name) {
    if (!name) return E_POINTER;
    vst::AEffect* effect = Effect();
    if (!effect) return E_FAIL;
    if (index < 0 || index >= effect->numPrograms) return E_INVALIDARG;
    char buffer[kNameBuffer] = {};
    std::string text;
    // A plug-in that answers the indexed query gives the name directly. Otherwise the program is
    // switched to index, named, and switched back, which sends effSetProgram twice.
    if (Dispatch(effect, vst::effGetProgramNameIndexed, index, 0, buffer) != 0) {
        buffer[kNameBuffer - 1] = 0;
        text = CutUtf8(buffer, kStateNameBytes - 1);
    } else {
        intptr_t current = Dispatch(effect, vst::effGetProgram);
        Dispatch(effect, vst::effSetProgram, 0, index);
        text = CurrentProgramName(effect, kStateNameBytes - 1);
        Dispatch(effect, vst::effSetProgram, 0, current);
    }
    *name = SysAllocStringUtf8(text);
    return S_OK;
}

HRESULT CVSTTransform::RenameProgram(BSTR name) {
    vst::AEffect* effect = Effect();
    if (!effect) return E_FAIL;
    char buffer[kNameBuffer] = {};
    std::string text = CutUtf8(BstrToUtf8(name), 256);
    std::memcpy(buffer, text.data(), text.size());
    Dispatch(effect, vst::effSetProgramName, 0, 0, buffer);
    return S_OK;
}

HRESULT CVSTTransform::SetProgram(LONG index) {
    vst::AEffect* effect = Effect();
    if (!effect) return E_FAIL;
    if (index < 0 || index >= effect->numPrograms) return E_INVALIDARG;
    Dispatch(effect, vst::effSetProgram, 0, index);
    NotifyListeners();
    return S_OK;
}

HRESULT CVSTTransform::GetPlugID(LONG* id) {
    if (!id) return E_POINTER;
    if (!Effect()) return E_FAIL;
    *id = Effect()->uniqueID;
    return S_OK;
}

HRESULT CVSTTransform::SaveProgram(BSTR path) {
    if (!Effect()) return E_FAIL;
    // The extension is added when it is missing, so "lead" is written as "lead.fxp".
    return WriteSettingsFile(WithExtension(BstrToUtf8(path), ".fxp"), BuildProgramFile(Effect())) ? S_OK : E_FAIL;
}

HRESULT CVSTTransform::SaveBank(BSTR path) {
    if (!Effect()) return E_FAIL;
    return WriteSettingsFile(WithExtension(BstrToUtf8(path), ".fxb"), BuildBankFile(Effect())) ? S_OK : E_FAIL;
}

HRESULT CVSTTransform::LoadProgram(BSTR path) {
    if (!Effect()) return E_FAIL;
    Bytes data;
    if (!ReadSettingsFile(BstrToUtf8(path), &data)) return E_FAIL;
    return ApplyProgramFile(Effect(), data.data(), data.size());
}

HRESULT CVSTTransform::LoadBank(BSTR path) {
    if (!Effect()) return E_FAIL;
    Bytes data;
    if (!ReadSettingsFile(BstrToUtf8(path), &data)) return E_FAIL;
    return ApplyBankFile(Effect(), data.data(), data.size());
}

// ---------------------------------------------------------------- state

HRESULT CVSTTransform::Save(IStream* stream) {
    if (!stream) return E_POINTER;
    vst::AEffect* effect = Effect();
    if (!effect) return E_FAIL;
    // A cut path could name another library when loaded again.
    if (path_.size() >= kStatePathBytes) return E_FAIL;
    Bytes out(kStatePathBytes, 0);
    std::memcpy(out.data(), path_.data(), path_.size());
    // The body is not built while a block is processed or a state is applied.
    std::lock_guard lock(streamMutex_);
    Bytes body = BuildStateBody(effect);
    out.insert(out.end(), body.begin(), body.end());
    return StreamWriteAll(stream, out.data(), static_cast<ULONG>(out.size()));
}

HRESULT CVSTTransform::Load(IStream* stream) {
    if (!stream) return E_POINTER;
    char field[kStatePathBytes];
    if (FAILED(StreamReadExact(stream, field, sizeof field))) return E_FAIL;
    const void* zero = std::memchr(field, 0, sizeof field);
    // A field with no zero byte is refused; the path is everything before the first zero.
    if (!zero) return E_FAIL;
    std::string path(field, static_cast<std::size_t>(static_cast<const char*>(zero) - field));
    if (!Effect()) {
        // The path alone, never a member id: the current effect id stays as it is.
        std::string keepId = std::to_string(currentEffectId_);
        // LoadPlugin takes streamMutex_ itself, so it is called before this method locks.
        HRESULT hr = LoadPlugin(path + "[" + keepId + "]");
        if (FAILED(hr)) return hr;
    } else if (FileNameOf(path) != FileNameOf(path_)) {
        return E_FAIL;  // another plug-in's settings
    } else {
        path_ = path;
    }
    vst::AEffect* effect = Effect();
    Bytes body;
    // A chunk plug-in's body runs to the stream's end and is read up to kMaxSettingsBytes. The
    // parameter form announces its size in its first 12 bytes, so exactly that many bytes are
    // read.
    if (effect->flags & vst::effFlagsProgramChunks) {
        if (!ReadRest(stream, kMaxSettingsBytes, &body)) return E_FAIL;
    } else {
        body.resize(12);
        if (FAILED(StreamReadExact(stream, body.data(), 12))) return E_FAIL;
        long long size = ParameterBodySize(body.data(), body.size());
        if (size < 0) return E_FAIL;
        body.resize(static_cast<std::size_t>(size));
        if (size > 12 && FAILED(StreamReadExact(stream, body.data() + 12, static_cast<ULONG>(size - 12))))
            return E_FAIL;
    }
    HRESULT hr;
    {
        std::lock_guard lock(streamMutex_);
        hr = ApplyStateBody(effect, body.data(), body.size());
    }
    if (SUCCEEDED(hr)) NotifyListeners();
    return hr;
}

HRESULT CVSTTransform::GetSizeMax(ULONGLONG*) { return E_NOTIMPL; }
HRESULT CVSTTransform::SetRange(LONGLONG, LONGLONG) { return E_NOTIMPL; }

// ---------------------------------------------------------------- pages and listeners

HRESULT CVSTTransform::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    *pages = CAUUID{};
    vst::AEffect* effect = library_.effect;
    if (!effect) return E_FAIL;
    std::vector<GUID> ids;
    // With an editor, its page comes first, and the parameter page follows only when there are
    // parameters. Without an editor, only the parameter page is listed. The caller frees pElems
    // with CoTaskMemFree.
    if (effect->flags & vst::effFlagsHasEditor) {
        ids.push_back(CLSID_VSTEditorProp);
        if (effect->numParams > 0) ids.push_back(CLSID_VSTParamProp);
    } else {
        ids.push_back(CLSID_VSTParamProp);
    }
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(ids.size() * sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    std::copy(ids.begin(), ids.end(), pages->pElems);
    pages->cElems = static_cast<ULONG>(ids.size());
    return S_OK;
}

HRESULT CVSTTransform::Connect(IUnknown* listener, IAudioTransform** transform) {
    // A listener that is already present, compared by pointer, is not added twice, and a null one
    // is ignored. The transform is handed out with a reference the caller releases.
    if (listener && std::none_of(listeners_.begin(), listeners_.end(),
                                 [&](const CComPtr<IUnknown>& l) { return l.p == listener; }))
        listeners_.emplace_back(listener);
    if (transform) {
        *transform = this;
        AddRef();
    }
    return S_OK;
}

HRESULT CVSTTransform::Disconnect(IUnknown* listener) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [&](const CComPtr<IUnknown>& l) { return l.p == listener; });
    if (it != listeners_.end()) listeners_.erase(it);
    return S_OK;
}

HRESULT CVSTTransform::GetFormat(LONG* rate, SHORT* channels) {
    if (rate) *rate = sampleRate_;
    if (channels) *channels = channels_;
    return S_OK;
}

void CVSTTransform::NotifyListeners() {
    // A page may disconnect while it is told.
    std::vector<CComPtr<IUnknown>> listeners = listeners_;
    for (const CComPtr<IUnknown>& l : listeners) {
        // Each listener that is a property page is shown again; other listeners are kept but not
        // told.
        CComQIPtr<IPropertyPage> page(l.p);
        if (page) page->Show(kShow);
    }
}

// ---------------------------------------------------------------- streaming

HRESULT CVSTTransform::Init(LONG rate, SHORT channels) {
    // For example, Init(48000, 65) gives E_INVALIDARG and stores nothing.
    if (rate <= 0 || channels <= 0 || channels > kMaxStreamChannels) return E_INVALIDARG;
    std::lock_guard lock(streamMutex_);
    sampleRate_ = rate;
    channels_ = channels;
    // The format is stored even with nothing loaded, and the E_FAIL below does not undo it.
    // LoadPlugin later calls Prepare with it.
    formatGiven_ = true;
    if (!Effect()) return E_FAIL;
    Prepare();
    return S_OK;
}

void CVSTTransform::Prepare() {
    vst::AEffect* effect = Effect();
    if (!opened_) {
        Dispatch(effect, vst::effOpen);
        opened_ = true;
    }
    SwitchOff();
    Dispatch(effect, vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate_));
    Dispatch(effect, vst::effSetBlockSize, 0, kBlockSize);
    vst::SpeakerArrangement inputs{}, outputs{};
    inputs.type = ArrangementType(channels_);
    inputs.numChannels = channels_;
    outputs = inputs;
    Dispatch(effect, vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&inputs), &outputs);
    vst::SpeakerArrangement* givenIn = nullptr;
    vst::SpeakerArrangement* givenOut = nullptr;
    // The arrangement the plug-in settled on is read back. Where it gives none, its declared
    // numInputs and numOutputs are used instead, each clamped to 0..64.
    Dispatch(effect, vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&givenIn), &givenOut);
    pluginInputs_ = ChannelCount(givenIn ? givenIn->numChannels : effect->numInputs);
    pluginOutputs_ = ChannelCount(givenOut ? givenOut->numChannels : effect->numOutputs);
    // Enough buffers for the widest side: a stereo stream into a plug-in with 1 input and 2
    // outputs uses 2 buffers.
    bufferCount_ = std::max({pluginInputs_, pluginOutputs_, channels_});
    prepared_ = true;
    ResetLocked();
}

void CVSTTransform::SwitchOff() {
    // Some plug-ins take being switched off while off as a fault.
    if (!switchedOn_) return;
    Dispatch(Effect(), vst::effStopProcess);
    Dispatch(Effect(), vst::effMainsChanged, 0, 0);
    switchedOn_ = false;
}

// Rate and block size are sent again while the plug-in is off, then effMainsChanged 1 and
// effStartProcess follow in that order. The delay countdown restarts at initialDelay (a negative
// value counts as 0) and the tail flags are cleared.
void CVSTTransform::ResetLocked() {
    vst::AEffect* effect = Effect();
    pending_.clear();
    // pending_ never holds more than one block of floats, so reserving that much means Process
    // does not reallocate it.
    pending_.reserve(static_cast<std::size_t>(channels_) * kBlockSize);
    SwitchOff();
    Dispatch(effect, vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate_));
    Dispatch(effect, vst::effSetBlockSize, 0, kBlockSize);
    Dispatch(effect, vst::effMainsChanged, 0, 1);
    Dispatch(effect, vst::effStartProcess);
    switchedOn_ = true;
    latencyCountdown_ = std::max(effect->initialDelay, 0);
    stopTail_ = false;
    tailCut_ = false;
}

HRESULT CVSTTransform::Reset() {
    std::lock_guard lock(streamMutex_);
    if (!Effect()) return E_FAIL;
    // E_UNEXPECTED until Prepare has run, that is, until both a format and a plug-in are present.
    if (!prepared_) return E_UNEXPECTED;
    ResetLocked();
    return S_OK;
}

HRESULT CVSTTransform::Process(SAFEARRAY* block, SAFEARRAY** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const float* data = nullptr;
    std::size_t count = 0;
    // The array is checked before locking. An empty array adds nothing and gives an empty result.
    if (!FloatsOf(block, &data, &count)) return E_INVALIDARG;
    std::lock_guard lock(streamMutex_);
    if (!Effect()) return E_FAIL;
    if (!prepared_) return E_UNEXPECTED;
    return ProcessLocked(data, count, out);
}

HRESULT CVSTTransform::ProcessLocked(const float* in, std::size_t count, SAFEARRAY** out) {
    vst::AEffect* effect = Effect();
    const std::size_t C = static_cast<std::size_t>(channels_), B = kBlockSize, blockFloats = C * B;
    // With C = 2, 10 floats pending and count = 4B, (10 + 4B) / 2B gives 2 blocks: 4B floats are
    // produced and 10 stay pending.
    const std::size_t blocks = (pending_.size() + count) / blockFloats;
    const std::size_t produced = blocks * blockFloats;
    // The delay still to hide, in floats. For example, 100 frames of countdown with C = 2 drop 200
    // floats, provided at least that many are produced.
    const std::size_t skip = std::min<std::size_t>(produced, C * static_cast<std::size_t>(latencyCountdown_));
    float* dest = nullptr;
    // Sized exactly: each block writes (B - first) * C floats, and the firsts add up to skip / C.
    SAFEARRAY* result = NewFloats(produced - skip, &dest);
    if (!result) return E_OUTOFMEMORY;

    float* const* outputs = ChannelBuffers(effect);
    std::size_t toSkip = skip;
    for (std::size_t b = 0; b < blocks; ++b) {
        // Whole blocks are split straight from the caller's array; only frames left
        // over from the last call go through the pending buffer.
        const float* src = in;
        std::size_t taken = blockFloats;
        // Only the first block can take from pending_, since pending_ is cleared after it.
        if (!pending_.empty()) {
            taken = blockFloats - pending_.size();
            pending_.insert(pending_.end(), in, in + taken);
            src = pending_.data();
        }
        in += taken;
        count -= taken;
        RunBlock(effect, src);
        pending_.clear();
        // Interleave, leaving out the frames that hide the plug-in's delay.
        std::size_t first = std::min(toSkip, blockFloats) / C;
        toSkip -= first * C;
        Interleave(outputs, C, first, B, dest);
        dest += (B - first) * C;
    }
    // Floats short of a whole block wait for the next call.
    pending_.insert(pending_.end(), in, in + count);
    // The countdown falls by the frames actually dropped, so a delay longer than this call carries
    // into the next one.
    latencyCountdown_ -= static_cast<long long>(skip / C);
    *out = result;
    return S_OK;
}

float* const* CVSTTransform::ChannelBuffers(vst::AEffect* effect) {
    const std::size_t B = kBlockSize;
    // Room for as many buffers as the plug-in says it has, whatever the arrangement said.
    const std::size_t slots = std::max<std::size_t>({static_cast<std::size_t>(bufferCount_),
                                                     static_cast<std::size_t>(ChannelCount(effect->numInputs)),
                                                     static_cast<std::size_t>(ChannelCount(effect->numOutputs))});
    // Kept from call to call: no allocation while audio runs.
    if (blocks_.Channels() != slots || blocks_.Frames() != B) blocks_.Assign(slots, B);
    return blocks_.Outputs();
}

void CVSTTransform::RunBlock(vst::AEffect* effect, const float* src) {
    const std::size_t C = static_cast<std::size_t>(channels_), B = kBlockSize;
    const std::size_t N = static_cast<std::size_t>(bufferCount_);
    float** inputs = blocks_.Inputs();
    float** outputs = blocks_.Outputs();
    Deinterleave(src, C, inputs);
    // Buffers past the stream's channels get a copy of channel 0, so a mono stream feeds the same
    // signal to both inputs of a stereo plug-in.
    for (std::size_t k = C; k < N; ++k) std::memcpy(inputs[k], inputs[0], B * sizeof(float));
    // processReplacing is used only when the flag is set and the function is present; otherwise
    // process() is used, if present.
    if ((effect->flags & vst::effFlagsCanReplacing) && effect->processReplacing) {
        effect->processReplacing(effect, inputs, outputs, static_cast<int32_t>(B));
    } else {
        // process() adds to what the outputs hold.
        for (std::size_t k = 0; k < blocks_.Channels(); ++k) std::fill_n(outputs[k], B, 0.0f);
        if (effect->process) effect->process(effect, inputs, outputs, static_cast<int32_t>(B));
    }
    // Channels the plug-in does not output pass through: with a stereo stream and pluginOutputs_ =
    // 1, output 1 is a copy of input 1.
    for (std::size_t k = static_cast<std::size_t>(pluginOutputs_); k < N; ++k)
        std::memcpy(outputs[k], inputs[k], B * sizeof(float));
}

HRESULT CVSTTransform::Drain(SAFEARRAY** tail) {
    if (!tail) return E_POINTER;
    *tail = nullptr;
    std::lock_guard lock(streamMutex_);
    vst::AEffect* effect = Effect();
    if (!effect) return E_FAIL;
    if (!prepared_) return E_UNEXPECTED;
    const std::size_t C = static_cast<std::size_t>(channels_), B = kBlockSize;
    const std::size_t waiting = pending_.size();
    // The floats still owed: the pending floats plus the delay in frames times C. For example, C =
    // 2, a delay of 64 and 6 pending floats give 134.
    const std::size_t wanted = C * static_cast<std::size_t>(std::max(effect->initialDelay, 0)) + waiting;
    // The extra C * B makes sure at least one whole block runs. With no delay and 6 pending
    // floats, padded holds 2B + 6 floats and exactly one block runs.
    std::vector<float> padded(C * B + wanted, 0.0f);
    std::copy(pending_.begin(), pending_.end(), padded.begin());
    pending_.clear();
    CSafeArray processed;
    HRESULT hr = ProcessLocked(padded.data(), padded.size(), &processed);
    if (FAILED(hr)) return hr;
    // A stream shorter than the delay gives less: never more than was processed.
    const std::size_t give = std::min<std::size_t>(wanted, processed.size());
    // What the stream leaves ringing (a reverb, an echo) follows, as the built-in effects
    // append theirs, by the rule every plug-in kind follows; a reported 1 means it has none.
    const intptr_t reported = Dispatch(effect, vst::effGetTailSize);
    const float* first = processed.data<float>();
    std::vector<float> out(first, first + give);
    if (reported != 1) {
        // A tail the plug-in names (1 means none) is what it says may still sound.
        CPluginTail ringing(C, std::size_t(sampleRate_), reported > 1 ? std::size_t(reported) : 0);
        // The padding's frames past the stream begin the tail.
        bool more = ringing.Take(first + give, (processed.size() - give) / C);
        const std::vector<float> silence(C * B, 0.0f);
        // What the padding left waiting is silence as well.
        pending_.clear();
        float* const* outputs = ChannelBuffers(effect);
        // A plug-in that gives nothing back for its silence cannot hold the run forever,
        // nor can one that never falls quiet once the run is stopped.
        for (std::size_t fed = 0; more && !stopTail_ && fed < 2 * ringing.Limit() + B; fed += B) {
            // While part of the delay is still to be dropped, silence goes through ProcessLocked,
            // so the countdown keeps falling and only frames past it are taken.
            if (latencyCountdown_ > 0) {
                CSafeArray block;
                if (FAILED(hr = ProcessLocked(silence.data(), silence.size(), &block))) return hr;
                more = ringing.Take(block.data<float>(), block.size() / C);
                continue;
            }
            // Its outputs are looked at where it left them; only what sounds is copied.
            RunBlock(effect, silence.data());
            more = ringing.TakePlanar(outputs, B);
        }
        // A stopped run keeps none of it.
        if (!stopTail_) {
            // The cut flag and the ringing are kept only for a run that was not stopped.
            tailCut_ = ringing.Cut();
            const std::vector<float> rung = ringing.Result();
            out.insert(out.end(), rung.begin(), rung.end());
        }
    }
    // When there is no tail, the padding's leftover floats are dropped here as well.
    pending_.clear();
    float* dest = nullptr;
    SAFEARRAY* result = NewFloats(out.size(), &dest);
    if (!result) return E_OUTOFMEMORY;
    if (!out.empty()) std::memcpy(dest, out.data(), out.size() * sizeof(float));
    *tail = result;
    return S_OK;
}

HRESULT CVSTTransform::StopTail() {
    // Takes no lock, so it can be set while Drain holds streamMutex_. Drain checks it before each
    // tail block, and ResetLocked clears it.
    stopTail_ = true;
    return S_OK;
}

// S_OK when the last Drain's CPluginTail reported Cut, S_FALSE otherwise, including after a Reset.
HRESULT CVSTTransform::IsTailCut() { return tailCut_ ? S_OK : S_FALSE; }

}  // namespace plugwell
