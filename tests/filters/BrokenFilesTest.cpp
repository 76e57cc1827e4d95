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

// Ogg tags that fail their pages' checks (a flipped bit in a picture kept among them) cost
// the tags, not the audio; damage the decoder cannot do without (the identification, the
// setup, the pages' own order) still refuses the file.
TEST(BrokenFile, OggTagsThatFailTheirChecksAreLeftOut) {
    RegisterClasses();
    const std::string dir = MakeTempDir();
    struct Page {
        std::size_t at, length;
    };
    auto pagesOf = [](const std::string& b) {
        std::vector<Page> pages;
        for (std::size_t at = 0; at + 27 < b.size() && b.compare(at, 4, "OggS") == 0;) {
            std::size_t length = 27 + std::uint8_t(b[at + 26]);
            for (std::size_t k = 0; k < std::uint8_t(b[at + 26]); ++k) length += std::uint8_t(b[at + 27 + k]);
            pages.push_back({at, length});
            at += length;
        }
        return pages;
    };
    struct Damage {
        const char* what;
        int page;           // counted from the identification's
        bool inHeader;      // a byte of the page's own fields (its sequence number), else of its body
        bool vorbisOnly;    // Opus keeps its tags apart from the audio, Vorbis beside its setup
        bool opens;
    };
    const Damage kDamages[] = {
        {"a bit of the tags", 1, false, false, true},
        {"the identification", 0, false, false, false},
        {"the page holding the tags' end and the setup", 2, false, true, false},
        {"the tags page's sequence number", 1, true, false, false},
    };
    for (const Format& f : kFormats) {
        if ((f.sfFormat & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG) continue;
        const bool vorbis = (f.sfFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS;
        const std::string clean = dir + "/clean.ogg";
        {
            SNDFILE* file = testcommon::CreateSoundFile(clean, f.rate, 2, f.sfFormat);
            ASSERT_NE(file, nullptr);
            // Vorbis tags long enough to fill a page alone; libsndfile writes Opus tags of
            // at most a few kilobytes, on pages of their own.
            std::string picture;
            for (int i = 0; i < (vorbis ? 100000 : 3000); ++i) picture.push_back(char('A' + i % 26));
            sf_set_string(file, SF_STR_TITLE, "Titel");
            sf_set_string(file, SF_STR_COMMENT, picture.c_str());
            const auto data = Pattern(2 * f.rate, 2, 16);
            ASSERT_EQ(sf_writef_float(file, data.data(), 2 * f.rate), 2 * f.rate);
            sf_close(file);
        }
        const Imported reference = ImportFile(f.filter, clean);
        ASSERT_EQ(reference.openResult, S_OK);
        ASSERT_EQ(reference.taskResult, S_OK);
        const std::string original = testcommon::ReadWholeFile(clean);
        const std::vector<Page> pages = pagesOf(original);
        ASSERT_GE(pages.size(), 4u);
        for (const Damage& d : kDamages) {
            if (d.vorbisOnly && !vorbis) continue;
            SCOPED_TRACE(std::string(f.name) + ": " + d.what);
            std::string bytes = original;
            const Page& page = pages[std::size_t(d.page)];
            bytes[page.at + (d.inHeader ? 18 : page.length - 20)] ^= 0x04;
            const std::string path = dir + "/damaged.ogg";
            Spit(path, bytes);
            Imported got = ImportFile(f.filter, path);
            if (!d.opens) {
                EXPECT_EQ(got.openResult, IMPORT_E_DAMAGED);
                continue;
            }
            ASSERT_EQ(got.openResult, S_OK);
            ASSERT_EQ(got.taskResult, S_OK);
            EXPECT_EQ(got.samples, reference.samples);
            CComQIPtr<IDamagedMetadata> damage(got.filter);
            CComBSTR skipped;
            ASSERT_EQ(damage->GetSkippedMetadata(&skipped), S_OK);
            EXPECT_EQ(BstrToUtf8(skipped), "Tags");
            CComQIPtr<IMetaDataReader> tags(got.filter);
            CComBSTR title, artist, album, year, genre;
            ASSERT_EQ(tags->GetMetaData(&title, &artist, &album, &year, &genre), S_OK);
            EXPECT_EQ(BstrToUtf8(title), "");
        }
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
