/*
 * Tests the filter registry service against fake COM import and export filters set up in a
 * sandbox. Each test fills gImportSpecs or gExportSpecs with the answers the fake in each slot
 * gives. It then writes those slots' class identifiers under the import or export key and calls
 * the service. It checks the filter string, the pattern list or which filter was created. Later
 * tests cover the shared temporary folder setting, temp file naming, and the special folders read
 * from XDG environment variables.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "services/FilterRegistry.h"
#include "tests/services/ServicesTestUtil.h"

using namespace servicestest;

namespace {

// Every import filter string ends with this entry, including the one built when no filter list
// exists.
const std::string kAllFiles = "Alle Dateien (*.*)|*.*|";

// Registers the fake filter classes before each test so that the class identifiers written by the
// helpers below can be created.
class FilterRegistry : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        RegisterFakeFilters();
    }
    // Slot identifiers come first and the extra raw strings after them, so the service reads the
    // extras after every listed slot.
    static void ListImports(const std::vector<int>& slots, std::vector<std::string> extra = {}) {
        std::vector<std::string> texts;
        for (int s : slots) texts.push_back(GuidToString(FakeImportClsid(s)));
        texts.insert(texts.end(), extra.begin(), extra.end());
        ListFilters(kImportFiltersKey, texts);
    }
    // Same as ListImports for the export key, with no extra strings.
    static void ListExports(const std::vector<int>& slots) {
        std::vector<std::string> texts;
        for (int s : slots) texts.push_back(GuidToString(FakeExportClsid(s)));
        ListFilters(kExportFiltersKey, texts);
    }
    // The slot of a filter object, or -1.
    template <class Filter>
    static int SlotOf(const CComPtr<Filter>& filter, CLSID (*clsidOf)(int)) {
        if (!filter) return -1;
        for (int s = 0; s < kFakeSlots; ++s) {
            CComPtr<Filter> probe;
            // Each probe is a new instance, so object identity cannot match; the slot is found by
            // dynamic type, which tells slots apart only if each slot creates an object of its own
            // class.
            if (SUCCEEDED(probe.CoCreateInstance(clsidOf(s))) && typeid(*probe.p) == typeid(*filter.p)) return s;
        }
        return -1;
    }
};

// Expected layout: a combined entry whose label and pattern join each accepted filter's patterns
// with ';' in list order, then each accepted filter's entry verbatim (slot 2 adds two pairs), then
// kAllFiles. The unregistered identifier and the text that is no identifier add nothing.
TEST_F(FilterRegistry, ImportFilterStringListsAllPatternsThenEachFilterThenAllFiles) {
    gImportSpecs[0] = {.entry = "Wave (*.wav;*.wave)|*.wav;*.wave|", .patterns = "*.wav;*.wave"};
    // S_FALSE from the file types call drops this filter: neither its entry nor "*.x" appears
    // below.
    gImportSpecs[1] = {.fileTypesResult = S_FALSE, .entry = "Skipped (*.x)|*.x|", .patterns = "*.x"};
    gImportSpecs[2] = {.entry = "MP3 (*.mp3)|*.mp3|Layer 2 (*.mp2)|*.mp2|", .patterns = "*.mp3;*.mp2"};
    // A class nobody registered and a value that is no class identifier are passed over.
    ListImports({0, 1, 2}, {"{11111111-2222-3333-4444-555555555555}", "not a guid"});

    EXPECT_EQ(BuildImportFilterString(),
              "Alle bekannte Audiodatei-Formate (*.wav;*.wave;*.mp3;*.mp2)|*.wav;*.wave;*.mp3;*.mp2|"
              "Wave (*.wav;*.wave)|*.wav;*.wave|MP3 (*.mp3)|*.mp3|Layer 2 (*.mp2)|*.mp2|" +
                  kAllFiles);
}

// With no list under the key, the combined entry has an empty label and pattern, both create calls
// return nothing and the export string is only its closing '|'.
TEST_F(FilterRegistry, WithoutAListTheImportStringHoldsOnlyTheTwoFixedEntries) {
    EXPECT_EQ(BuildImportFilterString(), "Alle bekannte Audiodatei-Formate ()||" + kAllFiles);
    std::vector<std::string> patterns;
    GetImportPatterns(patterns);
    EXPECT_TRUE(patterns.empty());
    EXPECT_FALSE(CreateImportFilter("/x.wav"));
    EXPECT_FALSE(CreateExportFilter("wav"));
    EXPECT_EQ(BuildExportFilterString(), "|");
}

// Within each filter the patterns are added in reverse of the order written, without "*.", so
// "*.wav;*.wave" gives "wave" then "wav". The E_FAIL filter adds nothing, and the vector is
// appended to rather than cleared, as "kept" shows.
TEST_F(FilterRegistry, ImportPatternsComeLastFirstWithinEachFilter) {
    gImportSpecs[0] = {.patterns = "*.wav;*.wave"};
    gImportSpecs[1] = {.fileTypesResult = E_FAIL, .patterns = "*.no"};
    gImportSpecs[2] = {.patterns = "*.mp3"};
    gImportSpecs[3] = {.patterns = "*.ogg;*.oga;*.opus"};
    ListImports({0, 1, 2, 3});
    std::vector<std::string> patterns{"kept"};
    GetImportPatterns(patterns);
    EXPECT_EQ(patterns, (std::vector<std::string>{"kept", "wave", "wav", "mp3", "opus", "oga", "ogg"}));
}

// One table row; filters[i] configures import slot i, and the slots are listed in that order.
struct ImportChoice {
    const char* name;
    std::vector<std::pair<SHORT, HRESULT>> filters;  // priority, CanOpen answer; listed in order
    int expected;                                    // slot, -1 for none
};

void PrintTo(const ImportChoice& c, std::ostream* os) { *os << c.name; }

class ImportFilterChoice : public FilterRegistry, public ::testing::WithParamInterface<ImportChoice> {};

TEST_P(ImportFilterChoice, PicksTheHighestPriorityAmongFiltersThatAccept) {
    const ImportChoice& c = GetParam();
    std::vector<int> slots;
    for (std::size_t i = 0; i < c.filters.size(); ++i) {
        gImportSpecs[i] = {.priority = c.filters[i].first, .canOpen = c.filters[i].second};
        slots.push_back(int(i));
    }
    ListImports(slots);
    CComPtr<IImportFilter> chosen = CreateImportFilter("/music/Lied Nr. 1.wav");
    EXPECT_EQ(SlotOf(chosen, FakeImportClsid), c.expected);
    // The chosen slot's fake must have been asked about the full path given to CreateImportFilter.
    if (c.expected >= 0) EXPECT_EQ(gLastArgument[c.expected], "/music/Lied Nr. 1.wav");
}

// Taken together, the rows show that only S_OK counts as acceptance. A negative priority excludes
// a filter that accepts, while zero does not. Among the rest the highest priority wins, ties go to
// the earlier listed filter, and a lower filter in between does not stop later ones being asked.
INSTANTIATE_TEST_SUITE_P(
    Table, ImportFilterChoice,
    ::testing::Values(ImportChoice{"HigherSecond", {{100, S_OK}, {200, S_OK}}, 1},
                      ImportChoice{"HigherFirst", {{200, S_OK}, {100, S_OK}}, 0},
                      ImportChoice{"TieGoesToFirstListed", {{150, S_OK}, {150, S_OK}}, 0},
                      ImportChoice{"HigherAfterALowerOneIsStillAsked", {{100, S_OK}, {50, S_OK}, {200, S_OK}}, 2},
                      ImportChoice{"PriorityZeroAccepts", {{0, S_OK}}, 0},
                      ImportChoice{"NegativeNeverChosen", {{-1, S_OK}, {-200, S_OK}}, -1},
                      ImportChoice{"SFalseNeverChosen", {{300, S_FALSE}, {100, S_OK}}, 1},
                      ImportChoice{"FailureNeverChosen", {{300, E_FAIL}, {10, S_OK}}, 1},
                      ImportChoice{"NoneAccepts", {{300, S_FALSE}, {100, S_FALSE}}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The entries are joined in list order, and only an exact duplicate is skipped. An empty entry
// adds nothing. The string ends with one extra '|', giving the final "||".
TEST_F(FilterRegistry, ExportFilterStringDropsOnlyIdenticalEntries) {
    gExportSpecs[0] = {.entry = "Ogg Vorbis (*.ogg)|*.ogg|"};
    gExportSpecs[1] = {.entry = "Wave (*.wav)|*.wav|"};
    gExportSpecs[2] = {.entry = "Ogg Vorbis (*.ogg)|*.ogg|"};  // same format twice
    gExportSpecs[3] = {.entry = "Vorbis (*.ogg)|*.ogg|"};      // part of the first, yet its own
    gExportSpecs[4] = {.entry = ""};
    gExportSpecs[5] = {.fileTypesResult = E_FAIL, .entry = "MP3 (*.mp3)|*.mp3|"};  // result not looked at
    ListExports({0, 1, 2, 3, 4, 5});
    EXPECT_EQ(BuildExportFilterString(),
              "Ogg Vorbis (*.ogg)|*.ogg|Wave (*.wav)|*.wav|Vorbis (*.ogg)|*.ogg|MP3 (*.mp3)|*.mp3||");
}

// Each FakeSpec configures the export slot at its index; expected is that slot, or -1 when nothing
// should be created.
struct ExportChoice {
    const char* name;
    std::vector<FakeSpec> filters;
    int expected;
};

void PrintTo(const ExportChoice& c, std::ostream* os) { *os << c.name; }

class ExportFilterChoice : public FilterRegistry, public ::testing::WithParamInterface<ExportChoice> {};

// Every row lists slot 0 first, so gLastArgument[0] shows the filters are asked with the bare
// extension "flac".
TEST_P(ExportFilterChoice, PicksTheHighestPriorityAmongFiltersThatSupportTheExtension) {
    const ExportChoice& c = GetParam();
    std::vector<int> slots;
    for (std::size_t i = 0; i < c.filters.size(); ++i) {
        gExportSpecs[i] = c.filters[i];
        slots.push_back(int(i));
    }
    ListExports(slots);
    CComPtr<IExportFilter> chosen = CreateExportFilter("flac");
    EXPECT_EQ(SlotOf(chosen, FakeExportClsid), c.expected);
    EXPECT_EQ(gLastArgument[0], "flac");
}

// Rows: priority -1 excludes a filter, a failed supports query skips it, the highest remaining
// priority wins and ties go to the first listed.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportFilterChoice,
    ::testing::Values(
        ExportChoice{"HigherSecond", {{.priority = 1}, {.priority = 5}}, 1},
        ExportChoice{"TieGoesToFirstListed", {{.priority = 5}, {.priority = 5}}, 0},
        ExportChoice{"MinusOneNeverChosen", {{.priority = -1}}, -1},
        ExportChoice{"UnsupportedNeverChosen", {{.priority = 9, .supports = VARIANT_FALSE}, {.priority = 2}}, 1},
        // Only VARIANT_TRUE (−1) counts as support, not any non-zero value.
        ExportChoice{"OneIsNotTrue", {{.priority = 9, .supports = 1}, {.priority = 2}}, 1},
        ExportChoice{"FailedQuerySkipped", {{.priority = 9, .supportsResult = E_FAIL}, {.priority = 2}}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// With no stored value the system temp path is returned unchanged, including its trailing '/'; a
// stored string is returned verbatim.
TEST_F(FilterRegistry, TemporaryFolderIsTheSharedSettingElseTheSystemOne) {
    std::string system = win::GetTempPath();
    ASSERT_EQ(system.back(), '/');
    EXPECT_EQ(GetTemporaryFolder(), system);
    // Reading opens the shared key for writing, which creates it.
    HKEY probe = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Brimwick\\Common\\Directories", 0, KEY_READ, &probe),
              ERROR_SUCCESS);
    RegCloseKey(probe);

    SetTemporaryFolder("/srv/Gemeinsam/Temp");
    EXPECT_EQ(GetTemporaryFolder(), "/srv/Gemeinsam/Temp");
    CRegistry reg;
    ASSERT_EQ(reg.Open(HKEY_CURRENT_USER, "Software\\Brimwick\\Common\\Directories", true), ERROR_SUCCESS);
    // The setting is kept as the string value "Temporary" in the shared key.
    EXPECT_EQ(reg.GetString("Temporary", ""), "/srv/Gemeinsam/Temp");

    // A value of the wrong type is as good as none.
    reg.Close();
    ASSERT_EQ(reg.Open(HKEY_CURRENT_USER, "Software\\Brimwick\\Common\\Directories", false), ERROR_SUCCESS);
    // Replacing the string with a DWORD makes the getter fall back to the system path.
    reg.SetDword("Temporary", 7);
    EXPECT_EQ(GetTemporaryFolder(), system);
}

// An empty folder means the shared temp folder, and an empty extension means "tmp". A trailing
// separator is not doubled. Each name is one to five digits plus the extension, and the file is
// created empty.
TEST_F(FilterRegistry, TempFileNamesAreCreatedInTheirFolder) {
    std::string shared = Dir() + "/Temp";
    std::filesystem::create_directories(shared);
    std::filesystem::create_directories(Dir() + "/Presets");
    SetTemporaryFolder(shared);

    struct Case {
        std::string folder, extension;
        std::string expectedFolder, expectedExtension;
    };
    const Case cases[] = {
        {"", "", shared, "tmp"},
        {"", "wav", shared, "wav"},
        {Dir() + "/Presets", "pre", Dir() + "/Presets", "pre"},
        {Dir() + "/Presets/", "pre", Dir() + "/Presets", "pre"},  // no doubled separator
    };
    for (const Case& c : cases) {
        std::string name = CreateTempFileName(c.folder, c.extension);
        SCOPED_TRACE(name);
        std::filesystem::path p(name);
        EXPECT_EQ(p.parent_path().string(), c.expectedFolder);
        EXPECT_TRUE(std::regex_match(p.filename().string(), std::regex("[0-9]{1,5}\\." + c.expectedExtension)));
        EXPECT_EQ(name.find("//"), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_regular_file(p));
        EXPECT_EQ(std::filesystem::file_size(p), 0u);
    }
}

// The name is still built inside the missing folder, but neither the folder nor the file is
// created.
TEST_F(FilterRegistry, TempFileNameInAFolderThatTakesNoFilesIsReturnedUncreated) {
    std::string missing = Dir() + "/gibt-es-nicht";
    std::string name = CreateTempFileName(missing, "wav");
    EXPECT_EQ(std::filesystem::path(name).parent_path().string(), missing);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// Each thread fills its own vector, so no locking is needed. After joining, the set has kThreads *
// kEach entries only if no two calls anywhere returned the same name.
TEST_F(FilterRegistry, TempFileNamesFromManyThreadsAreNeverTheSame) {
    SetTemporaryFolder(Dir());
    constexpr int kThreads = 8;
    constexpr int kEach = 400;  // 3200 of 32768 possible names: collisions are certain
    std::vector<std::vector<std::string>> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Default arguments put every file in Dir(), with the extension "tmp".
            for (int i = 0; i < kEach; ++i) names[t].push_back(CreateTempFileName());
        });
    for (auto& th : threads) th.join();
    std::set<std::string> unique;
    for (auto& list : names) unique.insert(list.begin(), list.end());
    EXPECT_EQ(unique.size(), std::size_t(kThreads * kEach));
}

// Each variable's value and whether it existed at all are saved, so unset variables are unset
// again rather than left empty. The EXPECTs do not return early, so the restore loop always runs.
TEST_F(FilterRegistry, SpecialFoldersAreCreatedWhenMissing) {
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Saved> saved;
    for (const char* name : {"XDG_MUSIC_DIR", "XDG_DOCUMENTS_DIR", "XDG_DATA_HOME"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? v : "", v != nullptr});
    }
    setenv("XDG_MUSIC_DIR", (Dir() + "/Musik").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (Dir() + "/Dokumente").c_str(), 1);
    setenv("XDG_DATA_HOME", (Dir() + "/data").c_str(), 1);
    // Each getter returns the variable's value and creates that directory, as the loop below
    // checks.
    EXPECT_EQ(GetMusicFolder(), Dir() + "/Musik");
    EXPECT_EQ(GetDocumentsFolder(), Dir() + "/Dokumente");
    EXPECT_EQ(GetAppDataFolder(), Dir() + "/data");
    for (const char* sub : {"/Musik", "/Dokumente", "/data"})
        EXPECT_TRUE(std::filesystem::is_directory(Dir() + sub)) << sub;
    for (const Saved& s : saved) {
        if (s.set)
            setenv(s.name, s.value.c_str(), 1);
        else
            unsetenv(s.name);
    }
}

}  // namespace
