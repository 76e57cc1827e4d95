// The DirectX plug-in scan over LADSPA libraries: the maker tree and the user's class
// entries, broken libraries left out within the time limit, entries of libraries that
// are gone removed; and what the scan reads of a descriptor.
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <random>

#include "LadspaTestSupport.h"
#include "tests/common/ChildProcess.h"

namespace scan_test {
namespace {

using namespace ladspatest;
using sonorith::effects::ParamKind;
using sonorith::effects::ParamScale;

// Lists the values of a key under HKEY_CURRENT_USER as name and string pairs, in enumeration
// order. A key that cannot be opened gives an empty list, so a maker key the scan removed compares
// equal to an empty list.
std::vector<std::pair<std::string, std::string>> Values(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> out;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
        std::string name, value;
        DWORD chars = 1024, type = 0;
        // Enumeration stops at the first index that fails, whatever the reason. The returned type
        // is not looked at.
        if (RegEnumValue(key, i, &name, &chars, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
        // Every value is read as a string, which fits the maker list: names mapped to class ids
        // written as strings.
        RegGetStringValue(key, name, &value);
        out.emplace_back(name, value);
    }
    RegCloseKey(key);
    return out;
}

// Lists the subkey names of a key under HKEY_CURRENT_USER, the same way as Values; a missing key
// gives an empty list.
std::vector<std::string> Subkeys(const std::string& path) {
    std::vector<std::string> out;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
        std::string name;
        DWORD chars = 1024;
        if (RegEnumKeyEx(key, i, &name, &chars) != ERROR_SUCCESS) break;
        out.push_back(name);
    }
    RegCloseKey(key);
    return out;
}

using LadspaScan = LadspaTest;

TEST_F(LadspaScan, ListsTheGoodPluginsUnderTheirMakerAndLeavesTheBrokenOnesOut) {
    Put("gain", "gain.so");
    Put("latency", "latency.so");
    Put("crash", "crash.so");
    Put("hang", "hang.so");
    // A file with the library extension that is no library must be left out without failing the
    // scan.
    std::ofstream(folder_ + "/notes.so") << "no library";
    const auto limit = 3s;
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(Scan(limit), S_OK);
    // The probes run side by side: the hanging one costs one limit, not the whole scan's time.
    EXPECT_LT(std::chrono::steady_clock::now() - before, limit + 20s);

    // Only the good test plug-ins' maker appears. The crashing and hanging libraries and the text
    // file add no maker key.
    EXPECT_EQ(Subkeys(kPlugInsKey + "\\DirectX"), std::vector<std::string>{"Sonavelle Test"});
    using Listed = std::vector<std::pair<std::string, std::string>>;
    // The maker key maps each plug-in's name to its class id, one value per good plug-in.
    EXPECT_EQ(Values(kMakerKey),
              (Listed{{"Testverstärker", GuidToString(kGainClass)}, {"Testverzögerung", GuidToString(kDelayClass)}}));
    for (const CLSID& clsid : {kGainClass, kDelayClass}) {
        SCOPED_TRACE(GuidToString(clsid));
        EXPECT_TRUE(CreateFilter(clsid));
        // Every class's server is the module that holds the scanner's code, found through the
        // address of HelperPath, so one host library serves all plug-in classes.
        const std::string server = UserClassKey(clsid) + "\\InprocServer32";
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, server, ""), ModulePathOf(reinterpret_cast<const void*>(&ladspahost::CDirectXPluginScanner::HelperPath)));
    }
    // The label stored beside the server path tells the host which plug-in of the library a class
    // makes.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, UserClassKey(kGainClass) + "\\InprocServer32", ladspahost::kLabelValue), "sv_gain");

    // A second scan after one library went: its entry and its class are gone, the other stays.
    std::filesystem::remove(folder_ + "/latency.so");
    // After the scan, the removed library's name goes from the maker list, and its class key loses
    // its subkeys and its server path.
    ASSERT_EQ(Scan(limit), S_OK);
    EXPECT_EQ(Values(kMakerKey), (Listed{{"Testverstärker", GuidToString(kGainClass)}}));
    EXPECT_TRUE(Subkeys(UserClassKey(kDelayClass)).empty());
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, UserClassKey(kDelayClass) + "\\InprocServer32", ""), "");
    CComPtr<IBaseFilter> gone;
    // With the class entries gone, creating the removed class fails, while the gain class in the
    // other library is still created.
    EXPECT_TRUE(FAILED(gone.CoCreateInstance(kDelayClass, nullptr, CLSCTX_INPROC_SERVER)));
    EXPECT_TRUE(CreateFilter(kGainClass));
}

TEST_F(LadspaScan, TheRegisteredScannerClassReadsTheLadspaPath) {
    Put("gain", "gain.so");
    // The destructor puts back the old value of LADSPA_PATH, or unsets it. It runs even when an
    // ASSERT returns early, so later tests see the environment unchanged.
    struct PathSetting {  // the variable as it was, also after a failed assertion
        explicit PathSetting(const std::string& value) {
            if (const char* old = std::getenv("LADSPA_PATH")) saved = old;
            setenv("LADSPA_PATH", value.c_str(), 1);
        }
        ~PathSetting() {
            if (saved) setenv("LADSPA_PATH", saved->c_str(), 1);
            else unsetenv("LADSPA_PATH");
        }
        std::optional<std::string> saved;
    } setting("/nonexistent:" + folder_);
    // Folders splits the colon-separated path in order and keeps a folder that does not exist.
    EXPECT_EQ(ladspahost::CDirectXPluginScanner::Folders(), (std::vector<std::string>{"/nonexistent", folder_}));
    // Registered as the setup registers it, and made by class as the plug-in list refresh makes it.
    void* library = dlopen(SONAVELLE_BUILD_DIR "/lib/libladspahost.so", RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(library, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    // DllRegisterServer has to run first: it registers CLSID_DirectXPluginScanner, and
    // CoCreateInstance below needs that registration.
    ASSERT_EQ(reg(), S_OK);
    CComPtr<IDirectXPluginScanner> scanner;
    ASSERT_EQ(scanner.CoCreateInstance(CLSID_DirectXPluginScanner, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    // The gain entry written under kMakerKey shows that this scan took folder_ from the path set
    // above.
    EXPECT_EQ(scanner->Scan(CComBSTR(kPlugInsKey), nullptr, nullptr), S_OK);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kMakerKey, "Testverstärker"), GuidToString(kGainClass));
}

// A refresh killed with SIGKILL at any moment: the hive loads, with each refresh it
// finished whole (its number, the maker's list and the class entries as its scan wrote
// them) and nothing of the one it was in. The refreshes alternate between one and two
// plug-ins, so a list written in parts shows as one the numbered refresh did not make.
TEST_F(LadspaScan, ARefreshKilledAtAnyMomentLeavesEachFinishedOneWhole) {
    // One library per folder, so the folder list chosen for each refresh decides whether one or
    // two plug-ins get listed.
    const std::string one = folder_ + "/one", two = folder_ + "/two";
    std::filesystem::create_directories(one);
    std::filesystem::create_directories(two);
    std::filesystem::copy_file(Plugin("gain"), one + "/gain.so");
    std::filesystem::copy_file(Plugin("latency"), two + "/latency.so");
    const std::string refreshKey = std::string(kProductKey) + "\\Refresh Test";
    // A fixed seed makes the count of awaited reports and the kill delays the same in every run.
    std::mt19937 rng(8214);
    // Holds the Number found in the hive after the last round. The next child counts on from it,
    // so the numbers keep rising across rounds.
    DWORD before = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int readEnd = -1;
        const pid_t pid = testcommon::ForkWithPipe(
            [&](int report) {
                // The child refreshes until it is killed. Refresh n writes Number as n, scans one
                // folder when n is odd and both when it is even, and commits.
                for (DWORD n = before + 1;; ++n) {
                    // The batch groups the refresh's writes, so the commit lands whole or not at
                    // all.
                    RegWriteBatch refresh;
                    HKEY key = nullptr;
                    RegCreateKeyEx(HKEY_CURRENT_USER, refreshKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
                    RegSetDwordValue(key, "Number", n);
                    RegCloseKey(key);
                    const std::vector<std::string> folders =
                        n % 2 ? std::vector<std::string>{one} : std::vector<std::string>{one, two};
                    ladspahost::CDirectXPluginScanner::ScanFolders(kPlugInsKey, folders,
                                                                   ladspahost::CDirectXPluginScanner::HelperPath(), 10s);
                    refresh.Commit();
                    // The report goes out only after Commit, so every confirmed number is already
                    // in the hive. A failed write ends the child.
                    if (write(report, &n, sizeof n) != sizeof n) _exit(1);
                }
            },
            &readEnd);
        ASSERT_GT(pid, 0);
        DWORD confirmed = before;
        // Waits for one to three finished refreshes before the kill.
        for (int wanted = 1 + int(rng() % 3); wanted > 0; --wanted)
            ASSERT_TRUE(testcommon::ReadReport(readEnd, &confirmed, sizeof confirmed)) << "the refreshing child died";
        // A random sleep of up to 60 ms lets the kill land anywhere inside a refresh.
        usleep(useconds_t(rng() % 60000));
        testcommon::KillChild(pid);
        // Drains reports the child sent before it died, with a 5 s wait, so confirmed ends up as
        // the last refresh known to be committed.
        while (testcommon::ReadReport(readEnd, &confirmed, sizeof confirmed, 5s)) {}
        close(readEnd);

        // Reloads the hive from disk, as a new process would.
        RegResetForTesting();
        DWORD number = 0;
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, refreshKey, 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(RegGetDwordValue(key, "Number", &number), ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(RegLastHiveError(), "");
        // The child may have committed one more refresh and died before reporting it, so confirmed
        // + 1 is accepted too.
        EXPECT_TRUE(number == confirmed || number == confirmed + 1) << number << " after " << confirmed;
        using Listed = std::vector<std::pair<std::string, std::string>>;
        const Listed gain{{"Testverstärker", GuidToString(kGainClass)}};
        const Listed both{{"Testverstärker", GuidToString(kGainClass)}, {"Testverzögerung", GuidToString(kDelayClass)}};
        // The lists must match the refresh numbered in the hive: for example, Number 5 is odd, so
        // only the gain is listed and the delay's label is empty.
        EXPECT_EQ(Values(kMakerKey), number % 2 ? gain : both);
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, UserClassKey(kDelayClass) + "\\InprocServer32", ladspahost::kLabelValue),
                  number % 2 ? "" : "sv_delay");
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, UserClassKey(kGainClass) + "\\InprocServer32", ladspahost::kLabelValue),
                  "sv_gain");
        before = number;
    }
}

// The ids are name-based: the same unique id and label give the same class on any machine.
TEST(LadspaClassId, IsTheSameOnEveryMachine) {
    // Chain files and presets store it: a change here breaks them. (RFC 4122 version 5 names.)
    EXPECT_EQ(GuidToString(kGainClass), "{1483D28F-51DB-5F72-BCBA-4A6E939727CC}");
    EXPECT_EQ(GuidToString(ladspahost::ClassIdOf(1048, "amp_mono")), "{F5675964-6E79-567C-83FF-7CFDBFE47642}");
    // Both the unique id and the label enter the id; changing either one gives another class.
    EXPECT_NE(ladspahost::ClassIdOf(1048, "amp_mono"), ladspahost::ClassIdOf(1049, "amp_mono"));
    EXPECT_NE(ladspahost::ClassIdOf(1048, "amp_mono"), ladspahost::ClassIdOf(1048, "amp_stereo"));
}

TEST(LadspaReport, OnlyWellFormedReportsAreTaken) {
    std::vector<ladspahost::PluginInfo> plugins;
    ladspahost::PluginInfo p;
    p.uniqueId = 77;
    p.label = "lbl";
    p.maker = "Maker";
    p.name = "Name";
    p.audioInputs = p.audioOutputs = 2;
    // A report written by FormatReport is read back by ParseReport with the same fields.
    ASSERT_TRUE(ladspahost::ParseReport(ladspahost::FormatReport({p}), &plugins));
    ASSERT_EQ(plugins.size(), 1u);
    EXPECT_EQ(plugins[0].uniqueId, 77u);
    EXPECT_EQ(plugins[0].label, "lbl");
    EXPECT_EQ(plugins[0].name, "Name");
    // Two audio inputs and two outputs make the layout Matched.
    EXPECT_EQ(plugins[0].GetLayout(), ladspahost::Layout::Matched);
    const char* const bad[] = {
        "", "LADSPA 2\n", "LADSPA 1\nP\t1\tx\tm\tn\t1\n", "LADSPA 1\nP\t-1\tx\tm\tn\t1\t1\n",
        "LADSPA 1\nP\t1\t\tm\tn\t1\t1\n", "LADSPA 1\nQ\t1\tx\tm\tn\t1\t1\n", "LADSPA 1\nP\t99999999999\tx\tm\tn\t1\t1\n",
    };
    // Rejected: an empty text, another header version, a record a field short, a negative id, an
    // empty label, an unknown record letter, and an id out of range.
    for (const char* text : bad) EXPECT_FALSE(ladspahost::ParseReport(text, &plugins)) << text;
}

TEST(LadspaPorts, HintsBecomeTheGenericPagesRows) {
    using ladspahost::PortInfo;
    auto port = [](int hints, float lower, float upper) {
        PortInfo p;
        p.input = true;
        p.hints = hints;
        p.lower = lower;
        p.upper = upper;
        return p;
    };
    constexpr int kBounded = LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE;
    // Worked values at 48000 Hz. Middle of -10..30 is 10. Logarithmic low of 1..10000 is
    // 10^(0.75·0 + 0.25·4) = 10. Integer high of 0..9 is 6.75, rounded to 7. A sample-rate bound
    // of 0.5 becomes 24000. The default 440 is clamped to the upper bound 100.
    struct Case {
        const char* name;
        PortInfo port;
        float minimum, maximum, initial;
        ParamKind kind;
        ParamScale scale;
    } const cases[] = {
        {"middle", port(kBounded | LADSPA_HINT_DEFAULT_MIDDLE, -10, 30), -10, 30, 10, ParamKind::Continuous, ParamScale::Linear},
        {"logarithmic low", port(kBounded | LADSPA_HINT_LOGARITHMIC | LADSPA_HINT_DEFAULT_LOW, 1, 10000), 1, 10000, 10,
         ParamKind::Continuous, ParamScale::Log},
        {"integer high", port(kBounded | LADSPA_HINT_INTEGER | LADSPA_HINT_DEFAULT_HIGH, 0, 9), 0, 9, 7, ParamKind::Integer,
         ParamScale::Linear},
        {"toggled", port(LADSPA_HINT_TOGGLED | LADSPA_HINT_DEFAULT_1, 0, 0), 0, 1, 1, ParamKind::Toggle, ParamScale::Linear},
        {"sample rate", port(kBounded | LADSPA_HINT_SAMPLE_RATE | LADSPA_HINT_DEFAULT_MAXIMUM, 0, 0.5f), 0, 24000, 24000,
         ParamKind::Continuous, ParamScale::Linear},
        {"440 beyond the bounds", port(kBounded | LADSPA_HINT_DEFAULT_440, 0, 100), 0, 100, 100, ParamKind::Continuous,
         ParamScale::Linear},
        {"no hints", port(0, 0, 0), -999, 1000, 0, ParamKind::Continuous, ParamScale::Linear},
        {"logarithmic from zero: a linear fader, a geometric default",
         port(kBounded | LADSPA_HINT_LOGARITHMIC | LADSPA_HINT_DEFAULT_MIDDLE, 0, 1), 0, 1, 0, ParamKind::Continuous,
         ParamScale::Linear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sample rate passed here scales bounds hinted with LADSPA_HINT_SAMPLE_RATE.
        const sonorith::effects::ParamInfo info = ladspahost::ParameterOf(c.port, "x", 48000);
        EXPECT_FLOAT_EQ(info.minimum, c.minimum);
        EXPECT_FLOAT_EQ(info.maximum, c.maximum);
        EXPECT_NEAR(info.initial, c.initial, 1e-3);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.scale, c.scale);
    }
    // Clamping an integer parameter rounds 4.4 down to 4, pulls 12 back to the bound 9, and turns
    // NaN into the initial value 7.
    const sonorith::effects::ParamInfo integer = ladspahost::ParameterOf(cases[2].port, "x", 48000);
    EXPECT_EQ(ladspahost::ClampToParameter(integer, 4.4f), 4.0f);
    EXPECT_EQ(ladspahost::ClampToParameter(integer, 12.0f), 9.0f);
    EXPECT_EQ(ladspahost::ClampToParameter(integer, NAN), integer.initial);
}

}  // namespace
}  // namespace scan_test
