// Helpers shared by the engine tests: class registration, building stored audio,
// reading it back, and a stand-in for the audio document's undo protocol.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/engine/Anchors.h"
#include "common/engine/Engine.h"
#include "common/engine/Wave.h"

namespace enginetest {

// The initialiser of the function-local static runs once per process, and the language makes that
// first initialisation thread-safe.
inline void RegisterEngine() {
    static bool done = [] {
        SonorithRegisterStaticClasses();
        return true;
    }();
    (void)done;
}

template <class T>
CComPtr<T> Create(REFCLSID clsid) {
    // Registration must come before any class is created.
    RegisterEngine();
    CComPtr<T> p;
    // A failed creation is recorded as a non-fatal failure and returns an empty pointer.
    EXPECT_EQ(p.CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    return p;
}

inline CSafeArray FloatBlock(const std::vector<float>& values) {
    // A VT_R4 array with one element per value, filled in order.
    CSafeArray a(VT_R4, ULONG(values.size()));
    std::copy(values.begin(), values.end(), a.data<float>());
    return a;
}

// One Open…Close run of a storage with `samples` (interleaved), taken out at once.
inline CComPtr<IWaveData> Stored(const std::vector<float>& samples, LONG rate, SHORT channels, SHORT bits = 32,
                                 LONG dither = 0) {
    auto storage = Create<IWaveStorage>(CLSID_WaveStorage);
    CComQIPtr<IWaveSink> sink(storage);
    // The sample resolution is set on the storage before the sink's format and Open.
    EXPECT_EQ(storage->SetSampleFormat(bits, dither), S_OK);
    EXPECT_EQ(sink->SetFormat(rate, channels), S_OK);
    EXPECT_EQ(sink->Open(), S_OK);
    // An empty run gets only Open and Close.
    if (!samples.empty()) {
        CSafeArray block = FloatBlock(samples);
        EXPECT_EQ(sink->Write(block), S_OK);
    }
    EXPECT_EQ(sink->Close(), S_OK);
    CComPtr<IWaveData> data;
    EXPECT_EQ(storage->GetWave(&data), S_OK);
    return data;
}

// `frames` frames from `from` through a new cursor.
inline std::vector<float> ReadFrames(IUnknown* source, LONGLONG from, LONGLONG frames) {
    CComQIPtr<IWaveData> data(source);
    LONG rate = 0;
    SHORT channels = 0;
    data->GetFormat(&rate, &channels);
    LONGLONG cursor = 0;
    EXPECT_EQ(data->Open(&cursor), S_OK);
    EXPECT_EQ(data->Seek(cursor, from), S_OK);
    CSafeArray block(VT_R4, ULONG(frames * channels));
    EXPECT_EQ(data->Read(cursor, block), S_OK);
    EXPECT_EQ(data->Close(cursor), S_OK);
    return std::vector<float>(block.data<float>(), block.data<float>() + frames * channels);
}

inline LONGLONG LengthOf(IUnknown* source) {
    CComQIPtr<IWaveData> data(source);
    LONGLONG n = -1;
    // Returns -1 when GetLength leaves `n` unset.
    data->GetLength(&n);
    return n;
}

inline std::vector<float> ReadAll(IUnknown* source) { return ReadFrames(source, 0, LengthOf(source)); }

struct Format {
    LONG rate = 0;
    SHORT channels = 0;
    // The defaulted comparison lets ASSERT_EQ compare rate and channels together.
    bool operator==(const Format&) const = default;
};
inline Format FormatOf(IUnknown* source) {
    CComQIPtr<IWaveData> data(source);
    Format f;
    data->GetFormat(&f.rate, &f.channels);
    return f;
}

// The audio document's side of the undo protocol: every FireStoreUndo state is moved
// into a new wave and becomes an undo step; undo and redo move whole contents.
class UndoDocument {
public:
    struct Step {
        std::u16string description;
        CComPtr<IEditableWave> state;
    };

    UndoDocument() {
        wave = Create<IEditableWave>(CLSID_EditableWave);
        sink_ = DispatchSink::Create(IID__IEditableWaveEvents, [this](DISPID id, DISPPARAMS* p, VARIANT*) {
            // Only FireStoreUndo with two arguments is handled. IDispatch passes arguments in
            // reverse order, so rgvarg[1] is the description and rgvarg[0] the state.
            if (id != DISPID_FIRESTOREUNDO || !p || p->cArgs != 2) return DISP_E_BADPARAMCOUNT;
            ++fired;
            firedOn = std::this_thread::get_id();
            OnFireStoreUndo(p->rgvarg[1].bstrVal, p->rgvarg[0].punkVal);
            return S_OK;
        });
        EXPECT_TRUE(ConnectionAdvise(wave, IID__IEditableWaveEvents, sink_, &cookie_));
    }
    ~UndoDocument() {
        // The wave is closed before the event connection is removed.
        wave->Close();
        ConnectionUnadvise(wave, IID__IEditableWaveEvents, cookie_);
    }

    void OnFireStoreUndo(BSTR description, IUnknown* state) {
        // A state that is not an editable wave is ignored. Its content is moved into a fresh wave,
        // so the state object itself is not kept, and a null description becomes empty.
        CComQIPtr<IEditableWave> s(state);
        if (!s) return;
        undo.push_back({std::u16string(description ? description : u"", SysStringLen(description)), Take(s)});
        redo.clear();
    }

    // count < 0 undoes −count steps, count > 0 redoes count steps.
    void UndoSteps(int count) {
        // A bracket at level 0, so moving contents makes no new undo step.
        wave->BeginEdit(0, nullptr);
        auto& from = count > 0 ? redo : undo;
        auto& to = count > 0 ? undo : redo;
        for (int i = 0; i < std::abs(count); ++i) {
            // `count` must not exceed the size of the stack it takes from.
            Step taken = std::move(from.back());
            from.pop_back();
            // The present content is saved on the opposite stack under the same description before
            // the saved state is moved into the wave.
            to.push_back({taken.description, Take(wave)});
            taken.state->TransferTo(wave);
        }
        wave->EndEdit();
    }

    CComPtr<IEditableWave> wave;
    std::vector<Step> undo, redo;
    int fired = 0;
    std::thread::id firedOn;

private:
    // Moves all of `from`'s content into a new wave and returns it.
    static CComPtr<IEditableWave> Take(IEditableWave* from) {
        auto fresh = Create<IEditableWave>(CLSID_EditableWave);
        from->TransferTo(fresh);
        return fresh;
    }
    CComPtr<IDispatch> sink_;
    DWORD cookie_ = 0;
};

// Wraps a narrow string as a BSTR for names and descriptions.
inline CComBSTR Text(const char* s) { return CComBSTR(s); }

}  // namespace enginetest
