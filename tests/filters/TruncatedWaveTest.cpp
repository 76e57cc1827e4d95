// A WAV file cut short: cut inside its header it stays refused; cut inside its audio
// it is reported as cut short, with the declared and present lengths, and once the
// caller accepts that, the frames that are there import unchanged.
#include "FilterTestUtil.h"
#include "tests/common/Files.h"

using namespace filtertest;

namespace {

TEST(TruncatedWave, CutInsideTheHeaderIsRefusedCutInsideTheAudioIsOfferedWithWhatIsThere) {
    RegisterClasses();
    const std::string dir = MakeTempDir();
    const std::string whole = dir + "/whole.wav";
    constexpr LONGLONG kFrames = 4000;
    const auto data = Pattern(kFrames, 2, 16);
    ASSERT_TRUE(WriteSndfile(whole, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, data));
    const std::string bytes = testcommon::ReadWholeFile(whole);
    const std::size_t dataAt = bytes.find("data") + 8;
    ASSERT_LT(dataAt, bytes.size());

    struct Case {
        const char* what;
        std::size_t keep;   // bytes of the file left
        LONGLONG present;   // frames offered; 0: refused as no WAV
    };
    const Case cases[] = {
        {"inside the RIFF header", 11, 0},
        {"inside the fmt chunk", 30, 0},
        {"inside the data chunk's header", dataAt - 3, 0},
        {"before the first frame", dataAt + 3, 0},
        {"after one frame", dataAt + 4, 1},
        {"mid-frame in the middle", dataAt + 4 * 1234 + 2, 1234},
        {"the last byte missing", bytes.size() - 1, kFrames - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/cut.wav";
        Spit(path, bytes.substr(0, c.keep));

        auto sink = MakeComObject<RecordingSink>();
        CComPtr<IImportFilter> filter = Create<IImportFilter>(CLSID_WaveImport);
        CComQIPtr<ITruncatedFile> damage(filter);
        ASSERT_TRUE(damage);
        const HRESULT open = filter->Open(CComBSTR(path), sink->GetUnknown());
        LONGLONG declared = -1, present = -1;
        if (c.present == 0) {
            // No audio to offer: with the RIFF form's marks whole a damaged WAV, before them none.
            EXPECT_EQ(open, c.keep >= 12 ? IMPORT_E_DAMAGED : E_FAIL);
            EXPECT_EQ(damage->GetTruncation(&declared, &present), S_FALSE);
            continue;
        }
        EXPECT_EQ(open, IMPORT_E_TRUNCATED);
        EXPECT_EQ(damage->GetTruncation(&declared, &present), S_OK);
        EXPECT_EQ(declared, kFrames);
        EXPECT_EQ(present, c.present);

        // Accepted: the frames that are there, unchanged, in a closed run.
        ASSERT_EQ(damage->AcceptTruncation(VARIANT_TRUE), S_OK);
        ASSERT_EQ(filter->Open(CComBSTR(path), sink->GetUnknown()), S_OK);
        LONGLONG length = -1;
        EXPECT_EQ(filter->GetLength(&length), S_OK);
        EXPECT_EQ(length, c.present);
        EXPECT_EQ(testcommon::RunEngineTask(filter), S_OK);
        EXPECT_EQ(sink->closes, 1);
        EXPECT_EQ(sink->samples, std::vector<float>(data.begin(), data.begin() + 2 * c.present));

        // The whole file opens as before, with the acceptance still on.
        EXPECT_EQ(filter->Open(CComBSTR(whole), nullptr), S_OK);
        EXPECT_EQ(damage->GetTruncation(&declared, &present), S_FALSE);
    }
}

}  // namespace
