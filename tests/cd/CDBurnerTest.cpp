// The burner, the medium wait and the eraser headless, through the prompt seam, with the
// real engine and the image recorder: a project burned and read back with libcdio, the
// ways a burn fails, and erasing.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DocHarness.h"
#include "WaveDocApp.h"
#include "BurnTestSupport.h"
#include "cd/CDBurnLogic.h"
#include "cd/CDBurnerDlg.h"
#include "cd/CDBurnerIds.h"
#include "cd/CDEraserDlg.h"
#include "cd/CDProjectDoc.h"
#include "cd/MediumWaitDlg.h"
#include "platform/burner/ImageRecorder.h"
#include "services/FilterRegistry.h"
#include "tests/common/Files.h"
#include "tests/common/WavFiles.h"

namespace cdburnertest {
namespace {

namespace fs = std::filesystem;
using burner::Medium;

// A sine of `hz` per channel (each channel its own frequency), interleaved.
std::vector<float> Tone(std::int64_t frames, int channels, int rate, double hz) {
    // frames * channels samples, interleaved: channel c runs at hz * (c + 1) with amplitude 0.5.
    // Tone(30000, 2, 44100, 500), for example, gives 500 Hz on the left, 1000 Hz on the right, and
    // 60000 floats.
    std::vector<float> v(std::size_t(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[std::size_t(i * channels + c)] = float(0.5 * std::sin(2 * M_PI * hz * (c + 1) * double(i) / rate));
    return v;
}

// The preparation's pipe run by the test: the engine's converter into a 16-bit WAV, from a
// file through its import filter or from audio in memory.
bool ConvertForDisc(const std::string& in, IUnknown* audio, const std::string& out) {
    // Builds the same chain a preparation uses: the converter acts as the sink of the source and
    // feeds the WAV exporter at 44100 Hz stereo, 16-bit.
    CComPtr<IFormatConverter> converter;
    CComPtr<IExportFilter> exporter;
    converter.CoCreateInstance(CLSID_FormatConverter);
    exporter.CoCreateInstance(CLSID_WaveExport);
    CComQIPtr<IWaveSink> sink(converter);
    // Each CoCreateInstance result is not checked one by one; a converter that failed leaves the
    // query for the sink empty, and that is caught here.
    if (!sink || !exporter) return false;
    HRESULT init = E_FAIL;
    // Audio held in memory goes straight into the converter; a file is first opened by the import
    // filter matching its name, with the converter as its sink.
    if (audio) {
        init = converter->InitFromWave(audio, exporter, 44100, 2);
    } else {
        CComPtr<IImportFilter> import = CreateImportFilter(in);
        if (!import || import->Open(CComBSTR(in), sink) != S_OK) return false;
        init = converter->Init(import, exporter, 44100, 2);
    }
    // The && chain stops at the first step that is not S_OK: init, resolution, output file, then
    // running the converter task to its end.
    return init == S_OK && exporter->SetResolution(16) == S_OK && exporter->Open(CComBSTR(out), converter) == S_OK &&
           testcommon::RunEngineTask(converter) == S_OK;
}

// An engine task stand-in for callers that build their own entries: it writes `bytes`
// as the prepared file and reports `result`.
class FileTask : public IAudioTask {
public:
    FileTask(std::string path, std::string bytes, HRESULT result)
        : path_(std::move(path)), bytes_(std::move(bytes)), result_(result) {}
    // Start writes the whole file at once and IsRunning is false from the start, so the burner
    // sees a finished task with result_ as soon as it starts it.
    bool Start() override {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) return false;
        std::fwrite(bytes_.data(), 1, bytes_.size(), f);
        std::fclose(f);
        return true;
    }
    void Stop() override {}
    bool IsRunning() override { return false; }
    float GetProgress() override { return 1.0f; }
    std::string GetDescription() override { return {}; }
    HRESULT GetResult() override { return result_; }

private:
    std::string path_, bytes_;
    HRESULT result_;
};

class BurnerTest : public ::testing::Test {
protected:
    // Each test gets a scratch folder named after itself. The drives variable is cleared so only
    // the image recorder is offered unless a test sets it. The recorder starts with a blank CD-R
    // and the speeds 7056, 3528 and 1764.
    void SetUp() override {
        dochar::InstallHeadlessHosts(host, prompt, docHost);
        dir = dochar::ScratchFolder(std::string("burn-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        recorderDir = dir + "/recorder";
        fs::create_directories(recorderDir);
        ::setenv("SONAVELLE_CD_IMAGE_RECORDER", recorderDir.c_str(), 1);
        ::unsetenv("SONAVELLE_CD_BURNER_DRIVES");
        recorder = burner::ImageRecorderAt(recorderDir);
        recorder->InsertMedium(Medium::BlankCdR);
        recorder->SetSpeeds({7056, 3528, 1764});
    }
    void TearDown() override {
        ::unsetenv("SONAVELLE_CD_IMAGE_RECORDER");
        ::unsetenv("SONAVELLE_CD_BURNER_DRIVES");
        // Clears the hosts that InstallHeadlessHosts set, so no later test sees this fixture's
        // prompt or hosts.
        SetUserPrompt(nullptr);
        SetAudioDocHost(nullptr);
        SetUiHost(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Turns the user-interface loop (posted work, 100 ms of timers) until `done`.
    bool PumpUntil(const std::function<bool()>& done) {
        // Gives up after 120 s of wall-clock time and returns false, so a condition that never
        // comes true fails the EXPECT instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Each turn runs posted work, moves the headless clock 100 ms so due timers fire, then
            // sleeps 1 ms so worker threads can progress.
            host.RunPending();
            host.AdvanceTime(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One more pass runs work posted by the step that made done() true.
        host.RunPending();
        return true;
    }

    // The burner's turn in the script: `user` acts on the open dialog (by default it
    // presses "Brennen"), then the loop turns until the dialog has ended.
    void ScriptBurner(std::function<void(CCDBurnerDlg&)> user = {}) {
        // Queues a turn for the next modal dialog. burnerResult stays -1 if no burner ever opens,
        // and dynamic_cast to a reference throws if the dialog is something else.
        prompt.OperateModal([this, user](CDialog& dialog) {
            auto& burner = dynamic_cast<CCDBurnerDlg&>(dialog);
            if (user)
                user(burner);
            else
                burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
            // Only the loop ends the burn: the preparation, writing and copies all advance on the
            // posted work and timers that PumpUntil turns.
            EXPECT_TRUE(PumpUntil([&] { return burner.HasEnded(); }));
            burnerResult = burner.GetResult();
        });
    }
    // The medium wait's turn: `change` puts a disc in, then the wait runs until it closes.
    void ScriptMediumWait(std::function<void()> change) {
        // A wait counts as closed once its poll timer has stopped; waits records how many wait
        // dialogs the script met.
        prompt.OperateModal([this, change](CDialog& dialog) {
            EXPECT_NE(dynamic_cast<CWaitForMediumDlg*>(&dialog), nullptr);
            ++waits;
            change();
            EXPECT_TRUE(PumpUntil([&] { return !host.IsTimerRunning(&dialog, CWaitForMediumDlg::kTimerId); }));
        });
    }

    // The medium wait's turn, worked as the user does with the image recorder: its own
    // button puts the medium in (`offered`: the button's text).
    void ScriptInsertInTheWait(std::string* offered) {
        // The ASSERT_NE returns only from this lambda, so a missing insert button ends this turn
        // without failing the rest of the test.
        prompt.OperateModal([this, offered](CDialog& wait) {
            ++waits;
            CWnd* insert = wait.GetDlgItem(CWaitForMediumDlg::kInsertId);
            ASSERT_NE(insert, nullptr);
            // The peer's own shown flag is checked, so a button that the layout hides fails here
            // even though it exists.
            EXPECT_TRUE(dynamic_cast<HeadlessWindowPeer&>(*insert->GetPeer()).ShownFlag()) << "hidden in the layout";
            *offered = insert->GetWindowText();
            wait.SendMessage(WM_COMMAND, CWaitForMediumDlg::kInsertId);
            EXPECT_TRUE(PumpUntil([&] { return !host.IsTimerRunning(&wait, CWaitForMediumDlg::kTimerId); }));
        });
    }

    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // A 16-bit stereo 44.1 kHz file of 440 Hz; 588 frames of 4 bytes fill one 2352-byte CD sector.
    std::string StereoWav(const std::string& name, std::int64_t frames) {
        const std::string path = Path(name);
        EXPECT_TRUE(testcommon::WriteWav(path, Tone(frames, 2, 44100, 440), 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        return path;
    }
    // Folders the burner left in the temporary folder.
    static std::vector<std::string> BurnLeftovers() {
        std::vector<std::string> left;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(GetTemporaryFolder(), ec))
            if (entry.path().filename().string().rfind("sonavelle-burn-", 0) == 0) left.push_back(entry.path().string());
        return left;
    }
    // Only Message entries are kept, in the order they were asked, so texts line up with
    // MessageIds.
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const auto& q : prompt.Asked())
            if (q.kind == ScriptedPrompt::Kind::Message) texts.push_back(q.text);
        return texts;
    }
    // A project of two stereo WAV tracks of `sectors` sectors each, the second after `pause`.
    void TwoTrackProject(CCDProjectDoc& doc, std::int64_t sectors = 20, std::int32_t pause = 0) {
        ASSERT_TRUE(doc.AddTrackFromFile(StereoWav("one.wav", sectors * 588)));
        ASSERT_TRUE(doc.AddTrackFromFile(StereoWav("two.wav", sectors * 588)));
        CCDTrack second = doc.GetTracks()[1];
        second.pause = pause;
        doc.RemoveTrack(1);
        doc.InsertTrack(second, -1);
    }

    HeadlessUiHost host;
    ScriptedPrompt prompt;
    CAudioDocHost docHost;
    std::string dir, recorderDir;
    std::shared_ptr<burner::ImageRecorder> recorder;
    // -1 until a burner turn records its result.
    int burnerResult = -1;
    int waits = 0;
};

using Cdio = std::unique_ptr<CdIo_t, void (*)(CdIo_t*)>;

// Traced through the pauses below: track 1 is 75 sectors at 0–75. Track 2 has a pregap at 75 and
// 150 sectors of pause, so it starts at 225 and ends at 277. Track 3's one-frame pause takes a
// whole sector, from 277 to 278, and it runs to 313, the lead-out.
TEST_F(BurnerTest, AProjectBurnsAndReadsBackSampleForSample) {
    // A 48 kHz mono WAV, a 44.1 kHz stereo FLAC and audio in memory (22.05 kHz mono).
    const std::string wav = Path("first.wav"), flac = Path("second.flac");
    ASSERT_TRUE(testcommon::WriteWav(wav, Tone(48000, 1, 48000, 300), 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(testcommon::WriteWav(flac, Tone(30000, 2, 44100, 500), 44100, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    CComPtr<IWaveData> memory = dochar::MakeAudio(Tone(10000, 1, 22050, 700), 22050, 1);
    CCDProjectDoc doc;
    ASSERT_TRUE(doc.AddTrackFromFile(wav));
    ASSERT_TRUE(doc.AddTrackFromFile(flac));
    ASSERT_TRUE(doc.AddAudioTrack("memory", -1, memory));
    // Pauses 0 (the first track's is never burned), two seconds and one frame; an index
    // 20 sectors into the second track.
    std::vector<CCDTrack> tracks = doc.GetTracks();
    // The burned project is rebuilt from copies with their pauses set: each track is removed from
    // the back, then all are inserted again in their old order.
    tracks[0].pause = 44100;
    tracks[1].pause = 88200;
    // The index is given in frames: 20 * 588 is 20 sectors, so it lands at sector 225 + 20 = 245.
    tracks[1].SetIndexList({20 * 588});
    tracks[2].pause = 1;
    for (int i = 2; i >= 0; --i) doc.RemoveTrack(i);
    for (const CCDTrack& t : tracks) doc.InsertTrack(t, -1);
    recorder->SetRingSectors(16);

    ScriptBurner();
    // OnBurnCD opens the burner modally, and the turn queued by ScriptBurner runs inside that
    // call.
    doc.OnBurnCD();
    EXPECT_EQ(burnerResult, 1);
    EXPECT_TRUE(BurnLeftovers().empty());
    // Without a choice by the user the burn is expected to use the first listed speed, 7056.
    EXPECT_EQ(recorder->WriteSpeed(), 7056);
    ASSERT_EQ(recorder->WrittenImages().size(), 1u);
    // The end is said, with where the image went.
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_CD_BURN_DONE_IMAGE});
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_NE(MessageTexts()[0].find(recorder->WrittenImages()[0]), std::string::npos) << MessageTexts()[0];

    // The test's own conversion of each source.
    ASSERT_TRUE(ConvertForDisc(wav, nullptr, Path("expect1.wav")));
    ASSERT_TRUE(ConvertForDisc(flac, nullptr, Path("expect2.wav")));
    ASSERT_TRUE(ConvertForDisc({}, memory, Path("expect3.wav")));
    const std::vector<std::uint8_t> expected[] = {burntest::PcmBytes(Path("expect1.wav")), burntest::PcmBytes(Path("expect2.wav")),
                                                  burntest::PcmBytes(Path("expect3.wav"))};
    // 44100 frames: 75 sectors; 30000: 52 after 150 of pause; 20000: 35 after 1.
    ASSERT_EQ(expected[0].size(), 44100u * 4);
    ASSERT_EQ(expected[1].size(), 30000u * 4);
    ASSERT_EQ(expected[2].size(), 20000u * 4);
    struct Track {
        lsn_t start, pregap, end;
    } layout[] = {{0, 0, 75}, {225, 75, 277}, {278, 277, 313}};

    // The unique_ptr frees the cdio handle with cdio_destroy on every exit, including the ASSERTs
    // below.
    Cdio cd(cdio_open_cue(recorder->WrittenImages()[0].c_str()), cdio_destroy);
    ASSERT_TRUE(cd);
    ASSERT_EQ(cdio_get_num_tracks(cd.get()), 3);
    EXPECT_EQ(cdio_get_track_lsn(cd.get(), CDIO_CDROM_LEADOUT_TRACK), 313);
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(cdio_get_track_lsn(cd.get(), track_t(t + 1)), layout[t].start) << t;
        if (t > 0) {
            EXPECT_EQ(cdio_get_track_pregap_lsn(cd.get(), track_t(t + 1)), layout[t].pregap) << t;
        }
    }
    const std::string sheet = testcommon::ReadWholeFile(recorder->WrittenImages()[0]);
    // Index 2 of the second track: 245 = 3 s 20 frames.
    EXPECT_NE(sheet.find("INDEX 02 00:03:20"), std::string::npos) << sheet;
    EXPECT_EQ(sheet.find("TITLE"), std::string::npos) << "no CD-Text from the burner";

    cdrom_drive_t* drive = cdio_cddap_identify_cdio(cd.get(), CDDA_MESSAGE_FORGETIT, nullptr);
    ASSERT_TRUE(drive);
    ASSERT_EQ(cdio_cddap_open(drive), 0);
    std::vector<std::uint8_t> disc(313u * CDIO_CD_FRAMESIZE_RAW);
    // Reads 25 raw sectors at a time; the last chunk, at 300, is 313 - 300 = 13 sectors.
    for (lsn_t at = 0; at < 313; at += 25) {
        const long n = std::min<long>(25, 313 - at);
        ASSERT_EQ(cdio_cddap_read(drive, disc.data() + std::size_t(at) * CDIO_CD_FRAMESIZE_RAW, at, n), n) << at;
    }
    // The cdda layer is closed without freeing the cdio handle, which cd still owns.
    cdio_cddap_close_no_free_cdio(drive);
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        const std::size_t pregap = std::size_t(layout[t].pregap) * CDIO_CD_FRAMESIZE_RAW;
        const std::size_t start = std::size_t(layout[t].start) * CDIO_CD_FRAMESIZE_RAW;
        const std::size_t end = std::size_t(layout[t].end) * CDIO_CD_FRAMESIZE_RAW;
        if (t > 0) {
            // The pause before every track after the first must read back as digital silence.
            EXPECT_TRUE(std::all_of(disc.begin() + std::ptrdiff_t(pregap), disc.begin() + std::ptrdiff_t(start),
                                    [](std::uint8_t b) { return b == 0; }));
        }
        std::vector<std::uint8_t> want = expected[t];
        // The expected audio is padded with zeros to whole sectors; track 2's 120000 bytes, for
        // example, grow to 52 * 2352 = 122304.
        want.resize(end - start, 0);
        const auto diff = std::mismatch(want.begin(), want.end(), disc.begin() + std::ptrdiff_t(start));
        EXPECT_TRUE(diff.first == want.end()) << "first difference at byte " << (diff.first - want.begin()) << ": "
                                              << int(*diff.first) << " read " << int(*diff.second);
    }
}

TEST_F(BurnerTest, TheDialogListsRecordersAndSpeedsAndHidesTheTextBox) {
    // The labels are checked in the order the recorder gives the speeds, not sorted: 1764 → 10X,
    // 3528 → 20X, 7056 → 40X, 706 → 4X.
    recorder->SetSpeeds({1764, 3528, 7056, 706});
    prompt.OperateModal([this](CDialog& dialog) {
        auto& burner = dynamic_cast<CCDBurnerDlg&>(dialog);
        CWnd* speeds = burner.GetDlgItem(CCDBurnerDlg::kSpeedList);
        ASSERT_TRUE(speeds);
        std::vector<std::string> texts;
        for (int i = 0; i < speeds->GetCount(); ++i) texts.push_back(speeds->GetLBText(i));
        EXPECT_EQ(texts, (std::vector<std::string>{"10X", "20X", "40X", "4X"}));
        EXPECT_EQ(burner.GetListedSpeeds(), (std::vector<int>{1764, 3528, 7056, 706}));
        EXPECT_EQ(burner.GetDlgItem(CCDBurnerDlg::kRecorderList)->GetLBText(0), recorder->Description());
        EXPECT_EQ(burner.GetDlgItemText(CCDBurnerDlg::kCopiesEdit), "1");
        EXPECT_EQ(burner.IsDlgButtonChecked(CCDBurnerDlg::kCdTextBox), BST_CHECKED);
        EXPECT_FALSE(burner.GetDlgItem(CCDBurnerDlg::kCdTextBox)->IsWindowVisible());
        // A disc with other speeds shows them at the next look.
        recorder->SetSpeeds({3528});
        // A second of headless time lets the dialog's timer look at the recorder again and take
        // the new speed list.
        host.AdvanceTime(1000);
        EXPECT_EQ(burner.GetListedSpeeds(), std::vector<int>{3528});
        // "Brennen" without a track starts nothing.
        burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        EXPECT_FALSE(host.IsTimerRunning(&burner, CCDBurnerDlg::kTimerId));
        EXPECT_TRUE(burner.GetDlgItem(IDOK)->IsWindowEnabled());
        burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    {
        CCDBurnerDlg dialog;
        // The scripted cancel decides DoModal's result, IDCANCEL.
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_CD_NOTHING_TO_BURN});
    EXPECT_TRUE(recorder->WrittenImages().empty());
    EXPECT_TRUE(BurnLeftovers().empty());
}

TEST_F(BurnerTest, CopiesAreBurnedOnFreshDiscsAndCappedAtFifty) {
    CCDProjectDoc doc;
    // Two tracks of 3 sectors, the second after a one-sector pause (588 frames).
    TwoTrackProject(doc, 3, 588);
    // The recorder offers a fresh blank after each closed disc, so all three copies run with no
    // wait dialog in the script.
    recorder->SetReloadAfterClose(true);
    ScriptBurner([](CCDBurnerDlg& burner) {
        burner.SetDlgItemText(CCDBurnerDlg::kCopiesEdit, "3");
        burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    });
    doc.OnBurnCD();
    EXPECT_EQ(burnerResult, 1);
    EXPECT_EQ(recorder->WrittenImages().size(), 3u);
    // The copy count is capped: 51 typed gives 50.
    EXPECT_EQ(cdburn::CopiesFromText("51"), 50);
}

TEST_F(BurnerTest, BeforePreparationTheDialogStaysForNoDiscOrTooLittleRoom) {
    CCDProjectDoc doc;
    TwoTrackProject(doc, 20, 88200);  // 20 + 150 + 20 sectors
    // A closed CD-R cannot take a burn, so the first IDOK has to open the medium wait.
    recorder->InsertMedium(Medium::ClosedCdR);
    prompt.OperateModal([this](CDialog& dialog) {
        auto& burner = dynamic_cast<CCDBurnerDlg&>(dialog);
        EXPECT_EQ(burner.GetRequiredSectors(), 190);
        // No disc: the wait, cancelled.
        burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        // The wait ran and was cancelled inside this IDOK, with no message, and the burn did not
        // start.
        EXPECT_EQ(waits, 1);
        EXPECT_FALSE(host.IsTimerRunning(&burner, CCDBurnerDlg::kTimerId));
        // A disc with room for the audio but not for the pause.
        recorder->InsertMedium(Medium::BlankCdR, 189);
        burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        EXPECT_FALSE(host.IsTimerRunning(&burner, CCDBurnerDlg::kTimerId));
        EXPECT_TRUE(burner.GetDlgItem(IDOK)->IsWindowEnabled());
        // Enough room: the burn runs.
        recorder->InsertMedium(Medium::BlankCdR, 190);
        burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        // The burn keeps its recorder, speed and copies.
        for (int id : {IDOK, CCDBurnerDlg::kRecorderList, CCDBurnerDlg::kSpeedList, CCDBurnerDlg::kCopiesEdit})
            EXPECT_FALSE(burner.GetDlgItem(id)->IsWindowEnabled()) << id;
        EXPECT_TRUE(burner.GetDlgItem(IDCANCEL)->IsWindowEnabled());
        EXPECT_TRUE(PumpUntil([&] { return burner.HasEnded(); }));
        burnerResult = burner.GetResult();
    });
    prompt.OperateModal([this](CDialog& dialog) {
        ++waits;
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    // The wait's answer comes after the burner's in the script: it is asked for from inside it.
    doc.OnBurnCD();
    // The cancelled wait adds no message; only the room check and the final report do.
    EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{IDS_CD_NO_SPACE, IDS_CD_BURN_DONE_IMAGE}));
    EXPECT_EQ(burnerResult, 1);
    EXPECT_EQ(recorder->WrittenImages().size(), 1u);
}

TEST_F(BurnerTest, AFailedBurnEndsWithTwoAndTheReason) {
    struct Case {
        const char* name;
        void (*arrange)(burner::ImageRecorder&);
        std::vector<UINT> messages;
        const char* text;  // in the last message
        std::size_t images;
    };
    // Each case sets up one fault on the recorder and gives the messages, a text expected in the
    // last message, and the number of images written.
    const Case cases[] = {
        {"start refused", [](burner::ImageRecorder& r) { r.FailNextStart(4711); }, {IDS_CD_BURN_ERROR}, "4711", 0},
        {"reserve failed", [](burner::ImageRecorder& r) { r.FailReserveAfter(25); },
         {IDS_CD_BUFFER_UNDERRUN, IDS_CD_BURN_ERROR}, "Fehlercode is 0", 1},  // the damaged disc is closed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.Clear();
        CCDProjectDoc doc;
        TwoTrackProject(doc, 20, 588);
        c.arrange(*recorder);
        ScriptBurner();
        doc.OnBurnCD();
        EXPECT_EQ(burnerResult, 2);
        EXPECT_EQ(prompt.MessageIds(), c.messages);
        ASSERT_FALSE(MessageTexts().empty());
        EXPECT_NE(MessageTexts().back().find(c.text), std::string::npos) << MessageTexts().back();
        EXPECT_EQ(recorder->WrittenImages().size(), c.images);
        EXPECT_TRUE(BurnLeftovers().empty());
        // The failed burn can leave the disc closed, so each case begins with a fresh blank;
        // prompt.Clear above drops the previous case's messages.
        recorder->InsertMedium(Medium::BlankCdR);
    }
}

TEST_F(BurnerTest, CancelDuringTheSecondOfThreeCopiesStopsTheBurn) {
    CCDProjectDoc doc;
    // Two 10-sector tracks, 20 sectors per copy; the recorder does not reload, so the closed first
    // disc makes the second copy wait for a medium.
    TwoTrackProject(doc, 10, 0);
    ScriptBurner([this](CCDBurnerDlg& burner) {
        burner.SetDlgItemText(CCDBurnerDlg::kCopiesEdit, "3");
        burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        // The second copy shows "Initialisiert..." only after its disc came.
        EXPECT_TRUE(PumpUntil([&] {
            // Waiting for both conditions makes sure the status belongs to the second copy's
            // initialisation, not to the first's.
            return waits == 1 && burner.GetDlgItemText(CCDBurnerDlg::kStatusText) == LoadResString(IDS_CD_STATUS_INIT);
        }));
        burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        EXPECT_FALSE(burner.HasEnded()) << "the thread ends the copy first";
    });
    // The disc for the second copy; the recorder then stays busy until the cancel.
    ScriptMediumWait([&] {
        // A very large busy count keeps the second copy stuck before writing, so the cancel is
        // sure to land during it.
        recorder->SetBusyPolls(1000000);
        recorder->InsertMedium(Medium::BlankCdR);
    });
    doc.OnBurnCD();
    EXPECT_EQ(waits, 1);
    // The cancel ends the burn as a failure (2), but without a message, and only the first copy's
    // image exists.
    EXPECT_EQ(burnerResult, 2);
    EXPECT_TRUE(prompt.MessageIds().empty());
    EXPECT_EQ(recorder->WrittenImages().size(), 1u);
    EXPECT_TRUE(BurnLeftovers().empty());
    // The busy count is set back to zero so the recorder no longer reports busy once the test is
    // over.
    recorder->SetBusyPolls(0);
}

TEST_F(BurnerTest, TooLittleRoomForTheSecondCopyStopsTheBurn) {
    CCDProjectDoc doc;
    TwoTrackProject(doc, 10, 0);
    ScriptBurner([](CCDBurnerDlg& burner) {
        burner.SetDlgItemText(CCDBurnerDlg::kCopiesEdit, "2");
        burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    });
    // The second disc holds 19 sectors against the 20 the project needs, so the second copy stops
    // with IDS_CD_NO_SPACE.
    ScriptMediumWait([&] { recorder->InsertMedium(Medium::BlankCdR, 19); });
    doc.OnBurnCD();
    EXPECT_EQ(burnerResult, 2);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_CD_NO_SPACE});
    EXPECT_EQ(recorder->WrittenImages().size(), 1u);
    EXPECT_TRUE(BurnLeftovers().empty());
}

TEST_F(BurnerTest, AFailedPreparationStopsTheBurnBeforeAnyWriting) {
    const std::string good = StereoWav("good.wav", 588);
    // A prepared file whose header promises a second of audio that is not there.
    std::string header = testcommon::ReadWholeFile(good);
    // Dropping the last 1000 bytes leaves a header that claims more audio data than the file
    // holds.
    header.resize(header.size() - 1000);
    struct Case {
        const char* name;
        HRESULT result;
        std::string bytes;
        UINT reason;
    } cases[] = {
        {"task failed and left the file short", E_FAIL, header, IDS_CD_PREPARATION_FAILED},
        {"task ended well but its file is no disc audio", S_OK, "RIFF", IDS_CD_PREPARED_UNREADABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.Clear();
        ScriptBurner();
        {
            CCDBurnerDlg dialog;
            // The first track is a normal file track, so the failure must come from the second
            // entry, whose task writes c.bytes.
            ASSERT_TRUE(dialog.QueueFileTrack(nullptr, good, 588, 0, "Eins"));
            CTrackEntry entry;
            entry.tempPath = dialog.NewTempPath();
            entry.length = 44100;
            entry.title = "Zwei";
            entry.task = std::make_unique<FileTask>(entry.tempPath, c.bytes, c.result);
            dialog.QueueEntry(std::move(entry));
            EXPECT_EQ(dialog.DoModal(), 2);
        }
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_CD_BURN_ERROR});
        ASSERT_FALSE(MessageTexts().empty());
        // The burn error's text must contain the reason formatted with the failed track's title,
        // "Zwei".
        EXPECT_NE(MessageTexts().back().find(FormatText(LoadResString(c.reason), {"Zwei"})), std::string::npos)
            << MessageTexts().back();
        EXPECT_TRUE(recorder->WrittenImages().empty());
        EXPECT_TRUE(BurnLeftovers().empty());
    }
}

TEST_F(BurnerTest, ASourceCutShortAfterQueueingFailsItsPreparation) {
    CCDProjectDoc doc;
    TwoTrackProject(doc, 30, 0);
    ScriptBurner([this](CCDBurnerDlg& burner) {
        // The source is cut to 2000 bytes after it was queued for 30 sectors, so its preparation
        // runs short and fails, naming the track "two".
        fs::resize_file(Path("two.wav"), 2000);
        burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    });
    doc.OnBurnCD();
    EXPECT_EQ(burnerResult, 2);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_CD_BURN_ERROR});
    ASSERT_FALSE(MessageTexts().empty());
    EXPECT_NE(MessageTexts().back().find("\"two\""), std::string::npos) << MessageTexts().back();
    EXPECT_TRUE(recorder->WrittenImages().empty());
    EXPECT_TRUE(BurnLeftovers().empty());
}

TEST_F(BurnerTest, TracksWhoseSourceHasGoneAreNamedBeforeTheBurn) {
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        prompt.Clear();
        CCDProjectDoc doc;
        TwoTrackProject(doc, 10, 0);
        // With one.wav gone, the burn first asks about the tracks it will leave out.
        fs::remove(Path("one.wav"));
        prompt.AnswerMessage(answer);
        // IDNO opens no burner, so no turn is queued for it; Remaining() == 0 checks that every
        // scripted turn and answer was used.
        if (answer == IDYES) ScriptBurner();
        doc.OnBurnCD();
        EXPECT_EQ(prompt.MessageIds().front(), IDS_CD_TRACKS_LEFT_OUT);
        EXPECT_EQ(prompt.MessageIds().size(), answer == IDYES ? 2u : 1u) << "a burn that ran says it is done";
        EXPECT_NE(MessageTexts().at(0).find("one\n"), std::string::npos) << MessageTexts().at(0);
        EXPECT_EQ(prompt.Remaining(), 0u);
        EXPECT_TRUE(BurnLeftovers().empty());
    }
    // Yes burned the track that was left.
    ASSERT_EQ(recorder->WrittenImages().size(), 1u);
    Cdio cd(cdio_open_cue(recorder->WrittenImages()[0].c_str()), cdio_destroy);
    ASSERT_TRUE(cd);
    EXPECT_EQ(cdio_get_num_tracks(cd.get()), 1);
}

// A track whose file has frames that do not decode would be burned with silence in
// their place: the burn says so once it is prepared and asks; no ends it as a cancel.
TEST_F(BurnerTest, ATrackWithDamagedFramesIsNamedBeforeItIsBurned) {
    const std::string flac = Path("kaputt.flac");
    ASSERT_TRUE(testcommon::WriteWav(flac, Tone(44100 * 5, 2, 44100, 440), 44100, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    std::string bytes = testcommon::ReadWholeFile(flac);
    // Three bytes in the middle of the 5 s FLAC are inverted; the damage message is expected to
    // count them as 1 spot.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3; ++i) bytes[i] = char(~bytes[i]);
    std::ofstream(flac, std::ios::binary | std::ios::trunc) << bytes;
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        prompt.Clear();
        CCDProjectDoc doc;
        ASSERT_TRUE(doc.AddTrackFromFile(StereoWav("heil.wav", 588 * 10)));
        ASSERT_TRUE(doc.AddTrackFromFile(flac));
        // The burner turn is queued before the answer because the question comes during the burn,
        // after preparation.
        ScriptBurner();
        prompt.AnswerMessage(answer);
        doc.OnBurnCD();
        ASSERT_FALSE(prompt.MessageIds().empty());
        EXPECT_EQ(prompt.MessageIds().front(), IDS_CD_TRACK_DAMAGED);
        EXPECT_NE(MessageTexts().front().find("\"kaputt\" ist beschädigt: 1 Stelle(n)"), std::string::npos)
            << MessageTexts().front();
        // IDNO ends the burner as a cancel (-1) and nothing is written; IDYES burns and ends with
        // IDOK.
        EXPECT_EQ(burnerResult, answer == IDYES ? IDOK : -1);
        EXPECT_EQ(recorder->WrittenImages().size(), answer == IDYES ? 1u : 0u);
        EXPECT_TRUE(BurnLeftovers().empty());
    }
}

TEST_F(BurnerTest, CancelWhilePreparingStopsTheTaskAndLeavesNoFile) {
    CCDProjectDoc doc;
    ASSERT_TRUE(doc.AddTrackFromFile(StereoWav("a.wav", 588)));
    // The 30 s middle track keeps a preparation running long enough for the cancel to land during
    // it.
    ASSERT_TRUE(doc.AddTrackFromFile(StereoWav("b.wav", 44100 * 30)));
    ASSERT_TRUE(doc.AddTrackFromFile(StereoWav("c.wav", 588)));
    ScriptBurner([this](CCDBurnerDlg& burner) {
        burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        // Two or fewer entries left in the queue means the short first track is done and the long
        // one is being prepared.
        EXPECT_TRUE(PumpUntil([&] { return burner.GetQueuedCount() <= 2; }));
        burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    doc.OnBurnCD();
    EXPECT_EQ(burnerResult, -1);
    EXPECT_TRUE(recorder->WrittenImages().empty());
    // The interrupted preparation must not leave its temporary folder behind.
    EXPECT_TRUE(BurnLeftovers().empty());
}

TEST_F(BurnerTest, MoreThanNinetyNineTracksAreRefused) {
    const std::string wav = StereoWav("short.wav", 588);
    prompt.OperateModal([](CDialog& dialog) {
        auto& burner = dynamic_cast<CCDBurnerDlg&>(dialog);
        burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    CCDBurnerDlg dialog;
    // 100 tracks, one more than the 99 allowed.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(dialog.QueueFileTrack(nullptr, wav, 588, 0));
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // IDOK only says IDS_CD_TOO_MANY_TRACKS; the scripted cancel then ends the dialog.
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_CD_TOO_MANY_TRACKS});
}

TEST_F(BurnerTest, LibburnRefusingTheDiscIsAFailureWithItsReason) {
    ::setenv("SONAVELLE_CD_BURNER_DRIVES", ("stdio:" + Path("pseudo-drive")).c_str(), 1);
    CCDProjectDoc doc;
    TwoTrackProject(doc, 10, 0);
    ScriptBurner([](CCDBurnerDlg& burner) {
        // The pseudo-drive comes after the image recorder.
        ASSERT_EQ(burner.GetRecorderIndexes().size(), 2u);
        burner.GetDlgItem(CCDBurnerDlg::kRecorderList)->SetCurSel(1);
        // Setting the selection alone sends no notification, so CBN_SELCHANGE is sent so the
        // dialog takes the new recorder.
        burner.SendMessage(WM_COMMAND, MAKEWPARAM(CCDBurnerDlg::kRecorderList, CBN_SELCHANGE), 0);
        burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    });
    doc.OnBurnCD();
    EXPECT_EQ(burnerResult, 2);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_CD_BURN_ERROR});
    ASSERT_FALSE(MessageTexts().empty());
    EXPECT_NE(MessageTexts().back().find("audio track prohibited by non-CD"), std::string::npos) << MessageTexts().back();
    EXPECT_TRUE(recorder->WrittenImages().empty());
    EXPECT_TRUE(BurnLeftovers().empty());
}

// The image recorder is a drive whose disc the user changes: after a burn the wait for
// the next blank offers one, and no image is written over, not even one of an earlier run.
TEST_F(BurnerTest, TheNextBurnGetsANewBlankFromTheWaitAndNoImageIsOverwritten) {
    // The files of an earlier run under the plain names must survive; the expected images are
    // disc-2.cue and then disc-3.cue.
    for (const char* old : {"disc.bin", "disc.cue"}) std::ofstream(recorderDir + "/" + old) << "earlier run";
    CCDProjectDoc doc;
    TwoTrackProject(doc, 3, 0);
    ScriptBurner();
    doc.OnBurnCD();
    ASSERT_EQ(burnerResult, 1);
    ASSERT_EQ(recorder->WrittenImages(), std::vector<std::string>{recorderDir + "/disc-2.cue"});
    for (const char* old : {"disc.bin", "disc.cue"}) {
        EXPECT_EQ(testcommon::ReadWholeFile(recorderDir + "/" + old), "earlier run") << old;
    }
    // After a burn the image recorder holds a closed disc, so the next burn must meet the wait.
    ASSERT_EQ(recorder->CurrentMedium(), Medium::ClosedCdR);

    ScriptBurner();
    std::string offered;
    // Turns run in order: the burner's turn first, then the wait that opens from inside it.
    ScriptInsertInTheWait(&offered);
    doc.OnBurnCD();
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(offered, LoadResString(IDS_CD_IMAGE_INSERT_BLANK));
    EXPECT_EQ(burnerResult, 1);
    EXPECT_EQ(recorder->WrittenImages(),
              (std::vector<std::string>{recorderDir + "/disc-2.cue", recorderDir + "/disc-3.cue"}));
}

// ---------------------------------------------------------------- the medium wait and the eraser

TEST_F(BurnerTest, TheWaitClosesOnlyForAMediumThatServes) {
    using Need = CWaitForMediumDlg::Need;
    struct Case {
        Need need;
        Medium medium;
        int result;
    } cases[] = {
        {Need::Erasable, Medium::ClosedCdRw, IDOK},   {Need::Erasable, Medium::BlankCdRw, IDOK},
        {Need::Erasable, Medium::BlankCdR, IDCANCEL}, {Need::Erasable, Medium::None, IDCANCEL},
        {Need::FreeBlocks, Medium::BlankCdR, IDOK},   {Need::FreeBlocks, Medium::ClosedCdRw, IDCANCEL},
    };
    std::unique_ptr<burner::Engine> engine = burner::CreateEngine();
    ASSERT_TRUE(engine->Initialise());
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.medium));
        recorder->InsertMedium(c.medium);
        CWaitForMediumDlg wait(engine.get(), 0, "Text", c.need);
        EXPECT_EQ(wait.RunModalWindowAs([&](CDialog& d) {
            EXPECT_EQ(d.GetDlgItemText(CWaitForMediumDlg::kTextId), "Text");
            // 500 ms of headless time lets the wait poll the recorder before RunModalWindowAs
            // returns its result.
            host.AdvanceTime(500);
        }), c.result);
    }
}

class EraserTest : public BurnerTest {
protected:
    void SetUp() override {
        BurnerTest::SetUp();
        // A reader first, the recorder second.
        readerDir = dir + "/reader";
        fs::create_directories(readerDir);
        ::setenv("SONAVELLE_CD_IMAGE_RECORDER", (readerDir + ":" + recorderDir).c_str(), 1);
        reader = burner::ImageRecorderAt(readerDir);
        reader->SetIsRecorder(false);
        // Both hold a closed CD-RW, so erasing the wrong drive would show in its medium.
        reader->InsertMedium(Medium::ClosedCdRw);
        recorder->InsertMedium(Medium::ClosedCdRw);
        recorder->SetEraseTime(std::chrono::milliseconds(300), std::chrono::milliseconds(600));
    }
    // Presses "Löschen" and turns the loop until the eraser has ended.
    void ScriptEraser(std::function<void(CCDEraserDlg&)> during = {}) {
        prompt.OperateModal([this, during](CDialog& dialog) {
            auto& eraser = dynamic_cast<CCDEraserDlg&>(dialog);
            // Only index 1 is offered; the reader, marked as not a recorder, is left out.
            EXPECT_EQ(eraser.GetRecorderIndexes(), std::vector<int>{1});
            EXPECT_EQ(eraser.IsDlgButtonChecked(CCDEraserDlg::kQuickBox), BST_CHECKED);
            eraser.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
            // When no fitting disc is present, IDOK opens the medium wait instead, and the erase
            // is not yet running here.
            if (eraser.IsErasing()) {
                EXPECT_FALSE(eraser.GetDlgItem(IDOK)->IsWindowEnabled());
                EXPECT_FALSE(eraser.GetDlgItem(IDCANCEL)->IsWindowEnabled());
                // Cancel cannot stop a running erase.
                eraser.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            }
            if (during) during(eraser);
            // The eraser counts as ended once its timer has stopped.
            EXPECT_TRUE(PumpUntil([&] { return !host.IsTimerRunning(&eraser, CCDEraserDlg::kTimerId); }));
        });
    }
    std::string readerDir;
    std::shared_ptr<burner::ImageRecorder> reader;
};

TEST_F(EraserTest, OnlyTheRecorderIsListedAndErased) {
    int shown = -1;
    ScriptEraser([&](CCDEraserDlg& eraser) {
        // The device taken is the recorder's index, 1, not the reader's 0.
        EXPECT_EQ(eraser.GetDeviceIndex(), 1);
        EXPECT_TRUE(PumpUntil([&] { return eraser.GetDlgItem(CCDEraserDlg::kProgressBar)->GetPos() > 0; }));
        shown = eraser.GetDlgItem(CCDEraserDlg::kProgressBar)->GetPos();
    });
    CCDEraserDlg eraser;
    EXPECT_EQ(eraser.DoModal(), IDOK);
    EXPECT_GT(shown, 0);
    EXPECT_EQ(recorder->CurrentMedium(), Medium::BlankCdRw);
    EXPECT_EQ(reader->CurrentMedium(), Medium::ClosedCdRw);
    EXPECT_TRUE(prompt.MessageIds().empty());
}

TEST_F(EraserTest, TheEraseWaitsForARewritableDisc) {
    recorder->InsertMedium(Medium::BlankCdR);
    ScriptEraser();
    // A blank CD-R does not end the wait; a full CD-RW does.
    prompt.OperateModal([this](CDialog& dialog) {
        host.AdvanceTime(500);
        // After 500 ms with a blank CD-R the wait's timer is still running and its text asks for a
        // rewritable disc.
        EXPECT_TRUE(host.IsTimerRunning(&dialog, CWaitForMediumDlg::kTimerId));
        EXPECT_EQ(dialog.GetDlgItemText(CWaitForMediumDlg::kTextId), LoadResString(IDS_CD_INSERT_RW));
        recorder->InsertMedium(Medium::ClosedCdRw);
        EXPECT_TRUE(PumpUntil([&] { return !host.IsTimerRunning(&dialog, CWaitForMediumDlg::kTimerId); }));
    });
    CCDEraserDlg eraser;
    EXPECT_EQ(eraser.DoModal(), IDOK);
    EXPECT_EQ(recorder->CurrentMedium(), Medium::BlankCdRw);
}

TEST_F(EraserTest, TheImageRecordersWaitOffersARewritableDiscThatTheEraseEmpties) {
    // The wait that follows is worked with its own insert button, whose text must offer a
    // rewritable disc.
    recorder->InsertMedium(Medium::BlankCdR);
    ScriptEraser();
    std::string offered;
    ScriptInsertInTheWait(&offered);
    CCDEraserDlg eraser;
    EXPECT_EQ(eraser.DoModal(), IDOK);
    EXPECT_EQ(offered, LoadResString(IDS_CD_IMAGE_INSERT_RW));
    EXPECT_EQ(recorder->CurrentMedium(), Medium::BlankCdRw);
}

TEST_F(EraserTest, AFailedEraseIsReportedAndEndsWithTwo) {
    recorder->SetEraseTime(std::chrono::milliseconds(400), std::chrono::milliseconds(400));
    // Another disc while the erase runs: held until then, however late the test's turn.
    recorder->HoldErase(true);
    ScriptEraser([this](CCDEraserDlg&) {
        // The swap waits until the recorder reports busy, so it falls inside the erase, which then
        // fails with a message containing "removed".
        EXPECT_TRUE(PumpUntil([&] { return recorder->IsBusy(); }));
        recorder->InsertMedium(Medium::ClosedCdRw);
        recorder->HoldErase(false);
    });
    CCDEraserDlg eraser;
    EXPECT_EQ(eraser.DoModal(), 2);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_CD_BURN_ERROR});
    EXPECT_NE(MessageTexts().at(0).find("removed"), std::string::npos) << MessageTexts().at(0);
}

}  // namespace
}  // namespace cdburnertest
