// Readers on worker threads while the user-interface thread edits, undoes and redoes:
// every cursor must read one whole version of the wave, never a mix of two.
#include <atomic>
#include <mutex>
#include <random>
#include <set>

#include "EngineTestUtil.h"

using namespace enginetest;

namespace {

using Version = std::vector<float>;

// Samples are never 0, so where a version ends shows as the first zero frame.
Version Ramp(LONGLONG frames, float base) {
    Version v(static_cast<size_t>(frames));
    // With a positive base and a step of 1e-5 every sample is nonzero, e.g. Ramp(20000, 0.1f) runs
    // from 0.1 to about 0.29999 and Ramp(3000, 0.6f) from 0.6 to about 0.62999.
    for (size_t i = 0; i < v.size(); ++i) v[i] = base + float(i) * 1e-5f;
    return v;
}

// Holds every wave a reader may legitimately see; the mutex is needed because the editing thread
// inserts while reader threads look up.
class Versions {
public:
    void Allow(const Version& v) {
        std::lock_guard lock(mutex_);
        allowed_.insert(v);
    }
    bool Allowed(const Version& v) {
        std::lock_guard lock(mutex_);
        return allowed_.count(v) > 0;
    }

private:
    std::mutex mutex_;
    std::set<Version> allowed_;
};

// What a cursor opened now reads, up to the first zero frame.
Version ReadOneVersion(IWaveData* data) {
    LONGLONG cursor = 0;
    EXPECT_EQ(data->Open(&cursor), S_OK);
    Version out;
    CSafeArray block(VT_R4, 1024);
    for (;;) {
        EXPECT_EQ(data->Read(cursor, block), S_OK);
        const float* b = block.data<float>();
        // A block with no zero means the version continues, so the loop reads on; a 20000-frame
        // wave takes 19 full blocks and breaks on the 20th after 544 samples.
        const float* end = std::find(b, b + 1024, 0.0f);
        out.insert(out.end(), b, end);
        if (end != b + 1024) break;
    }
    data->Close(cursor);
    return out;
}

TEST(Threads, CursorsReadOneConsistentVersionWhileTheWaveIsEdited) {
    UndoDocument doc;
    Versions versions;
    versions.Allow({});  // undo and redo move through an empty wave
    CComPtr<IWaveData> a = Stored(Ramp(20000, 0.1f), 44100, 1);
    CComPtr<IWaveData> b = Stored(Ramp(3000, 0.6f), 44100, 1);
    Version current = Ramp(20000, 0.1f);
    // Each version is allowed before the wave can show it, so a fast reader is never counted as
    // torn for reading a legitimate state.
    versions.Allow(current);
    ASSERT_EQ(doc.wave->Assign(a, 0, 20000), S_OK);

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, torn{0};
    CComQIPtr<IWaveData> data(doc.wave);
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                // A read that matches no allowed version mixed frames from two versions.
                if (!versions.Allowed(ReadOneVersion(data))) ++torn;
                ++reads;
            }
        });
    }
    // The display: peaks and length from yet another thread.
    readers.emplace_back([&] {
        CSafeArray peaks(VT_R4, 2 * 200);
        while (!stop) {
            LONGLONG length = 0;
            data->GetLength(&length);
            doc.wave->GetPeaks(0, length, peaks);
        }
    });
    // A recording into a storage on its own thread at the same time.
    readers.emplace_back([&] {
        auto storage = Create<IWaveStorage>(CLSID_WaveStorage);
        CComQIPtr<IWaveSink> sink(storage);
        sink->SetFormat(44100, 1);
        while (!stop) {
            sink->Open();
            CSafeArray block = FloatBlock(Ramp(4410, 0.2f));
            // Each pass records 5 blocks of 4410 frames, 22050 in all, before closing and fetching
            // the wave.
            for (int i = 0; i < 5; ++i) sink->Write(block);
            sink->Close();
            CComPtr<IWaveData> recorded;
            storage->GetWave(&recorded);
        }
    });

    // A fixed seed makes the edit sequence the same on every run.
    std::mt19937 rng(5);
    auto pick = [&](LONGLONG hi) { return std::uniform_int_distribution<LONGLONG>(0, hi)(rng); };
    std::vector<Version> undo, redo;
    for (int step = 0; step < 300; ++step) {
        const LONGLONG len = LONGLONG(current.size());
        // Undo runs on steps 6, 13, 20, and so on; where both rules match, as on step 76, undo
        // wins because of the continue.
        if (step % 7 == 6 && !undo.empty()) {
            doc.UndoSteps(-1);
            redo.push_back(current);
            current = undo.back();
            undo.pop_back();
            continue;
        }
        if (step % 11 == 10 && !redo.empty()) {
            doc.UndoSteps(1);
            undo.push_back(current);
            current = redo.back();
            redo.pop_back();
            continue;
        }
        Version next = current;
        // at lies in [0, len], so inserting at the very end is possible.
        const LONGLONG at = pick(len);
        if (pick(1) && len > 0) {
            // end never exceeds len, and may equal at, giving an empty removal.
            const LONGLONG end = at + pick(std::min<LONGLONG>(len - at, 2000));
            next.erase(next.begin() + at, next.begin() + end);
            versions.Allow(next);
            doc.wave->BeginEdit(1, Text("Löschen"));
            doc.wave->Remove(at, end);
        } else {
            // from is at most 2000 and n at most 1000, so from + n never passes the 3000 frames of
            // b.
            const LONGLONG from = pick(2000), n = pick(1000);
            // Built with the same arguments as b, so the model inserts exactly the frames the wave
            // copies from b.
            const Version src = Ramp(3000, 0.6f);
            next.insert(next.begin() + at, src.begin() + from, src.begin() + from + n);
            versions.Allow(next);
            doc.wave->BeginEdit(1, Text("Einfügen"));
            doc.wave->Insert(at, b, from, n);
        }
        doc.wave->EndEdit();
        // A new edit discards the redo history, matching what the document is expected to do.
        undo.push_back(current);
        redo.clear();
        current = std::move(next);
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_GT(reads.load(), 0);
    // After all threads are joined, the wave must equal the model the edits were tracked in.
    EXPECT_EQ(ReadOneVersion(data), current);
}

TEST(Threads, AnchorListsAndPitchAreSafeFromSeveralThreads) {
    auto wave = Create<IEditableWave>(CLSID_EditableWave);
    CComQIPtr<IAnchorList> list(wave);
    std::atomic<bool> stop{false};
    std::thread pane([&] {
        while (!stop) {
            LONGLONG pos = 0;
            list->GetHeadPosition(&pos);
            while (pos) {
                CComPtr<IBaseAnchor> a;
                if (list->GetAt(pos, &a) == S_OK) {
                    CComBSTR name;
                    a->GetName(&name);
                    a->SetName(Text("Umbenannt"));  // in place, while the other thread edits
                }
                // Walking stops when GetNext fails instead of retrying a position the other thread
                // may have removed.
                if (list->GetNext(&pos) != S_OK) break;
            }
            LONG n = 0;
            list->GetCount(CLSID_RegionMarker, &n);
        }
    });
    for (int i = 0; i < 500; ++i) {
        auto region = Create<IRegion>(CLSID_RegionMarker);
        region->SetName(Text("Spur"));
        LONGLONG key = 0;
        list->Add(region, &key);
        // Changes an anchor already in the list while the pane thread may be reading it.
        region->SetLength(i);
        // i = 0, 3, …, 498 removes 167 of the 500 regions, leaving the 333 checked below.
        if (i % 3 == 0) list->RemoveAt(key);
        if (i % 50 == 0) {
            wave->BeginEdit(1, Text("Marke hinzufügen"));
            // i % 128 keeps the pitch in 0..127, e.g. i = 150 gives 22.
            CComQIPtr<ISamplerInfo>(wave)->SetPitch(i % 128, 0);
            wave->EndEdit();
        }
    }
    stop = true;
    pane.join();
    LONG n = 0;
    list->GetCount(CLSID_RegionMarker, &n);
    EXPECT_EQ(n, 333);
}

}  // namespace
