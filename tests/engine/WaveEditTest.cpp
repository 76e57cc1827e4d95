// The editable wave's contract beyond the random model: the undo event, reads,
// anchors, outside sources, formats and bad input.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <set>

#include "EngineTestUtil.h"
#include "platform/win/System.h"

using namespace enginetest;

namespace {

// Fills frames × channels interleaved samples with i × step, so every sample differs from its
// neighbours and a read from a wrong offset shows up; with the default step, 10 mono frames give
// 0, 0.001 … 0.009.
std::vector<float> Ramp(LONGLONG frames, int channels, float step = 0.001f) {
    std::vector<float> v(size_t(frames) * channels);
    for (size_t i = 0; i < v.size(); ++i) v[i] = float(i) * step;
    return v;
}

// Builds an engine wave that holds the given interleaved samples by assigning the whole of a
// stored source, from frame 0 to its length; the EXPECT records a failed Assign without stopping
// the caller.
CComPtr<IEditableWave> WaveOf(const std::vector<float>& samples, LONG rate, SHORT channels) {
    auto w = Create<IEditableWave>(CLSID_EditableWave);
    CComPtr<IWaveData> data = Stored(samples, rate, channels);
    EXPECT_EQ(w->Assign(data, 0, LengthOf(data)), S_OK);
    return w;
}

// Pins the defaults of a fresh wave: 44100 Hz with zero channels, length 0, 16-bit resolution, an
// anchor list whose head position is 0, and pitch note 60 with fine tune 0.
TEST(EditableWave, ANewWaveIsEmptyWithNoChannelsAndSixteenBits) {
    auto w = Create<IEditableWave>(CLSID_EditableWave);
    EXPECT_EQ(FormatOf(w), (Format{44100, 0}));
    EXPECT_EQ(LengthOf(w), 0);
    SHORT bits = 0;
    EXPECT_EQ(w->GetResolution(&bits), S_OK);
    EXPECT_EQ(bits, 16);
    // Starts at -1 and fine at 1, so reading 0 afterwards proves the getters wrote their results.
    LONGLONG head = -1;
    EXPECT_EQ(CComQIPtr<IAnchorList>(w)->GetHeadPosition(&head), S_OK);
    EXPECT_EQ(head, 0);
    LONG note = 0;
    ULONG fine = 1;
    EXPECT_EQ(CComQIPtr<ISamplerInfo>(w)->GetPitch(&note, &fine), S_OK);
    EXPECT_EQ(note, 60);
    EXPECT_EQ(fine, 0u);
}

// ---- the undo event ---------------------------------------------------------------

TEST(EditableWave, FiresTheStateBeforeTheEditOnTheCallingThreadBeforeEndEditReturns) {
    UndoDocument doc;
    CComPtr<IWaveData> data = Stored(Ramp(100, 2), 48000, 2);
    ASSERT_EQ(doc.wave->Assign(data, 0, 100), S_OK);
    // The marker is added before the edit, so the saved state can be checked for the anchor's name
    // as it was then.
    auto marker = Create<IBaseAnchor>(CLSID_Marker);
    marker->SetName(Text("vorher"));
    CComQIPtr<IAnchorList>(doc.wave)->Add(marker, nullptr);

    // The edit runs on its own thread so that firedOn can be compared with that thread's id: the
    // event has to arrive on the thread that calls EndEdit.
    std::thread worker([&] {
        doc.wave->BeginEdit(1, Text("Wandelt Abtastformat um"));
        doc.wave->SetFormat(22050, 1, 8);
        marker->SetName(Text("nachher"));  // changed in place: the state keeps the old name
        doc.wave->EndEdit();
        // Checked inside the worker right after EndEdit: a count of 1 here shows the event was
        // raised before EndEdit returned, not later.
        EXPECT_EQ(doc.fired, 1) << "fired before EndEdit returned";
        EXPECT_EQ(doc.firedOn, std::this_thread::get_id());
    });
    worker.join();
    // The one undo entry holds the wave as it was before BeginEdit: 48000 Hz stereo, 16 bits, the
    // 100-frame ramp and the marker still named "vorher". The live wave has meanwhile taken 22050
    // Hz mono.
    ASSERT_EQ(doc.undo.size(), 1u);
    EXPECT_EQ(doc.undo[0].description, u"Wandelt Abtastformat um");
    IEditableWave* state = doc.undo[0].state;
    EXPECT_EQ(FormatOf(state), (Format{48000, 2}));
    SHORT bits = 0;
    state->GetResolution(&bits);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(ReadAll(state), Ramp(100, 2));
    CComQIPtr<IAnchorList> anchors(state);
    LONGLONG pos = 0;
    anchors->GetHeadPosition(&pos);
    CComPtr<IBaseAnchor> old;
    ASSERT_EQ(anchors->GetAt(pos, &old), S_OK);
    CComBSTR name;
    old->GetName(&name);
    EXPECT_EQ(name.ToUtf8(), "vorher");
    EXPECT_EQ(FormatOf(doc.wave), (Format{22050, 1}));
}

TEST(EditableWave, EditsNestAndOnlyUndoableOnesFire) {
    UndoDocument doc;
    // Level 0 opens an edit that is not meant to be undone: it changes the format but fires
    // nothing.
    ASSERT_EQ(doc.wave->BeginEdit(0, nullptr), S_OK);
    ASSERT_EQ(doc.wave->SetFormat(44100, 2, 16), S_OK);
    ASSERT_EQ(doc.wave->EndEdit(), S_OK);
    EXPECT_EQ(doc.fired, 0);

    ASSERT_EQ(doc.wave->BeginEdit(1, Text("Einfügen")), S_OK);
    // A BeginEdit nested in an undoable edit adds no event of its own; only the outermost EndEdit
    // fires, carrying the outer description.
    ASSERT_EQ(doc.wave->BeginEdit(1, Text("inner")), S_OK);
    ASSERT_EQ(doc.wave->EndEdit(), S_OK);
    EXPECT_EQ(doc.fired, 0);
    ASSERT_EQ(doc.wave->EndEdit(), S_OK);
    EXPECT_EQ(doc.fired, 1);
    EXPECT_EQ(doc.undo.back().description, u"Einfügen");

    ASSERT_EQ(doc.wave->BeginEdit(1, nullptr), S_OK);  // "" region edits come with no text
    ASSERT_EQ(doc.wave->EndEdit(), S_OK);
    EXPECT_EQ(doc.undo.back().description, u"");
    // An EndEdit with no open BeginEdit is refused with E_UNEXPECTED and fires nothing, so the
    // count stays at 2.
    EXPECT_EQ(doc.wave->EndEdit(), E_UNEXPECTED);
    EXPECT_EQ(doc.fired, 2);
}

TEST(EditableWave, EditsAndUndoStepsAddNothingToTheTemporaryFiles) {
    // Only the audio and peak files this test makes count: earlier tests' may still be in
    // the folder, and the edit journal is meant to grow with each edit.
    std::set<std::string> others;
    // Sums the sizes of the audio and peak files in the temp folder. With noteOthers set it
    // records every name present, so later calls skip files that were there before; that first
    // call counts nothing, because each name is noted before it is checked.
    auto bytesOnDisk = [&others](bool noteOthers = false) {
        off_t total = 0;
        const std::string tmp = win::GetTempPath();
        if (DIR* d = opendir(tmp.c_str())) {
            while (dirent* e = readdir(d)) {
                struct stat st{};
                const std::string name = e->d_name;
                if (noteOthers) others.insert(name);
                // rfind(prefix, 0) == 0 is a starts-with test on the file name.
                const bool samples = name.rfind("sonavelle_audio_", 0) == 0 || name.rfind("sonavelle_peaks_", 0) == 0;
                // A file whose stat fails, for example one removed after readdir listed it, is
                // left out of the sum.
                if (samples && !others.count(name) && stat((tmp + name).c_str(), &st) == 0)
                    total += st.st_size;
            }
            closedir(d);
        }
        return total;
    };
    bytesOnDisk(true);
    UndoDocument doc;
    // 200000 stereo frames at step 1e-6 keep the ramp small: the last of the 400000 samples is
    // about 0.4.
    CComPtr<IWaveData> data = Stored(Ramp(200000, 2, 1e-6f), 44100, 2);
    ASSERT_EQ(doc.wave->Assign(data, 0, 200000), S_OK);
    auto clip = Create<IEditableWave>(CLSID_EditableWave);
    // The baseline is taken once the document already holds the wave, so only what the edits and
    // undo steps add is measured.
    const off_t before = bytesOnDisk();
    // Each of the 15 rounds copies frames 1000i..1000i+5000 to clip, cuts them as one undoable
    // edit and pastes the clip at 7i as another, so 30 entries build up; round 2, for example,
    // cuts 2000..7000 and pastes at frame 14.
    for (int i = 0; i < 15; ++i) {
        doc.wave->CopyTo(clip, 1000 * i, 1000 * i + 5000);
        doc.wave->BeginEdit(1, Text("Ausschneiden"));
        doc.wave->Remove(1000 * i, 1000 * i + 5000);
        doc.wave->EndEdit();
        doc.wave->BeginEdit(1, Text("Einfügen"));
        doc.wave->InsertWave(7 * i, clip);
        doc.wave->EndEdit();
    }
    // Moves through the history by -20 steps and then by 7 before the sizes are summed again; the
    // total has to equal the baseline.
    doc.UndoSteps(-20);
    doc.UndoSteps(7);
    EXPECT_EQ(bytesOnDisk(), before);
}

// ---- reading ------------------------------------------------------------------------

TEST(EditableWave, ReadsZerosOutsideTheWaveAndACursorKeepsItsVersion) {
    const std::vector<float> r = Ramp(10, 1);
    auto wave = WaveOf(r, 44100, 1);
    CComQIPtr<IWaveData> w(wave);
    // Two cursors opened on the same wave must be nonzero and must differ from each other.
    LONGLONG cursor = 0, second = 0;
    ASSERT_EQ(w->Open(&cursor), S_OK);
    ASSERT_EQ(w->Open(&second), S_OK);
    EXPECT_NE(cursor, 0);
    EXPECT_NE(cursor, second);
    ASSERT_EQ(wave->Remove(0, 10), S_OK);  // the open cursor still sees the ten frames
    // A seek to frame -3 is allowed: the six frames read are three zeros before the wave, then
    // r[0], r[1] and r[2].
    ASSERT_EQ(w->Seek(cursor, -3), S_OK);
    CSafeArray block(VT_R4, 6);
    ASSERT_EQ(w->Read(cursor, block), S_OK);
    EXPECT_EQ(std::vector<float>(block.data<float>(), block.data<float>() + 6),
              (std::vector<float>{0, 0, 0, r[0], r[1], r[2]}));
    // From frame 8 only two frames remain, so the rest of the block is zero-filled and the block
    // keeps its six elements.
    ASSERT_EQ(w->Seek(cursor, 8), S_OK);
    ASSERT_EQ(w->Read(cursor, block), S_OK);
    EXPECT_EQ(std::vector<float>(block.data<float>(), block.data<float>() + 6),
              (std::vector<float>{r[8], r[9], 0, 0, 0, 0}));
    EXPECT_EQ(block.size(), 6u);
    // A seek as far as INT64_MAX is accepted, and a read there still returns S_OK.
    ASSERT_EQ(w->Seek(cursor, INT64_MAX), S_OK);
    EXPECT_EQ(w->Read(cursor, block), S_OK);
    EXPECT_EQ(w->Close(cursor), S_OK);
    EXPECT_EQ(w->Close(second), S_OK);
    // A cursor opened after Remove sees the emptied wave, so its first sample reads as zero.
    LONGLONG fresh = 0;
    ASSERT_EQ(w->Open(&fresh), S_OK);
    ASSERT_EQ(w->Read(fresh, block), S_OK);
    EXPECT_EQ(block.data<float>()[0], 0.0f) << "a new cursor sees the edit";
}

TEST(EditableWave, RefusesBadReads) {
    CComQIPtr<IWaveData> w(WaveOf(Ramp(10, 2), 44100, 2));
    LONGLONG cursor = 0;
    ASSERT_EQ(w->Open(&cursor), S_OK);
    // The wave is stereo, so a block has to hold whole frames of floats. Three floats are one and
    // a half frames and VT_I4 is the wrong type, so both are refused; four floats, two frames, are
    // accepted.
    CSafeArray odd(VT_R4, 3), ints(VT_I4, 4), ok(VT_R4, 4);
    EXPECT_EQ(w->Read(cursor, odd), E_INVALIDARG);
    EXPECT_EQ(w->Read(cursor, ints), E_INVALIDARG);
    EXPECT_EQ(w->Read(cursor, nullptr), E_POINTER);
    // An unknown cursor handle is refused alike by Read, Seek and Close.
    EXPECT_EQ(w->Read(cursor + 100, ok), E_INVALIDARG);
    EXPECT_EQ(w->Seek(cursor + 100, 0), E_INVALIDARG);
    EXPECT_EQ(w->Close(cursor + 100), E_INVALIDARG);
    EXPECT_EQ(w->Open(nullptr), E_POINTER);
    EXPECT_EQ(w->GetLength(nullptr), E_POINTER);
    EXPECT_EQ(w->Close(cursor), S_OK);
    // Once closed, the handle is refused like an unknown one.
    EXPECT_EQ(w->Read(cursor, ok), E_INVALIDARG) << "closed";
}

// ---- sources and formats ------------------------------------------------------------

// An IWaveData from outside the engine: a ramp computed on the fly.
class OutsideSource : public ComObject<OutsideSource, IWaveData> {
public:
    // With failReads set, every Read fails with E_FAIL, which shows that a failed source leaves
    // the wave unchanged.
    explicit OutsideSource(LONGLONG length, bool failReads = false) : length_(length), fail_(failReads) {}
    // Ignores the cursor and fills the whole block with (pos_ + i) × 0.001, one element per mono
    // frame, then advances pos_ by the element count.
    HRESULT Read(LONGLONG, SAFEARRAY* block) override {
        if (fail_) return E_FAIL;
        auto* d = static_cast<float*>(block->pvData);
        for (ULONG i = 0; i < SafeArrayElementCount(block); ++i) d[i] = float(pos_ + i) * 0.001f;
        pos_ += SafeArrayElementCount(block);
        return S_OK;
    }
    // Sets the position absolutely, so the next Read continues the ramp from frame.
    HRESULT Seek(LONGLONG, LONGLONG frame) override {
        pos_ = frame;
        return S_OK;
    }
    HRESULT GetFormat(LONG* rate, SHORT* channels) override {
        *rate = 44100;
        *channels = 1;
        return S_OK;
    }
    HRESULT GetLength(LONGLONG* frames) override {
        *frames = length_;
        return S_OK;
    }
    // Hands out cursor 1 every time; all cursors share the single pos_.
    HRESULT Open(LONGLONG* cursor) override {
        *cursor = 1;
        return S_OK;
    }
    HRESULT Close(LONGLONG) override { return S_OK; }

private:
    // length_ is what GetLength reports; pos_ is the next frame that Read produces.
    LONGLONG length_, pos_ = 0;
    bool fail_;
};

TEST(EditableWave, TakesAudioFromOutsideSourcesByReadingItOnce) {
    auto w = Create<IEditableWave>(CLSID_EditableWave);
    auto outside = MakeComObject<OutsideSource>(100000);
    // Takes 70000 frames starting at frame 5 of the 100000-frame source and puts them at frame 0,
    // so the wave's values run from 5 × 0.001 upward.
    ASSERT_EQ(w->Insert(0, outside->GetUnknown(), 5, 70000), S_OK);
    std::vector<float> expected(70000);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = float(5 + i) * 0.001f;
    EXPECT_EQ(ReadAll(w), expected);
    // 99999 + 2 reaches one frame past the source's 100000 frames, so the insert is refused.
    EXPECT_EQ(w->Insert(0, outside->GetUnknown(), 99999, 2), E_INVALIDARG);
    auto broken = MakeComObject<OutsideSource>(10, true);
    // The broken source fails on its first Read, and the wave keeps its 70000 frames.
    EXPECT_EQ(w->Assign(broken->GetUnknown(), 0, 10), E_FAIL);
    EXPECT_EQ(LengthOf(w), 70000) << "a failed source changes nothing";
}

TEST(EditableWave, AnEmptyWaveTakesTheSourcesFormatOtherwiseItMustMatch) {
    auto w = Create<IEditableWave>(CLSID_EditableWave);
    // A format set on an empty wave does not bind it: the first Insert adopts the source's 48000
    // Hz mono.
    ASSERT_EQ(w->SetFormat(44100, 2, 16), S_OK);
    CComPtr<IWaveData> mono48 = Stored(Ramp(10, 1), 48000, 1);
    CComPtr<IWaveData> stereo = Stored(Ramp(10, 2), 48000, 2);
    ASSERT_EQ(w->Insert(0, mono48, 0, 10), S_OK);
    EXPECT_EQ(FormatOf(w), (Format{48000, 1}));
    // Once the wave holds audio, a source with another channel count is refused, and so is a wave
    // at another rate.
    EXPECT_EQ(w->Insert(0, stereo, 0, 10), E_INVALIDARG);
    EXPECT_EQ(w->InsertWave(0, WaveOf(Ramp(10, 1), 44100, 1)), E_INVALIDARG);
    auto silence = Create<ISilenceSource>(CLSID_SilenceSource);
    // A length of -1 and a rate of 0 are refused.
    EXPECT_EQ(silence->Init(-1, 48000, 1), E_INVALIDARG);
    EXPECT_EQ(silence->Init(5, 0, 1), E_INVALIDARG);
    ASSERT_EQ(silence->Init(5, 48000, 1), S_OK);
    // Five silent frames inserted at frame 10 make 15 frames: frame 9 is still the ramp's last
    // value and frame 10 is 0.
    ASSERT_EQ(w->Insert(10, silence, 0, 5), S_OK);
    EXPECT_EQ(LengthOf(w), 15);
    EXPECT_EQ(ReadFrames(w, 9, 2), (std::vector<float>{Ramp(10, 1)[9], 0.0f}));
    // Crop with an empty selection at the end: both removals are harmless.
    ASSERT_EQ(w->Remove(15, 15), S_OK);
    // Removing 0..15 empties the wave entirely.
    ASSERT_EQ(w->Remove(0, 15), S_OK);
    EXPECT_EQ(LengthOf(w), 0);
}

TEST(EditableWave, WaveToWaveOperationsNeedAnEngineWave) {
    const std::vector<float> r = Ramp(10, 1);
    auto w = WaveOf(r, 44100, 1);
    CComPtr<IWaveData> notAWave = Stored(Ramp(4, 1), 44100, 1);
    // CopyTo and TransferTo need an engine wave as their target; a stored IWaveData is refused,
    // and so is null for TransferTo.
    EXPECT_EQ(w->CopyTo(notAWave, 0, 1), E_INVALIDARG);
    EXPECT_EQ(w->TransferTo(notAWave), E_INVALIDARG);
    EXPECT_EQ(w->TransferTo(nullptr), E_INVALIDARG);
    // Transferring a wave into itself succeeds and keeps its 10 frames.
    EXPECT_EQ(w->TransferTo(w), S_OK);
    EXPECT_EQ(LengthOf(w), 10);
    ASSERT_EQ(w->CopyTo(w, 2, 5), S_OK);  // a copy of itself: a crop
    EXPECT_EQ(ReadAll(w), (std::vector<float>{r[2], r[3], r[4]}));
    // Inserting the wave into itself at frame 3 doubles it from 3 to 6 frames.
    ASSERT_EQ(w->InsertWave(3, w), S_OK);
    EXPECT_EQ(LengthOf(w), 6);
    // The wave answers IConnectionPointContainer but offers no connection point for IDispatch.
    CComPtr<IConnectionPoint> cp;
    EXPECT_EQ(CComQIPtr<IConnectionPointContainer>(w)->FindConnectionPoint(IID_IDispatch, &cp),
              CONNECT_E_NOCONNECTION);
    // 128 and -1, the two neighbours of the MIDI note range 0–127, are both refused.
    EXPECT_EQ(CComQIPtr<ISamplerInfo>(w)->SetPitch(128, 0), E_INVALIDARG);
    EXPECT_EQ(CComQIPtr<ISamplerInfo>(w)->SetPitch(-1, 0), E_INVALIDARG);
}

// ---- anchors ------------------------------------------------------------------------

TEST(Anchors, KeysStayValidWhenOthersAreRemoved) {
    auto w = Create<IEditableWave>(CLSID_EditableWave);
    CComQIPtr<IAnchorList> list(w);
    LONGLONG keys[4] = {};
    // Each Add returns the new anchor's key through its second argument.
    for (auto& k : keys) ASSERT_EQ(list->Add(Create<IBaseAnchor>(CLSID_Marker), &k), S_OK);
    ASSERT_EQ(list->RemoveAt(keys[1]), S_OK);
    ASSERT_EQ(list->RemoveAt(keys[2]), S_OK);  // the pane removes by stored keys, one after another
    // After keys[1] and keys[2] are removed, a walk from keys[0] goes straight to keys[3] and then
    // to 0, which ends the list.
    LONGLONG pos = keys[0];
    ASSERT_EQ(list->GetNext(&pos), S_OK);
    EXPECT_EQ(pos, keys[3]);
    ASSERT_EQ(list->GetNext(&pos), S_OK);
    EXPECT_EQ(pos, 0);
    pos = keys[1];
    EXPECT_EQ(list->GetNext(&pos), E_INVALIDARG);
    EXPECT_EQ(pos, 0) << "a stale key ends the walk";
    CComPtr<IBaseAnchor> a;
    EXPECT_EQ(list->GetAt(keys[2], &a), E_INVALIDARG);
    EXPECT_EQ(list->RemoveAt(keys[2]), E_INVALIDARG);
    ASSERT_EQ(list->GetAt(keys[3], &a), S_OK);
    // An anchor that is already listed is refused, and so are an object that is not an anchor and
    // null.
    EXPECT_EQ(list->Add(a, nullptr), E_INVALIDARG) << "already in the list";
    EXPECT_EQ(list->Add(w, nullptr), E_INVALIDARG) << "not an anchor";
    EXPECT_EQ(list->Add(nullptr, nullptr), E_INVALIDARG);
    ASSERT_EQ(list->RemoveAll(), S_OK);
    list->GetHeadPosition(&pos);
    EXPECT_EQ(pos, 0);
    // A removed object may come back, under a new key.
    LONGLONG again = 0;
    ASSERT_EQ(list->Add(a, &again), S_OK) << "after RemoveAll";
    // The re-added anchor gets a key above keys[3] rather than its old key.
    EXPECT_GT(again, keys[3]);
    ASSERT_EQ(list->RemoveAt(again), S_OK);
    EXPECT_EQ(list->Add(a, nullptr), S_OK) << "after RemoveAt";
}

TEST(Anchors, CountByClassAndCloneDeeply) {
    auto w = Create<IEditableWave>(CLSID_EditableWave);
    CComQIPtr<IAnchorList> list(w);
    auto loop = Create<ISamplerLoop>(CLSID_SamplerLoop);
    ASSERT_EQ(loop->SetPosition(100), S_OK);
    // A zero length, a zero loop count and a null name are all accepted.
    ASSERT_EQ(loop->SetLength(0), S_OK);
    ASSERT_EQ(loop->SetLoopCount(0), S_OK);  // infinite
    ASSERT_EQ(loop->SetName(nullptr), S_OK);
    list->Add(loop, nullptr);
    list->Add(Create<IBaseAnchor>(CLSID_RegionMarker), nullptr);
    list->Add(Create<IBaseAnchor>(CLSID_RegionMarker), nullptr);
    list->Add(Create<IBaseAnchor>(CLSID_Marker), nullptr);
    LONG n = -1;
    ASSERT_EQ(list->GetCount(CLSID_RegionMarker, &n), S_OK);
    EXPECT_EQ(n, 2) << "sampler loops answer IRegion but are no region markers";
    ASSERT_EQ(list->GetCount(CLSID_SamplerLoop, &n), S_OK);
    EXPECT_EQ(n, 1);

    CComPtr<IBaseAnchor> copy;
    // The clone is deep: later changes to loop leave the copy at position 100 with count 0, and
    // its class stays CLSID_SamplerLoop.
    ASSERT_EQ(loop->Clone(&copy), S_OK);
    loop->SetPosition(5);
    loop->SetLoopCount(7);
    CComQIPtr<ISamplerLoop> c(copy);
    ASSERT_TRUE(c);
    LONGLONG pos = 0, len = -1;
    LONG count = -1;
    CLSID clsid{};
    c->GetPosition(&pos);
    c->GetLength(&len);
    c->GetLoopCount(&count);
    c->GetClassID(&clsid);
    EXPECT_EQ(pos, 100);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(clsid, CLSID_SamplerLoop);
    CComBSTR name;
    ASSERT_EQ(c->GetName(&name), S_OK);
    // The null name set earlier reads back as an empty string.
    EXPECT_EQ(name.Length(), 0u);
    EXPECT_TRUE(CComQIPtr<IRegion>(copy));
    EXPECT_FALSE(CComQIPtr<IRegion>(Create<IBaseAnchor>(CLSID_Marker)));
}

TEST(Anchors, RefuseNegativeValues) {
    auto loop = Create<ISamplerLoop>(CLSID_SamplerLoop);
    loop->SetPosition(3);
    loop->SetLength(4);
    // Negative values are refused and leave the earlier values in place; the loop count, never set
    // here, reads as 1.
    EXPECT_EQ(loop->SetPosition(-1), E_INVALIDARG);
    EXPECT_EQ(loop->SetLength(-1), E_INVALIDARG);
    EXPECT_EQ(loop->SetLoopCount(-1), E_INVALIDARG);
    EXPECT_EQ(loop->GetPosition(nullptr), E_POINTER);
    LONGLONG pos = 0, len = 0;
    LONG count = 0;
    loop->GetPosition(&pos);
    loop->GetLength(&len);
    loop->GetLoopCount(&count);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(count, 1);
}

}  // namespace
