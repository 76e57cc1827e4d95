// The edit journal: what it holds while a document is edited, and crash recovery of
// edited documents from the journals a killed process left.
#include <linux/io_uring.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "EngineTestUtil.h"
#include "common/engine/Filters.h"
#include "platform/win/System.h"
#include "sonorith/EditableWave.h"
#include "sonorith/core/EditJournal.h"
#include "sonorith/core/FlushTimer.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/EngineTask.h"
#include "tests/common/Files.h"

using namespace enginetest;
using sonorith::JournalImage;
using sonorith::JournalPiece;

namespace {

constexpr SHORT kChannels = 2;

// Distinct in every frame and channel of every run.
std::vector<float> Run(LONGLONG first, LONGLONG frames) {
    std::vector<float> v(size_t(frames) * kChannels);
    for (LONGLONG f = 0; f < frames; ++f)
        for (int c = 0; c < kChannels; ++c) v[size_t(f * kChannels + c)] = float((first + f) * kChannels + c) / 1e6f;
    return v;
}

std::vector<std::string> FilesOf(pid_t pid, const char* kind) {
    const std::string prefix = std::string("sonavelle_") + kind + "_" + std::to_string(pid) + "_";
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(win::GetTempPath()))
        if (e.path().filename().string().starts_with(prefix) && e.path().extension() == ".tmp")
            out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Waits, with a generous deadline, until a journal of process `pid` satisfies `done`.
std::optional<std::pair<std::string, JournalImage>> WaitForJournal(pid_t pid,
                                                                  const std::function<bool(const JournalImage&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string& path : FilesOf(pid, "edits")) {
            JournalImage image;
            if (sonorith::ReadJournalFile(path, &image) && done(image)) return std::pair{path, image};
        }
        usleep(10'000);
    }
    return std::nullopt;
}

std::int64_t FramesOf(const JournalImage& image) {
    std::int64_t n = 0;
    for (const JournalPiece& p : image.pieces) n += p.frames;
    return n;
}

// Two runs written through one storage, so they are two sessions of one file.
struct TwoRuns {
    CComPtr<IWaveData> a, b;
    TwoRuns(LONGLONG aFrames, LONGLONG bFrames) {
        auto storage = Create<IWaveStorage>(CLSID_WaveStorage);
        CComQIPtr<IWaveSink> sink(storage);
        storage->SetSampleFormat(32, 0);
        sink->SetFormat(44100, kChannels);
        for (auto [first, frames] : {std::pair{0LL, aFrames}, {100000LL, bFrames}}) {
            sink->Open();
            CSafeArray block = FloatBlock(Run(first, frames));
            sink->Write(block);
            sink->Close();
        }
        storage->GetWave(&a);
        storage->GetWave(&b);
    }
};

// Everything a document is, read through the public interfaces.
struct AnchorValues {
    CLSID kind{};
    LONGLONG position = 0, length = 0;
    LONG loops = 0;
    std::string name;
    bool operator==(const AnchorValues&) const = default;
};
struct DocumentValues {
    Format format;
    SHORT bits = 0;
    LONG unityNote = 0;
    ULONG fineTune = 0;
    std::vector<AnchorValues> anchors;
    std::vector<float> samples;
    bool operator==(const DocumentValues&) const = default;
};

std::vector<AnchorValues> AnchorsOf(IUnknown* wave) {
    CComQIPtr<IAnchorList> list(wave);
    std::vector<AnchorValues> out;
    LONGLONG at = 0;
    list->GetHeadPosition(&at);
    for (; at != 0; list->GetNext(&at)) {
        CComPtr<IBaseAnchor> a;
        list->GetAt(at, &a);
        AnchorValues v;
        a->GetClassID(&v.kind);
        a->GetPosition(&v.position);
        if (CComQIPtr<IRegion> r(a.p); r) r->GetLength(&v.length);
        if (CComQIPtr<ISamplerLoop> l(a.p); l) l->GetLoopCount(&v.loops);
        CComBSTR name;
        a->GetName(&name);
        v.name = name.ToUtf8();
        out.push_back(v);
    }
    return out;
}

DocumentValues ValuesOf(IEditableWave* wave) {
    DocumentValues d;
    d.format = FormatOf(wave);
    wave->GetResolution(&d.bits);
    CComQIPtr<ISamplerInfo>(wave)->GetPitch(&d.unityNote, &d.fineTune);
    d.anchors = AnchorsOf(wave);
    d.samples = ReadAll(wave);
    return d;
}

CComPtr<IBaseAnchor> MakeAnchor(const AnchorValues& v) {
    auto a = Create<IBaseAnchor>(v.kind);
    a->SetPosition(v.position);
    a->SetName(CComBSTR(v.name));
    if (CComQIPtr<IRegion> r(a.p); r) r->SetLength(v.length);
    if (CComQIPtr<ISamplerLoop> l(a.p); l) l->SetLoopCount(v.loops);
    return a;
}

// A frame-level model of the edits, to know what the document must hold.
void Splice(std::vector<float>& v, LONGLONG at, const std::vector<float>& frames) {
    v.insert(v.begin() + at * kChannels, frames.begin(), frames.end());
}
void Cut(std::vector<float>& v, LONGLONG a, LONGLONG b) { v.erase(v.begin() + a * kChannels, v.begin() + b * kChannels); }

// Two documents, edited as a user would: cut, paste, silence, an undone step, anchors,
// pitch and resolution; the second takes a piece of the first, so both name one file.
// Without documents only the values they must end with are worked out.
struct EditedDocuments {
    DocumentValues first, second;

    EditedDocuments() { Edit(nullptr, nullptr); }

    void Edit(UndoDocument* one, UndoDocument* two) {
        std::optional<TwoRuns> runs;
        CComPtr<ISilenceSource> silence;
        if (one) {
            runs.emplace(3000, 800);
            silence = Create<ISilenceSource>(CLSID_SilenceSource);
            silence->Init(400, 44100, kChannels);
        }
        auto edit = [](UndoDocument* doc, auto change) {
            if (!doc) return;
            doc->wave->BeginEdit(1, CComBSTR("Schritt"));
            change(doc->wave.p);
            doc->wave->EndEdit();
        };
        std::vector<float>& v = first.samples;
        edit(one, [&](IEditableWave* w) { w->Insert(0, runs->a, 0, 3000); });
        v = Run(0, 3000);
        edit(one, [](IEditableWave* w) { w->Remove(500, 1200); });
        Cut(v, 500, 1200);
        edit(one, [&](IEditableWave* w) { w->Insert(100, runs->b, 200, 300); });
        Splice(v, 100, Run(100200, 300));
        edit(one, [&](IEditableWave* w) { w->Insert(2000, CComQIPtr<IWaveData>(silence), 0, 400); });
        Splice(v, 2000, std::vector<float>(400 * kChannels, 0.0f));
        edit(one, [&](IEditableWave* w) { w->Insert(0, runs->a, 0, 10); });
        if (one) one->UndoSteps(-1);
        first.anchors = {{CLSID_Marker, 10, 0, 0, "Anfang"},
                         {CLSID_RegionMarker, 100, 300, 0, "Refrain ü"},
                         {CLSID_SamplerLoop, 50, 20, 3, ""}};
        first.format = second.format = {44100, kChannels};
        first.bits = 24;
        first.unityNote = 64;
        first.fineTune = 0x40000000;
        if (one) {
            for (const AnchorValues& a : first.anchors) CComQIPtr<IAnchorList>(one->wave)->Add(MakeAnchor(a), nullptr);
            CComQIPtr<ISamplerInfo>(one->wave)->SetPitch(first.unityNote, first.fineTune);
            one->wave->SetFormat(44100, kChannels, first.bits);
        }
        edit(two, [&](IEditableWave* w) { w->InsertWave(0, one->wave); });
        edit(two, [&](IEditableWave* w) { w->Remove(590, LengthOf(w)); });
        edit(two, [&](IEditableWave* w) { w->Remove(0, 90); });
        second.bits = 16;
        second.unityNote = 60;
        second.samples.assign(v.begin() + 90 * kChannels, v.begin() + 590 * kChannels);
    }

    // True once the journals hold both documents as last edited.
    bool Journalled(pid_t pid) const {
        auto matches = [](const DocumentValues& d) {
            return [&d](const JournalImage& j) {
                return FramesOf(j) == std::int64_t(d.samples.size() / kChannels) && j.bits == d.bits &&
                       j.anchors.size() == d.anchors.size() && j.unityNote == d.unityNote;
            };
        };
        return WaitForJournal(pid, matches(first)) && WaitForJournal(pid, matches(second));
    }
};

// A child edits the documents, waits until its journals hold them and is killed.
pid_t EditAndKill(EditedDocuments* docs) {
    int readEnd = -1;
    const pid_t pid = testcommon::ForkWithPipe(
        [&](int report) {
            auto* one = new UndoDocument;  // never released: the process dies with them
            auto* two = new UndoDocument;
            docs->Edit(one, two);
            const char done = docs->Journalled(getpid()) ? 'k' : 'n';
            if (write(report, &done, 1) != 1) _exit(3);
            for (;;) pause();
        },
        &readEnd);
    EXPECT_EQ(testcommon::ReadReportAndKill(readEnd, pid), 'k')
        << "n: its journals never showed the last edits, 0: the editing process died early";
    return pid;
}

HRESULT RecoverEdits(const std::string& journal, IEditableWave* wave, IWaveData** audio) {
    return Create<IEditRecovery>(CLSID_EditRecovery)->RecoverEdits(CComBSTR(journal), wave, audio);
}

TEST(EditJournal, FollowsEachEditUndoAndRedoAndGoesWithTheWave) {
    std::string journal;
    {
        TwoRuns runs(1000, 200);
        UndoDocument doc;
        auto piecesAre = [](std::vector<std::array<std::int64_t, 3>> expected) {
            // (run 0 or 1, first frame, frames); both runs are sessions of one file.
            return [expected](const JournalImage& j) {
                if (j.pieces.size() != expected.size() || j.files.size() != 1) return false;
                for (size_t i = 0; i < expected.size(); ++i) {
                    const JournalPiece& p = j.pieces[i];
                    const JournalPiece& firstRun = j.pieces[0];
                    const bool sameRun = p.session == firstRun.session;
                    if (p.file != 0 || sameRun != (expected[i][0] == expected[0][0]) || p.offset != expected[i][1] ||
                        p.frames != expected[i][2])
                        return false;
                }
                return j.rate == 44100 && j.channels == kChannels;
            };
        };
        doc.wave->BeginEdit(1, nullptr);
        doc.wave->Insert(0, runs.a, 0, 1000);
        doc.wave->EndEdit();
        auto found = WaitForJournal(getpid(), piecesAre({{0, 0, 1000}}));
        ASSERT_TRUE(found);
        journal = found->first;
        const std::vector<std::string> ours = FilesOf(getpid(), "audio");
        EXPECT_NE(std::find(ours.begin(), ours.end(), found->second.files[0].path), ours.end());

        doc.wave->BeginEdit(1, nullptr);
        doc.wave->Remove(200, 300);
        doc.wave->Insert(100, runs.b, 50, 100);
        doc.wave->EndEdit();
        const std::vector<std::array<std::int64_t, 3>> edited = {{0, 0, 100}, {1, 50, 100}, {0, 100, 100}, {0, 300, 700}};
        ASSERT_TRUE(WaitForJournal(getpid(), piecesAre(edited)));
        doc.UndoSteps(-1);
        ASSERT_TRUE(WaitForJournal(getpid(), piecesAre({{0, 0, 1000}}))) << "undo";
        doc.UndoSteps(1);
        ASSERT_TRUE(WaitForJournal(getpid(), piecesAre(edited))) << "redo";
        EXPECT_EQ(FilesOf(getpid(), "edits"), std::vector<std::string>{journal}) << "one journal, for the document";

        // The journal of a running process is not recovered, also not by it.
        auto wave = Create<IEditableWave>(CLSID_EditableWave);
        CComPtr<IWaveData> audio;
        EXPECT_LT(RecoverEdits(journal, wave, &audio), 0);
        EXPECT_EQ(audio.p, nullptr);
        EXPECT_EQ(FormatOf(wave).channels, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(journal)) << "the journal goes with its wave";
}

using Anchors = std::vector<std::pair<std::int64_t, std::u16string>>;  // position, name

// Whether a journal holds these anchors, in this order.
std::function<bool(const JournalImage&)> JournalAnchorsAre(const Anchors& expected) {
    return [expected](const JournalImage& j) {
        Anchors got;
        for (const auto& a : j.anchors) got.emplace_back(a.position, a.name);
        return got == expected;
    };
}

// Steps that change the anchors alone reach the journal as the audio's do, undo too.
TEST(EditJournal, FollowsStepsThatChangeOnlyTheAnchors) {
    TwoRuns runs(1000, 10);
    UndoDocument doc;
    CComQIPtr<IAnchorList> list(doc.wave);
    LONGLONG marker = 0, region = 0;
    doc.wave->BeginEdit(1, nullptr);
    doc.wave->Insert(0, runs.a, 0, 1000);
    list->Add(MakeAnchor({CLSID_Marker, 10, 0, 0, "Anfang"}), &marker);
    list->Add(MakeAnchor({CLSID_RegionMarker, 100, 300, 0, "Refrain"}), &region);
    doc.wave->EndEdit();
    auto anchorsAre = JournalAnchorsAre;
    ASSERT_TRUE(WaitForJournal(getpid(), anchorsAre({{10, u"Anfang"}, {100, u"Refrain"}})));
    auto anchor = [&](LONGLONG key) {
        CComPtr<IBaseAnchor> a;
        EXPECT_EQ(list->GetAt(key, &a), S_OK);
        return a;
    };
    const struct {
        const char* what;
        std::function<void()> change;
        Anchors journal;
    } steps[] = {
        {"rename", [&] { anchor(marker)->SetName(CComBSTR("Start")); }, {{10, u"Start"}, {100, u"Refrain"}}},
        {"move", [&] { anchor(region)->SetPosition(200); }, {{10, u"Start"}, {200, u"Refrain"}}},
        {"remove", [&] { list->RemoveAt(marker); }, {{200, u"Refrain"}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        doc.wave->BeginEdit(1, nullptr);
        step.change();
        doc.wave->EndEdit();
        ASSERT_TRUE(WaitForJournal(getpid(), anchorsAre(step.journal)));
    }
    doc.UndoSteps(-2);
    EXPECT_TRUE(WaitForJournal(getpid(), anchorsAre({{10, u"Start"}, {100, u"Refrain"}}))) << "undo";
}

// A list of many markers whose steps each change a few of them: the journal holds every
// marker as the wave does, the untouched ones too, after each step, an undo and a redo.
TEST(EditJournal, FollowsStepsAmongManyMarkers) {
    TwoRuns runs(1000, 10);
    UndoDocument doc;
    CComQIPtr<IAnchorList> list(doc.wave);
    std::vector<LONGLONG> keys(300);
    Anchors model;
    doc.wave->BeginEdit(1, nullptr);
    doc.wave->Insert(0, runs.a, 0, 1000);
    for (int i = 0; i < int(keys.size()); ++i) {
        const std::string name = "Marke " + std::to_string(i);
        list->Add(MakeAnchor({CLSID_Marker, 3 * i, 0, 0, name}), &keys[std::size_t(i)]);
        model.emplace_back(3 * i, std::u16string(name.begin(), name.end()));
    }
    doc.wave->EndEdit();
    ASSERT_TRUE(WaitForJournal(getpid(), JournalAnchorsAre(model)));
    auto anchor = [&](std::size_t i) {
        CComPtr<IBaseAnchor> a;
        EXPECT_EQ(list->GetAt(keys[i], &a), S_OK);
        return a;
    };
    const struct {
        const char* what;
        std::function<void()> change;
        std::function<void(Anchors&)> expect;
    } steps[] = {
        {"rename one in the middle", [&] { anchor(150)->SetName(CComBSTR("Mitte")); },
         [](Anchors& m) { m[150].second = u"Mitte"; }},
        {"rename the first and the last", [&] {
             anchor(0)->SetName(CComBSTR("Erste"));
             anchor(299)->SetName(CComBSTR("Letzte mit langem Namen"));
         },
         [](Anchors& m) {
             m[0].second = u"Erste";
             m[299].second = u"Letzte mit langem Namen";
         }},
        {"move one", [&] { anchor(77)->SetPosition(999); }, [](Anchors& m) { m[77].first = 999; }},
        {"remove a run", [&] { for (std::size_t i = 40; i < 90; ++i) list->RemoveAt(keys[i]); },
         [](Anchors& m) { m.erase(m.begin() + 40, m.begin() + 90); }},
        {"add one at the end", [&] { list->Add(MakeAnchor({CLSID_Marker, 5, 0, 0, "Neu"}), nullptr); },
         [](Anchors& m) { m.emplace_back(5, u"Neu"); }},
    };
    std::vector<Anchors> states{model};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        doc.wave->BeginEdit(1, nullptr);
        step.change();
        doc.wave->EndEdit();
        step.expect(model);
        states.push_back(model);
        ASSERT_TRUE(WaitForJournal(getpid(), JournalAnchorsAre(model)));
    }
    for (std::size_t back = 1; back < states.size(); ++back) {
        doc.UndoSteps(-1);
        EXPECT_TRUE(WaitForJournal(getpid(), JournalAnchorsAre(states[states.size() - 1 - back]))) << "undo " << back;
    }
    doc.UndoSteps(int(states.size()) - 1);
    EXPECT_TRUE(WaitForJournal(getpid(), JournalAnchorsAre(states.back()))) << "redo";
}

TEST(EditJournal, RecoveryGivesTheDocumentsAsLastEditedAndAdoptsWhatIsTaken) {
    EditedDocuments docs;
    const pid_t pid = EditAndKill(&docs);
    const std::vector<std::string> journals = FilesOf(pid, "edits");
    const std::vector<std::string> audio = FilesOf(pid, "audio");
    ASSERT_EQ(journals.size(), 2u);
    std::vector<std::string> before;
    for (const auto& f : journals) before.push_back(testcommon::ReadWholeFile(f));
    for (const auto& f : audio) before.push_back(testcommon::ReadWholeFile(f));

    std::vector<DocumentValues> recovered;
    for (const std::string& journal : journals) {
        SCOPED_TRACE(journal);
        auto wave = Create<IEditableWave>(CLSID_EditableWave);
        CComPtr<IWaveData> samples;
        ASSERT_EQ(RecoverEdits(journal, wave, &samples), S_OK);
        ASSERT_EQ(wave->Assign(samples, 0, LengthOf(samples)), S_OK);
        recovered.push_back(ValuesOf(wave));

        auto recovery = Create<IEditRecovery>(CLSID_EditRecovery);
        std::vector<std::string> named;
        for (LONG i = 0;; ++i) {
            CComBSTR file;  // an out parameter takes an empty string: a filled one would leak
            if (recovery->GetEditsFile(CComBSTR(journal), i, &file) != S_OK) break;
            named.push_back(file.ToUtf8());
        }
        EXPECT_EQ(named, audio);
    }
    EXPECT_TRUE(recovered == (std::vector{docs.first, docs.second}) || recovered == (std::vector{docs.second, docs.first}));

    std::vector<std::string> after;
    for (const auto& f : journals) after.push_back(testcommon::ReadWholeFile(f));
    for (const auto& f : audio) after.push_back(testcommon::ReadWholeFile(f));
    EXPECT_EQ(after, before) << "recovery changes no file";

    // Taken into waves, the journals and their audio go at the next clean shutdown.
    EXPECT_EQ(EngineShutdown(), S_OK);
    for (const auto& f : journals) EXPECT_FALSE(std::filesystem::exists(f)) << f;
    for (const auto& f : audio) EXPECT_FALSE(std::filesystem::exists(f)) << f;
}

TEST(EditJournal, ADamagedJournalGivesNothingLostAudioBecomesSilenceAndADeclinedJournalStays) {
    EditedDocuments docs;
    const pid_t pid = EditAndKill(&docs);
    const std::vector<std::string> journals = FilesOf(pid, "edits");
    ASSERT_EQ(journals.size(), 2u);
    std::string good, goodPath;  // one image alone, as earlier builds wrote a journal
    JournalImage image;
    for (const auto& j : journals)
        if (JournalImage read; sonorith::ReadJournalFile(j, &read) && read.anchors.size() == 3) {
            read.durable = true;  // as once its audio was durable: one in part is offered as damaged
            const std::vector<unsigned char> b = sonorith::EncodeJournal(read);
            good.assign(b.begin(), b.end()), goodPath = j, image = read;
        }
    ASSERT_FALSE(good.empty()) << "the first document's journal";
    ASSERT_EQ(image.files.size(), 1u);
    const std::string audioBytes = testcommon::ReadWholeFile(image.files[0].path);
    const std::string folder = win::GetTempPath();

    auto encoded = [&](const std::function<void(JournalImage&)>& change) {
        JournalImage j = image;
        change(j);
        const std::vector<unsigned char> b = sonorith::EncodeJournal(j);
        return std::string(b.begin(), b.end());
    };
    auto flipped = [&](size_t at) {
        std::string b = good;
        b[at] = char(b[at] ^ 0x10);
        return b;
    };
    const std::string damagedAudio = folder + "sonavelle_audio_damaged_1.tmp";
    std::string broken = audioBytes;
    broken[64 + 48 + 40] = char(broken[64 + 48 + 40] ^ 0x10);  // a sample of the first block
    Write(damagedAudio, broken);
    // That block reads as silence; the frames of it the journal names are missing.
    auto at32 = [&](size_t i) {
        const auto* p = reinterpret_cast<const unsigned char*>(audioBytes.data() + i);
        return std::uint32_t(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24);
    };
    const std::uint32_t firstBlockSession = at32(64 + 24);
    const std::int64_t firstBlockFrames = at32(64 + 32);
    std::int64_t namedOfFirstBlock = 0;
    for (const auto& piece : image.pieces)
        if (piece.file == 0 && piece.session == firstBlockSession)
            namedOfFirstBlock += std::max<std::int64_t>(0, std::min(piece.offset + piece.frames, firstBlockFrames) - piece.offset);
    ASSERT_GT(namedOfFirstBlock, 0);
    const struct {
        const char* what;
        std::string bytes;
        HRESULT result;
        std::int64_t missing;  // frames silent in place of audio that could not be read
    } cases[] = {
        {"empty", "", S_FALSE, 0},
        {"cut short", good.substr(0, good.size() - 5), S_FALSE, 0},
        {"a header byte", flipped(26), S_FALSE, 0},
        {"a payload byte", flipped(good.size() - 3), S_FALSE, 0},
        {"audio it names is damaged", encoded([&](JournalImage& j) { j.files[0].path = damagedAudio; }),
         EDITS_S_DAMAGED, namedOfFirstBlock},
        {"audio it names is missing",
         encoded([&](JournalImage& j) { j.files[0].path = folder + "sonavelle_audio_gone.tmp"; }), S_FALSE, 0},
        {"another file under its name", encoded([](JournalImage& j) { j.files[0].id ^= 1; }), S_FALSE, 0},
        {"a run the file does not hold", encoded([](JournalImage& j) { j.pieces[0].session = 77; }), EDITS_S_DAMAGED,
         image.pieces[0].frames},
        {"a piece past the end of its run", encoded([](JournalImage& j) { j.pieces.back().frames += 10'000; }),
         EDITS_S_DAMAGED, 10'000},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder + "sonavelle_edits_damaged_" + std::to_string(++n) + ".tmp";
        Write(path, c.bytes);
        auto recovery = Create<IEditRecovery>(CLSID_EditRecovery);
        auto wave = Create<IEditableWave>(CLSID_EditableWave);
        CComPtr<IWaveData> samples;
        EXPECT_EQ(recovery->RecoverEdits(CComBSTR(path), wave, &samples), c.result);
        if (c.result == S_FALSE) {
            EXPECT_EQ(samples.p, nullptr);
            EXPECT_EQ(FormatOf(wave).channels, 0) << "the wave is left as it was";
            EXPECT_TRUE(AnchorsOf(wave).empty());
        } else {
            // Offered as damaged: every frame the journal names, silence where audio is missing.
            LONGLONG missing = 0, first = 0;
            recovery->GetLastDamage(&missing, &first);
            EXPECT_EQ(missing, c.missing);
            JournalImage named;
            ASSERT_TRUE(sonorith::DecodeJournal(std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()), &named));
            EXPECT_EQ(LengthOf(samples), FramesOf(named));
        }
        EXPECT_EQ(testcommon::ReadWholeFile(path), c.bytes);
        std::filesystem::remove(path);
    }
    std::filesystem::remove(damagedAudio);
    EXPECT_EQ(testcommon::ReadWholeFile(image.files[0].path), audioBytes);

    // The intact journal still recovers, its anchors under keys a walk can follow;
    // declined, it stays with its audio.
    {
        sonorith::WaveState state;
        ASSERT_EQ(sonorith::RecoverJournal(goodPath, &state), S_OK);
        ASSERT_EQ(state.anchors.size(), 3u);
        LONGLONG previous = 0;
        for (const sonorith::AnchorEntry& e : state.anchors) {
            EXPECT_GT(e.key, previous) << "0 would end a walk; keys ascend";
            previous = e.key;
        }
    }
    {
        auto wave = Create<IEditableWave>(CLSID_EditableWave);
        CComPtr<IWaveData> samples;
        ASSERT_EQ(RecoverEdits(goodPath, wave, &samples), S_OK);
        EXPECT_EQ(ReadAll(samples), docs.first.samples);
    }
    EXPECT_EQ(EngineShutdown(), S_OK);
    EXPECT_TRUE(std::filesystem::exists(goodPath));
    EXPECT_TRUE(std::filesystem::exists(image.files[0].path));
    for (const auto& f : FilesOf(pid, "edits")) std::filesystem::remove(f);
    for (const auto& f : FilesOf(pid, "audio")) std::filesystem::remove(f);
    for (const auto& f : FilesOf(pid, "peaks")) std::filesystem::remove(f);
}

// A journal file as a write of it that reached the disk only in part leaves it: of what
// the write changed, the first `reached` of the bytes are new and the rest are as they
// were (a file the write extended ends where the write stopped).
std::string Torn(const std::string& before, const std::string& after, double reached) {
    std::size_t first = 0;
    while (first < before.size() && first < after.size() && before[first] == after[first]) ++first;
    std::size_t last = after.size();
    if (after.size() <= before.size())
        while (last > first && before[last - 1] == after[last - 1]) --last;
    const std::size_t cut = first + std::size_t(double(last - first) * reached);
    std::string torn = after.substr(0, cut);
    if (before.size() > cut) torn += before.substr(cut, last - cut) + after.substr(last);
    return torn;
}

// Whether the syncer holds, forever, before it syncs the audio of a journal written before it.
std::atomic<bool> gHoldSync{false};

void HoldSync(const std::string&, const JournalImage&, const std::vector<std::pair<std::string, sonorith::DurableRanges>>&) {
    // In the child only, which the test ends by a signal.
    if (gHoldSync)
        for (;;) pause();
}

// The journal is written in place while its document is edited: a crash in the middle of
// a write, also of one that made the journal grow or of one written before its audio was
// durable, gives back the state before it.
TEST(EditJournal, AWriteTornByACrashGivesBackTheStateBeforeIt) {
    constexpr int kMarkers = 400;  // more than a small journal holds: its file grows
    struct Step {
        std::function<void(IEditableWave*)> edit;
        std::vector<float> samples;
        std::size_t anchors = 0;
    };
    constexpr std::size_t kHeld = 4;  // from this step on the audio's syncs are held
    std::vector<Step> steps(6);
    steps[0].samples = ::Run(0, 3000);
    steps[1].samples = steps[0].samples;
    Cut(steps[1].samples, 500, 1200);
    steps[2].samples = steps[1].samples;
    steps[2].anchors = kMarkers;
    steps[3].samples = steps[2].samples;
    Cut(steps[3].samples, 0, 100);
    steps[3].anchors = kMarkers;
    steps[4].samples = steps[3].samples;
    Splice(steps[4].samples, 0, ::Run(100000, 10));
    steps[4].anchors = kMarkers;
    steps[5].samples = steps[4].samples;
    Cut(steps[5].samples, 0, 5);
    steps[5].anchors = kMarkers;
    const std::string folder = win::GetTempPath();
    auto snapshot = [&](pid_t pid, size_t step) {
        return folder + "torn_snapshot_" + std::to_string(pid) + "_" + std::to_string(step);
    };

    // Each step is one write of the journal; the child keeps the file as each left it.
    int readEnd = -1;
    const pid_t pid = testcommon::ForkWithPipe(
        [&](int report) {
            TwoRuns runs(3000, 10);
            auto* doc = new UndoDocument;  // never released: the process dies with it
            steps[0].edit = [&](IEditableWave* w) { w->Insert(0, runs.a, 0, 3000); };
            steps[1].edit = [](IEditableWave* w) { w->Remove(500, 1200); };
            steps[2].edit = [](IEditableWave* w) {
                for (int i = 0; i < kMarkers; ++i) {
                    char name[64];
                    std::snprintf(name, sizeof name, "Marke %04d, lang genug benannt, um Platz zu brauchen", i);
                    CComQIPtr<IAnchorList>(w)->Add(MakeAnchor({CLSID_Marker, 1000 + i, 0, 0, name}), nullptr);
                }
            };
            steps[3].edit = [](IEditableWave* w) { w->Remove(0, 100); };
            steps[4].edit = [&](IEditableWave* w) { w->Insert(0, runs.b, 0, 10); };
            steps[5].edit = [](IEditableWave* w) { w->Remove(0, 5); };
            sonorith::SetJournalSyncHookForTesting(&HoldSync);
            char done = 'k';
            for (size_t i = 0; i < steps.size() && done == 'k'; ++i) {
                gHoldSync = i >= kHeld;
                doc->wave->BeginEdit(1, nullptr);
                steps[i].edit(doc->wave);
                doc->wave->EndEdit();
                // Before the hold, each step's journal once its audio is durable.
                auto found = WaitForJournal(getpid(), [&](const JournalImage& j) {
                    return FramesOf(j) == std::int64_t(steps[i].samples.size() / kChannels) &&
                           j.anchors.size() == steps[i].anchors && j.durable == (i < kHeld);
                });
                if (found)
                    Write(snapshot(getpid(), i), testcommon::ReadWholeFile(found->first));
                else
                    done = 'n';
            }
            if (write(report, &done, 1) != 1) _exit(3);
            for (;;) pause();
        },
        &readEnd);
    ASSERT_EQ(testcommon::ReadReportAndKill(readEnd, pid), 'k') << "n: the journal never showed a step";
    std::vector<std::string> files;
    for (size_t i = 0; i < steps.size(); ++i) files.push_back(testcommon::ReadWholeFile(snapshot(pid, i)));
    ASSERT_GT(files[2].size(), files[1].size()) << "the markers must not fit the journal as it was";

    const struct {
        const char* what;
        size_t step;     // the crash was in the write of this step
        double reached;  // the part of that write that reached the disk
        size_t gives;    // the step whose state comes back
    } cases[] = {
        {"the second write, whole", 1, 1.0, 1},
        {"the second write, torn", 1, 0.5, 0},
        {"the write that grew the journal, whole", 2, 1.0, 2},
        {"the write that grew the journal, torn", 2, 0.5, 1},
        {"the write that grew the journal, only its start", 2, 0.05, 1},
        {"the first write after it grew, whole", 3, 1.0, 3},
        {"the first write after it grew, torn", 3, 0.5, 2},
        {"a write before its audio was durable, whole", 4, 1.0, 4},
        {"a write before its audio was durable, torn", 4, 0.5, 3},
        {"the next write before its audio was durable, whole", 5, 1.0, 5},
        {"the next write before its audio was durable, torn", 5, 0.5, 4},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder + "sonavelle_edits_torn_" + std::to_string(++n) + ".tmp";
        Write(path, Torn(files[c.step - 1], files[c.step], c.reached));
        auto wave = Create<IEditableWave>(CLSID_EditableWave);
        CComPtr<IWaveData> samples;
        ASSERT_EQ(RecoverEdits(path, wave, &samples), S_OK);
        EXPECT_EQ(ReadAll(samples), steps[c.gives].samples);
        EXPECT_EQ(AnchorsOf(wave).size(), steps[c.gives].anchors);
        std::filesystem::remove(path);
    }
    EXPECT_EQ(EngineShutdown(), S_OK);
    for (size_t i = 0; i < steps.size(); ++i) std::filesystem::remove(snapshot(pid, i));
    for (const auto& f : FilesOf(pid, "edits")) std::filesystem::remove(f);
    for (const auto& f : FilesOf(pid, "audio")) std::filesystem::remove(f);
    for (const auto& f : FilesOf(pid, "peaks")) std::filesystem::remove(f);
}

// Where io_uring is not allowed, a storage file can only be synced whole.
bool CanSyncPartOfAFile() {
    io_uring_params p{};
    const int ring = int(syscall(__NR_io_uring_setup, 1, &p));
    if (ring >= 0) close(ring);
    return ring >= 0;
}

// Where the child killed at a journal's commit writes what of each audio file was durable
// ("file", its path and its durable ranges as "from-end,…") and the opened files the
// journal names for runs of them ("origin" and the path).
int gDurablePipe = -1;
std::int64_t gCommitFrames = 0;

void KillAtCommit(const std::string&, const JournalImage& image,
                  const std::vector<std::pair<std::string, sonorith::DurableRanges>>& durable) {
    if (FramesOf(image) != gCommitFrames) return;
    std::string report;
    for (const auto& [path, ranges] : durable) {
        report += "file\t" + path + "\t";
        for (const auto& [from, end] : ranges) report += std::to_string(from) + "-" + std::to_string(end) + ",";
        report += "\n";
    }
    for (const auto& o : image.origins) report += "origin\t" + o.path + "\n";
    if (write(gDurablePipe, report.data(), report.size()) != ssize_t(report.size())) _exit(3);
    raise(SIGKILL);
}

// What a power loss leaves of an audio file: the durable ranges, zeros between them and
// nothing past the last of them, less `alsoLost` bytes at its end when the disk lost more.
void LoseWhatWasNotSynced(const std::string& path, const std::vector<std::pair<std::int64_t, std::int64_t>>& durable,
                          std::int64_t alsoLost) {
    std::string bytes = testcommon::ReadWholeFile(path);
    std::string left(bytes.size(), '\0');
    std::int64_t end = 0;
    for (const auto& [a, b] : durable) {
        const std::int64_t to = std::min<std::int64_t>(b, std::int64_t(bytes.size()));
        if (to > a) std::copy(bytes.begin() + a, bytes.begin() + to, left.begin() + a);
        end = std::max(end, to);
    }
    left.resize(std::size_t(std::max<std::int64_t>(0, end - alsoLost)));
    Write(path, left);
}

// A plain 16-bit WAVE file of `frames` interleaved stereo frames, each sample distinct.
std::vector<std::int16_t> WriteOpenedFile(const std::string& path, LONGLONG frames) {
    std::vector<std::int16_t> samples(std::size_t(frames) * kChannels);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::int16_t(i * 7 % 65521 - 32760);
    const std::uint32_t data = std::uint32_t(samples.size() * 2);
    std::string bytes = "RIFF....WAVEfmt ";
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) bytes += char(v >> (8 * i)); };
    auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) bytes += char(v >> (8 * i)); };
    u32(16), u16(1), u16(kChannels), u32(44100), u32(44100 * 2 * kChannels), u16(2 * kChannels), u16(16);
    bytes += "data";
    u32(data);
    bytes.append(reinterpret_cast<const char*>(samples.data()), data);
    const std::uint32_t riff = std::uint32_t(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) bytes[std::size_t(4 + i)] = char(riff >> (8 * i));
    Write(path, bytes);
    return samples;
}

// Power lost after a journal was made durable under its temporary name but before it was
// put in place: the audio files keep only what was synced (less, when the disk lost more),
// the journal's own bytes were synced. Or lost once a journal was written but before its
// audio was synced: what the kernel wrote back of it by then is all there is, and such a
// journal is taken only where all its audio is there, never with silence in its place. The timed flushes of the storage are held, so only
// the journal's own care makes the audio it names durable. A session still being written
// into the same file (an effect running) is not waited for: it is not the document's yet.
// Audio read as it stands from an opened WAV file is not waited for either: the journal
// names the file for it, and the file gives it back while it is as it was, never audio
// of a file changed since.
TEST(EditJournal, AJournalNamesOnlyAudioThatOutlivesAPowerLoss) {
    constexpr LONGLONG kFrames = 150000, kIntact = 131072;  // the last of three blocks can be lost
    const std::string opened = win::GetTempPath() + "Geöffnet.wav";
    const struct {
        const char* what;
        std::int64_t alsoLost;  // bytes lost beyond what was not synced
        HRESULT result;
        LONGLONG running;  // frames of a session left open in the same file
        bool fromFile;     // the audio is the opened WAV file's, read into 16-bit storage
        std::function<void()> change;  // done to the opened file after the crash
        bool beforeSync = false;       // lost before the audio was synced; the kernel wrote it back
    } cases[] = {
        {"only what was not synced is lost", 0, S_OK, 0, false, nullptr},
        {"the disk lost the end of the audio too", 1000, EDITS_S_DAMAGED, 0, false, nullptr},
        {"a session still being written is not waited for", 0, S_OK, 200000, false, nullptr},
        {"an opened file's audio is not waited for: the file gives it back", 0, S_OK, 0, true, nullptr},
        {"an opened file whose bytes changed since, its time set back, gives nothing", 0, S_FALSE, 0, true,
         [&] {
             struct stat st{};
             stat(opened.c_str(), &st);
             std::string bytes = testcommon::ReadWholeFile(opened);
             bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
             Write(opened, bytes);
             const timespec times[2] = {st.st_atim, st.st_mtim};
             utimensat(AT_FDCWD, opened.c_str(), times, 0);
         }},
        {"an opened file written anew since gives nothing", 0, S_FALSE, 0, true,
         [&] { WriteOpenedFile(opened, kFrames + 10); }},
        {"a journal written before its audio was synced, all written back, gives it", 0, S_OK, 0, false, nullptr, true},
        {"a journal written before its audio was synced, not all written back, gives nothing", 1000, S_FALSE, 0, false,
         nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> edited = ::Run(0, kFrames);
        if (c.fromFile) {
            const std::vector<std::int16_t> samples = WriteOpenedFile(opened, kFrames);
            for (std::size_t i = 0; i < samples.size(); ++i) edited[i] = float(samples[i]) / 32768.0f;
        }
        Cut(edited, 1000, 2000);
        gCommitFrames = kFrames - 1000;
        int readEnd = -1;
        const pid_t pid = testcommon::ForkWithPipe([&](int report) {
            gDurablePipe = report;
            sonorith::flushtimer::HoldForTesting(true);
            if (c.beforeSync)
                sonorith::SetJournalSyncHookForTesting(&KillAtCommit);
            else
                sonorith::SetJournalCommitHookForTesting(&KillAtCommit);
            auto storage = Create<IWaveStorage>(CLSID_WaveStorage);
            CComQIPtr<IWaveSink> sink(storage);
            if (c.fromFile) {
                // As a document's open reads it.
                storage->SetSampleFormat(16, 0);
                auto import = Create<IImportFilter>(CLSID_WaveImport);
                if (import->Open(CComBSTR(opened), sink) != S_OK || testcommon::RunEngineTask(import) != S_OK) _exit(5);
                storage->SetSampleFormat(32, 0);
            } else {
                storage->SetSampleFormat(32, 0);
                sink->SetFormat(44100, kChannels);
                sink->Open();
                sink->Write(FloatBlock(::Run(0, kFrames)));
                sink->Close();
            }
            CComPtr<IWaveData> run;
            storage->GetWave(&run);
            if (c.running > 0) {
                sink->Open();
                sink->Write(FloatBlock(::Run(kFrames, c.running)));
            }
            auto* doc = new UndoDocument;  // never released: the process dies with it
            doc->wave->BeginEdit(1, nullptr);
            doc->wave->Insert(0, run, 0, kFrames);
            doc->wave->Remove(1000, 2000);
            doc->wave->EndEdit();
            sleep(60);  // the hook ends the process
            _exit(4);
        }, &readEnd);
        ASSERT_GT(pid, 0);
        const std::string report = testcommon::ReadUntilClosed(readEnd).value_or("");
        close(readEnd);
        int status = 0;
        ASSERT_TRUE(testcommon::WaitChild(pid, &status)) << "the journalling process did not end";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the journal never came to its commit; exit " << WEXITSTATUS(status);
        std::istringstream lines(report);
        std::string line;
        int files = 0;
        std::vector<std::string> origins;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string kind, path, ranges;
            std::getline(fields, kind, '\t');
            std::getline(fields, path, '\t');
            if (kind == "origin") {
                origins.push_back(path);
                continue;
            }
            std::getline(fields, ranges);
            ++files;
            std::vector<std::pair<std::int64_t, std::int64_t>> durable;
            std::int64_t durableBytes = 0;
            std::istringstream each(ranges);
            for (std::string range; std::getline(each, range, ',');) {
                const std::size_t dash = range.find('-');
                durable.emplace_back(std::stoll(range.substr(0, dash)), std::stoll(range.substr(dash + 1)));
                durableBytes += durable.back().second - durable.back().first;
            }
            if (c.running > 0 && CanSyncPartOfAFile())
                EXPECT_LT(durable.back().second, std::int64_t(std::filesystem::file_size(path)))
                    << "the journal waited for the running session's audio";
            if (c.fromFile && CanSyncPartOfAFile())
                EXPECT_LE(durableBytes, 64) << "the journal waited for the opened file's audio in the storage";
            if (c.beforeSync) {
                EXPECT_LT(durableBytes, std::int64_t(std::filesystem::file_size(path))) << "the audio was synced first";
                durable = {{0, std::int64_t(std::filesystem::file_size(path))}};
            }
            LoseWhatWasNotSynced(path, durable, c.alsoLost);
        }
        ASSERT_EQ(files, 1);
        if (c.fromFile) {
            EXPECT_EQ(origins, std::vector<std::string>{opened}) << "the journal names the opened file for its audio";
        } else {
            EXPECT_EQ(origins, std::vector<std::string>{});
        }
        if (c.change) c.change();
        const std::vector<std::string> journals = FilesOf(pid, "edits");
        ASSERT_LE(journals.size(), 1u) << "an older journal in place, or none yet";
        const std::string journal = win::GetTempPath() + "sonavelle_edits_" + std::to_string(pid) + "_1.tmp";

        auto recovery = Create<IEditRecovery>(CLSID_EditRecovery);
        auto wave = Create<IEditableWave>(CLSID_EditableWave);
        CComPtr<IWaveData> samples;
        ASSERT_EQ(recovery->RecoverEdits(CComBSTR(journal), wave, &samples), c.result)
            << "the newer journal under its temporary name is the document as last edited";
        LONGLONG missing = -1, first = -2;
        recovery->GetLastDamage(&missing, &first);
        if (c.result == S_OK) {
            EXPECT_EQ(ReadAll(samples), edited);
            EXPECT_EQ(missing, 0);
        } else if (c.result == EDITS_S_DAMAGED) {
            std::fill(edited.begin() + (kIntact - 1000) * kChannels, edited.end(), 0.0f);
            EXPECT_EQ(ReadAll(samples), edited) << "what is intact, and silence in place of what is not";
            EXPECT_EQ(missing, kFrames - kIntact);
            EXPECT_EQ(first, kIntact - 1000);
        } else {
            EXPECT_EQ(samples.p, nullptr) << "no audio rather than another file's";
            recovery->ReleaseEdits(CComBSTR(journal));
            std::filesystem::remove(journal);
            std::filesystem::remove(journal.substr(0, journal.size() - 4) + ".new");
            for (const auto& f : FilesOf(pid, "audio")) std::filesystem::remove(f);
        }
        if (samples) {
            wave->BeginEdit(0, nullptr);
            ASSERT_EQ(wave->Assign(samples, 0, LengthOf(samples)), S_OK);
            wave->EndEdit();
            if (c.fromFile)
                EXPECT_TRUE(WaitForJournal(getpid(), [&](const JournalImage& j) {
                    return j.origins.size() == 1 && j.origins[0].path == opened;
                })) << "the restored document's journal names the opened file again";
            wave.Release();
            samples.Release();
        }
        EXPECT_EQ(EngineShutdown(), S_OK);
        EXPECT_TRUE(FilesOf(pid, "edits").empty());
        EXPECT_FALSE(std::filesystem::exists(journal.substr(0, journal.size() - 4) + ".new"))
            << "both names of a taken journal go at clean shutdown";
        EXPECT_TRUE(FilesOf(pid, "audio").empty());
        for (const auto& f : FilesOf(pid, "peaks")) std::filesystem::remove(f);
        if (c.fromFile) EXPECT_TRUE(std::filesystem::exists(opened)) << "the opened file is the user's: it stays";
    }
    std::filesystem::remove(opened);
}

}  // namespace
