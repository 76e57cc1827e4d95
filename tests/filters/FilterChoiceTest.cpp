// The engine's filters as the program finds them: listed in the machine registry,
// chosen by CanOpen and priority for a file and by SupportsExtension for a save.
#include "FilterTestUtil.h"
#include "Mp3Fixture.h"
#include "platform/win/Registry.h"
#include "services/FilterRegistry.h"

using namespace filtertest;

namespace {

// Tells the chosen filters apart by their pattern lists, asking whichever of the import and export
// interfaces the object answers to; when both answer, the export patterns replace the import ones.
std::string PatternsOf(IUnknown* filter) {
    CComBSTR entry, patterns;
    if (CComQIPtr<IImportFilter> in{filter}) in->GetFileTypes(&entry, &patterns);
    if (CComQIPtr<IExportFilter> out{filter}) out->GetFileTypes(&entry, &patterns);
    return patterns.ToUtf8();
}

// Returns the string data, not the names, of every value under a machine key, in enumeration
// order; a key that cannot be opened gives an empty list, and the loop ends at the first index
// that fails, normally the one past the last value.
std::vector<std::string> ListValues(const char* key) {
    std::vector<std::string> out;
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
        std::string name;
        // Declared inside the loop so that each enumeration call starts again with full
        // capacities.
        DWORD chars = 1024, type = 0, size = 4096;
        std::vector<BYTE> data(size);
        if (RegEnumValue(h, i, &name, &chars, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
        std::string value;
        // The data is read again by name as a string rather than taken from the raw buffer.
        RegGetStringValue(h, name, &value);
        out.push_back(value);
    }
    RegCloseKey(h);
    return out;
}

class FilterChoice : public ::testing::Test {
protected:
    // Classes are registered before the lists are written; a failed listing stops the test, and
    // each test gets its own empty folder.
    void SetUp() override {
        RegisterClasses();
        ASSERT_EQ(sonorith::RegisterFiltersLists(), S_OK);
        dir_ = MakeTempDir();
    }
    std::string dir_;
};

// The vectors compare in order, so the registry must return the values in exactly these sequences,
// and the ten listed filters must be all the engine's filter classes.
TEST_F(FilterChoice, EveryFilterIsListedByItsClassIdentifier) {
    std::vector<std::string> imports, exports;
    for (const CLSID& c : {CLSID_WaveImport, CLSID_AiffImport, CLSID_FlacImport, CLSID_OggImport, CLSID_Mp3Import})
        imports.push_back(GuidToString(c));
    for (const CLSID& c : {CLSID_WaveExport, CLSID_FlacExport, CLSID_OggExport, CLSID_AiffExport, CLSID_OpusExport})
        exports.push_back(GuidToString(c));
    EXPECT_EQ(ListValues(kImportFiltersKey), imports);
    EXPECT_EQ(ListValues(kExportFiltersKey), exports);
    EXPECT_EQ(sonorith::FiltersClasses().size(), imports.size() + exports.size());
}

// The content decides, not the name: "wrongly named.mp3" holds Wave data and gets the Wave filter,
// Ogg Vorbis and Opus both land on the one Ogg filter, and a text file or an absent path gets no
// filter.
TEST_F(FilterChoice, AFileGoesToTheFilterOfItsContent) {
    const auto data = Pattern(9600, 2, 16);
    const std::pair<std::string, int> files[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   {"b.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {"d.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"e.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},    {"wrongly named.mp3", SF_FORMAT_WAV | SF_FORMAT_PCM_16}};
    const char* expected[] = {"*.wav;*.wave", "*.aif;*.aiff;*.aifc", "*.flac", "*.ogg;*.oga;*.opus",
                              "*.ogg;*.oga;*.opus", "*.wav;*.wave"};
    for (std::size_t i = 0; i < std::size(files); ++i) {
        const std::string path = dir_ + "/" + files[i].first;
        ASSERT_TRUE(WriteSndfile(path, files[i].second, 48000, 2, data));
        CComPtr<IImportFilter> chosen = CreateImportFilter(path);
        ASSERT_TRUE(chosen) << path;
        EXPECT_EQ(PatternsOf(chosen), expected[i]) << path;
    }
    ASSERT_TRUE(WriteMp3(dir_ + "/f.mp3", 48000, 2, data));
    EXPECT_EQ(PatternsOf(CreateImportFilter(dir_ + "/f.mp3")), "*.mp3");
    Spit(dir_ + "/notes.wav", "just text");
    EXPECT_FALSE(CreateImportFilter(dir_ + "/notes.wav"));
    EXPECT_FALSE(CreateImportFilter(dir_ + "/missing.wav"));
}

// Extensions match without regard to case but only without the leading dot; the Ogg export filter
// offers only "*.ogg", unlike its import counterpart.
TEST_F(FilterChoice, AnExtensionGoesToItsExportFilter) {
    EXPECT_EQ(PatternsOf(CreateExportFilter("wav")), "*.wav;*.wave");
    EXPECT_EQ(PatternsOf(CreateExportFilter("WAV")), "*.wav;*.wave");
    EXPECT_EQ(PatternsOf(CreateExportFilter("flac")), "*.flac");
    EXPECT_EQ(PatternsOf(CreateExportFilter("Ogg")), "*.ogg");
    EXPECT_FALSE(CreateExportFilter(".wav"));
    EXPECT_FALSE(CreateExportFilter("mp3"));  // the MP3 bridge's business
    EXPECT_FALSE(CreateExportFilter(""));
}

// The open string is only searched for each pattern, while the save string must match exactly, in
// listing order and ending with "||".
TEST_F(FilterChoice, DialogStringsNameEveryFormat) {
    const std::string open = BuildImportFilterString();
    for (const char* p : {"*.wav", "*.aiff", "*.flac", "*.ogg", "*.opus", "*.mp3"})
        EXPECT_NE(open.find(p), std::string::npos) << p;
    std::vector<std::string> extensions;
    GetImportPatterns(extensions);
    for (const char* e : {"wav", "wave", "aif", "aiff", "aifc", "flac", "ogg", "oga", "opus", "mp3"})
        EXPECT_NE(std::find(extensions.begin(), extensions.end(), e), extensions.end()) << e;
    EXPECT_EQ(BuildExportFilterString(),
              "Wave-Dateien (*.wav;*.wave)|*.wav;*.wave|FLAC-Dateien (*.flac)|*.flac|"
              "Ogg Vorbis-Dateien (*.ogg)|*.ogg|AIFF-Dateien (*.aif;*.aiff)|*.aif;*.aiff|Opus-Dateien (*.opus)|*.opus||");
}

// A value the engine did not write survives unregistering, while the import key is emptied.
TEST_F(FilterChoice, UnregisteringRemovesOnlyTheEnginesValues) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kExportFiltersKey, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetStringValue(h, "Encodrel.LameExport", "{11111111-2222-3333-4444-555555555555}");
    RegCloseKey(h);
    EXPECT_EQ(sonorith::UnregisterFiltersLists(), S_OK);
    EXPECT_TRUE(ListValues(kImportFiltersKey).empty());
    EXPECT_EQ(ListValues(kExportFiltersKey), std::vector<std::string>{"{11111111-2222-3333-4444-555555555555}"});
}

}  // namespace
