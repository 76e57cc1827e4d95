// Command 390 in the headless application: the tracks read whole become new audio
// documents with their titles and the album fields, holding the disc's samples exactly;
// a cancelled import opens nothing.
#include <gtest/gtest.h>
#include <sndfile.h>

#include "AppTestSupport.h"
#include "cd/ExtractionDlg.h"
#include "editor/AudioDoc.h"
#include "tests/cdaudio/BurnedImage.h"
#include "tests/common/WavFiles.h"

namespace importcommandtest {
namespace {

using namespace apptest;
using namespace cdaudiotest;

// The command id the main window handles to start a CD import.
constexpr UINT kImportCd = 390;

class ImportCommandTest : public AppTest {
protected:
    // Burns a three-track disc image into the scratch folder and points the CD-image variable at
    // its cue sheet, which TearDown removes so later tests do not see it.
    void SetUp() override {
        AppTest::SetUp();
        // Track lengths are in CD sectors of 588 stereo frames each, as the expectations below
        // show: 30 sectors give 30 * 588 = 17640 frames.
        const std::string cue =
            BurnImage(folder.Path(), "disc", CueDisc{"Album", "Band", "Jazz", {{30, true, "One"}, {20, true, "Two"}, {25, true, "Three"}}});
        ASSERT_FALSE(cue.empty());
        ::setenv("SONAVELLE_CD_IMAGES", cue.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("SONAVELLE_CD_IMAGES");
        AppTest::TearDown();
    }
    // The user selects `rows` and imports, or cancels while the import runs.
    void AsUser(const std::vector<int>& rows, bool cancel) {
        prompt.OperateModal([this, rows, cancel](CDialog& d) {
            auto& dialog = static_cast<CExtractionDlg&>(d);
            dialog.List().UserSelect(rows);
            dialog.SendMessage(WM_COMMAND, IDOK, 0);
            if (cancel) {
                dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);
                return;
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // The 60-second deadline stops a hung import from blocking forever; the loop fails
            // nothing itself, and the document count checked afterwards catches it.
            while (dialog.IsImporting() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // Each 2 ms of real sleep advances the host clock by 50 ms, so the timers that
                // drive the import keep firing.
                host.AdvanceTime(50);
            }
        });
    }
    ScratchFolder folder;
};

TEST_F(ImportCommandTest, EachTrackReadWholeOpensAsADocument) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
    // Documents opened during startup are counted first, so only the ones the import adds are
    // compared.
    const std::size_t before = wave->GetDocuments().size();
    AsUser({0, 2}, false);
    app.m_pMainWnd->SendMessage(WM_COMMAND, kImportCd);
    const auto docs = wave->GetDocuments();
    ASSERT_EQ(docs.size(), before + 2);
    // Rows 0 and 2 give "One" with 30 * 588 = 17640 frames and "Three" with 25 * 588 = 14700
    // frames, appended in row order.
    const std::pair<const char*, LONGLONG> expected[] = {{"One", 30 * 588}, {"Three", 25 * 588}};
    for (std::size_t i = 0; i < 2; ++i) {
        auto* doc = dynamic_cast<CAudioDoc*>(docs[before + i]);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->GetTitle(), expected[i].first);
        EXPECT_EQ(doc->m_strTitle, expected[i].first);
        EXPECT_EQ(doc->m_strAlbum, "Album");
        EXPECT_EQ(doc->m_strArtist, "Band");
        // A freshly imported document has not been saved, so it counts as modified.
        EXPECT_TRUE(doc->IsModified());
        CComQIPtr<IWaveData> data(doc->GetWave());
        LONGLONG length = 0;
        ASSERT_TRUE(data && SUCCEEDED(data->GetLength(&length)));
        EXPECT_EQ(length, expected[i].second);
    }
    Finish(app);
}

// The samples of a 16-bit file, interleaved.
std::vector<std::int16_t> ShortsOf(const std::string& path) {
    SF_INFO info{};
    const std::vector<std::int16_t> samples = testcommon::ReadWav16(path, &info);
    return (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? samples : std::vector<std::int16_t>{};
}

TEST_F(ImportCommandTest, ATrackRippedAndSavedAs16BitsHoldsTheDiscsSamples) {
    // The values a scale of 32767 on the way in moves by a step on the way out, between
    // the disc's own noise; every third sample jumps, as no music does.
    const std::string cue = WriteCueImage(folder.Path(), "exact", CueDisc{"", "", "", {{30, true, ""}}});
    const std::int16_t edges[] = {16385, -16385, 32767, -32767, -32768, 16384, -16384, 1, -1, 0};
    // 30 sectors hold 30 * 588 stereo frames, that is 30 * 1176 = 35280 interleaved 16-bit
    // samples.
    std::vector<std::int16_t> disc(30 * 1176);
    for (std::size_t i = 0; i < disc.size(); ++i)
        disc[i] = i % 3 == 0 ? edges[(i / 3) % std::size(edges)] : CueSample(1, std::int64_t(i));
    // Writes the samples as raw bytes in host order, two bytes each.
    std::ofstream(folder.Path() / "exact.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(disc.data()), std::streamsize(disc.size() * 2));
    ::setenv("SONAVELLE_CD_IMAGES", cue.c_str(), 1);
    dochar::RegisterEngine();  // the WAV export the document saves through

    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
    const std::size_t before = wave->GetDocuments().size();
    AsUser({0}, false);
    app.m_pMainWnd->SendMessage(WM_COMMAND, kImportCd);
    ASSERT_EQ(wave->GetDocuments().size(), before + 1);
    auto* doc = dynamic_cast<CAudioDoc*>(wave->GetDocuments().back());
    ASSERT_TRUE(doc);
    const std::string saved = (folder.Path() / "Spur.wav").string();
    ASSERT_TRUE(doc->SaveToFile(saved, nullptr, nullptr));
    const std::vector<std::int16_t> file = ShortsOf(saved);
    ASSERT_EQ(file.size(), disc.size());
    // Counts mismatches and keeps the index of the first; if there are none, first stays at
    // disc.size() and the message prints 0 for both sides.
    std::size_t differing = 0, first = disc.size();
    for (std::size_t i = 0; i < disc.size(); ++i)
        if (file[i] != disc[i]) {
            if (!differing++) first = i;
        }
    EXPECT_EQ(differing, 0u) << "first at " << first << ": disc " << (first < disc.size() ? disc[first] : 0)
                             << ", file " << (first < disc.size() ? file[first] : 0);
    Finish(app);
}

TEST_F(ImportCommandTest, ACancelledImportOpensNothing) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
    const std::size_t before = wave->GetDocuments().size();
    // All three rows are selected, but cancelling straight after OK must leave the document count
    // unchanged.
    AsUser({0, 1, 2}, true);
    app.m_pMainWnd->SendMessage(WM_COMMAND, kImportCd);
    EXPECT_EQ(wave->GetDocuments().size(), before);
    Finish(app);
}

}  // namespace
}  // namespace importcommandtest
