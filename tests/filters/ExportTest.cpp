/*
 * Drives the export filters much as the document does. Save sets the resolution, opens the target
 * on a source, hands over anchors, pitch, tags and tempo, and then runs the encoding task. Round
 * trips import the written file again and compare samples, anchors, pitch, tags and tempo;
 * libsndfile reads back the WAVE, FLAC and Ogg Vorbis output. Parameterised tables inject a write
 * limit, a failing source or a stop partway through, and each time the target has to keep its old
 * bytes with no file left beside it. A filter opened without a source acts as a sink: SetFormat,
 * the sink's Open and Write blocks lead to Close, which alone puts the file in place.
 */
#include <atomic>
#include <thread>
// Export filters: WAVE round trips keep every frame and everything beside the audio;
// FLAC and Ogg Vorbis files read back; a failed or stopped save leaves the previous
// file byte for byte and no temporary file, and says it failed.
#include <signal.h>
#include <sys/resource.h>

#include "FilterTestUtil.h"
#include "sonorith/filters/Extras.h"
#include "tests/common/ThreadWait.h"
#include "tests/common/Files.h"

using namespace filtertest;
using sonorith::filters::AnchorKind;
using sonorith::filters::AnchorValue;

namespace {

// Walks an object's anchor list from its head until GetNext sets pos to 0, turning each anchor
// into an AnchorValue. The kind comes from the class id, the length only from anchors that answer
// IRegion, and the loop count only from ISamplerLoop. An object without an anchor list gives an
// empty vector.
std::vector<AnchorValue> AnchorsOf(IUnknown* object) {
    std::vector<AnchorValue> out;
    CComQIPtr<IAnchorList> list(object);
    if (!list) return out;
    LONGLONG pos = 0;
    list->GetHeadPosition(&pos);
    while (pos) {
        CComPtr<IBaseAnchor> a;
        list->GetAt(pos, &a);
        AnchorValue v;
        a->GetPosition(&v.position);
        CComBSTR name;
        a->GetName(&name);
        v.name = std::u16string(name.View());
        CLSID clsid{};
        a->GetClassID(&clsid);
        v.kind = clsid == CLSID_SamplerLoop ? AnchorKind::Loop : clsid == CLSID_RegionMarker ? AnchorKind::Region
                                                                                              : AnchorKind::Marker;
        if (CComQIPtr<IRegion> region{a.p}) region->GetLength(&v.length);
        if (CComQIPtr<ISamplerLoop> loop{a.p}) loop->GetLoopCount(&v.loopCount);
        out.push_back(v);
        list->GetNext(&pos);
    }
    return out;
}

// The reverse of AnchorsOf: it creates one anchor of the matching class per value, sets its fields
// and adds it. Length and loop count are set only where the new anchor answers IRegion or
// ISamplerLoop.
void AddAnchors(IUnknown* object, const std::vector<AnchorValue>& values) {
    CComQIPtr<IAnchorList> list(object);
    ASSERT_TRUE(list);
    for (const AnchorValue& v : values) {
        const CLSID& clsid = v.kind == AnchorKind::Loop ? CLSID_SamplerLoop
                             : v.kind == AnchorKind::Region ? CLSID_RegionMarker
                                                            : CLSID_Marker;
        CComPtr<IBaseAnchor> a = Create<IBaseAnchor>(clsid);
        ASSERT_TRUE(a);
        a->SetPosition(v.position);
        a->SetName(CComBSTR(v.name));
        if (CComQIPtr<IRegion> region{a.p}) region->SetLength(v.length);
        if (CComQIPtr<ISamplerLoop> loop{a.p}) loop->SetLoopCount(v.loopCount);
        list->Add(a, nullptr);
    }
}

// Mixes all three kinds and includes a non-ASCII name, an empty name and two loops; the libsndfile
// test expects those two loops in the instrument chunk.
const std::vector<AnchorValue> kAnchors = {
    {AnchorKind::Marker, 100, 0, u"Anfang", 1},
    {AnchorKind::Region, 2000, 5000, u"Strophe \u00fc", 1},
    {AnchorKind::Loop, 9000, 4410, u"Schleife", 0},
    {AnchorKind::Marker, 30000, 0, u"", 1},
    {AnchorKind::Loop, 40000, 100, u"dreimal", 3},
};

// The document's save: anchors cloned into the filter, pitch, tags and tempo handed
// over, then the encoding task.
HRESULT Save(REFCLSID clsid, const std::string& path, IUnknown* source, SHORT bits,
             const std::vector<AnchorValue>& anchors = {}) {
    CComPtr<IExportFilter> filter = Create<IExportFilter>(clsid);
    if (!filter) return E_NOINTERFACE;
    HRESULT hr = filter->SetResolution(bits);
    if (FAILED(hr)) return hr;
    // A success code other than S_OK also counts as failure and becomes E_FAIL, so a caller never
    // takes it for a completed save.
    if ((hr = filter->Open(CComBSTR(path), source)) != S_OK) return FAILED(hr) ? hr : E_FAIL;
    if (!anchors.empty()) AddAnchors(filter, anchors);
    // Each optional interface is set only where the filter answers it; the round trip expects 72
    // and 0x80000000 back.
    if (CComQIPtr<ISamplerInfo> sampler{filter.p}) sampler->SetPitch(72, 0x80000000u);
    if (CComQIPtr<IMetaDataWriter> tags{filter.p})
        tags->SetMetaData(CComBSTR("Titel"), CComBSTR("K\xc3\xbcnstler"), CComBSTR("Album"), CComBSTR("2024"),
                          CComBSTR("Jazz"));
    // Read back as key 5, 3/4 time, 16 beats and tempo 97.5.
    if (CComQIPtr<ITempoWriter> tempo{filter.p}) tempo->SetTempo(5, 3, 4, 16, 97.5f);
    return testcommon::RunEngineTask(filter);
}

struct RoundTrip {
    SHORT bits;
    SHORT channels;
};
// Lets gtest print a parameter readably when a case fails.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.bits << " bits, " << c.channels << " channels"; }

class WaveRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// import → storage → export → import, as a document opens and saves a file.
TEST_P(WaveRoundTrip, KeepsEveryFrameAndEverythingBesideTheAudio) {
    RegisterClasses();
    const RoundTrip& c = GetParam();
    const std::string dir = MakeTempDir();
    // Pattern is given the case's bit depth, and both imports have to return exactly these floats.
    const std::vector<float> data = Pattern(60000 + 7, c.channels, c.bits);
    auto source = MakeComObject<VectorSource>(data, 48000, c.channels);
    ASSERT_EQ(Save(CLSID_WaveExport, dir + "/a.wav", source->GetUnknown(), c.bits, kAnchors), S_OK);
    // Every cursor the export opened on the source has to be closed once the save returns.
    EXPECT_EQ(source->openCursors, 0);

    Imported first = ImportFile(CLSID_WaveImport, dir + "/a.wav");
    ASSERT_EQ(first.taskResult, S_OK);
    EXPECT_EQ(first.bits, c.bits);
    EXPECT_EQ(first.samples, data);

    // Save what was opened, with what the reader found.
    CComPtr<IExportFilter> filter = Create<IExportFilter>(CLSID_WaveExport);
    filter->SetResolution(first.bits);
    ASSERT_EQ(filter->Open(CComBSTR(dir + "/b.wav"), first.wave), S_OK);
    CComQIPtr<IAnchorList> from(first.filter), to(filter);
    LONGLONG pos = 0;
    from->GetHeadPosition(&pos);
    while (pos) {
        CComPtr<IBaseAnchor> a, copy;
        from->GetAt(pos, &a);
        // Each anchor is cloned before Add, as the document's save does, so the import filter
        // keeps its own objects.
        a->Clone(&copy);
        to->Add(copy, nullptr);
        from->GetNext(&pos);
    }
    LONG note = 0;
    ULONG fine = 0;
    CComQIPtr<ISamplerInfo>(first.filter)->GetPitch(&note, &fine);
    CComQIPtr<ISamplerInfo>(filter)->SetPitch(note, fine);
    CComBSTR t, a, al, y, g;
    CComQIPtr<IMetaDataReader>(first.filter)->GetMetaData(&t, &a, &al, &y, &g);
    CComQIPtr<IMetaDataWriter>(filter)->SetMetaData(t, a, al, y, g);
    VARIANT_BOOL hasTempo = VARIANT_FALSE;
    CComQIPtr<ITempoInfo> tempoIn(first.filter);
    tempoIn->HasTempo(&hasTempo);
    ASSERT_EQ(hasTempo, VARIANT_TRUE);
    SHORT key = 0, num = 0, den = 0;
    LONG beats = 0;
    float tempo = 0;
    tempoIn->GetTempo(&key, &num, &den, &beats, &tempo);
    // The values read are handed over unchanged, cast to the unsigned types that SetTempo takes.
    CComQIPtr<ITempoWriter>(filter)->SetTempo(USHORT(key), USHORT(num), USHORT(den), beats, tempo);
    ASSERT_EQ(testcommon::RunEngineTask(filter), S_OK);

    Imported second = ImportFile(CLSID_WaveImport, dir + "/b.wav");
    ASSERT_EQ(second.taskResult, S_OK);
    EXPECT_EQ(second.rate, 48000);
    EXPECT_EQ(second.channels, c.channels);
    EXPECT_EQ(second.bits, c.bits);
    EXPECT_EQ(second.samples, data);
    EXPECT_EQ(AnchorsOf(second.filter), kAnchors);
    CComQIPtr<ISamplerInfo>(second.filter)->GetPitch(&note, &fine);
    EXPECT_EQ(note, 72);
    EXPECT_EQ(fine, 0x80000000u);
    CComBSTR t2, a2, al2, y2, g2;
    CComQIPtr<IMetaDataReader>(second.filter)->GetMetaData(&t2, &a2, &al2, &y2, &g2);
    EXPECT_EQ(t2.ToUtf8(), "Titel");
    EXPECT_EQ(a2.ToUtf8(), "K\xc3\xbcnstler");
    EXPECT_EQ(al2.ToUtf8(), "Album");
    EXPECT_EQ(y2.ToUtf8(), "2024");
    EXPECT_EQ(g2.ToUtf8(), "Jazz");
    CComQIPtr<ITempoInfo>(second.filter)->GetTempo(&key, &num, &den, &beats, &tempo);
    EXPECT_EQ(key, 5);
    EXPECT_EQ(num, 3);
    EXPECT_EQ(den, 4);
    EXPECT_EQ(beats, 16);
    EXPECT_EQ(tempo, 97.5f);
    // Nothing was lost or added on the way: the two files are the same.
    EXPECT_EQ(testcommon::ReadWholeFile(dir + "/a.wav"), testcommon::ReadWholeFile(dir + "/b.wav"));
}

// Covers 8-bit mono, 16-bit mono and stereo, 24-bit stereo and six channels, and 32-bit stereo.
INSTANTIATE_TEST_SUITE_P(Table, WaveRoundTrip,
                         ::testing::Values(RoundTrip{16, 2}, RoundTrip{16, 1}, RoundTrip{24, 2}, RoundTrip{32, 2},
                                           RoundTrip{8, 1}, RoundTrip{24, 6}),
                         [](const auto& info) {
                             // Gives case names such as Bits16Channels2.
                             return "Bits" + std::to_string(info.param.bits) + "Channels" +
                                    std::to_string(info.param.channels);
                         });

// Other programs read what the WAV filter writes.
TEST(WaveExport, LibsndfileReadsTheFile) {
    RegisterClasses();
    const std::string path = MakeTempDir() + "/out.wav";
    const auto data = Pattern(10000, 2, 24);
    auto source = MakeComObject<VectorSource>(data, 96000, SHORT(2));
    ASSERT_EQ(Save(CLSID_WaveExport, path, source->GetUnknown(), 24, kAnchors), S_OK);
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.samplerate, 96000);
    EXPECT_EQ(info.frames, 10000);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
    std::vector<float> back(data.size());
    sf_readf_float(f, back.data(), info.frames);
    EXPECT_EQ(back, data);
    SF_INSTRUMENT inst{};
    // basenote comes from Save's SetPitch(72, …), and loop_count counts the two loops in kAnchors.
    ASSERT_EQ(sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
    EXPECT_EQ(inst.basenote, 72);
    EXPECT_EQ(inst.loop_count, 2);
    EXPECT_STREQ(sf_get_string(f, SF_STR_TITLE), "Titel");
    sf_close(f);
}

struct LibsndfileCase {
    const char* name;
    CLSID filter;
    SHORT bits;
    // expectSubformat is the libsndfile subformat the file has to report; lossless decides whether
    // samples are compared exactly.
    int expectSubformat;
    bool lossless;
};
void PrintTo(const LibsndfileCase& c, std::ostream* os) { *os << c.name; }

class SndfileExport : public ::testing::TestWithParam<LibsndfileCase> {};

TEST_P(SndfileExport, WritesAFileThatReadsBackWithItsTags) {
    RegisterClasses();
    const LibsndfileCase& c = GetParam();
    const std::string path = MakeTempDir() + "/out";
    // The data is capped at 24 bits, so the 32-bit FLAC case, which writes PCM_24, can still
    // compare exactly.
    const auto data = Pattern(44100 + 99, 2, c.bits > 24 ? 24 : c.bits);
    auto source = MakeComObject<VectorSource>(data, 44100, SHORT(2));
    ASSERT_EQ(Save(c.filter, path, source->GetUnknown(), c.bits), S_OK);
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frames, 44100 + 99);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.expectSubformat);
    std::vector<float> back(data.size());
    EXPECT_EQ(sf_readf_float(f, back.data(), info.frames), info.frames);
    if (c.lossless) {
        EXPECT_EQ(back, data);
    }
    for (auto [which, text] : {std::pair{SF_STR_TITLE, "Titel"}, std::pair{SF_STR_ARTIST, "K\xc3\xbcnstler"},
                               std::pair{SF_STR_ALBUM, "Album"}, std::pair{SF_STR_DATE, "2024"},
                               std::pair{SF_STR_GENRE, "Jazz"}}) {
        // sf_get_string gives null for a missing tag, which is mapped to "" so the failure message
        // shows the expected text.
        const char* got = sf_get_string(f, which);
        EXPECT_STREQ(got ? got : "", text) << which;
    }
    sf_close(f);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SndfileExport,
    ::testing::Values(LibsndfileCase{"Flac16", CLSID_FlacExport, 16, SF_FORMAT_PCM_16, true},
                      LibsndfileCase{"Flac24", CLSID_FlacExport, 24, SF_FORMAT_PCM_24, true},
                      LibsndfileCase{"FlacAskedForFloat", CLSID_FlacExport, 32, SF_FORMAT_PCM_24, true},
                      LibsndfileCase{"OggVorbis", CLSID_OggExport, 16, SF_FORMAT_VORBIS, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExportFilter, AnswersWhatTheSaveDialogAsks) {
    RegisterClasses();
    struct Row {
        CLSID clsid;
        std::vector<std::pair<const char*, bool>> extensions;
        bool lossy;
        bool keepsAnchors;
    };
    // Extensions are matched without regard to case, but a leading dot, a trailing space or the
    // empty string fails.
    const Row rows[] = {
        {CLSID_WaveExport, {{"wav", true}, {"WAV", true}, {"Wave", true}, {".wav", false}, {"mp3", false}, {"", false}},
         false, true},
        {CLSID_FlacExport, {{"flac", true}, {"FLAC", true}, {"fla", false}, {"wav", false}}, false, false},
        {CLSID_OggExport, {{"ogg", true}, {"OGA", true}, {"opus", false}, {"ogg ", false}}, true, false},
    };
    for (const Row& r : rows) {
        CComPtr<IExportFilter> f = Create<IExportFilter>(r.clsid);
        ASSERT_TRUE(f);
        for (const auto& [ext, expected] : r.extensions) {
            VARIANT_BOOL supported = VARIANT_TRUE;
            EXPECT_EQ(f->SupportsExtension(CComBSTR(ext), &supported), S_OK);
            EXPECT_EQ(supported, expected ? VARIANT_TRUE : VARIANT_FALSE) << ext;
        }
        VARIANT_BOOL b = VARIANT_TRUE;
        // A null extension answers S_OK with VARIANT_FALSE rather than an error.
        EXPECT_EQ(f->SupportsExtension(nullptr, &b), S_OK);
        EXPECT_EQ(b, VARIANT_FALSE);
        f->IsLossy(&b);
        EXPECT_EQ(b, r.lossy ? VARIANT_TRUE : VARIANT_FALSE);
        SHORT priority = -1;
        f->GetPriority(&priority);
        EXPECT_GE(priority, 0);
        CComBSTR entry, patterns;
        EXPECT_EQ(f->GetFileTypes(&entry, &patterns), S_OK);
        const std::string e = entry.ToUtf8(), p = patterns.ToUtf8();
        // The patterns start with "*.", and the dialog entry contains them between two '|'
        // separators.
        EXPECT_EQ(p.rfind("*.", 0), 0u);
        EXPECT_NE(e.find("|" + p + "|"), std::string::npos);
        // Of the three filters, only the WAVE filter answers IAnchorList.
        EXPECT_EQ(bool(CComQIPtr<IAnchorList>(f)), r.keepsAnchors);
        EXPECT_TRUE(CComQIPtr<IMetaDataWriter>(f));
        EXPECT_TRUE(CComQIPtr<ICoreTask>(f));
        EXPECT_TRUE(CComQIPtr<ITaskResult>(f));
    }
    CComPtr<IExportFilter> wav = Create<IExportFilter>(CLSID_WaveExport);
    // 12 bits is refused, while 8, 16, 24 and 32 are accepted.
    EXPECT_EQ(wav->SetResolution(12), E_INVALIDARG);
    for (SHORT bits : {8, 16, 24, 32}) EXPECT_EQ(wav->SetResolution(bits), S_OK);
}

// ---- saving never destroys the previous file ----

enum class Fault { WriteFails, SourceFails, Stopped };

struct FaultCase {
    const char* name;
    CLSID filter;
    Fault fault;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FailedSave : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FailedSave, LeavesThePreviousFileAndNoTemporaryFile) {
    RegisterClasses();
    const FaultCase& c = GetParam();
    const std::string dir = MakeTempDir();
    const std::string target = dir + "/song";
    const std::string previous = "the previous file, which must survive";
    Spit(target, previous);

    auto source = MakeComObject<VectorSource>(Pattern(441000, 2, 16), 44100, SHORT(2));
    CComPtr<IExportFilter> filter = Create<IExportFilter>(c.filter);
    ASSERT_EQ(filter->Open(CComBSTR(target), source->GetUnknown()), S_OK);
    EXPECT_EQ(FilesIn(dir).size(), 2u);  // the target and the temporary file beside it
    HRESULT result = S_OK;
    switch (c.fault) {
        case Fault::WriteFails: {
            // Lasts only for this case's scope, so the 8 KiB cap on writes covers just the
            // encoding of 441000 stereo frames, which runs past it.
            FileSizeLimit limit(8 * 1024);
            result = testcommon::RunEngineTask(filter);
            break;
        }
        case Fault::SourceFails:
            // The source is made to fail once reading reaches 200000, before its data ends.
            source->failAt = 200000;
            result = testcommon::RunEngineTask(filter);
            break;
        case Fault::Stopped: {
            // Stopped in the middle: the source holds the export's second read until then.
            source->holdAfter = 1;
            CComQIPtr<ICoreTask> task(filter);
            ASSERT_EQ(task->Start(), S_OK);
            // Waits until the source is blocking the export's second read, so the stop lands
            // partway through.
            ASSERT_TRUE(testcommon::WaitFor([&] { return source->holding.load(); }));
            // Stop returns once the export has ended: the source lets go once it is asked.
            std::atomic<bool> asked{false};
            // Releases the held read from another thread, because the test thread is blocked
            // inside Stop until the export ends.
            std::thread letGo([&] {
                testcommon::WaitFor([&] { return asked.load(); });
                source->released = true;
            });
            asked = true;
            task->Stop();
            letGo.join();
            // Drives the task until it reports its end; only then is GetResult read.
            ASSERT_TRUE(testcommon::RunTaskToEnd(*task)) << "the stopped export did not end";
            CComQIPtr<ITaskResult>(filter)->GetResult(&result);
            EXPECT_EQ(result, E_ABORT);
            break;
        }
    }
    EXPECT_TRUE(FAILED(result)) << result;
    EXPECT_EQ(testcommon::ReadWholeFile(target), previous);
    // Only the untouched target is left: the temporary file beside it is gone.
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"song"});
    EXPECT_EQ(source->openCursors, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedSave,
    ::testing::Values(FaultCase{"WavWriteFails", CLSID_WaveExport, Fault::WriteFails},
                      FaultCase{"FlacWriteFails", CLSID_FlacExport, Fault::WriteFails},
                      FaultCase{"OggWriteFails", CLSID_OggExport, Fault::WriteFails},
                      FaultCase{"WavSourceFails", CLSID_WaveExport, Fault::SourceFails},
                      FaultCase{"FlacSourceFails", CLSID_FlacExport, Fault::SourceFails},
                      FaultCase{"OggSourceFails", CLSID_OggExport, Fault::SourceFails},
                      FaultCase{"WavStopped", CLSID_WaveExport, Fault::Stopped},
                      FaultCase{"FlacStopped", CLSID_FlacExport, Fault::Stopped},
                      FaultCase{"OggStopped", CLSID_OggExport, Fault::Stopped}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Save, ReplacesTheTargetOnlyOnSuccessAndKeepsItsPermissions) {
    RegisterClasses();
    const std::string dir = MakeTempDir();
    const std::string target = dir + "/keep.wav";
    Spit(target, "old");
    // The unusual mode 0640 lets the test check that the replaced file keeps the old file's
    // permissions.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const auto data = Pattern(1000, 1, 16);
    auto source = MakeComObject<VectorSource>(data, 8000, SHORT(1));
    CComPtr<IExportFilter> filter = Create<IExportFilter>(CLSID_WaveExport);
    ASSERT_EQ(filter->Open(CComBSTR(target), source->GetUnknown()), S_OK);
    EXPECT_EQ(testcommon::ReadWholeFile(target), "old");  // nothing touched before the encoding completed
    ASSERT_EQ(testcommon::RunEngineTask(filter), S_OK);
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"keep.wav"});
    struct stat st{};
    stat(target.c_str(), &st);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ImportFile(CLSID_WaveImport, target).samples, data);
    // The task does not run twice on one Open.
    EXPECT_FAILED(CComQIPtr<ICoreTask>(filter)->Start());
}

TEST(Save, RefusesTargetsItCannotWrite) {
    RegisterClasses();
    const std::string dir = MakeTempDir();
    auto source = MakeComObject<VectorSource>(Pattern(100, 1, 16), 8000, SHORT(1));
    CComPtr<IExportFilter> filter = Create<IExportFilter>(CLSID_WaveExport);
    // A missing folder, a folder as target, an empty path and a source with rate 0 and no channels
    // all fail Open.
    EXPECT_FAILED(filter->Open(CComBSTR(dir + "/no/such/folder/x.wav"), source->GetUnknown()));
    EXPECT_FAILED(filter->Open(CComBSTR(dir), source->GetUnknown()));  // a folder
    EXPECT_FAILED(filter->Open(CComBSTR(""), source->GetUnknown()));
    auto formatless = MakeComObject<VectorSource>(std::vector<float>{}, 0, SHORT(0));
    EXPECT_FAILED(filter->Open(CComBSTR(dir + "/x.wav"), formatless->GetUnknown()));
    if (geteuid() != 0) {  // root writes anything
        Spit(dir + "/locked.wav", "locked");
        chmod((dir + "/locked.wav").c_str(), 0444);
        EXPECT_EQ(filter->Open(CComBSTR(dir + "/locked.wav"), source->GetUnknown()), E_ACCESSDENIED);
        EXPECT_EQ(testcommon::ReadWholeFile(dir + "/locked.wav"), "locked");
    }
    CComQIPtr<ICoreTask> task(filter);
    // With every Open failed, there is nothing to run: Start fails and IsRunning stays false.
    EXPECT_FAILED(task->Start());
    VARIANT_BOOL running = VARIANT_TRUE;
    task->IsRunning(&running);
    EXPECT_EQ(running, VARIANT_FALSE);
    std::vector<std::string> left = FilesIn(dir);
    // Apart from the locked file, no failed Open may leave anything in the folder.
    left.erase(std::remove(left.begin(), left.end(), "locked.wav"), left.end());
    EXPECT_TRUE(left.empty());
}

// ---- the filter as a sink (Open without a source) ----

void WriteBlocks(IWaveSink* sink, const std::vector<float>& data, int channels, HRESULT* last = nullptr) {
    // Blocks hold 999 frames × channels samples, and the last one is shorter: 44100 frames give 44
    // full blocks and one of 144 frames.
    const std::size_t block = 999 * std::size_t(channels);
    for (std::size_t at = 0; at < data.size(); at += block) {
        const std::size_t n = std::min(block, data.size() - at);
        CSafeArray a(VT_R4, ULONG(n));
        std::copy(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n), a.data<float>());
        HRESULT hr = sink->Write(a);
        if (last) *last = hr;
        // Stops at the first failure, so last holds that failure's code.
        if (FAILED(hr)) return;
    }
}

TEST(SinkExport, EncodesWhatIsWrittenAndCompletesOnClose) {
    RegisterClasses();
    const std::string dir = MakeTempDir();
    const std::string target = dir + "/track01.wav";
    CComPtr<IExportFilter> filter = Create<IExportFilter>(CLSID_WaveExport);
    CComQIPtr<IWaveSink> sink(filter);
    ASSERT_TRUE(sink);
    // The sink refuses Open until the filter itself has been opened on a target.
    EXPECT_EQ(sink->Open(), E_UNEXPECTED);  // not before the filter was opened
    ASSERT_EQ(filter->Open(CComBSTR(target), nullptr), S_OK);
    ASSERT_EQ(sink->SetFormat(44100, 2), S_OK);
    ASSERT_EQ(sink->Open(), S_OK);
    const auto data = Pattern(44100, 2, 16);
    HRESULT last = E_FAIL;
    WriteBlocks(sink, data, 2, &last);
    EXPECT_EQ(last, S_OK);
    EXPECT_FALSE(std::ifstream(target).good());  // not there before Close
    ASSERT_EQ(sink->Close(), S_OK);
    HRESULT status = E_FAIL;
    // Close completes the run, so the task result is already S_OK here.
    EXPECT_EQ(CComQIPtr<ITaskResult>(filter)->GetResult(&status), S_OK);
    EXPECT_EQ(status, S_OK);
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"track01.wav"});
    EXPECT_EQ(ImportFile(CLSID_WaveImport, target).samples, data);
}

TEST(SinkExport, AnUnfinishedRunLeavesNothing) {
    RegisterClasses();
    const std::string dir = MakeTempDir();
    {
        CComPtr<IExportFilter> filter = Create<IExportFilter>(CLSID_WaveExport);
        CComQIPtr<IWaveSink> sink(filter);
        ASSERT_EQ(filter->Open(CComBSTR(dir + "/never.wav"), nullptr), S_OK);
        sink->SetFormat(44100, 1);
        sink->Open();
        WriteBlocks(sink, Pattern(5000, 1, 16), 1);
    }  // released without Close
    // Releasing the filter without Close leaves neither the target nor a temporary file.
    EXPECT_TRUE(FilesIn(dir).empty());
}

TEST(SinkExport, AFailedWriteFailsTheRunAndKeepsThePreviousFile) {
    RegisterClasses();
    const std::string dir = MakeTempDir();
    const std::string target = dir + "/track.wav";
    Spit(target, "previous");
    CComPtr<IExportFilter> filter = Create<IExportFilter>(CLSID_WaveExport);
    CComQIPtr<IWaveSink> sink(filter);
    ASSERT_EQ(filter->Open(CComBSTR(target), nullptr), S_OK);
    sink->SetFormat(44100, 2);
    ASSERT_EQ(sink->Open(), S_OK);
    HRESULT last = S_OK;
    {
        // 16 KiB is reached before the 44100 stereo frames are written, so a Write fails with
        // STG_E_MEDIUMFULL.
        FileSizeLimit limit(16 * 1024);
        WriteBlocks(sink, Pattern(44100, 2, 16), 2, &last);
    }
    EXPECT_EQ(last, STG_E_MEDIUMFULL);
    // Close and the task result both report the same error, and the previous file is kept.
    EXPECT_EQ(sink->Close(), STG_E_MEDIUMFULL);
    HRESULT status = S_OK;
    CComQIPtr<ITaskResult>(filter)->GetResult(&status);
    EXPECT_EQ(status, STG_E_MEDIUMFULL);
    EXPECT_EQ(testcommon::ReadWholeFile(target), "previous");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"track.wav"});
}

}  // namespace
