// Helpers of the mixer tests: engine objects, sources holding given samples, sessions
// built in a few lines, WAV files, and a counting effect.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/engine/Engine.h"
#include "common/engine/Filters.h"
#include "common/engine/Mixer.h"
#include "common/engine/Wave.h"
#include "platform/win/Registry.h"
#include "tests/engine/EngineTestUtil.h"
#include "tests/common/ThreadWait.h"
#include "tests/common/WavFiles.h"

namespace mixtest {

using enginetest::Create;

using testcommon::WaitFor;

// The engine's import filters listed where a source looks for them.
inline void ListImportFilters() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kImportFiltersKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetStringValue(key, "Wave", GuidToString(CLSID_WaveImport));
    RegSetStringValue(key, "Flac", GuidToString(CLSID_FlacImport));
    RegCloseKey(key);
}

// Uses TMPDIR when it is set and not empty, else /tmp; with TMPDIR unset, "played.wav" becomes
// "/tmp/played.wav". Equal names give the same path, so a later test overwrites an earlier file.
inline std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

// A source whose audio is `samples` (interleaved, `channels` wide).
inline CComPtr<IWaveSource> SourceOf(const std::vector<float>& samples, SHORT channels, LONG rate = 44100) {
    // The format is set and the source prepared before the samples are attached. Failures are only
    // EXPECTs, so a failing source is still returned and the calling test goes on with it.
    auto source = Create<IWaveSource>(CLSID_FileWaveSource);
    EXPECT_EQ(source->SetFormat(rate, channels, 32), S_OK);
    EXPECT_EQ(source->Prepare(), S_OK);
    auto data = enginetest::Stored(samples, rate, channels);
    EXPECT_EQ(source->SetData(data), S_OK);
    return source;
}

// The track type is set before the track goes into the mixer, at index -1.
inline CComPtr<ITrack> AddTrack(IMixer* mixer) {
    auto track = Create<ITrack>(CLSID_Track);
    EXPECT_EQ(track->SetTrackType(TRACKTYPE_Audio), S_OK);
    EXPECT_EQ(mixer->InsertTrack(-1, track), S_OK);
    return track;
}

// Returns the key InsertClip writes, which later calls such as SetClipTimes and SetClipLength
// take. It stays 0 if the insertion fails.
inline LONGLONG AddClip(ITrack* track, LONGLONG start, const std::vector<float>& samples, SHORT channels) {
    LONGLONG key = 0;
    EXPECT_EQ(track->InsertClip(start, SourceOf(samples, channels), &key), S_OK);
    return key;
}

// Stores the raw bytes of `value`, sizeof(T) of them, so T must match the layout the receiver
// reads. For example, a SHORT crossfade shape is 2 bytes. An object without IKeyedValues fails the
// test here.
template <class T>
void SetFixed(IUnknown* object, REFGUID key, const T& value) {
    CComQIPtr<IKeyedValues> values(object);
    ASSERT_TRUE(values);
    ASSERT_EQ(values->SetValue(key, &value, sizeof value), S_OK);
}

// The pan value is 12 bytes: two floats and a LONG mode that is always written as 0. The tests
// here pass y = 0 throughout.
inline void SetPan(IUnknown* object, float x, float y) {
    struct {
        float x, y;
        LONG mode;
    } pan{x, y, 0};
    SetFixed(object, kPanningKey, pan);
}

// Layout: byte 0 is 1, bytes 1 to 4 hold the point count as an int32, then each point takes 12
// bytes, an 8-byte position followed by a 4-byte gain. Two points give 5 + 24 = 29 bytes, with the
// second position at byte 17 and its gain at byte 25. memcpy keeps the machine's byte order.
inline std::vector<unsigned char> CurveBytes(const std::vector<std::pair<std::int64_t, float>>& points) {
    std::vector<unsigned char> bytes(5 + 12 * points.size());
    bytes[0] = 1;
    const std::int32_t n = static_cast<std::int32_t>(points.size());
    std::memcpy(&bytes[1], &n, 4);
    for (std::size_t i = 0; i < points.size(); ++i) {
        std::memcpy(&bytes[5 + 12 * i], &points[i].first, 8);
        std::memcpy(&bytes[13 + 12 * i], &points[i].second, 4);
    }
    return bytes;
}

// The encoded curve replaces whatever value `key` held on the track.
inline void SetCurve(IUnknown* track, REFGUID key, const std::vector<std::pair<std::int64_t, float>>& points) {
    CComQIPtr<IKeyedValues> values(track);
    auto bytes = CurveBytes(points);
    ASSERT_EQ(values->SetValue(key, bytes.data(), static_cast<ULONG>(bytes.size())), S_OK);
}

// The whole mix through the mixdown and the master stage, `channels` wide.
inline std::vector<float> Mixdown(IMixer* mixer, LONG rate, SHORT channels, LONGLONG frames = -1) {
    // Builds mixer → mixdown source → master processor and reads the master's output. The master
    // gets both the mixdown as its source and the mixer itself.
    auto mixdown = Create<IMixdownSource>(CLSID_MixdownSource);
    auto master = Create<IMasterProcessor>(CLSID_MasterProcessor);
    EXPECT_EQ(mixdown->SetFormat(rate, channels), S_OK);
    EXPECT_EQ(mixdown->SetMixer(mixer), S_OK);
    CComQIPtr<IWaveData> tracks(mixdown);
    EXPECT_EQ(master->SetSource(tracks), S_OK);
    EXPECT_EQ(master->SetMixer(mixer), S_OK);
    CComQIPtr<IWaveData> out(master);
    // A negative `frames`, the default, means reading the master's whole length as it reports it.
    if (frames < 0) {
        EXPECT_EQ(out->GetLength(&frames), S_OK);
    }
    return enginetest::ReadFrames(out, 0, frames);
}

// An effect that doubles its input and counts its live instances.
inline constexpr CLSID kDoublerClsid = MakeGuid("{7D1E2F3A-4B5C-4D6E-8F90-A1B2C3D4E5F6}");
// Constructions minus destructions of Doubler, so a test can compare the count before and after an
// operation.
inline std::atomic<int> doublersAlive{0};

// Multiplies every element of the block in place by `factor` and hands back no separate output.
// Drain yields no tail. Save and Load carry only the 4 bytes of `factor`.
class Doubler final : public ComObject<Doubler, IAudioTransform> {
public:
    Doubler() { ++doublersAlive; }
    ~Doubler() override { --doublersAlive; }
    HRESULT Process(SAFEARRAY* block, SAFEARRAY** out) override {
        // A null `out` leaves the processed input block as the result.
        if (out) *out = nullptr;
        float* d = static_cast<float*>(block->pvData);
        // The count covers all elements, so every channel of an interleaved block is scaled.
        for (ULONG i = 0; i < SafeArrayElementCount(block); ++i) d[i] *= factor;
        return S_OK;
    }
    HRESULT Drain(SAFEARRAY** tail) override {
        *tail = nullptr;
        return S_OK;
    }
    HRESULT GetPages(CAUUID*) override { return E_NOTIMPL; }
    HRESULT Reset() override { return S_OK; }
    HRESULT Init(LONG, SHORT) override { return S_OK; }
    HRESULT Save(IStream* stream) override { return StreamWriteAll(stream, &factor, sizeof factor); }
    HRESULT Load(IStream* stream) override { return StreamReadExact(stream, &factor, sizeof factor); }
    HRESULT GetSizeMax(ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR* name) override {
        *name = SysAllocStringUtf8("Doubler");
        return S_OK;
    }
    HRESULT SetRange(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    float factor = 2.0f;
};

// Maps kDoublerClsid to a factory, so the engine can create instances of the effect from its class
// id.
inline void RegisterDoubler() { RegisterStaticClass(kDoublerClsid, &CreateComInstance<Doubler>); }

// An effect list of new doublers; each entry's reference goes to the holder.
inline void SetEffects(IUnknown* holder, int count, float factor = 2.0f) {
    // Each new Doubler gets one AddRef, the reference its entry carries. The entry array is stored
    // byte for byte under kEffectsKey, so a count of 0 stores an empty value.
    std::vector<EffectEntry> entries;
    for (int i = 0; i < count; ++i) {
        auto* d = new Doubler;
        d->factor = factor;
        d->AddRef();
        entries.push_back({kDoublerClsid, d});
    }
    CComQIPtr<IKeyedValues> values(holder);
    ASSERT_EQ(values->SetValue(kEffectsKey, entries.data(), static_cast<ULONG>(entries.size() * sizeof(EffectEntry))),
              S_OK);
}

}  // namespace mixtest
