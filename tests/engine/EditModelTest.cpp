// Random edit, undo and redo sequences on an editable wave, driven the way the audio
// document drives it, checked after every step against a plain in-memory model.
#include <algorithm>
#include <map>
#include <random>
#include <tuple>

#include "EngineTestUtil.h"

using namespace enginetest;

namespace {

// Expected state of one anchor, as the wave's anchor list should report it. `key` is filled in by
// `Add`. `length` is compared only for anchors that expose IRegion, and `loops` only for those
// that expose ISamplerLoop.
struct ModelAnchor {
    CLSID clsid;
    LONGLONG key;
    LONGLONG position;
    std::string name;
    LONGLONG length;
    LONG loops;
};

// Expected content of a wave: interleaved samples, format, resolution, pitch and anchors in list
// order. The defaults are what a fresh editable wave must report, because the clipboard and
// emptied waves are checked against `ModelWave{}`.
struct ModelWave {
    LONG rate = 44100;
    SHORT channels = 0;
    SHORT bits = 16;
    std::vector<float> samples;
    std::vector<ModelAnchor> anchors;
    LONG note = 60;
    ULONG fine = 0;
    // Frames are interleaved samples divided by channels, so 6 samples in stereo is 3 frames. With
    // zero channels the wave counts as empty, which also avoids dividing by zero.
    LONGLONG Length() const { return channels ? LONGLONG(samples.size()) / channels : 0; }
};

// A stored wave together with an exact float copy of its interleaved samples, used both to insert
// from and to predict the result.
struct Source {
    CComPtr<IWaveData> data;
    LONG rate;
    SHORT channels;
    std::vector<float> samples;
};

class EditModel : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        // Seeding from the test parameter makes each seed replay the same sequence of sources and
        // edits.
        rng_.seed(GetParam());
        // Sources of two formats, stored as float so the model can hold them exactly.
        for (auto [rate, channels] : {std::pair<LONG, SHORT>{48000, 2}, {44100, 1}}) {
            for (int i = 0; i < 3; ++i) {
                // At least one frame, so every source has something to insert or assign.
                const int frames = 1 + int(rng_() % 3000);
                std::vector<float> s(size_t(frames) * channels);
                for (float& v : s) v = std::uniform_real_distribution<float>(-1, 1)(rng_);
                sources_.push_back({Stored(s, rate, channels), rate, channels, s});
            }
        }
        // A second editable wave that acts as the clipboard; `clipModel_` holds its expected
        // content.
        clip_ = Create<IEditableWave>(CLSID_EditableWave);
    }

    // Every call advances `rng_`, so adding or removing a `Pick` anywhere changes all later steps
    // for a seed.
    std::int64_t Pick(std::int64_t lo, std::int64_t hi) {  // inclusive
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
    }

    // Compares format, resolution, length, samples, pitch and then the anchor list, walking the
    // list in order and matching each anchor to the model anchor at the same index.
    static void Check(IEditableWave* wave, const ModelWave& m, const std::string& where) {
        SCOPED_TRACE(where);
        ASSERT_EQ(FormatOf(wave), (Format{m.rate, m.channels}));
        SHORT bits = 0;
        wave->GetResolution(&bits);
        ASSERT_EQ(bits, m.bits);
        ASSERT_EQ(LengthOf(wave), m.Length());
        // With no channels the length was already asserted to be zero, so no read is attempted.
        if (m.channels) {
            ASSERT_EQ(ReadAll(wave), m.samples);
        }
        CComQIPtr<ISamplerInfo> sampler(wave);
        LONG note = 0;
        ULONG fine = 0;
        sampler->GetPitch(&note, &fine);
        ASSERT_EQ(note, m.note);
        ASSERT_EQ(fine, m.fine);
        CComQIPtr<IAnchorList> list(wave);
        LONGLONG pos = 0;
        list->GetHeadPosition(&pos);
        size_t i = 0;
        // The list position doubles as the anchor's key. `GetNext` advances it and 0 ends the
        // walk, so a present anchor never has key 0.
        for (; pos != 0; list->GetNext(&pos), ++i) {
            // Asserting before indexing turns an extra anchor in the wave into a failure instead
            // of a read past the model's end.
            ASSERT_LT(i, m.anchors.size());
            const ModelAnchor& e = m.anchors[i];
            ASSERT_EQ(pos, e.key);
            CComPtr<IBaseAnchor> a;
            ASSERT_EQ(list->GetAt(pos, &a), S_OK);
            CLSID clsid{};
            a->GetClassID(&clsid);
            ASSERT_EQ(clsid, e.clsid);
            LONGLONG p = -1;
            a->GetPosition(&p);
            ASSERT_EQ(p, e.position);
            CComBSTR name;
            a->GetName(&name);
            ASSERT_EQ(name.ToUtf8(), e.name);
            if (CComQIPtr<IRegion> r(a); r) {
                LONGLONG len = -1;
                r->GetLength(&len);
                ASSERT_EQ(len, e.length);
            }
            if (CComQIPtr<ISamplerLoop> l(a); l) {
                LONG loops = -1;
                l->GetLoopCount(&loops);
                ASSERT_EQ(loops, e.loops);
            }
        }
        // Catches a wave that lists fewer anchors than the model.
        ASSERT_EQ(i, m.anchors.size());
    }

    // The keys the wave reports changed since `mark`: every key whose anchor came, went
    // or changed (a change to equal values may count too), ascending, none unknown.
    static void CheckChangedKeys(IAnchorListDiff* diff, IUnknown* mark, const std::vector<ModelAnchor>& before,
                                 const std::vector<ModelAnchor>& after, const std::string& where) {
        SCOPED_TRACE(where);
        CSafeArray changed;
        ASSERT_EQ(diff->GetChangedKeys(mark, &changed), S_OK);
        const std::vector<LONGLONG> reported(changed.data<LONGLONG>(), changed.data<LONGLONG>() + changed.size());
        // The reported keys must be strictly ascending: sorted here, and free of repeats on the
        // next line.
        ASSERT_TRUE(std::is_sorted(reported.begin(), reported.end()));
        ASSERT_EQ(std::adjacent_find(reported.begin(), reported.end()), reported.end());
        // Maps each key to a comparable tuple. The CLSID bytes become a string so the tuple can be
        // compared. Length counts only for non-markers and loops only for sampler loops, with
        // fixed 0 and 1 otherwise, so a field the anchor kind lacks never registers as a change.
        auto values = [](const std::vector<ModelAnchor>& anchors) {
            std::map<LONGLONG, std::tuple<std::string, LONGLONG, std::string, LONGLONG, LONG>> v;
            for (const ModelAnchor& a : anchors) {
                const bool region = a.clsid != CLSID_Marker, loop = a.clsid == CLSID_SamplerLoop;
                v[a.key] = {std::string(reinterpret_cast<const char*>(&a.clsid), sizeof(CLSID)), a.position, a.name, region ? a.length : 0, loop ? a.loops : 1};
            }
            return v;
        };
        const auto was = values(before), is = values(after);
        // Every key that vanished or whose values differ must be reported.
        for (const auto& [key, value] : was) {
            const auto now = is.find(key);
            if (now == is.end() || now->second != value)
                EXPECT_TRUE(std::binary_search(reported.begin(), reported.end(), key)) << key;
        }
        // Every new key must be reported as well.
        for (const auto& [key, value] : is)
            if (!was.count(key)) EXPECT_TRUE(std::binary_search(reported.begin(), reported.end(), key)) << key;
        // Extra reports of unchanged keys are allowed, but each reported key must exist before or
        // after the step.
        for (LONGLONG key : reported) EXPECT_TRUE(was.count(key) || is.count(key)) << key;
    }

    // One change inside (or outside) an edit bracket, applied to the wave and the model.
    void RandomChange(IEditableWave* w, ModelWave& m) {
        // Length and channels are captured before the change and used as bounds for every pick.
        const LONGLONG len = m.Length();
        const int ch = m.channels;
        // Thirteen kinds of change, each equally likely; cases 1 and 2 both insert, so inserting a
        // source is twice as likely.
        switch (Pick(0, 12)) {
            case 0: {  // remove a range
                // 0 ≤ a ≤ b ≤ len, so the range may be empty. In stereo, a=1 and b=3 erases
                // samples 2 through 5.
                LONGLONG a = Pick(0, len), b = Pick(a, len);
                ASSERT_EQ(w->Remove(a, b), S_OK);
                m.samples.erase(m.samples.begin() + a * ch, m.samples.begin() + b * ch);
                break;
            }
            case 1:
            case 2: {  // insert part of a stored source
                const Source& s = sources_[size_t(Pick(0, LONGLONG(sources_.size()) - 1))];
                const LONGLONG total = LONGLONG(s.samples.size()) / s.channels;
                // The source range from..from+n stays inside the source, and `at` may equal `len`,
                // which appends.
                LONGLONG from = Pick(0, total), n = Pick(0, total - from), at = Pick(0, len);
                // An empty wave takes any format; otherwise rate and channels must match. For
                // example, inserting 5 stereo 48000 frames into 10 mono 44100 frames must fail. A
                // zero-frame insert succeeds even on a mismatch and leaves the model unchanged.
                const bool fits = len == 0 || (s.channels == m.channels && s.rate == m.rate);
                ASSERT_EQ(w->Insert(at, s.data, from, n), fits || n == 0 ? S_OK : E_INVALIDARG);
                if (!fits || n == 0) break;
                // Only a non-empty insert into an empty wave adopts the source's format; a
                // zero-frame one returned above.
                if (len == 0) {
                    m.rate = s.rate;
                    m.channels = s.channels;
                }
                m.samples.insert(m.samples.begin() + at * m.channels, s.samples.begin() + from * s.channels,
                                 s.samples.begin() + (from + n) * s.channels);
                break;
            }
            case 3: {  // insert silence
                // Silence needs a channel count, so a wave without a format is left alone.
                if (ch == 0) break;
                auto silence = Create<ISilenceSource>(CLSID_SilenceSource);
                LONGLONG n = Pick(0, 500), at = Pick(0, len);
                // The silence gets the wave's own format so the insert always fits.
                silence->Init(n, m.rate, SHORT(ch));
                ASSERT_EQ(w->Insert(at, silence, 0, n), S_OK);
                m.samples.insert(m.samples.begin() + at * ch, size_t(n * ch), 0.0f);
                break;
            }
            case 4: {  // copy a range to the clipboard, then maybe paste it back
                LONGLONG a = Pick(0, len), b = Pick(a, len);
                // The copy replaces the clipboard's whole content with the range in the wave's
                // format and resolution.
                ASSERT_EQ(w->CopyTo(clip_, a, b), S_OK);
                clipModel_.rate = m.rate;
                clipModel_.channels = m.channels;
                clipModel_.bits = m.bits;
                clipModel_.samples.assign(m.samples.begin() + a * ch, m.samples.begin() + b * ch);
                // The copy is expected to carry no anchors.
                clipModel_.anchors.clear();
                if (Pick(0, 1)) {
                    LONGLONG at = Pick(0, len);
                    ASSERT_EQ(w->InsertWave(at, clip_), S_OK);
                    // Pasting into an empty wave adopts the clipboard's format only when the
                    // clipboard has frames.
                    if (len == 0 && clipModel_.Length() > 0) {
                        m.rate = clipModel_.rate;
                        m.channels = clipModel_.channels;
                    }
                    m.samples.insert(m.samples.begin() + at * m.channels, clipModel_.samples.begin(),
                                     clipModel_.samples.end());
                }
                break;
            }
            case 5: {  // assign a source range, taking its format
                const Source& s = sources_[size_t(Pick(0, LONGLONG(sources_.size()) - 1))];
                const LONGLONG total = LONGLONG(s.samples.size()) / s.channels;
                LONGLONG from = Pick(0, total), n = Pick(0, total - from);
                // Assign replaces content and format whatever the current format is; the
                // resolution stays as it was.
                ASSERT_EQ(w->Assign(s.data, from, n), S_OK);
                m.rate = s.rate;
                m.channels = s.channels;
                m.samples.assign(s.samples.begin() + from * s.channels, s.samples.begin() + (from + n) * s.channels);
                break;
            }
            case 6:  // clear
                // Clear removes only samples; format, resolution, pitch and anchors are expected
                // to remain.
                ASSERT_EQ(w->Clear(), S_OK);
                m.samples.clear();
                break;
            case 7: {  // format: a new rate keeps the samples, a new channel count drops them
                LONG rate = Pick(0, 1) ? 44100 : 48000;
                // Resolution is one of 8, 16, 24 or 32 bits.
                SHORT channels = SHORT(Pick(1, 2)), bits = SHORT(8 * Pick(1, 4));
                ASSERT_EQ(w->SetFormat(rate, channels, bits), S_OK);
                if (channels != m.channels) m.samples.clear();
                m.rate = rate;
                m.channels = channels;
                m.bits = bits;
                break;
            }
            case 8: {  // add an anchor of any kind
                static const CLSID kinds[] = {CLSID_Marker, CLSID_RegionMarker, CLSID_SamplerLoop};
                const CLSID clsid = kinds[Pick(0, 2)];
                auto a = Create<IBaseAnchor>(clsid);
                // The key stays 0 until `Add` fills it in. Length 0 and one loop match the fixed
                // values `values` uses for kinds that lack those fields. Names repeat freely.
                ModelAnchor e{clsid, 0, Pick(0, 100000), "a" + std::to_string(Pick(0, 99)), 0, 1};
                a->SetPosition(e.position);
                a->SetName(Text(e.name.c_str()));
                // The assignment inside the call records the random value in the model at the same
                // time.
                if (CComQIPtr<IRegion> r(a); r) r->SetLength(e.length = Pick(0, 5000));
                if (CComQIPtr<ISamplerLoop> l(a); l) l->SetLoopCount(e.loops = LONG(Pick(0, 999)));
                CComQIPtr<IAnchorList> list(w);
                // The model appends, so the list is expected to keep anchors in the order they
                // were added, not sorted by position.
                ASSERT_EQ(list->Add(a, &e.key), S_OK);
                m.anchors.push_back(e);
                // Half of the new anchor objects are kept so that a later step may change them
                // through that same pointer.
                if (Pick(0, 1)) held_[e.key] = a;
                break;
            }
            case 9: {  // change an anchor in place, or remove it by its key
                if (m.anchors.empty()) break;
                // A reference into the model; the removal branch erases it by its address.
                ModelAnchor& e = m.anchors[size_t(Pick(0, LONGLONG(m.anchors.size()) - 1))];
                CComQIPtr<IAnchorList> list(w);
                if (Pick(0, 1)) {
                    // The object fetched now, or one its caller kept from an earlier
                    // step (undo states taken since must not see its change).
                    CComPtr<IBaseAnchor> a = held_.count(e.key) && Pick(0, 1) ? held_[e.key] : nullptr;
                    if (!a) ASSERT_EQ(list->GetAt(e.key, &a), S_OK);
                    // Whichever object was used is kept for later steps.
                    held_[e.key] = a;
                    e.position = Pick(0, 100000);
                    e.name = "r" + std::to_string(Pick(0, 99));
                    a->SetPosition(e.position);
                    a->SetName(Text(e.name.c_str()));
                } else {
                    // Removal by key; any kept object for that key is forgotten too.
                    ASSERT_EQ(list->RemoveAt(e.key), S_OK);
                    held_.erase(e.key);
                    m.anchors.erase(m.anchors.begin() + (&e - m.anchors.data()));
                }
                break;
            }
            case 10:  // remove every anchor
                // Only one time in four, so anchors usually build up over many steps.
                if (Pick(0, 3) == 0) {
                    CComQIPtr<IAnchorList>(w)->RemoveAll();
                    m.anchors.clear();
                    held_.clear();
                }
                break;
            case 11:  // move the whole content to the clipboard and back
                ASSERT_EQ(w->TransferTo(clip_), S_OK);
                held_.clear();  // kept objects belong to the content that left
                // The clipboard receives everything, including pitch and anchors. The wave must
                // afterwards look like a fresh one; three times in four the content is moved
                // straight back.
                clipModel_ = m;
                m = ModelWave{};
                if (Pick(0, 3)) {
                    ASSERT_EQ(clip_->TransferTo(w), S_OK);
                    m = clipModel_;
                    clipModel_ = ModelWave{};
                }
                break;
            case 12: {  // bad input changes nothing
                // Each call must fail with E_INVALIDARG: a range past the end, a negative start,
                // an insert point past the end, a negative count, a null source, an assign longer
                // than the source, a copy past the end, zero channels, a 12-bit resolution, and an
                // unknown key. The model is not touched, so the check after the step proves that
                // nothing changed. EXPECT keeps going after one failure so every case is reported.
                CComPtr<IWaveData> none;
                EXPECT_EQ(w->Remove(len, len + 1), E_INVALIDARG);
                EXPECT_EQ(w->Remove(-1, 0), E_INVALIDARG);
                EXPECT_EQ(w->Insert(len + 1, sources_[0].data, 0, 1), E_INVALIDARG);
                EXPECT_EQ(w->Insert(0, sources_[0].data, 0, -1), E_INVALIDARG);
                EXPECT_EQ(w->Insert(0, none, 0, 0), E_INVALIDARG);
                EXPECT_EQ(w->Assign(sources_[0].data, 0, LengthOf(sources_[0].data) + 1), E_INVALIDARG);
                EXPECT_EQ(w->CopyTo(clip_, 0, len + 1), E_INVALIDARG);
                EXPECT_EQ(w->SetFormat(44100, 0, 16), E_INVALIDARG);
                EXPECT_EQ(w->SetFormat(44100, 2, 12), E_INVALIDARG);
                EXPECT_EQ(CComQIPtr<IAnchorList>(w)->RemoveAt(-7), E_INVALIDARG);
                break;
            }
        }
    }

    // Anchor objects of the wave's present list that a caller keeps, by key.
    std::map<LONGLONG, CComPtr<IBaseAnchor>> held_;
    // The only source of randomness, seeded per test.
    std::mt19937_64 rng_;
    // Six sources: three in stereo at 48000 and three in mono at 44100.
    std::vector<Source> sources_;
    CComPtr<IEditableWave> clip_;
    ModelWave clipModel_;
};

// Runs 400 random steps. After each one it compares the document's undo and redo descriptions, the
// wave, the clipboard and the changed anchor keys with the models.
TEST_P(EditModel, RandomEditsUndoAndRedoMatchTheModel) {
    UndoDocument doc;
    ModelWave model;
    struct ModelStep {
        std::u16string description;
        ModelWave state;
    };
    // Model stacks mirroring the document's; each entry holds the model to restore.
    std::vector<ModelStep> undo, redo;
    CComQIPtr<IAnchorListDiff> diff(doc.wave);
    ASSERT_TRUE(diff);
    for (int step = 0; step < 400; ++step) {
        const std::string where = "step " + std::to_string(step);
        CComPtr<IUnknown> mark;
        // The mark is taken before the step, so the changed keys cover exactly this step, undo and
        // redo included.
        ASSERT_EQ(diff->GetMark(&mark), S_OK);
        const std::vector<ModelAnchor> anchorsBefore = model.anchors;
        // 0–4 is an undoable bracket, 5 a bracket without undo, 6 a bare change, 7 a pitch change,
        // 8 an undo and 9 a redo.
        const auto what = Pick(0, 9);
        if (what < 6) {
            // An edit bracket, undoable or not, with a few changes.
            const bool undoable = what < 5;
            const std::string description = "Edit " + std::to_string(step);
            // Undo restores this whole snapshot, so changes made later without an undo step, such
            // as bare changes or pitch, are discarded by it too.
            const ModelWave before = model;
            // Level 1 with a description makes an undo step; level 0 with an empty description
            // does not.
            ASSERT_EQ(doc.wave->BeginEdit(undoable ? 1 : 0, undoable ? Text(description.c_str()) : CComBSTR()), S_OK);
            for (auto n = Pick(1, 3); n > 0; --n) {
                RandomChange(doc.wave, model);
                if (HasFatalFailure()) return;
            }
            // The event is counted around EndEdit: exactly one FireStoreUndo for an undoable
            // bracket and none otherwise.
            const int firedBefore = doc.fired;
            ASSERT_EQ(doc.wave->EndEdit(), S_OK);
            ASSERT_EQ(doc.fired, firedBefore + (undoable ? 1 : 0));
            if (undoable) {
                undo.push_back({win::Utf8ToUtf16Replacing(description), before});
                // A new step drops the redo stack, just as the document's handler does.
                redo.clear();
            }
        } else if (what < 7) {
            RandomChange(doc.wave, model);  // outside any bracket: no step
            if (HasFatalFailure()) return;
        } else if (what < 8) {
            LONG note = LONG(Pick(0, 127));
            // The fine tuning may take any ULONG value.
            ULONG fine = ULONG(Pick(0, 0xFFFFFFFF));
            ASSERT_EQ(CComQIPtr<ISamplerInfo>(doc.wave)->SetPitch(note, fine), S_OK);
            model.note = note;
            model.fine = fine;
        } else {
            // Undo or redo any number of steps at once, as the drop-downs do.
            const bool isUndo = what == 8 ? !undo.empty() : redo.empty() && !undo.empty();
            auto& from = isUndo ? undo : redo;
            auto& to = isUndo ? redo : undo;
            // Skips the checks for this step, since nothing was done.
            if (from.empty()) continue;
            // Between one step and the whole stack, at once.
            const int n = int(Pick(1, LONGLONG(from.size())));
            doc.UndoSteps(isUndo ? -n : n);
            // Kept objects belonged to the content that was just replaced.
            held_.clear();
            // Mirrors `UndoSteps`: each step moves to the other stack under the same description,
            // carrying the current model and restoring the saved one.
            for (int i = 0; i < n; ++i) {
                to.push_back({from.back().description, model});
                model = from.back().state;
                from.pop_back();
            }
        }
        ASSERT_EQ(doc.undo.size(), undo.size());
        ASSERT_EQ(doc.redo.size(), redo.size());
        // Descriptions are compared position by position, oldest first.
        for (size_t i = 0; i < undo.size(); ++i) ASSERT_EQ(doc.undo[i].description, undo[i].description) << where;
        for (size_t i = 0; i < redo.size(); ++i) ASSERT_EQ(doc.redo[i].description, redo[i].description) << where;
        Check(doc.wave, model, where);
        Check(clip_, clipModel_, where + " (clipboard)");
        CheckChangedKeys(diff, mark, anchorsBefore, model.anchors, where);
        // A failed ASSERT inside a helper returns only from that helper, so the test stops here.
        if (HasFatalFailure()) return;
    }
}

// Eight seeds, each a different reproducible sequence.
INSTANTIATE_TEST_SUITE_P(Seeds, EditModel, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

}  // namespace
