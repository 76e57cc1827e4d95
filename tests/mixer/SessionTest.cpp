// The session objects: edit brackets, clip keys and walks, keyed values, copies for
// undo that keep object identity and effect references, and clip sources.
#include <filesystem>
#include <fstream>

#include "MixerTestSupport.h"
#include "tests/common/ReferenceTools.h"

namespace {

using mixtest::AddClip;
using mixtest::AddTrack;
using mixtest::Create;

// Records the events of a mixer: code, and for event 2 the edit description and the
// session's length at that moment.
struct EventLog {
    // One record per callback; description stays empty and lengthThen stays -1 unless the event is
    // MIXER_EVENT_STORE_UNDO and its sender answers as an IMixer.
    struct Event {
        LONG code;
        std::string description;
        LONGLONG lengthThen;
    };
    // Filled in arrival order by the sink and read only after all steps of a case have run.
    std::vector<Event> events;
    CComPtr<IDispatch> sink;
    // Returned by ConnectionAdvise and needed by the destructor to disconnect the same sink.
    DWORD cookie = 0;
    // Held so the destructor unadvises on the same object it advised.
    CComPtr<IMixer> mixer;

    // The sink expects exactly two arguments; IDispatch passes them in reverse order, so rgvarg[1]
    // carries the event code and rgvarg[0] the sender.
    explicit EventLog(IMixer* m) : mixer(m) {
        sink = DispatchSink::Create(DIID__IMixerEvents, [this](DISPID id, DISPPARAMS* p, VARIANT*) {
            EXPECT_EQ(id, DISPID_MIXEREVENT);
            EXPECT_EQ(p->cArgs, 2u);
            Event e{p->rgvarg[1].lVal, {}, -1};
            // Description and length are read from the sender inside the callback, so they record
            // the session as it is when the event fires, not after the edit that follows.
            if (CComQIPtr<IMixer> from(p->rgvarg[0].punkVal); from && e.code == MIXER_EVENT_STORE_UNDO) {
                CComBSTR text;
                from->GetEditDescription(&text);
                e.description = BstrToUtf8(text);
                from->GetLength(&e.lengthThen);
            }
            events.push_back(e);
            return S_OK;
        });
        // If advising fails, no events arrive and every expected-event check below would be
        // checking an empty log.
        EXPECT_TRUE(ConnectionAdvise(mixer, DIID__IMixerEvents, sink, &cookie));
    }
    // Unadvises with the stored cookie so the sink, which captures this, is disconnected before
    // the log's members are destroyed.
    ~EventLog() { ConnectionUnadvise(mixer, DIID__IMixerEvents, cookie); }
};

// Each case runs Begin/End/Edit steps on a fresh mixer and compares the descriptions of the
// store-undo events with the expected list; in the cases, an undoable value of -1 or 1 stores, 0
// does not.
TEST(MixerEdits, BracketsRaiseOneEventBeforeTheChange) {
    struct Step {
        enum Kind { Begin, End, Edit } kind;
        LONG undoable = 0;
        const char* text = nullptr;
        HRESULT result = S_OK;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> stored;  // descriptions of the event-2 raised, in order
    };
    // Traces: inside an outer bracket with 0, the inner undoable bracket raises nothing and the
    // second EndEdit has no bracket left, so it returns S_FALSE; an unclosed bracket followed by a
    // new BeginEdit still gives two events; EndEdit with no bracket open returns S_FALSE.
    const std::vector<Case> cases = {
        {"an undoable bracket", {{Step::Begin, -1, "Schnitt"}, {Step::Edit}, {Step::End}}, {"Schnitt"}},
        {"a bracket with 1", {{Step::Begin, 1, "Marker"}, {Step::End}}, {"Marker"}},
        {"a bracket with 0", {{Step::Begin, 0}, {Step::Edit}, {Step::End}}, {}},
        {"an undoable step inside a bracket with 0",
         {{Step::Begin, 0}, {Step::Begin, -1, "inner"}, {Step::Edit}, {Step::End}, {Step::End, 0, nullptr, S_FALSE}},
         {}},
        {"an unclosed bracket followed by another",
         {{Step::Begin, -1, "Aufnehmen"}, {Step::Edit}, {Step::Begin, -1, "Verschieben"}, {Step::Edit}, {Step::End}},
         {"Aufnehmen", "Verschieben"}},
        {"EndEdit alone", {{Step::End, 0, nullptr, S_FALSE}}, {}},
    };
    for (const Case& c : cases) {
        auto mixer = Create<IMixer>(CLSID_Mixer);
        auto track = AddTrack(mixer);
        // The log is advised after AddTrack, so anything raised while adding the track is never
        // recorded.
        EventLog log(mixer);
        LONGLONG length = 0;
        for (const Step& s : c.steps) {
            switch (s.kind) {
            case Step::Begin:
                // A null text is passed as an empty BSTR, since BeginEdit always gets a
                // description.
                EXPECT_EQ(mixer->BeginEdit(s.undoable, CComBSTR(s.text ? s.text : "")), s.result) << c.what;
                break;
            case Step::End: EXPECT_EQ(mixer->EndEdit(), s.result) << c.what; break;
            // Each Edit appends a 100-sample clip directly after the previous one, so the session
            // length goes 0, 100, 200 as Edit steps run.
            case Step::Edit:
                length += 100;
                AddClip(track, length - 100, std::vector<float>(100, 0.1f), 1);
                break;
            }
        }
        std::vector<std::string> stored;
        LONGLONG expectedLength = 0;
        // The n-th stored event must have seen length 100*n; in the unclosed-bracket case the
        // events see 0 and then 100, so each fires before its own edit.
        for (const auto& e : log.events) {
            // ASSERT ends the whole test, because any other event code would make the length
            // arithmetic meaningless.
            ASSERT_EQ(e.code, MIXER_EVENT_STORE_UNDO) << c.what;
            stored.push_back(e.description);
            EXPECT_EQ(e.lengthThen, expectedLength) << c.what << ": raised before the change";
            expectedLength += 100;
        }
        EXPECT_EQ(stored, c.stored) << c.what;
    }
}

// Clips are walked by start time, not insertion order, and clip keys are unique across all tracks
// of a mixer.
TEST(MixerEdits, ClipsWalkByStartAndKeysStayUnique) {
    auto mixer = Create<IMixer>(CLSID_Mixer);
    auto a = AddTrack(mixer);
    auto b = AddTrack(mixer);
    // Starts at -1 so a GetLength that writes nothing cannot pass as 0.
    LONGLONG length = -1;
    EXPECT_EQ(mixer->GetLength(&length), S_OK);
    EXPECT_EQ(length, 0);
    const std::vector<float> audio(50, 0.5f);
    // The late clip is inserted first, so a walk in insertion order would fail the check below.
    const LONGLONG late = AddClip(a, 500, audio, 1);
    const LONGLONG early = AddClip(a, 100, audio, 1);
    const LONGLONG other = AddClip(b, 0, audio, 1);
    EXPECT_NE(late, 0);
    EXPECT_NE(late, early);
    EXPECT_NE(early, other);
    std::vector<LONGLONG> walk;
    LONGLONG key = 0;
    // GetFirstClipPosition sets the key to the first clip and a key of 0 ends the walk.
    for (a->GetFirstClipPosition(&key); key != 0; a->GetNextClipPosition(&key)) walk.push_back(key);
    EXPECT_EQ(walk, (std::vector<LONGLONG>{early, late}));

    LONG index = -1;
    EXPECT_EQ(mixer->FindClip(other, &index), S_OK);
    // FindClip reports the index of the owning track; other lives on b, the second track.
    EXPECT_EQ(index, 1);
    // An unknown key is a plain S_FALSE, not a failure.
    EXPECT_EQ(mixer->FindClip(other + 1000, &index), S_FALSE);
    EXPECT_EQ(mixer->GetLength(&length), S_OK);
    // 550 is the late clip's start 500 plus its 50 samples.
    EXPECT_EQ(length, 550);

    // An end before the start is refused and leaves the clip where it was.
    EXPECT_EQ(a->SetClipTimes(late, 10, 5), E_INVALIDARG);
    // Moving the late clip to start 0 must reorder the walk, so it now comes first.
    EXPECT_EQ(a->SetClipTimes(late, 0, 20), S_OK);
    a->GetFirstClipPosition(&key);
    EXPECT_EQ(key, late) << "moved to the front";

    auto source = mixtest::SourceOf(audio, 1);
    // AddClip with an explicit key refuses 0 and a key already used on another track, and accepts
    // an unused one.
    EXPECT_EQ(b->AddClip(0, source, 0), E_INVALIDARG);
    EXPECT_EQ(b->AddClip(0, source, early), E_INVALIDARG) << "a key of another track";
    EXPECT_EQ(b->AddClip(0, source, 900000), S_OK);
    LONGLONG fresh = 0;
    // After an explicit key of 900000, keys handed out by InsertClip are above it.
    EXPECT_EQ(b->InsertClip(0, source, &fresh), S_OK);
    EXPECT_GT(fresh, 900000) << "a key read from a file is never given out again";

    // Tracks and sources link back to their owners: a to the mixer, the source to b, where it was
    // added.
    CComPtr<IMixer> owner;
    EXPECT_EQ(a->GetMixer(&owner), S_OK);
    EXPECT_TRUE(owner.IsEqualObject(mixer));
    CComPtr<ITrack> sourceTrack;
    EXPECT_EQ(source->GetTrack(&sourceTrack), S_OK);
    EXPECT_TRUE(sourceTrack.IsEqualObject(b));
}

// Keyed values hold raw bytes per GUID; GetValue copies no more than the size asked, and an empty
// value still answers with size 0.
TEST(MixerEdits, KeyedValuesCopyAndRemove) {
    auto track = Create<ITrack>(CLSID_Track);
    CComQIPtr<IKeyedValues> values(track);
    const char text[] = "abcdef";
    // Six bytes without the terminator, so the size read back is 6.
    ASSERT_EQ(values->SetValue(kNameKey, text, 6), S_OK);
    ULONG size = 0;
    EXPECT_EQ(values->GetValueSize(kNameKey, &size), S_OK);
    EXPECT_EQ(size, 6u);
    // The buffer is zeroed, so after a 3-byte read it holds the terminated text "abc".
    char out[8] = {};
    EXPECT_EQ(values->GetValue(kNameKey, out, 3), S_OK);
    EXPECT_STREQ(out, "abc") << "at most the size asked";
    // A null pointer with size 0 empties the value but leaves the key answering S_OK.
    ASSERT_EQ(values->SetValue(kNameKey, nullptr, 0), S_OK);
    EXPECT_EQ(values->GetValueSize(kNameKey, &size), S_OK);
    EXPECT_EQ(size, 0u);
    // kEffectsKey checks the length of what is written: 5 bytes are refused with E_INVALIDARG.
    EXPECT_EQ(values->SetValue(kEffectsKey, text, 5), E_INVALIDARG) << "no whole entries";
}

// A project with tracks, clips, curves, panning, effects, markers and sources with
// settings; its values as a comparable text.
struct Project {
    // The mixer is created by the member initializer, before the constructor body adds tracks to
    // it.
    CComPtr<IMixer> mixer = Create<IMixer>(CLSID_Mixer);
    std::vector<CComPtr<ITrack>> tracks;
    std::vector<CComPtr<IWaveSource>> sources;

    // Three tracks panned -0.5, 0 and 0.5, each with the same volume curve and effects set t, and
    // two 64-sample clips at 0 and 40; crossfade shapes run c+t from 0 to 3, and sources are
    // stored in the order t*2+c that the snapshot test indexes.
    Project() {
        mixtest::RegisterDoubler();
        for (int t = 0; t < 3; ++t) {
            tracks.push_back(AddTrack(mixer));
            mixtest::SetPan(tracks.back(), -0.5f + t * 0.5f, 0.0f);
            mixtest::SetCurve(tracks.back(), kVolumeCurveKey, {{0, 1.0f}, {100, 0.5f}});
            mixtest::SetEffects(tracks.back(), t);
            for (int c = 0; c < 2; ++c) {
                LONGLONG key = 0;
                auto s = mixtest::SourceOf(std::vector<float>(64, 0.25f * (c + 1)), 1);
                EXPECT_EQ(tracks.back()->InsertClip(c * 40, s, &key), S_OK);
                const SHORT shape = static_cast<SHORT>(c + t);
                mixtest::SetFixed(s, kCrossfadeKey, shape);
                sources.push_back(s);
            }
        }
        // The mixer itself also carries an effects value, so Describe's first line is not empty.
        mixtest::SetEffects(mixer, 1);
        CComPtr<IBaseAnchor> marker;
        // A single marker at 77 gives Describe one marker line to compare.
        marker.CoCreateInstance(CLSID_Marker);
        marker->SetPosition(77);
        CComQIPtr<IAnchorList> anchors(mixer);
        anchors->Add(marker, nullptr);
    }
};

// Builds one text from the keyed values of the mixer, each track and each clip source, the clip
// keys and times in walk order, and the marker positions, so two sessions compare with one string
// equality.
std::string Describe(IMixer* mixer) {
    std::string d;
    auto dump = [&d](IUnknown* object) {
        CComQIPtr<IKeyedValues> v(object);
        // Every object is asked for all six keys; a key whose size call fails leaves size 0 and is
        // written as an empty entry.
        for (const GUID& key : {kNameKey, kPanningKey, kVolumeCurveKey, kEffectsKey, kCrossfadeKey, kPathKey}) {
            ULONG size = 0;
            v->GetValueSize(key, &size);
            std::vector<unsigned char> bytes(size);
            if (size) v->GetValue(key, bytes.data(), size);
            // Each entry is labelled with four characters of the GUID text, starting after its
            // first character, followed by the value's bytes in decimal.
            d += GuidToString(key).substr(1, 4) + ":";
            for (unsigned char b : bytes) d += std::to_string(b) + ",";
            d += " ";
        }
    };
    dump(mixer);
    LONG count = 0;
    mixer->GetTrackCount(&count);
    for (LONG i = 0; i < count; ++i) {
        CComPtr<ITrack> t;
        mixer->GetTrack(i, &t);
        dump(t);
        LONGLONG key = 0;
        // Each clip adds its key, its start and end times and its clip length, then its source's
        // values.
        for (t->GetFirstClipPosition(&key); key != 0; t->GetNextClipPosition(&key)) {
            LONGLONG s = 0, e = 0, o = 0;
            t->GetClipStart(key, &s, &e);
            t->GetClipLength(key, &o);
            d += "\n clip " + std::to_string(key) + " " + std::to_string(s) + "-" + std::to_string(e) + "+" +
                 std::to_string(o) + " ";
            CComPtr<IUnknown> source;
            t->GetClipAt(key, &source);
            dump(source);
        }
        d += "\n";
    }
    CComQIPtr<IAnchorList> anchors(mixer);
    LONGLONG pos = 0;
    // Markers are listed in the anchor list's own order.
    for (anchors->GetHeadPosition(&pos); pos; anchors->GetNext(&pos)) {
        CComPtr<IBaseAnchor> a;
        anchors->GetAt(pos, &a);
        LONGLONG at = 0;
        a->GetPosition(&at);
        d += "marker " + std::to_string(at) + "\n";
    }
    return d;
}

// TransferTo copies the session into a second mixer and, after edits of every kind, back again;
// content, track and source objects and back links must be the originals.
TEST(MixerEdits, SnapshotRestoresContentAndIdentity) {
    // The count of live doublers is taken before the project exists and checked after every object
    // in the scope is gone.
    const int aliveBefore = mixtest::doublersAlive;
    {
        Project p;
        const std::string original = Describe(p.mixer);
        auto snapshot = Create<IMixer>(CLSID_Mixer);
        ASSERT_EQ(p.mixer->TransferTo(snapshot), S_OK);
        EXPECT_EQ(Describe(snapshot), original);

        // Edit the live session every way a user can.
        ASSERT_EQ(p.mixer->RemoveTrack(0), S_OK);
        LONGLONG key = 0;
        p.tracks[1]->GetFirstClipPosition(&key);
        ASSERT_EQ(p.tracks[1]->SetClipTimes(key, 1000, 1064), S_OK);
        ASSERT_EQ(p.tracks[1]->SetClipLength(key, 5), S_OK);
        const SHORT linear = CROSSFADE_LINEAR;
        mixtest::SetFixed(p.sources[3], kCrossfadeKey, linear);
        mixtest::SetEffects(p.tracks[2], 3);
        mixtest::SetPan(p.tracks[2], 1.0f, 1.0f);
        AddTrack(p.mixer);
        CComQIPtr<IAnchorList>(p.mixer)->RemoveAll();
        // Proves the edits changed the text, so the restore check below cannot pass trivially.
        ASSERT_NE(Describe(p.mixer), original);

        // Copies the snapshot back into the live mixer rather than replacing it, so p.mixer keeps
        // its identity.
        ASSERT_EQ(snapshot->TransferTo(p.mixer), S_OK);
        EXPECT_EQ(Describe(p.mixer), original);
        // p.tracks still holds the original track objects, including track 0, which was removed
        // above.
        for (LONG i = 0; i < 3; ++i) {
            CComPtr<ITrack> t;
            ASSERT_EQ(p.mixer->GetTrack(i, &t), S_OK);
            EXPECT_EQ(t.p, p.tracks[static_cast<std::size_t>(i)].p) << "the same track object " << i;
            LONGLONG k = 0;
            int c = 0;
            for (t->GetFirstClipPosition(&k); k != 0; t->GetNextClipPosition(&k), ++c) {
                CComPtr<IUnknown> s;
                t->GetClipAt(k, &s);
                // Sources are indexed i*2+c, the order in which the Project constructor stored
                // them.
                EXPECT_TRUE(p.sources[static_cast<std::size_t>(i * 2 + c)].IsEqualObject(s)) << "track " << i;
            }
        }
        // A source held only by the clipboard comes back as the same object too.
        CComPtr<IUnknown> first;
        // Track 0 was removed from the session, yet its first source is the original object and
        // links back to the restored track.
        p.tracks[0]->GetFirstClipPosition(&key);
        p.tracks[0]->GetClipAt(key, &first);
        EXPECT_TRUE(p.sources[0].IsEqualObject(first));
        CComPtr<ITrack> back;
        EXPECT_EQ(p.sources[0]->GetTrack(&back), S_OK);
        EXPECT_EQ(back.p, p.tracks[0].p);
    }
    // Drops back to the starting count only if the restore released every effect reference it had
    // taken.
    EXPECT_EQ(mixtest::doublersAlive, aliveBefore) << "every effect reference given back";
}

// A file source whose file cannot be opened remembers the path, counts as having a file, and mixes
// down as silence.
TEST(MixerSources, MissingFileKeepsItsPathAndPlaysSilence) {
    mixtest::ListImportFilters();
    auto source = Create<IWaveSource>(CLSID_FileWaveSource);
    CComQIPtr<IFileSource> file(source);
    const std::string path = mixtest::TempPath("gone.wav");
    // The output format is set before OpenFile.
    ASSERT_EQ(source->SetFormat(44100, 2, 32), S_OK);
    EXPECT_TRUE(FAILED(file->OpenFile(CComBSTR(path.c_str()))));
    VARIANT_BOOL flag = 0;
    EXPECT_EQ(file->IsMissing(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(source->HasFile(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE) << "nothing to write in its place";
    CComQIPtr<IKeyedValues> values(source);
    ULONG size = 0;
    // The path is stored as UTF-16, so a size in bytes of n gives n/2 characters.
    values->GetValueSize(kPathKey, &size);
    std::u16string stored(size / 2, u'\0');
    values->GetValue(kPathKey, stored.data(), size);
    EXPECT_EQ(win::Utf16ToUtf8(stored.c_str()), path);

    auto mixer = Create<IMixer>(CLSID_Mixer);
    auto track = AddTrack(mixer);
    // A missing source is still accepted as a clip; a null key pointer is allowed.
    EXPECT_EQ(track->InsertClip(0, source, nullptr), S_OK);
    // 64 frames of two channels give 128 samples, all of which must be 0.
    auto mix = mixtest::Mixdown(mixer, 44100, 2, 64);
    EXPECT_EQ(mix, std::vector<float>(128, 0.0f));
}

// Opening a file makes HasFile true, SetData makes it false, and AttachFile makes it true again.
TEST(MixerSources, DataAndFilesDecideHasFile) {
    mixtest::ListImportFilters();
    const std::string path = mixtest::TempPath("tone.wav");
    std::vector<float> tone(4410);
    // A 4410-sample sine of amplitude 0.5, written as mono float WAV so the decoded values can be
    // compared exactly.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    ASSERT_TRUE(testcommon::WriteWav(path, tone, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    auto source = Create<IWaveSource>(CLSID_FileWaveSource);
    CComQIPtr<IFileSource> file(source);
    ASSERT_EQ(source->SetFormat(44100, 2, 32), S_OK);
    ASSERT_EQ(file->OpenFile(CComBSTR(path.c_str())), S_OK);
    LONGLONG length = 0;
    EXPECT_EQ(source->GetLength(&length), S_OK);
    // The length is available as soon as OpenFile returns.
    EXPECT_EQ(length, 4410) << "known when OpenFile returns";
    VARIANT_BOOL flag = 0;
    // Waits until IsReleased reports VARIANT_TRUE before reading the wave.
    ASSERT_TRUE(mixtest::WaitFor([&] { return source->IsReleased(&flag) == S_OK && flag == VARIANT_TRUE; }));
    CComPtr<IUnknown> wave;
    ASSERT_EQ(source->GetWave(&wave), S_OK);
    auto decoded = enginetest::ReadAll(wave);
    // 4410 mono frames read into two channels give 8820 samples.
    ASSERT_EQ(decoded.size(), tone.size() * 2);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        EXPECT_EQ(decoded[2 * i], tone[i]) << "mono into stereo by copy";
        EXPECT_EQ(decoded[2 * i + 1], tone[i]);
    }
    EXPECT_EQ(source->HasFile(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);

    // Setting the decoded wave as data makes the source report no file until AttachFile names the
    // path again.
    ASSERT_EQ(source->SetData(wave), S_OK);
    source->HasFile(&flag);
    EXPECT_EQ(flag, VARIANT_FALSE);
    ASSERT_EQ(file->AttachFile(CComBSTR(path.c_str())), S_OK);
    source->HasFile(&flag);
    EXPECT_EQ(flag, VARIANT_TRUE);

    // A broken file fails cleanly and leaves a missing source.
    const std::string broken = mixtest::TempPath("broken.wav");
    // A WAV header that breaks off in its fmt chunk.
    std::ofstream(broken) << "RIFF\x10\0\0\0WAVEfmt junk";
    auto other = Create<IWaveSource>(CLSID_FileWaveSource);
    CComQIPtr<IFileSource> otherFile(other);
    // OpenFile fails, and the source is then both missing and released.
    EXPECT_TRUE(FAILED(otherFile->OpenFile(CComBSTR(broken.c_str()))));
    otherFile->IsMissing(&flag);
    EXPECT_EQ(flag, VARIANT_TRUE);
    other->IsReleased(&flag);
    EXPECT_EQ(flag, VARIANT_TRUE);
}

}  // namespace

namespace {
// A clip of an untagged VBR MP3 is as long as the stream, not its first frame's estimate.
TEST(MixerSources, UntaggedVbrMp3ClipHasTheWholeStream) {
    // After the import filters are listed, the MP3 import is registered under kImportFiltersKey so
    // that OpenFile can find it for .mp3.
    mixtest::ListImportFilters();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kImportFiltersKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetStringValue(key, "Mp3", GuidToString(CLSID_Mp3Import));
    RegCloseKey(key);
    const std::string path = mixtest::TempPath("vbr.mp3");
    // Needs the external sox and lame programs to make a 15-second untagged VBR file.
    ASSERT_TRUE(testcommon::MakeUntaggedVbrMp3(path, 15)) << "the sox and lame programs are needed";
    // The frame count that lame's own decoder gets from the file is the reference length.
    const std::int64_t reference = testcommon::LameDecodedFrames(path);
    // More than 14 seconds at 44100, that is more than 617400 frames, so a first-frame estimate
    // cannot match by chance.
    ASSERT_GT(reference, 14 * 44100);
    auto source = Create<IWaveSource>(CLSID_FileWaveSource);
    CComQIPtr<IFileSource> file(source);
    ASSERT_EQ(source->SetFormat(44100, 2, 32), S_OK);
    ASSERT_EQ(file->OpenFile(CComBSTR(path.c_str())), S_OK);
    LONGLONG length = 0;
    EXPECT_EQ(source->GetLength(&length), S_OK);
    EXPECT_EQ(length, reference);
    VARIANT_BOOL flag = 0;
    ASSERT_TRUE(mixtest::WaitFor([&] { return source->IsReleased(&flag) == S_OK && flag == VARIANT_TRUE; }));
    CComPtr<IUnknown> wave;
    ASSERT_EQ(source->GetWave(&wave), S_OK);
    // The source was set to two channels, so the wave holds reference*2 samples.
    EXPECT_EQ(std::int64_t(enginetest::ReadAll(wave).size()), reference * 2);
}
}  // namespace
