// Broken files of every format: cut or damaged, they fail cleanly (a failure from
// Open or from the decoding task, never a crash, never a closed sink that would pass
// for the whole file).
#include <functional>

#include "FilterTestUtil.h"
#include "Mp3Fixture.h"
#include "tests/common/Files.h"

using namespace filtertest;

namespace {

struct Format {
    const char* name;
    CLSID filter;
    int sfFormat;  // 0: MP3 by LAME
    int rate;
};

const Format kFormats[] = {
    {"Wav", CLSID_WaveImport, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100},
    {"Aiff", CLSID_AiffImport, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100},
    {"Flac", CLSID_FlacImport, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100},
    {"Ogg", CLSID_OggImport, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
    {"Opus", CLSID_OggImport, SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
    {"Mp3", CLSID_Mp3Import, 0, 44100},
};

enum class Expect { Fails, NoCrash };

struct Damage {
    const char* name;
    std::function<void(std::string&)> apply;
    Expect expect;
};

const Damage kDamages[] = {
    {"Empty", [](std::string& b) { b.clear(); }, Expect::Fails},
    {"Cut11", [](std::string& b) { b.resize(11); }, Expect::Fails},
    {"Cut100", [](std::string& b) { b.resize(100); }, Expect::Fails},
    {"CutHalf", [](std::string& b) { b.resize(b.size() / 2); }, Expect::Fails},
    {"Cut90Percent", [](std::string& b) { b.resize(b.size() * 9 / 10); }, Expect::Fails},
    {"CutLastByte", [](std::string& b) { b.pop_back(); }, Expect::Fails},
    {"HeaderScrambled",
     [](std::string& b) {
         for (std::size_t i = 4; i < 64 && i < b.size(); ++i) b[i] = char(0xA5 ^ i);
     },
     Expect::Fails},
    // A few stray bytes before the file, fewer than a frame header has: an MP3 plays from
    // its first frame after them; no format may read past them.
    {"OneByteBefore", [](std::string& b) { b.insert(0, "\x5B", 1); }, Expect::NoCrash},
    {"TwoBytesBefore", [](std::string& b) { b.insert(0, "\xFF\xE3", 2); }, Expect::NoCrash},
    {"ThreeBytesBefore", [](std::string& b) { b.insert(0, "\xFF\xE3\x48", 3); }, Expect::NoCrash},
    // Damaged audio in the middle: a decoder may resync (MP3 does by design) or not.
    {"GarbageInTheMiddle",
     [](std::string& b) {
         std::uint32_t x = 12345;
         for (std::size_t i = b.size() / 4; i < b.size() * 3 / 4; ++i) {
             x = x * 1664525u + 1013904223u;
             b[i] = char(x >> 24);
         }
     },
     Expect::NoCrash},
};

struct Case {
    const Format* format;
    const Damage* damage;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.format->name << "_" << c.damage->name; }

std::vector<Case> AllCases() {
    std::vector<Case> out;
    for (const Format& f : kFormats)
        for (const Damage& d : kDamages) {
            // A scrambled first frame of an MP3 is skipped and the rest plays; its last
            // frame short of a byte still decodes.
            const bool resyncs =
                f.sfFormat == 0 && (std::string(d.name) == "HeaderScrambled" || std::string(d.name) == "CutLastByte");
            if (!resyncs) out.push_back({&f, &d});
        }
    return out;
}

class BrokenFile : public ::testing::TestWithParam<Case> {};

TEST_P(BrokenFile, FailsCleanly) {
    RegisterClasses();
    const Format& f = *GetParam().format;
    const Damage& d = *GetParam().damage;
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/broken";
    const auto data = Pattern(2 * f.rate, 2, 16);
    if (f.sfFormat)
        ASSERT_TRUE(WriteSndfile(path, f.sfFormat, f.rate, 2, data));
    else
        ASSERT_TRUE(WriteMp3(path, f.rate, 2, data));
    std::string bytes = testcommon::ReadWholeFile(path);
    d.apply(bytes);
    Spit(path, bytes);

    auto sink = MakeComObject<RecordingSink>();
    CComPtr<IImportFilter> filter = Create<IImportFilter>(f.filter);
    filter->CanOpen(CComBSTR(path));
    const HRESULT open = filter->Open(CComBSTR(path), sink->GetUnknown());
    HRESULT decoded = E_UNEXPECTED;
    if (open == S_OK) {
        LONGLONG length = -1;
        EXPECT_EQ(filter->GetLength(&length), S_OK);
        EXPECT_GE(length, 0);
        decoded = testcommon::RunEngineTask(filter);
        if (FAILED(decoded)) {
            EXPECT_EQ(sink->closes, 0);
        }
        if (decoded == S_OK) {
            EXPECT_EQ(sink->closes, 1);
        }
    } else {
        EXPECT_FAILED(open);
    }
    if (d.expect == Expect::Fails) {
        EXPECT_TRUE(FAILED(open) || FAILED(decoded)) << "open " << open << " decode " << decoded;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenFile, ::testing::ValuesIn(AllCases()), [](const auto& info) {
    return std::string(info.param.format->name) + "_" + info.param.damage->name;
});

// A file of any format cut short is damage: offered with the frames that are there
// (the length the header states where it states one), and taken when accepted; the
// decoders keep what they find to themselves, where the editor's terminal would show it.
TEST(BrokenFile, CutShortIsOfferedInEveryFormat) {
    RegisterClasses();
    const std::string dir = MakeTempDir();
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::string path = dir + "/cut";
        const std::int64_t frames = 4 * f.rate;
        const auto data = Pattern(frames, 2, 16);
        if (f.sfFormat)
            ASSERT_TRUE(WriteSndfile(path, f.sfFormat, f.rate, 2, data));
        else
            ASSERT_TRUE(WriteMp3(path, f.rate, 2, data));
        std::string bytes = testcommon::ReadWholeFile(path);
        bytes.resize(bytes.size() * 6 / 10);
        Spit(path, bytes);

        auto sink = MakeComObject<RecordingSink>();
        CComPtr<IImportFilter> filter = Create<IImportFilter>(f.filter);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(filter->CanOpen(CComBSTR(path)), S_OK);
        const HRESULT offered = filter->Open(CComBSTR(path), sink->GetUnknown());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ASSERT_EQ(offered, IMPORT_E_TRUNCATED);
        CComQIPtr<ITruncatedFile> damage(filter);
        LONGLONG declared = 0, present = 0;
        ASSERT_EQ(damage->GetTruncation(&declared, &present), S_OK);
        // Ogg states no length of its own.
        if (f.sfFormat != (SF_FORMAT_OGG | SF_FORMAT_VORBIS) && f.sfFormat != (SF_FORMAT_OGG | SF_FORMAT_OPUS))
            EXPECT_EQ(declared, frames);
        else
            EXPECT_EQ(declared, -1);
        EXPECT_GT(present, frames / 4);  // the codebooks of Ogg Vorbis take room at the start
        EXPECT_LT(present, frames * 7 / 10);

        ASSERT_EQ(damage->AcceptTruncation(VARIANT_TRUE), S_OK);
        ASSERT_EQ(filter->Open(CComBSTR(path), sink->GetUnknown()), S_OK);
        LONGLONG length = 0;
        EXPECT_EQ(filter->GetLength(&length), S_OK);
        EXPECT_EQ(length, present);
        EXPECT_EQ(testcommon::RunEngineTask(filter), S_OK);
        EXPECT_EQ(sink->closes, 1);
        EXPECT_EQ(LONGLONG(sink->samples.size() / 2), present);
    }
}

// A chunk whose count does not fit it costs that chunk, not the recording.
TEST(BrokenWave, HostileChunkCountsLeaveTheChunkOut) {
    RegisterClasses();
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/hostile.wav";
    const std::vector<float> data = Pattern(800, 1, 16);
    ASSERT_TRUE(WriteSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, data));
    std::string bytes = testcommon::ReadWholeFile(path);
    // cue chunk: one point of 24 bytes, claiming four billion
    std::string cue = std::string("cue ") + std::string("\x1c\x00\x00\x00", 4) + std::string("\xff\xff\xff\xff", 4) +
                      std::string(24, '\0');
    bytes += cue;
    Put32At(bytes, 4, std::uint32_t(bytes.size() - 8));
    Spit(path, bytes);
    auto sink = MakeComObject<RecordingSink>();
    CComPtr<IImportFilter> filter = Create<IImportFilter>(CLSID_WaveImport);
    EXPECT_EQ(filter->CanOpen(CComBSTR(path)), S_OK);
    ASSERT_EQ(filter->Open(CComBSTR(path), sink->GetUnknown()), S_OK);
    CComBSTR skipped;
    EXPECT_EQ(CComQIPtr<IDamagedMetadata>(filter)->GetSkippedMetadata(&skipped), S_OK);
    EXPECT_EQ(BstrToUtf8(skipped), "cue");
    EXPECT_EQ(testcommon::RunEngineTask(filter), S_OK);
    EXPECT_EQ(sink->samples, data);
}

}  // namespace
