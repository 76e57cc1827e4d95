// Session files: a rich session written and read back the same, the folder moved as a
// whole, Save As elsewhere, the overwrite question, a failing write, effects with an
// empty state, and clip files that are missing.
#include "SessionTestSupport.h"

#include <map>
#include <tuple>

#include "common/engine/Anchors.h"
#include "common/engine/Effects.h"
#include "platform/com/Stream.h"
#include "platform/controls/MultitrackCtrl.h"
#include "platform/ui/CommandIds.h"
#include "services/ExFileDialog.h"
#include "sonorith/filters/FilterClasses.h"
#include "tests/common/Files.h"


namespace sessionfiletest {
using namespace sessiontest;

using Bytes = std::vector<unsigned char>;

struct Effect {
    CLSID clsid;
    Bytes state;
    bool operator==(const Effect&) const = default;
};

// Saves the effect into a new memory stream, seeks to the end to learn how many bytes were
// written, rewinds and reads them all back; an effect that saves nothing gives an empty vector and
// no Read call.
Bytes StateOf(IAudioTransform* effect) {
    CComPtr<IStream> stream;
    CreateMemoryStream(&stream);
    effect->Save(stream);
    ULONGLONG size = 0;
    stream->Seek(0, STREAM_SEEK_END, &size);
    Bytes state(static_cast<std::size_t>(size));
    // Save leaves the stream positioned at its end, so without this rewind Read would return no
    // bytes.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    if (!state.empty()) stream->Read(state.data(), ULONG(state.size()), &read);
    return state;
}

// The value under kEffectsKey is a packed array of EffectEntry records; the loop steps one record
// at a time and stops before any partial trailing record, so a value of two records yields two
// Effects, each paired with the state its transform saves now.
std::vector<Effect> EffectsOf(IKeyedValues* owner) {
    std::vector<Effect> out;
    const Bytes bytes = ReadBytes(owner, kEffectsKey);
    for (std::size_t at = 0; at + sizeof(EffectEntry) <= bytes.size(); at += sizeof(EffectEntry)) {
        EffectEntry e;
        // Copying into a local record rather than casting the byte buffer avoids reading an
        // EffectEntry from a possibly misaligned address.
        std::memcpy(&e, bytes.data() + at, sizeof e);
        out.push_back({e.clsid, StateOf(e.transform)});
    }
    return out;
}

// One clip as the comparison sees it; offset receives whatever GetClipLength reports, and path
// keeps only the file name.
struct Clip {
    LONGLONG key, start, end, offset;
    std::string path, name;
    Bytes crossfade, group;
    bool operator==(const Clip&) const = default;
};
// values holds the track's values in the order of kTrackKeys, so two Tracks compare position by
// position.
struct Track {
    std::vector<Bytes> values;
    std::vector<Effect> effects;
    std::vector<Clip> clips;
    bool operator==(const Track&) const = default;
};
// length stays 0 for anchors that are not regions, because Describe value-initialises each entry.
struct Anchor {
    CLSID clsid;
    std::string name;
    LONGLONG position, length;
    bool operator==(const Anchor&) const = default;
};
// The defaulted == compares every member, the float tempo exactly, so a session equals another
// only if everything read back is identical.
struct Session {
    float tempo;
    std::vector<Bytes> values;
    std::vector<Effect> masterEffects;
    std::vector<Anchor> anchors;
    std::vector<Track> tracks;
    bool operator==(const Session&) const = default;
};

// The order of these keys fixes the order of the values vectors; both sides of a comparison come
// from Describe, so they line up.
const GUID kMixerKeys[] = {kRenderFormatKey, kMasterMixKey, kNameKey, kTrackMixKey, kPanningKey, kColourKey};
const GUID kTrackKeys[] = {kNameKey, kDisplayKey, kTrackMixKey, kPanningKey, kColourKey, kVolumeCurveKey, kPanCurveKey,
                           kDepthCurveKey};

// Everything a session file keeps, as it is in the document now.
Session Describe(CMultitrackDoc* doc) {
    // The vectors start empty and are filled in the order of the Session members below.
    Session s{doc->m_fTempo, {}, {}, {}, {}};
    auto mixer = ValuesOf(doc->GetMixer());
    for (const GUID& key : kMixerKeys) s.values.push_back(ReadBytes(mixer, key));
    s.masterEffects = EffectsOf(mixer);
    CComQIPtr<IAnchorList> anchors(doc->GetMixer());
    LONGLONG pos = 0;
    // The anchor list is walked by position handle; a handle of 0 marks the end.
    anchors->GetHeadPosition(&pos);
    while (pos != 0) {
        CComPtr<IBaseAnchor> a;
        anchors->GetAt(pos, &a);
        Anchor entry{};
        CComBSTR name;
        a->GetClassID(&entry.clsid);
        a->GetName(&name);
        entry.name = BstrToUtf8(name);
        a->GetPosition(&entry.position);
        // Only anchors that answer to IRegion report a length; markers keep 0.
        if (CComQIPtr<IRegion> region(a); region) region->GetLength(&entry.length);
        s.anchors.push_back(entry);
        anchors->GetNext(&pos);
    }
    LONG tracks = 0;
    doc->GetMixer()->GetTrackCount(&tracks);
    for (LONG i = 0; i < tracks; ++i) {
        CComPtr<ITrack> track = TrackOf(doc, i);
        Track t;
        for (const GUID& key : kTrackKeys) t.values.push_back(ReadBytes(ValuesOf(track), key));
        t.effects = EffectsOf(ValuesOf(track));
        LONGLONG key = 0;
        // Clips are walked the same way, by key, until the key comes back 0.
        track->GetFirstClipPosition(&key);
        while (key != 0) {
            Clip c{key, 0, 0, 0, {}, {}, {}, {}};
            track->GetClipStart(key, &c.start, &c.end);
            track->GetClipLength(key, &c.offset);
            CComPtr<IUnknown> source;
            track->GetClipAt(key, &source);
            // Only the file name is kept, so a session whose folder was moved still compares
            // equal; the full path is checked separately where it matters.
            c.path = std::filesystem::path(ReadText(ValuesOf(source), kPathKey)).filename().string();
            c.name = ReadText(ValuesOf(source), kNameKey);
            c.crossfade = ReadBytes(ValuesOf(source), kCrossfadeKey);
            c.group = ReadBytes(ValuesOf(source), kClipGroupKey);
            t.clips.push_back(c);
            track->GetNextClipPosition(&key);
        }
        s.tracks.push_back(t);
    }
    return s;
}

// Builds a curve value in host byte order: a leading byte 1, a 4-byte point count, then per point
// an 8-byte position and a 4-byte float; two points give 1 + 4 + 2 × 12 = 29 bytes.
Bytes CurveOf(std::initializer_list<std::pair<std::int64_t, float>> points) {
    Bytes b{1};
    const std::int32_t n = std::int32_t(points.size());
    b.insert(b.end(), reinterpret_cast<const unsigned char*>(&n), reinterpret_cast<const unsigned char*>(&n) + 4);
    for (auto [x, v] : points) {
        b.insert(b.end(), reinterpret_cast<const unsigned char*>(&x), reinterpret_cast<const unsigned char*>(&x) + 8);
        b.insert(b.end(), reinterpret_cast<const unsigned char*>(&v), reinterpret_cast<const unsigned char*>(&v) + 4);
    }
    return b;
}

// Appends a new effect of the given class to the owner's effects list and writes the whole list
// back; a nonzero parameter replaces the first value in the effect's saved settings, and 0 leaves
// its defaults.
void AddEffect(IKeyedValues* owner, REFCLSID clsid, float parameter) {
    std::vector<EffectEntry> entries;
    const Bytes old = ReadBytes(owner, kEffectsKey);
    // Sized to the number of whole records held in the old value.
    entries.resize(old.size() / sizeof(EffectEntry));
    std::memcpy(entries.data(), old.data(), old.size());
    for (EffectEntry& e : entries) e.transform->AddRef();  // the list is stored anew
    CComPtr<IAudioTransform> effect;
    ASSERT_EQ(effect.CoCreateInstance(clsid), S_OK);
    // Initialised at 44100 Hz and two channels, as is the fresh effect it is compared against
    // later.
    effect->Init(44100, 2);
    if (parameter != 0.0f) {
        // The first value of the effect's saved settings ("SvFx", version, count, values).
        Bytes state = StateOf(effect);
        // At least 14 bytes are needed so the 4-byte float written at offset 10 lies inside the
        // state.
        ASSERT_GE(state.size(), 14u);
        std::memcpy(state.data() + 10, &parameter, 4);
        CComPtr<IStream> changed;
        CreateMemoryStream(&changed, state.data(), state.size());
        // Loading the edited state is what actually changes the effect's setting.
        ASSERT_EQ(effect->Load(changed), S_OK);
    }
    // Detach hands the effect's reference to the entry, so the stored list holds it.
    entries.push_back({clsid, effect.Detach()});
    // The stored value is the array of records, the layout EffectsOf reads back.
    owner->SetValue(kEffectsKey, entries.data(), ULONG(entries.size() * sizeof(EffectEntry)));
}

class SessionFileTest : public SessionTest {
protected:
    // A session of three tracks in folder "Reich": names, hues, display values, panning,
    // curves, effects with changed settings, clips of files in the folder moved, trimmed
    // and with a crossfade, a track without clips, markers and a region.
    CMultitrackDoc* RichSession() {
        CMultitrackDoc* doc = NewSession("Reich");
        // A failed new-session dialog gives null; callers assert on it.
        if (!doc) return nullptr;
        doc->m_fTempo = 133.5f;
        // a has 4410 stereo frames; b has 2205 frames on one channel.
        const std::string a = WavFile("Reich/a.wav", 4410), b = WavFile("Reich/b.wav", 2205, 1);
        auto mixer = ValuesOf(doc->GetMixer());
        const Panning masterPan{0.1f, 0.0f, -1};
        mixer->SetValue(kPanningKey, &masterPan, sizeof masterPan);
        AddEffect(mixer, CLSID_Echo, 200.0f);

        // The new session already has track 0, so inserting at 1 and 2 gives three tracks.
        for (LONG i = 1; i < 3; ++i) {
            CComPtr<ITrack> t;
            t.CoCreateInstance(CLSID_Track);
            doc->GetMixer()->InsertTrack(i, t);
        }
        const char* names[] = {"Gesang", "Bass", "Chor"};
        for (LONG i = 0; i < 3; ++i) {
            auto values = ValuesOf(TrackOf(doc, i));
            SetName(values, names[i]);
            // Hues 7, 37 and 67, with display values 70, 71 and 72 below.
            SetShort(values, kColourKey, SHORT(30 * i + 7));
            const LONG display = 70 + i;
            values->SetValue(kDisplayKey, &display, sizeof display);
        }
        auto first = ValuesOf(TrackOf(doc, 0));
        const Panning pan{0.25f, -0.5f, 3};
        first->SetValue(kPanningKey, &pan, sizeof pan);
        // Curves of two, one and three points.
        const Bytes volume = CurveOf({{0, 1.0f}, {2000, 0.5f}}), lr = CurveOf({{0, -1.0f}}),
                    fb = CurveOf({{10, 0.25f}, {20, 0.75f}, {30, 0.0f}});
        first->SetValue(kVolumeCurveKey, volume.data(), ULONG(volume.size()));
        first->SetValue(kPanCurveKey, lr.data(), ULONG(lr.size()));
        first->SetValue(kDepthCurveKey, fb.data(), ULONG(fb.size()));
        AddEffect(first, CLSID_Echo, 500.0f);
        // With parameter 0 the Volume effect keeps its default state.
        AddEffect(first, CLSID_Volume, 0.0f);

        LONGLONG length = 0;
        // Two clips on track 0 at frames 0 and 5000, and one on track 2 at 300; track 1 is left
        // without clips.
        EXPECT_EQ(doc->ImportFileAsClip(a, 0, 0, &length), S_OK);
        EXPECT_EQ(doc->ImportFileAsClip(b, 5000, 0, &length), S_OK);
        EXPECT_EQ(doc->ImportFileAsClip(a, 300, 2, &length), S_OK);
        LONGLONG key = 0;
        CComPtr<ITrack> track = TrackOf(doc, 0);
        track->GetFirstClipPosition(&key);
        // The first clip of track 0 gets new times and length, so its read-back values differ from
        // what the import gave.
        track->SetClipTimes(key, 100, 3000);
        track->SetClipLength(key, 100);
        CComPtr<IUnknown> source;
        track->GetClipAt(key, &source);
        SetShort(ValuesOf(source), kCrossfadeKey, CROSSFADE_SINE);
        const std::int32_t group = 3;  // as the display groups clips
        ValuesOf(source)->SetValue(kClipGroupKey, &group, sizeof group);

        CComQIPtr<IAnchorList> anchors(doc->GetMixer());
        // Creates an anchor of the given class, names and places it, sets a length only if it is a
        // region, and adds it to the mixer's list.
        auto anchor = [&](REFCLSID clsid, const char* name, LONGLONG at, LONGLONG len) {
            CComPtr<IBaseAnchor> m;
            m.CoCreateInstance(clsid);
            m->SetName(CComBSTR(name));
            m->SetPosition(at);
            if (CComQIPtr<IRegion> r(m); r) r->SetLength(len);
            anchors->Add(m, nullptr);
        };
        // A marker with an empty name, to check that an empty name is kept too.
        anchor(CLSID_Marker, "", 500, 0);
        anchor(CLSID_RegionMarker, "Teil", 1000, 2000);
        anchor(CLSID_Marker, "Refrain", 1500, 0);
        // The imported files must finish decoding before Describe reads the clips.
        EXPECT_TRUE(WaitForSources(doc));
        return doc;
    }
};

TEST_F(SessionFileTest, RichSessionReadsBackTheSame) {
    CMultitrackDoc* doc = RichSession();
    ASSERT_NE(doc, nullptr);
    const Session written = Describe(doc);
    // The shape is checked first, so a setup step that did nothing fails here rather than passing
    // as an equal empty part.
    ASSERT_EQ(written.tracks.size(), 3u);
    ASSERT_EQ(written.tracks[0].effects.size(), 2u);
    ASSERT_EQ(written.tracks[0].clips.size(), 2u);
    ASSERT_TRUE(written.tracks[1].clips.empty());
    ASSERT_EQ(written.anchors.size(), 3u);
    ASSERT_TRUE(doc->DoFileSave());
    EXPECT_FALSE(doc->IsModified());
    // The first save of a new session asks no question.
    EXPECT_TRUE(prompt.MessageIds().empty());

    CMultitrackDoc* back = Open(doc->GetPathName());
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(WaitForSources(back));
    EXPECT_FALSE(back->IsModified());
    // EXPECT_TRUE on == is used because Session has no printer.
    EXPECT_TRUE(written == Describe(back));
    // Settings that differ from an effect's defaults came back (not just any state).
    CComPtr<IAudioTransform> fresh;
    fresh.CoCreateInstance(CLSID_Echo);
    fresh->Init(44100, 2);
    // A state different from a fresh Echo's shows the changed setting came back, not just any
    // default state.
    EXPECT_NE(Describe(back).tracks[0].effects[0].state, StateOf(fresh));
}

TEST_F(SessionFileTest, FolderMovedAsAWholeFindsItsClips) {
    CMultitrackDoc* doc = RichSession();
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->DoFileSave());
    const Session written = Describe(doc);
    // Closed before the rename, so the reopen reads only what was saved.
    doc->OnCloseDocument();
    std::filesystem::rename(dir + "/Reich", dir + "/Umgezogen");
    prompt.Clear();
    CMultitrackDoc* moved = Open(dir + "/Umgezogen/Reich.msf");
    ASSERT_NE(moved, nullptr);
    ASSERT_TRUE(WaitForSources(moved));
    EXPECT_TRUE(prompt.MessageIds().empty()) << "no clip is missing";
    EXPECT_EQ(moved->GetSessionFolder(), dir + "/Umgezogen");
    EXPECT_TRUE(written == Describe(moved));
    LONGLONG length = 0;
    CComPtr<IUnknown> source;
    LONGLONG key = 0;
    TrackOf(moved, 2)->GetFirstClipPosition(&key);
    TrackOf(moved, 2)->GetClipAt(key, &source);
    // A length of 4410 frames shows file a was decoded from the new folder.
    CComQIPtr<IWaveSource>(source)->GetLength(&length);
    EXPECT_EQ(length, 4410);
    // The stored path now points into the renamed folder although the file was saved with the old
    // one.
    EXPECT_EQ(ReadText(ValuesOf(source), kPathKey), dir + "/Umgezogen/a.wav");
}

TEST_F(SessionFileTest, SaveAsElsewhereKeepsTheSessionFolderAndEverySaveAsksBeforeOverwriting) {
    CMultitrackDoc* doc = NewSession("Ort");
    ASSERT_NE(doc, nullptr);
    const std::string folder = doc->GetSessionFolder();
    std::filesystem::create_directories(dir + "/anders");
    const std::string other = dir + "/anders/kopie.msf";
    // Saved under a folder outside the session folder; the session folder stays where it was
    // created.
    ASSERT_TRUE(doc->DoSave(other, true));
    EXPECT_EQ(doc->GetPathName(), other);
    EXPECT_EQ(doc->GetSessionFolder(), folder);
    EXPECT_TRUE(prompt.MessageIds().empty());

    // Saving again asks every time; Cancel leaves the file as it was.
    prompt.Clear();
    // The queued answer confirms the overwrite question that this save asks.
    prompt.AnswerMessage(IDOK);
    doc->m_fTempo = 99.0f;
    ASSERT_TRUE(doc->DoFileSave());
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{mtids::IDS_CONFIRM_OVERWRITE});
    EXPECT_NE(prompt.Asked()[0].text.find(other), std::string::npos);
    const Bytes saved = testcommon::ReadWholeFileAs<std::vector<unsigned char>>(other);
    prompt.Clear();
    // With Cancel the save returns false, the file's bytes stay the same and the document stays
    // modified.
    prompt.AnswerMessage(IDCANCEL);
    doc->m_fTempo = 77.0f;
    // Marked modified so the test can check that the cancelled save leaves the flag set.
    doc->SetModifiedFlag(true);
    EXPECT_FALSE(doc->DoFileSave());
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{mtids::IDS_CONFIRM_OVERWRITE});
    EXPECT_EQ(testcommon::ReadWholeFileAs<std::vector<unsigned char>>(other), saved);
    EXPECT_TRUE(doc->IsModified());

    // "Speichern unter" is the program's save dialog: a name typed without its extension
    // gets ".msf", and replacing a file is asked once, by the save.
    for (UINT answer : {0u, UINT(IDOK)}) {
        SCOPED_TRACE(answer);
        prompt.Clear();
        prompt.OperateModal([this](CDialog& d) {
            auto* files = dynamic_cast<CExSaveDialog*>(&d);
            ASSERT_NE(files, nullptr) << "the program's own save dialog";
            ASSERT_TRUE(files->NavigateTo(dir + "/anders"));
            d.SetDlgItemText(CExFileDialog::kNameId, "neu");
            d.SendMessage(WM_COMMAND, IDOK);
        });
        if (answer) prompt.AnswerMessage(answer);
        // Routed as a menu command, so the save dialog and the question come from the command's
        // own handling.
        ASSERT_TRUE(doc->OnCmdMsg(ID_FILE_SAVE_AS, CN_COMMAND, nullptr, nullptr));
        EXPECT_EQ(doc->GetPathName(), dir + "/anders/neu.msf");
        EXPECT_EQ(prompt.MessageIds(), answer ? std::vector<UINT>{mtids::IDS_CONFIRM_OVERWRITE} : std::vector<UINT>{});
    }
}

// The engine's writer, failing from the n-th value on.
class FailingWriter final : public ComObject<FailingWriter, IChunkWriter> {
public:
    CComPtr<IChunkWriter> real;
    int valuesLeft = 0;
    HRESULT Open(BSTR path) override { return real->Open(path); }
    HRESULT Close() override { return real->Close(); }
    HRESULT BeginChunk(REFGUID tag) override { return real->BeginChunk(tag); }
    HRESULT EndChunk() override { return real->EndChunk(); }
    HRESULT WriteValue(REFGUID tag, const void* data, ULONG size) override {
        return valuesLeft-- > 0 ? real->WriteValue(tag, data, size) : STG_E_MEDIUMFULL;
    }
};

class FailingSaveDoc : public CMultitrackDoc {
public:
    // Read when each writer is created, so the value set before a DoFileSave governs that save.
    static inline int failAfter = 0;

protected:
    HRESULT CreateChunkWriter(CComPtr<IChunkWriter>& writer) override {
        auto failing = MakeComObject<FailingWriter>();
        HRESULT hr = failing->real.CoCreateInstance(CLSID_ChunkWriter);
        failing->valuesLeft = failAfter;
        writer = failing.p;
        return hr;
    }
};

TEST_F(SessionFileTest, AFailedWriteKeepsTheOldFileAndTheDocumentModified) {
    // Set before RichSession so the template creates a FailingSaveDoc.
    makeDoc = [] { return static_cast<CDocument*>(new FailingSaveDoc); };
    CMultitrackDoc* doc = RichSession();
    ASSERT_NE(doc, nullptr);
    // A limit this large lets the first save succeed and gives the file to compare against.
    FailingSaveDoc::failAfter = 1 << 30;
    ASSERT_TRUE(doc->DoFileSave());
    const Bytes before = testcommon::ReadWholeFileAs<std::vector<unsigned char>>(doc->GetPathName());
    // Failures at the tempo, in the tracks and at the last clip value.
    for (int failAfter : {0, 10, 40}) {
        SCOPED_TRACE(failAfter);
        FailingSaveDoc::failAfter = failAfter;
        doc->SetModifiedFlag(true);
        prompt.Clear();
        prompt.AnswerMessage(IDOK);
        EXPECT_FALSE(doc->DoFileSave());
        // The overwrite question is confirmed, then the failure is reported.
        EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{mtids::IDS_CONFIRM_OVERWRITE, AFX_IDP_FAILED_TO_SAVE_DOC}));
        EXPECT_EQ(testcommon::ReadWholeFileAs<std::vector<unsigned char>>(doc->GetPathName()), before);
        EXPECT_TRUE(doc->IsModified());
    }
    std::size_t files = 0;
    // Only regular files count: Reich.msf, a.wav and b.wav.
    for (const auto& entry : std::filesystem::directory_iterator(doc->GetSessionFolder())) files += entry.is_regular_file();
    EXPECT_EQ(files, 3u) << "the session file and two clip files; no temporary file left";
}

// A built-in effect whose saved state is empty: it reads back through Load with an empty
// stream and stays in the list.
class EmptyStateEffect final : public ComObject<EmptyStateEffect, IAudioTransform> {
public:
    HRESULT Process(SAFEARRAY*, SAFEARRAY**) override { return S_OK; }
    HRESULT Drain(SAFEARRAY**) override { return S_FALSE; }
    HRESULT GetPages(CAUUID*) override { return E_NOTIMPL; }
    HRESULT Reset() override { return S_OK; }
    HRESULT Init(LONG, SHORT) override { return S_OK; }
    HRESULT Save(IStream*) override { return S_OK; }
    HRESULT Load(IStream* stream) override {
        // Starting at 1 means a Seek that reports nothing is not counted as an empty load.
        ULONGLONG size = 1;
        stream->Seek(0, STREAM_SEEK_END, &size);
        loadedEmpty += size == 0;
        return S_OK;
    }
    HRESULT GetSizeMax(ULONGLONG* size) override {
        *size = 0;
        return S_OK;
    }
    HRESULT SetRange(LONGLONG, LONGLONG) override { return S_OK; }
    HRESULT GetName(BSTR* name) override {
        *name = SysAllocStringUtf8("Leer");
        return S_OK;
    }
    static inline int loadedEmpty = 0;
};

TEST_F(SessionFileTest, EffectWithAnEmptyStateReadsBack) {
    // Registered under CLSID_Volume so AddEffect creates this effect; parameter 0 skips the state
    // edit, which would fail on an empty state.
    RegisterStaticClass(CLSID_Volume, &CreateComInstance<EmptyStateEffect>);
    CMultitrackDoc* doc = NewSession("Leer");
    ASSERT_NE(doc, nullptr);
    AddEffect(ValuesOf(TrackOf(doc, 0)), CLSID_Volume, 0.0f);
    const bool saved = doc->DoFileSave();
    // Reset after the save so only loads made while reopening count.
    EmptyStateEffect::loadedEmpty = 0;
    CMultitrackDoc* back = saved ? Open(doc->GetPathName()) : nullptr;
    const std::vector<Effect> effects = back ? EffectsOf(ValuesOf(TrackOf(back, 0))) : std::vector<Effect>{};
    // Results are gathered before the engine's class is registered again and before any ASSERT, so
    // an early return cannot skip the restore.
    SonorithRegisterStaticClasses();  // the engine's own class again
    ASSERT_TRUE(saved);
    ASSERT_NE(back, nullptr);
    // Exactly one load, and it came from an empty stream.
    EXPECT_EQ(EmptyStateEffect::loadedEmpty, 1);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_TRUE(effects[0].state.empty());
}

// File names are bytes: a clip of a file whose name is no UTF-8 (a Latin-1 "ä") keeps
// that name through a save and is found again when the session is reopened.
TEST_F(SessionFileTest, ClipOfAFileNamedInLatin1IsFoundAfterReopening) {
    CMultitrackDoc* doc = NewSession("Latin");
    ASSERT_NE(doc, nullptr);
    const std::string wav = WavFile("Latin/S\xE4nger.wav", 2000);
    LONGLONG length = 0;
    ASSERT_EQ(doc->ImportFileAsClip(wav, 0, 0, &length), S_OK);
    ASSERT_TRUE(WaitForSources(doc));
    LONGLONG key = 0;
    CComPtr<IUnknown> source;
    TrackOf(doc, 0)->GetFirstClipPosition(&key);
    TrackOf(doc, 0)->GetClipAt(key, &source);
    // The path is kept exactly as given, byte for byte.
    EXPECT_EQ(ReadText(ValuesOf(source), kPathKey), wav);
    ASSERT_TRUE(doc->DoFileSave());
    const std::string path = doc->GetPathName();
    doc->OnCloseDocument();

    prompt.Clear();
    CMultitrackDoc* back = Open(path);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(prompt.MessageIds().empty()) << "no clip is missing";
    // Released so GetClipAt can fill it again; CComPtr's address-of expects an empty pointer.
    source.Release();
    key = 0;
    TrackOf(back, 0)->GetFirstClipPosition(&key);
    // A nonzero key shows the clip survived the reopen.
    ASSERT_NE(key, 0);
    TrackOf(back, 0)->GetClipAt(key, &source);
    VARIANT_BOOL missing = VARIANT_TRUE;
    CComQIPtr<IFileSource>(source)->IsMissing(&missing);
    EXPECT_EQ(missing, VARIANT_FALSE);
    EXPECT_EQ(ReadText(ValuesOf(source), kPathKey), wav);
}

TEST_F(SessionFileTest, MissingClipFileIsNamedKeptSilentAndSavedWithItsPath) {
    CMultitrackDoc* doc = NewSession("Fehlt");
    ASSERT_NE(doc, nullptr);
    const std::string wav = WavFile("Fehlt/weg.wav", 2000);
    LONGLONG length = 0;
    ASSERT_EQ(doc->ImportFileAsClip(wav, 700, 0, &length), S_OK);
    ASSERT_TRUE(WaitForSources(doc));
    ASSERT_TRUE(doc->DoFileSave());
    const std::string path = doc->GetPathName();
    doc->OnCloseDocument();
    // Removed after the document is closed, so only the reopen meets the missing file.
    std::filesystem::remove(wav);

    prompt.Clear();
    CMultitrackDoc* back = Open(path);
    ASSERT_NE(back, nullptr);
    // Exactly one message, the list of missing clips, naming the file's path.
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{mtids::IDS_MISSING_CLIPS});
    EXPECT_NE(prompt.Asked()[0].text.find(wav), std::string::npos) << prompt.Asked()[0].text;
    LONGLONG key = 0, start = 0, end = 0;
    TrackOf(back, 0)->GetFirstClipPosition(&key);
    ASSERT_NE(key, 0);
    TrackOf(back, 0)->GetClipStart(key, &start, &end);
    EXPECT_EQ(start, 700);
    // 700 + 2000 frames: the saved times are kept although the audio is gone.
    EXPECT_EQ(end, 2700);
    CComPtr<IUnknown> source;
    TrackOf(back, 0)->GetClipAt(key, &source);
    VARIANT_BOOL missing = VARIANT_FALSE, hasFile = VARIANT_FALSE;
    CComQIPtr<IFileSource>(source)->IsMissing(&missing);
    CComQIPtr<IWaveSource>(source)->HasFile(&hasFile);
    EXPECT_NE(missing, VARIANT_FALSE);
    EXPECT_NE(hasFile, VARIANT_FALSE) << "no clip-saving dialog at the next save";
    EXPECT_EQ(ReadText(ValuesOf(source), kPathKey), wav);

    // Saved and read again, it still names the file it had.
    prompt.Clear();
    // The session file exists, so this save asks the overwrite question.
    prompt.AnswerMessage(IDOK);
    ASSERT_TRUE(back->DoFileSave());
    // HasFile being true keeps the clip-saving dialog from running.
    EXPECT_EQ(prompt.clipDialogs, 0);
    back->OnCloseDocument();
    prompt.Clear();
    CMultitrackDoc* again = Open(path);
    ASSERT_NE(again, nullptr);
    source.Release();
    // GetFirstClipPosition overwrites key, so the old value does not matter.
    TrackOf(again, 0)->GetFirstClipPosition(&key);
    TrackOf(again, 0)->GetClipAt(key, &source);
    EXPECT_EQ(ReadText(ValuesOf(source), kPathKey), wav);
}

}  // namespace sessionfiletest
