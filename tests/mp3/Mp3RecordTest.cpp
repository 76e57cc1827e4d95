// The MP3 export without encoding: the configuration record and its settings, the
// ID3v1 tag, the genre list, the 16-bit conversion and the filter's answers.
#include <cstring>
#include <map>

#include "common/Id3Genres.h"
#include "mp3bridge/Id3v1.h"
#include "mp3bridge/Resources.h"
#include "tests/mp3/Mp3TestSupport.h"
#include "tests/common/Files.h"

namespace {

using namespace mp3test;
using encodrel::LameConfig;

// Each case deletes the settings key, writes raw values of the chosen types and lengths, builds
// the record from a second key that is opened for reading or left unopened, and compares it byte
// for byte with the expected record. A missing or unusable value leaves its setting at the default
// of 128, 0, 256, 0 or 5. This holds for the bitrate, variable-rate flag, maximum bitrate, stereo
// mode and quality.
TEST(Mp3Record, FixedFieldsAndSettingsWithTheirDefaults) {
    // A value is used only when it can be read as at most four bytes.
    struct Value {
        DWORD type;
        std::vector<std::uint8_t> bytes;
    };
    // Only the low 16 bits are written, as a little-endian four-byte REG_DWORD. For example, 320
    // becomes {64, 1, 0, 0}, so values above 65535 cannot be expressed with this helper.
    const auto dword = [](DWORD v) { return Value{REG_DWORD, {std::uint8_t(v), std::uint8_t(v >> 8), 0, 0}}; };
    struct Case {
        const char* name;
        std::map<std::string, Value> values;
        // When false, the reading CRegistry is never opened, so the stored Bitrate of 64 must be
        // ignored and every setting stays at its default.
        bool keyOpen;
        std::uint32_t bitrate, vbr, maxBitrate, mode, quality;
    };
    // "too long" shows that eight REG_BINARY bytes for Bitrate are ignored while MaxBitrate 160 in
    // the same key is still read. "any type of four bytes" shows that only the length matters, not
    // the type, since a REG_BINARY quality of 7 is used.
    const Case cases[] = {
        {"all missing", {}, true, 128, 0, 256, 0, 5},
        {"all set",
         {{"Bitrate", dword(192)}, {"VariableBitrate", dword(1)}, {"MaxBitrate", dword(320)}, {"StereoMode", dword(3)},
          {"VBRQuality", dword(2)}},
         true, 192, 1, 320, 3, 2},
        {"too long", {{"Bitrate", {REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8}}}, {"MaxBitrate", dword(160)}}, true, 128, 0,
         160, 0, 5},
        {"any type of four bytes", {{"VBRQuality", {REG_BINARY, {7, 0, 0, 0}}}}, true, 128, 0, 256, 0, 7},
        {"key not open", {{"Bitrate", dword(64)}}, false, 128, 0, 256, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a deleted key keeps one case's values from reaching the next case.
        SHDeleteKey(HKEY_CURRENT_USER, encodrel::kSettingsKey);
        CRegistry writer;
        // The writer opens with the last argument false and the reader below with true; the writes
        // only go through if this Open returns 0.
        ASSERT_EQ(writer.Open(HKEY_CURRENT_USER, encodrel::kSettingsKey, false), 0);
        for (const auto& [name, value] : c.values)
            RegSetValueEx(writer.GetHandle(), name, 0, value.type, value.bytes.data(), DWORD(value.bytes.size()));
        CRegistry key;
        if (c.keyOpen) key.Open(HKEY_CURRENT_USER, encodrel::kSettingsKey, true);
        // MakeLameConfig is called with the key whether or not it was opened; an unopened key must
        // still produce a complete record.
        const LameConfig config = encodrel::MakeLameConfig(key);

        LameConfig expected;
        // Zeroing with memset, padding included, lets the memcmp below demand that every byte not
        // set here is zero in the produced record as well.
        std::memset(&expected, 0, sizeof expected);
        // These fixed fields are expected to be the same in every case, whatever the key holds.
        expected.kind = 256;
        expected.version = 1;
        expected.size = 331;
        expected.preset = -1;
        expected.mpegVersion = 1;
        expected.original = 1;
        expected.writeVbrHeader = 1;
        expected.bitrate = c.bitrate;
        expected.vbr = c.vbr;
        expected.maxBitrate = c.maxBitrate;
        expected.mode = c.mode;
        expected.vbrQuality = c.quality;
        // memcmp only reports that some byte differs; the field checks after it print which of
        // bitrate, maxBitrate or vbrQuality went wrong.
        EXPECT_EQ(std::memcmp(&config, &expected, sizeof config), 0);
        EXPECT_EQ(config.bitrate, c.bitrate);
        EXPECT_EQ(config.maxBitrate, c.maxBitrate);
        EXPECT_EQ(config.vbrQuality, c.quality);
    }
}

// SaveLameSettings must write each of the five settings as REG_DWORD. The default of 999 passed to
// GetDword makes a missing value show up as a mismatch. A vbrQuality of 0 checks that a zero is
// still written.
TEST(Mp3Record, SettingsAreWrittenAsFourByteValues) {
    LameConfig config{};
    config.bitrate = 224;
    config.vbr = 1;
    config.maxBitrate = 320;
    config.mode = 2;
    config.vbrQuality = 0;
    CRegistry key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, encodrel::kSettingsKey, false), 0);
    encodrel::SaveLameSettings(key, config);
    for (const auto& [name, value] : std::map<std::string, DWORD>{
             {"Bitrate", 224}, {"VariableBitrate", 1}, {"MaxBitrate", 320}, {"StereoMode", 2}, {"VBRQuality", 0}}) {
        EXPECT_EQ(key.GetValueType(name), REG_DWORD) << name;
        EXPECT_EQ(key.GetDword(name, 999), value) << name;
    }
}

// Copies exactly width raw bytes, NULs included, so the comparisons see the zero padding as well
// as the text.
std::string Field(const std::array<std::uint8_t, 128>& tag, std::size_t at, std::size_t width) {
    return std::string(reinterpret_cast<const char*>(tag.data()) + at, width);
}

// The 128 bytes hold "TAG" at 0, then title at 3, artist at 33 and album at 63, each 30 bytes. The
// year takes 4 bytes at 93, the comment 30 bytes at 97, and the genre number is the last byte,
// 127.
TEST(Mp3Tag, Id3v1ToTheByte) {
    const std::string zeros30(30, '\0');
    struct Case {
        const char* name;
        encodrel::Tags tags;
        std::string title, artist, album, year;
        int genre;
    };
    // Traces: a 40-character title keeps its first 30 bytes with no terminator. "Müller" becomes
    // M, 0xFC, "ller" and zeros, and each of the two characters outside Latin-1 becomes one '?'.
    // The year "20" is padded with two NULs and "20245" is cut to "2024". Twenty-nine x plus "éé"
    // keeps only one 0xE9, because a character never straddles the 30-byte limit. A lone 0xC3 or
    // 0xFF becomes one '?'. Unknown or empty genres give 12.
    const Case cases[] = {
        {"empty", {}, zeros30, zeros30, zeros30, std::string(4, '\0'), 12},
        {"full title has no terminator",
         {"A title that is longer than thirty bytes", "Band", "Platte", "1999", "Hard Rock"},
         "A title that is longer than th", "Band" + std::string(26, '\0'), "Platte" + std::string(24, '\0'), "1999",
         79},
        {"Latin-1 and characters outside it",
         {"Müller", "日本", "Ça va", "20", "meditative"},
         "M\xFCller" + std::string(24, '\0'), "??" + std::string(28, '\0'), "\xC7" "a va" + std::string(25, '\0'),
         std::string("20\0\0", 4), 45},
        {"cut on a character boundary",
         {std::string(29, 'x') + "éé", "", "", "20245", "Unbekannt"},
         std::string(29, 'x') + "\xE9", zeros30, zeros30, "2024", 12},
        {"broken UTF-8 is one character each", {"a\xC3", "\xFF" "b", "", "", "cult"},
         "a?" + std::string(28, '\0'), "?b" + std::string(28, '\0'), zeros30, std::string(4, '\0'), 58},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The returned std::array<std::uint8_t, 128> has the same type that Field reads.
        const auto tag = encodrel::MakeId3v1Tag(c.tags);
        EXPECT_EQ(Field(tag, 0, 3), "TAG");
        EXPECT_EQ(Field(tag, 3, 30), c.title);
        EXPECT_EQ(Field(tag, 33, 30), c.artist);
        EXPECT_EQ(Field(tag, 63, 30), c.album);
        EXPECT_EQ(Field(tag, 93, 4), c.year);
        EXPECT_EQ(Field(tag, 97, 30), zeros30) << "the comment is always empty";
        // Converted to int so a mismatch prints the genre number rather than a character.
        EXPECT_EQ(int(tag[127]), c.genre);
    }
}

// Lookup ignores letter case but nothing else: "Hard Rock " with a trailing space falls back to
// 12, as do unknown and empty names, and "Other" is itself 12.
TEST(Mp3Tag, GenreLookup) {
    const std::pair<const char*, int> cases[] = {
        {"Hard Rock", 79}, {"hard rock", 79}, {"HaRd RoCk", 79}, {"Meditative", 45}, {"Instrumental Rock", 47},
        {"Cult", 58},      {"Blues", 0},      {"Other", 12},     {"Unbekannt", 12},  {"", 12},
        {"Hard Rock ", 12},
    };
    for (const auto& [name, number] : cases) EXPECT_EQ(Id3GenreNumber(name), number) << '"' << name << '"';

    // The list runs from Blues to Hard Rock with strictly increasing numbers, so 79 is its highest
    // number. It has no 46 or 57, and every name looks up to its own entry's number.
    const auto& genres = Id3Genres();
    EXPECT_STREQ(genres.front().name, "Blues");
    EXPECT_STREQ(genres.back().name, "Hard Rock");
    for (std::size_t i = 1; i < genres.size(); ++i) EXPECT_GT(genres[i].number, genres[i - 1].number) << i;
    for (const Id3Genre& g : genres) {
        EXPECT_NE(g.number, 46);
        EXPECT_NE(g.number, 57);
        EXPECT_EQ(Id3GenreNumber(g.name), g.number) << g.name;
    }
}

TEST(Mp3Conversion, SixteenBitEdgeValues) {
    const std::pair<float, int> cases[] = {
        {1.0f, 32767},   {0.0f, 0},       {-1.0f, -32767},          {1.5f, 32767},
        {-1.5f, -32768}, {-0.0f, 0},      {1.0f / 32767.0f, 1},     {-1.0f / 32767.0f, -1},
        {12345.0f / 32767.0f, 12345},     {-32767.0f / 32767.0f, -32767}, {std::nanf(""), 0},
        {1e30f, 32767},  {-1e30f, -32768},
    };
    for (const auto& [x, k] : cases) {
        // 0x55 is 85, which no case expects, so a call that writes nothing fails every case.
        std::int16_t out = 0x55;
        encodrel::FloatsToPcm16(&x, &out, 1);
        EXPECT_EQ(int(out), k) << x;
    }
    // Every k / 32767 gives k back.
    std::vector<float> all;
    // There are 65535 inputs, from -32767/32767 to 32767/32767. Index i should come back as i -
    // 32767, e.g. index 0 gives -32767 and index 32767 gives 0.
    for (int k = -32767; k <= 32767; ++k) all.push_back(float(k) / 32767.0f);
    std::vector<std::int16_t> pcm(all.size());
    encodrel::FloatsToPcm16(all.data(), pcm.data(), all.size());
    // ASSERT stops at the first mismatch instead of reporting thousands.
    for (std::size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(int(pcm[i]), int(i) - 32767);
}

// SupportsExtension ignores case but accepts neither a leading dot nor trailing space, and rejects
// an empty string. The same object must also answer QueryInterface for ICoreTask, ITaskResult and
// IMetaDataWriter.
TEST(Mp3Filter, ExtensionsFileTypesAndFixedAnswers) {
    CComPtr<IExportFilter> filter = NewExport();
    ASSERT_TRUE(filter);
    const std::pair<const char*, bool> extensions[] = {{"mp3", true},  {"MP3", true},   {"Mp3", true},
                                                      {".mp3", false}, {"mp3 ", false}, {"wav", false},
                                                      {"", false}};
    for (const auto& [ext, supported] : extensions) {
        // Preset to the opposite of a false answer, so a false answer must really be written.
        VARIANT_BOOL answer = VARIANT_TRUE;
        EXPECT_EQ(filter->SupportsExtension(CComBSTR(ext), &answer), S_OK);
        EXPECT_EQ(answer, supported ? VARIANT_TRUE : VARIANT_FALSE) << '"' << ext << '"';
    }
    CComBSTR entry, patterns;
    EXPECT_EQ(filter->GetFileTypes(&entry, &patterns), S_OK);
    EXPECT_EQ(entry.ToUtf8(), "MPEG Layer 3 Audio-Dateien (*.mp3)|*.mp3|");
    EXPECT_EQ(patterns.ToUtf8(), "*.mp3");
    VARIANT_BOOL yes = VARIANT_FALSE;
    EXPECT_EQ(filter->HasSettings(CComBSTR("mp3"), &yes), S_OK);
    EXPECT_EQ(yes, VARIANT_TRUE);
    yes = VARIANT_FALSE;
    EXPECT_EQ(filter->IsLossy(&yes), S_OK);
    EXPECT_EQ(yes, VARIANT_TRUE);
    SHORT priority = 0;
    EXPECT_EQ(filter->GetPriority(&priority), S_OK);
    EXPECT_EQ(priority, 200);
    EXPECT_EQ(filter->SetResolution(24), E_NOTIMPL);
    CComQIPtr<ICoreTask> task(filter);
    ASSERT_TRUE(task);
    EXPECT_TRUE(CComQIPtr<ITaskResult>(filter));
    EXPECT_TRUE(CComQIPtr<IMetaDataWriter>(filter));
    VARIANT_BOOL running = VARIANT_TRUE;
    EXPECT_EQ(task->IsRunning(&running), S_OK);
    EXPECT_EQ(running, VARIANT_FALSE);
    // Start before any Open is refused with E_UNEXPECTED rather than E_FAIL.
    EXPECT_EQ(task->Start(), E_UNEXPECTED) << "nothing was opened";
}

// With no encoder, every export path must fail and file types come back empty. Stop still succeeds
// and IsLossy still answers true.
TEST(Mp3Filter, WithoutEncoderNothingCanBeExported) {
    encodrel::SetEncoderMissingForTesting(true);
    CComPtr<IExportFilter> filter = NewExport();
    // The flag is cleared at once so later tests get an encoder. The object made above must keep
    // acting as if none were present, so the state is taken when the object is created.
    encodrel::SetEncoderMissingForTesting(false);
    ASSERT_TRUE(filter);
    CComQIPtr<ICoreTask> task(filter);
    VARIANT_BOOL answer = VARIANT_TRUE;
    EXPECT_EQ(filter->SupportsExtension(CComBSTR("mp3"), &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE);
    CComBSTR entry, patterns;
    EXPECT_EQ(filter->GetFileTypes(&entry, &patterns), S_OK);
    EXPECT_EQ(entry.ToUtf8(), "");
    EXPECT_EQ(patterns.ToUtf8(), "");
    answer = VARIANT_TRUE;
    EXPECT_EQ(filter->HasSettings(CComBSTR("mp3"), &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE);
    const std::string dir = filtertest::MakeTempDir();
    auto source = new filtertest::VectorSource(std::vector<float>(2000), 44100, 2);
    // The CComPtr takes over the VectorSource created with new: 2000 silent samples at 44100 Hz in
    // 2 channels.
    CComPtr<IWaveData> data(source);
    EXPECT_EQ(filter->Open(CComBSTR(dir + "/a.mp3"), data), E_FAIL);
    // A failed Open must leave no file behind; otherwise the rmdir at the end, which only removes
    // an empty directory, would fail.
    EXPECT_TRUE(filtertest::FilesIn(dir).empty());
    EXPECT_EQ(filter->ShowSettings(CComBSTR("mp3"), nullptr), E_FAIL);
    SHORT priority = 0;
    EXPECT_EQ(filter->GetPriority(&priority), E_FAIL);
    EXPECT_EQ(task->Start(), E_FAIL);
    EXPECT_EQ(task->IsRunning(&answer), E_FAIL);
    float progress = 0;
    EXPECT_EQ(task->GetProgress(&progress), E_FAIL);
    CComBSTR description;
    EXPECT_EQ(task->GetDescription(&description), E_FAIL);
    EXPECT_EQ(task->Stop(), S_OK);
    answer = VARIANT_FALSE;
    EXPECT_EQ(filter->IsLossy(&answer), S_OK);
    EXPECT_EQ(answer, VARIANT_TRUE);
    rmdir(dir.c_str());
}

// Each case opens, checks progress and the "Speichert <path>" description before running, runs the
// task, then checks progress again and the ID3v1 tag at the file's end. Zero frames make
// GetProgress fail both times. 3556 frames are three 1152-frame chunks plus 100, and still end
// exactly at 1.0.
TEST(Mp3Filter, ProgressAndDescription) {
    const std::string dir = filtertest::MakeTempDir();
    struct Case {
        std::int64_t frames;
        HRESULT before;
    };
    // 0 frames: no progress to give; a length that is no whole number of chunks ends at 1.
    for (const Case& c : {Case{0, E_FAIL}, Case{1152 * 3 + 100, S_OK}}) {
        SCOPED_TRACE(c.frames);
        CComPtr<IExportFilter> filter = NewExport();
        CComQIPtr<ICoreTask> task(filter);
        CComPtr<IWaveData> source(new filtertest::VectorSource(ToFloats(TonePcm(c.frames, 2)), 44100, 2));
        // The frame count is part of the name, so the two cases write different files.
        const std::string path = dir + "/p" + std::to_string(c.frames) + ".mp3";
        ASSERT_EQ(filter->Open(CComBSTR(path), source), S_OK);
        float progress = -1;
        EXPECT_EQ(task->GetProgress(&progress), c.before);
        if (c.before == S_OK) {
            EXPECT_EQ(progress, 0.0f);
        }
        CComBSTR description;
        EXPECT_EQ(task->GetDescription(&description), S_OK);
        EXPECT_EQ(description.ToUtf8(), "Speichert " + path);
        EXPECT_EQ(testcommon::RunEngineTask(filter), S_OK);
        progress = -1;
        EXPECT_EQ(task->GetProgress(&progress), c.before);
        if (c.before == S_OK) {
            EXPECT_EQ(progress, 1.0f);
        }
        const std::string file = testcommon::ReadWholeFile(path);
        // Even zero frames must yield more than the 128-byte tag, and the check also keeps the
        // substr below in range.
        ASSERT_GT(file.size(), 128u);
        EXPECT_EQ(file.substr(file.size() - 128, 3), "TAG");
        // Each file is removed so the final rmdir finds an empty directory.
        std::remove(path.c_str());
    }
    rmdir(dir.c_str());
}

}  // namespace
