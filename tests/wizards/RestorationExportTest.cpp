// The restoration wizard's file export through the real restoration tools, the filter
// graph and the WAV export: the files of an album folder, their names (unique, and kept
// inside the folder whatever a region is called), a cancelled track, a folder that
// cannot be made; and the audio written against the same tools run on the range.
#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <sndfile.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../cd/BurnTestSupport.h"
#include "WizardTestSupport.h"
#include "cd/CDBurnerDlg.h"
#include "common/engine/Effects.h"
#include "platform/burner/ImageRecorder.h"
#include "processing/DXFilterTask.h"
#include "processing/TransformChain.h"
#include "services/FilterRegistry.h"
#include "tests/common/ThreadWait.h"
#include "wizards/RestorationExport.h"
#include "wizards/RestorationTools.h"
#include "wizards/RestorationTracks.h"
#include "tests/common/WavFiles.h"

namespace restorationexporttest {
namespace {

namespace fs = std::filesystem;
using namespace wizardtest;

class PlainView : public CView {};

// The track runner the export is handed: each track's task runs to its end here.
bool RunToEnd(IAudioTask& task) { return testcommon::StartAndRunToEnd(task); }

// Each pair is a region name and the file name SafeTrackName must return for it. "Spur4" is the
// fallback given as the second argument. An empty name, "." or ".." gets that fallback. A
// separator or a control character gives underscores, so "a/b" becomes "a_b" and "../../x" becomes
// "____x".
TEST(RestorationNamesTest, TrackNamesStayOneComponent) {
    const std::pair<std::string, std::string> cases[] = {
        {"Spur1", "Spur1"}, {"a/b", "a_b"},  {"..", "Spur4"}, {".", "Spur4"},
        {"", "Spur4"},      {"x\ny", "x_y"}, {"../../x", "____x"},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(SafeTrackName(name, "Spur4"), safe) << name;
    // A 300-character name comes back as exactly 200 characters.
    EXPECT_EQ(SafeTrackName(std::string(300, 'a'), "Spur4").size(), 200u);
}

TEST(RestorationNamesTest, FileTypeExtensions) {
    // The extension comes from the first "*.ext" pattern in a file-type entry. "*.wav;*.wave"
    // yields "wav", the pattern need not sit in parentheses, and an entry without a pattern yields
    // an empty string.
    const std::pair<std::string, std::string> cases[] = {
        {"MP3-Datei (*.mp3)", "mp3"}, {"Wave (*.wav;*.wave)", "wav"}, {"Ohne Muster", ""}, {"Roh *.raw", "raw"},
    };
    for (const auto& [entry, extension] : cases) EXPECT_EQ(FileTypeExtension(entry), extension) << entry;
}

// Each test gets a headless app with a wave template, a scratch folder named after the test, and a
// document of stereo audio at 44.1 kHz. It also gets restoration tools set to the direct-turntable
// defaults and the WAV export filter.
class RestorationExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The headless hosts stand in for the UI, the progress prompt and playback before the app
        // is started.
        dochar::InstallHeadlessHosts(host, prompt, docHost);
        // The real filter library is registered, so the tools, the wave storage, the fade and the
        // WAV export used below are actual objects.
        ASSERT_NO_FATAL_FAILURE(RegisterFilterLibrary());
        ASSERT_NO_FATAL_FAILURE((dochar::StartWaveApp<CMDIChildWnd, PlainView>(app, waveTemplate, main)));
        // The folder is named after the running test, so tests do not share files; TearDown
        // deletes it.
        dir = dochar::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        doc = static_cast<CAudioDoc*>(waveTemplate->OpenDocumentFile(""));
        ASSERT_NE(doc, nullptr);
        // 3 * 22050 = 66150 stereo frames, 1.5 s at 44.1 kHz. The range 30000 to 60000 used below
        // lies inside it.
        samples = Crackly(3 * 22050, 2);
        doc->LoadAudioData(dochar::MakeAudio(samples, 44100, 2));
        // Create, then Init with the document's format, then Apply the source's settings. The
        // direct run in the first test repeats this sequence.
        ASSERT_TRUE(tools.Create(nullptr));
        tools.Init(44100, 2);
        tools.Apply(RestorationSettings::ForSource(kSourceTurntableDirect));
        // Every Export call writes through this filter, and its extension matches the "wav" passed
        // to ExportTracksToFiles.
        filter = CreateExportFilter("wav");
        ASSERT_TRUE(filter);
    }
    void TearDown() override {
        dochar::EndWaveApp(app);
        std::error_code ec;
        // remove_all takes an error_code here, so a folder that cannot be deleted does not throw
        // out of TearDown.
        fs::remove_all(dir, ec);
    }
    // The tools, then the test's further effects.
    std::vector<CComPtr<IUnknown>> Order() const {
        // An empty chain, so the order holds only the tools' own transforms, with the test's
        // further effects appended after them.
        CTransformChain none;
        std::vector<CComPtr<IUnknown>> order = tools.ProcessingOrder(none);
        order.insert(order.end(), further.begin(), further.end());
        return order;
    }
    // Exports every region of the document into dir/album with the order above. The runner decides
    // how each track's task runs, which lets a test cancel one.
    TrackExportResult Export(const TrackTaskRunner& run = RunToEnd, const std::string& album = "Mein Album") {
        return ExportTracksToFiles(doc, Order(), dir, album, "wav", filter, run);
    }
    // Path of a file inside the default album folder "Mein Album".
    std::string Album(const std::string& name) const { return dir + "/Mein Album/" + name; }

    HeadlessUiHost host;
    dochar::ProgressPrompt prompt{host};
    NullPlaybackHost docHost;
    std::unique_ptr<CWinApp> app;
    CDocTemplate* waveTemplate = nullptr;
    CMDIFrameWnd* main = nullptr;
    std::string dir;
    CAudioDoc* doc = nullptr;
    std::vector<float> samples;
    RestorationTools tools;
    CComPtr<IExportFilter> filter;
    // Effects added after the tools by Order(); empty unless a test adds one, like the fade.
    std::vector<CComPtr<IUnknown>> further;
};

TEST_F(RestorationExportTest, EachRegionBecomesAFileOfTheProcessedAudio) {
    // Two unnamed regions, 0 to 22050 and 30000 to 60000. They are written as "Spur1" and "Spur2"
    // in list order.
    ASSERT_TRUE(AddTrack(doc->GetWave(), 0, 22050));
    ASSERT_TRUE(AddTrack(doc->GetWave(), 30000, 60000));
    TrackExportResult result = Export();
    EXPECT_EQ(result.outcome, TrackExportResult::Done);
    EXPECT_EQ(result.written, (std::vector<std::string>{Album("Spur1.wav"), Album("Spur2.wav")}));
    // A second run keeps the first files.
    result = Export();
    // Names already taken get " (2)" before the extension, so no file is overwritten.
    EXPECT_EQ(result.written, (std::vector<std::string>{Album("Spur1 (2).wav"), Album("Spur2 (2).wav")}));

    // The same tools, made anew, run straight over the second range.
    RestorationTools direct;
    ASSERT_TRUE(direct.Create(nullptr));
    direct.Init(44100, 2);
    direct.Apply(RestorationSettings::ForSource(kSourceTurntableDirect));
    CComPtr<IWaveStorage> storage;
    storage.CoCreateInstance(CLSID_WaveStorage);
    // The storage collects the direct run in memory as 32-bit samples for the comparison below.
    storage->SetSampleFormat(32, 0);
    CComQIPtr<IWaveSink> sink(storage);
    CTransformChain none;
    // The same range, 30000 to 60000, through a freshly made copy of the tools; Spur2.wav must
    // match this output.
    std::unique_ptr<CDXFilterTask> task = MakeTrackTask(doc, direct.ProcessingOrder(none), 30000, 60000, sink);
    ASSERT_TRUE(RunToEnd(*task));
    ASSERT_EQ(task->GetResult(), S_OK);
    CComPtr<IWaveData> expected;
    storage->GetWave(&expected);
    const std::vector<float> want = dochar::ReadAll(expected);
    const std::vector<float> got = testcommon::ReadWav(Album("Spur2.wav"));
    ASSERT_EQ(got.size(), want.size());
    // 30000 frames times 2 channels gives 60000 samples. The tolerance below is three steps of a
    // 16-bit sample.
    ASSERT_EQ(got.size(), std::size_t(30000 * 2));
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 3.0 / 32768) << i;
    // The tools changed the audio: the clicks are gone.
    EXPECT_LT(std::abs(got[(36017 - 30000) * 2]), 0.5f);
}

TEST_F(RestorationExportTest, NamesNeverLeaveTheAlbumNorMeetOneFile) {
    struct Named {
        std::string name;
        std::string file;
    };
    // Equal names are told apart by " (2)" and separators are flattened. ".." falls back to
    // "Spur5", the default name of the fifth region.
    const Named regions[] = {
        {"Gleich", "Gleich.wav"}, {"Gleich", "Gleich (2).wav"}, {"../../x", "____x.wav"},
        {"a/b", "a_b.wav"},       {"..", "Spur5.wav"},
    };
    LONGLONG start = 0;
    // Regions of 1000 frames, one every 2000 frames. Each is renamed right after it is added,
    // through the last row ListTracks returns.
    for (const Named& r : regions) {
        ASSERT_TRUE(AddTrack(doc->GetWave(), start, start + 1000));
        const std::vector<TrackRow> rows = ListTracks(doc->GetWave());
        ASSERT_TRUE(RenameTrack(doc->GetWave(), rows.back().key, r.name));
        start += 2000;
    }
    // The album name "../Album" is itself made safe as "__Album", so the folder stays inside dir.
    const TrackExportResult result = Export(RunToEnd, "../Album");
    ASSERT_EQ(result.outcome, TrackExportResult::Done);
    ASSERT_EQ(result.written.size(), std::size(regions));
    for (std::size_t i = 0; i < std::size(regions); ++i) {
        EXPECT_EQ(result.written[i], dir + "/__Album/" + regions[i].file);
        EXPECT_TRUE(fs::is_regular_file(result.written[i])) << result.written[i];
    }
    // Nothing beside the album folder.
    std::size_t entries = 0;
    // Counts every entry of dir other than the album folder; a file that left the album would be
    // counted here.
    for (const auto& entry : fs::directory_iterator(dir)) entries += entry.path().filename() != "__Album";
    EXPECT_EQ(entries, 0u);
}

TEST_F(RestorationExportTest, ACancelledTrackWritesNothingAndEndsTheRun) {
    // Three regions of 20000 frames, starting at 0, 22050 and 44100.
    for (LONGLONG start : {0, 22050, 44100}) ASSERT_TRUE(AddTrack(doc->GetWave(), start, start + 20000));
    int runs = 0;
    // The first track runs normally. The second is started, stopped at once and run out, and
    // returning false reports it to the export as cancelled.
    const TrackExportResult result = Export([&runs](IAudioTask& task) {
        if (++runs < 2) return RunToEnd(task);
        task.Start();
        task.Stop();
        testcommon::RunTaskToEnd(task);
        return false;
    });
    EXPECT_EQ(result.outcome, TrackExportResult::Cancelled);
    EXPECT_EQ(result.trackName, "Spur2");
    // The count is 2, so the third track was never handed to the runner.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(result.written, std::vector<std::string>{Album("Spur1.wav")});
    EXPECT_EQ(testcommon::ReadWav(Album("Spur1.wav")).size(), std::size_t(20000 * 2));
    EXPECT_FALSE(fs::exists(Album("Spur2.wav")));
    EXPECT_FALSE(fs::exists(Album("Spur3.wav")));
    // The storage holds nothing of the cancelled run: the next export starts clean.
    const TrackExportResult again = Export();
    EXPECT_EQ(again.outcome, TrackExportResult::Done);
    EXPECT_EQ(testcommon::ReadWav(Album("Spur2.wav")).size(), std::size_t(20000 * 2));
}

TEST_F(RestorationExportTest, NothingIsWrittenWithoutTracksOrAlbumFolder) {
    // No regions yet, so nothing is exported.
    EXPECT_EQ(Export().outcome, TrackExportResult::NoTracks);
    ASSERT_TRUE(AddTrack(doc->GetWave(), 0, 1000));
    // A file where the album folder would go.
    std::ofstream(dir + "/Mein Album") << "kein Ordner";
    const TrackExportResult result = Export();
    EXPECT_EQ(result.outcome, TrackExportResult::FolderFailed);
    EXPECT_EQ(result.path, dir + "/Mein Album");
    EXPECT_TRUE(result.written.empty());
}

using Cdio = std::unique_ptr<CdIo_t, void (*)(CdIo_t*)>;

// The burner onto an image recorder of the test's own folder.
class RestorationBurnTest : public RestorationExportTest {
protected:
    // The recorder's folder sits inside the test's scratch folder, so the base TearDown removes it
    // too. The environment points the burner at this folder and clears any drive list.
    void SetUp() override {
        RestorationExportTest::SetUp();
        const std::string recorderDir = dir + "/recorder";
        fs::create_directories(recorderDir);
        ::setenv("SONAVELLE_CD_IMAGE_RECORDER", recorderDir.c_str(), 1);
        ::unsetenv("SONAVELLE_CD_BURNER_DRIVES");
        recorder = burner::ImageRecorderAt(recorderDir);
        // A blank CD-R is inserted so the burner finds a medium to write.
        recorder->InsertMedium(burner::Medium::BlankCdR);
    }
    void TearDown() override {
        ::unsetenv("SONAVELLE_CD_IMAGE_RECORDER");
        // The variable is cleared before the base TearDown, so later tests do not burn into this
        // recorder.
        RestorationExportTest::TearDown();
    }
    // Queues the document's tracks as the export page does, presses "Brennen" and waits;
    // the burner's result (1: burned).
    int Burn(int expectQueued) {
        // Stays -1 if the modal callback never runs.
        int burned = -1;
        // Runs once the burner dialog is modal. It checks the queue, presses OK, then pumps the
        // headless host in 100 ms steps until the burn ends or 120 s of real time pass.
        prompt.OperateModal([&](CDialog& dialog) {
            auto& burner = dynamic_cast<CCDBurnerDlg&>(dialog);
            EXPECT_EQ(burner.GetQueuedCount(), std::size_t(expectQueued));
            burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!burner.HasEnded() && std::chrono::steady_clock::now() < deadline) {
                host.RunPending();
                host.AdvanceTime(100);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            burned = burner.GetResult();
        });
        CCDBurnerDlg burner;
        // The tracks are queued before DoModal, so the callback sees them; the return value is the
        // number queued.
        EXPECT_EQ(QueueTracksForCD(doc, Order(), burner, RunToEnd), expectQueued);
        burner.DoModal();
        return burned;
    }
    // Reads every track of the burned image and expects the bytes of the album file
    // "Spur<n>.wav" the export wrote; the tracks' first sectors.
    std::vector<lsn_t> ExpectDiscHoldsTheExportedFiles(int tracks) {
        std::vector<lsn_t> starts;
        if (recorder->WrittenImages().size() != 1u) {
            ADD_FAILURE() << "images written: " << recorder->WrittenImages().size();
            return starts;
        }
        // The recorder writes a cue sheet, which libcdio opens as a disc image; Cdio's deleter
        // calls cdio_destroy.
        Cdio cd(cdio_open_cue(recorder->WrittenImages()[0].c_str()), cdio_destroy);
        if (!cd || cdio_get_num_tracks(cd.get()) != tracks) {
            ADD_FAILURE() << "the image holds another number of tracks";
            return starts;
        }
        // The cdda interface over the image gives raw audio sector reads; its messages are
        // discarded.
        cdrom_drive_t* drive = cdio_cddap_identify_cdio(cd.get(), CDDA_MESSAGE_FORGETIT, nullptr);
        if (!drive || cdio_cddap_open(drive) != 0) {
            ADD_FAILURE() << "the image does not open";
            return starts;
        }
        drive->bigendianp = 0;  // images hold little-endian samples
        for (int t = 0; t < tracks; ++t) {
            const lsn_t start = cdio_get_track_lsn(cd.get(), track_t(t + 1));
            // A track ends where the next one starts, and the last one at the lead-out.
            const lsn_t end = cdio_get_track_lsn(cd.get(), t + 1 < tracks ? track_t(t + 2) : track_t(CDIO_CDROM_LEADOUT_TRACK));
            starts.push_back(start);
            // CDIO_CD_FRAMESIZE_RAW is 2352 bytes, one raw audio sector per lsn.
            std::vector<std::uint8_t> disc(std::size_t(end - start) * CDIO_CD_FRAMESIZE_RAW);
            for (lsn_t done = 0; done < end - start;) {
                // At most 20 sectors per call, advancing by what came back. A failed read stops
                // the loop and leaves zeros, which the byte comparison below then flags.
                const long n = cdio_cddap_read(drive, disc.data() + std::size_t(done) * CDIO_CD_FRAMESIZE_RAW,
                                               start + done, std::min<long>(end - start - done, 20));
                if (n <= 0) break;
                done += lsn_t(n);
            }
            const std::string file = Album("Spur" + std::to_string(t + 1) + ".wav");
            const std::vector<std::uint8_t> exported = burntest::PcmBytes(file);
            EXPECT_EQ(disc.size(), exported.size()) << file;
            std::size_t first = 0;
            while (first < disc.size() && first < exported.size() && disc[first] == exported[first]) ++first;
            EXPECT_EQ(first, disc.size()) << file << ": the disc differs from frame " << first / 4;
        }
        // Closes the drive but leaves the CdIo handle to Cdio's deleter.
        cdio_cddap_close_no_free_cdio(drive);
        return starts;
    }
    std::shared_ptr<burner::ImageRecorder> recorder;
};

TEST_F(RestorationBurnTest, EachRegionBecomesATrackOfTheDisc) {
    // One CD sector holds 588 stereo 16-bit frames (2352 bytes), so kTrack is 11760 frames.
    constexpr LONGLONG kTrack = 20 * 588;  // 20 sectors
    for (LONGLONG start : {LONGLONG(0), kTrack, 2 * kTrack}) ASSERT_TRUE(AddTrack(doc->GetWave(), start, start + kTrack));
    // The files the same processing writes are what the disc must hold.
    ASSERT_EQ(Export().outcome, TrackExportResult::Done);
    ASSERT_EQ(Burn(3), 1);
    // Three 20-sector tracks start at sectors 0, 20 and 40 of the image.
    EXPECT_EQ(ExpectDiscHoldsTheExportedFiles(3), (std::vector<lsn_t>{0, 20, 40}));
}

// Every track's processing is prepared before the burn starts, with the effects all tracks
// share: each track must still fade over its own length.
TEST_F(RestorationBurnTest, EachTrackIsProcessedOverItsOwnRange) {
    CComPtr<IUnknown> fade;
    ASSERT_EQ(fade.CoCreateInstance(CLSID_Fades), S_OK);  // a linear fade-in over the whole range
    further.push_back(fade);
    // Tracks of 40 and 10 sectors, back to back. Their different lengths show whether the fade
    // both tracks share is spread over each track's own range.
    const LONGLONG sectors[] = {40, 10};
    ASSERT_TRUE(AddTrack(doc->GetWave(), 0, sectors[0] * 588));
    ASSERT_TRUE(AddTrack(doc->GetWave(), sectors[0] * 588, (sectors[0] + sectors[1]) * 588));
    ASSERT_EQ(Export().outcome, TrackExportResult::Done);
    ASSERT_EQ(Burn(2), 1);
    // Matching the exported files, which ran each track on its own, proves the burn processed the
    // tracks the same way.
    ExpectDiscHoldsTheExportedFiles(2);
}

TEST_F(RestorationBurnTest, AudioOfAnotherFormatIsConvertedForTheDisc) {
    // Mono at 22.05 kHz, as a file opened into an empty wizard leaves the document.
    doc->LoadAudioData(dochar::MakeAudio(Crackly(22050, 1), 22050, 1));
    // The tools take the new mono 22.05 kHz format.
    tools.Init(22050, 1);
    // 5880 frames at 22.05 kHz become 11760 at 44.1 kHz, which is 20 sectors of 588 frames.
    ASSERT_TRUE(AddTrack(doc->GetWave(), 0, 5880));  // 20 sectors once at 44.1 kHz
    ASSERT_TRUE(AddTrack(doc->GetWave(), 5880, 11760));
    // Burned without an export first, so the checks below look only at the track layout.
    ASSERT_EQ(Burn(2), 1);
    ASSERT_EQ(recorder->WrittenImages().size(), 1u);
    Cdio cd(cdio_open_cue(recorder->WrittenImages()[0].c_str()), cdio_destroy);
    ASSERT_TRUE(cd);
    ASSERT_EQ(cdio_get_num_tracks(cd.get()), 2);
    // After conversion each track fills exactly 20 sectors: the second starts at 20 and the
    // lead-out at 40.
    EXPECT_EQ(cdio_get_track_lsn(cd.get(), 2), 20);
    EXPECT_EQ(cdio_get_track_lsn(cd.get(), CDIO_CDROM_LEADOUT_TRACK), 40);
}

}  // namespace
}  // namespace restorationexporttest
