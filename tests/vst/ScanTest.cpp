// The plug-in scan: every library probed in a child, the list written, the bad ones
// remembered and refused.
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "common/Registry.h"
#include "platform/win/ChildProcess.h"
#include "platform/win/PluginAccess.h"
#include "vsthost/LibraryAccess.h"
#include "vsthost/PluginScanner.h"
#include "vsthost/ScanReport.h"
#include "VstTestSupport.h"

namespace {

using namespace vsttest;
using plugwell::CVSTPluginScanner;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kKey = "Software\\Scan Test\\Plug Ins";

std::string Listed(const std::string& subkey, const std::string& name) {
    return RegReadString(HKEY_CURRENT_USER, kKey + "\\VST" + (subkey.empty() ? "" : "\\" + subkey), name);
}

bool OnBadList(const std::string& path) {
    return !win::BadListStamp(plugwell::BadPluginsKey(), win::RealPath(path)).empty();
}

class ScanTest : public VstTest {
protected:
    void SetUp() override {
        VstTest::SetUp();
        scan_ = folder_ + "/plugins";
        for (const char* sub : {"", "/Hall", "/Alt", "/Alt/Tief"}) fs::create_directories(scan_ + sub);
        auto put = [&](const char* variant, const std::string& to) { fs::copy_file(Plugin(variant), scan_ + to); };
        put("gain", "/gain.so");
        put("shell", "/shell.so");
        put("synth", "/synth.so");
        put("nameless", "/Ohne Namen.so");
        put("notaplugin", "/helper.so");
        put("crash-entry", "/crash-entry.so");
        put("crash-open", "/crash-open.so");
        put("hang-entry", "/hang.so");
        put("delay", "/Hall/delay.SO");
        // Another plug-in of the same name in the same folder.
        put("editor", "/Hall/editor.so");
        put("mainonly", "/Alt/Tief/old.so");
        // A link to a library already there counts once; a text file is no candidate.
        fs::create_symlink(scan_ + "/gain.so", scan_ + "/Hall/again.so");
        std::ofstream(scan_ + "/readme.txt") << "no plug-in";
        SetVstFolders({scan_});
    }

    HRESULT Scan(const std::string& helper) {
        // Long enough for a loaded machine; the hanging plug-in costs it once per scan.
        return CVSTPluginScanner::ScanFolder(scan_, kKey, helper, 5s);
    }

    std::string scan_;
};

TEST_F(ScanTest, ListsEffectsAndShellMembersAndRemembersTheBadOnes) {
    ASSERT_EQ(Scan(CVSTPluginScanner::HelperPath()), S_OK);

    struct Entry {
        const char* subkey;
        const char* name;
        std::string data;
    } listed[] = {
        {"", "Testverstaerker", scan_ + "/gain.so"},
        {"", "Shell Eins", scan_ + "/shell.so[1001]"},
        {"", "Shell Zwei", scan_ + "/shell.so[1002]"},
        {"", "Ohne Namen", scan_ + "/Ohne Namen.so"},
        // Names two plug-ins of one folder share are told apart by their libraries' (the
        // second took the first's place in the list).
        {"Hall", "Testverstaerker (delay)", scan_ + "/Hall/delay.SO"},
        {"Hall", "Testverstaerker (editor)", scan_ + "/Hall/editor.so"},
        {"Alt\\Tief", "Testverstaerker", scan_ + "/Alt/Tief/old.so"},
    };
    for (const Entry& e : listed) EXPECT_EQ(Listed(e.subkey, e.name), e.data) << e.subkey << " " << e.name;
    CRegistry root;
    ASSERT_EQ(root.Open(HKEY_CURRENT_USER, kKey + "\\VST", true), ERROR_SUCCESS);
    std::vector<std::string> data, names;
    root.EnumStringValues(data, names);
    EXPECT_EQ(names.size(), 4u) << "synth, crashers or the non-plug-in listed";
    CRegistry hall;
    ASSERT_EQ(hall.Open(HKEY_CURRENT_USER, kKey + "\\VST\\Hall", true), ERROR_SUCCESS);
    data.clear();
    names.clear();
    hall.EnumStringValues(data, names);
    EXPECT_EQ(names.size(), 2u) << "the link was listed again";

    for (const char* bad : {"crash-entry.so", "crash-open.so", "hang.so"}) {
        EXPECT_TRUE(OnBadList(scan_ + "/" + bad)) << bad;
        auto t = NewTransform();
        EXPECT_EQ(t->LoadVST(CComBSTR(scan_ + "/" + bad)), E_FAIL) << bad;
    }
    for (const char* good : {"gain.so", "synth.so", "helper.so"}) EXPECT_FALSE(OnBadList(scan_ + "/" + good)) << good;
    // Listed plug-ins load from the list's paths.
    auto shell = NewTransform();
    EXPECT_EQ(shell->LoadVST(CComBSTR(Listed("", "Shell Zwei"))), S_OK);
}

TEST_F(ScanTest, BadLibrariesAreSkippedUntilTheyChange) {
    ASSERT_EQ(Scan(CVSTPluginScanner::HelperPath()), S_OK);
    ASSERT_TRUE(OnBadList(scan_ + "/crash-entry.so"));
    // A helper that calls every library a plug-in shows which ones were probed.
    const std::string fake = folder_ + "/fake-scan";
    std::ofstream(fake) << "#!/bin/sh\nprintf 'plugwell-scan 1\\ncategory 1\\nname Probed %s\\nid 1\\nflags 0\\n"
                           "inputs 2\\noutputs 2\\nend\\n' \"$(basename \"$1\")\"\n";
    fs::permissions(fake, fs::perms::owner_all);

    ASSERT_EQ(Scan(fake), S_OK);
    EXPECT_EQ(Listed("", "Probed crash-entry.so"), "");
    EXPECT_EQ(Listed("", "Probed gain.so"), scan_ + "/gain.so");

    // Touched: probed again, and off the list once it passes.
    struct utimbuf later {1000000000, 1000000000};
    ASSERT_EQ(utime((scan_ + "/crash-entry.so").c_str(), &later), 0);
    ASSERT_EQ(Scan(fake), S_OK);
    EXPECT_EQ(Listed("", "Probed crash-entry.so"), scan_ + "/crash-entry.so");
    EXPECT_FALSE(OnBadList(scan_ + "/crash-entry.so"));
    EXPECT_TRUE(OnBadList(scan_ + "/crash-open.so"));
}

TEST(VstScanReport, ReadsOnlyWholeReports) {
    plugwell::ScanReport r;
    r.plugin = true;
    r.category = 10;
    r.uniqueId = -5;
    r.members = {{1001, "Eins"}, {1002, "Zwei\nmit Umbruch"}};
    plugwell::ScanReport back;
    ASSERT_TRUE(plugwell::ParseScanReport(plugwell::FormatScanReport(r), &back));
    EXPECT_EQ(back.category, 10);
    EXPECT_EQ(back.uniqueId, -5);
    ASSERT_EQ(back.members.size(), 2u);
    EXPECT_EQ(back.members[1].name, "Zwei mit Umbruch");

    const char* broken[] = {
        "",
        "plugwell-scan 1\ncategory 1\n",                     // no end: the child died midway
        "plugwell-scan 2\ncategory 1\nend\n",                // another version
        "plugwell-scan 1\ncategory x\nend\n",
        "plugwell-scan 1\nnone\ncategory 1\nend\n",
        "plugwell-scan 1\nend\n",
        "plugwell-scan 1\ncategory 1\nend\nextra\n",
        "plugwell-scan 1\ncategory 1\nid 99999999999\nend\n",
        "plugwell-scan 1\ncategory 1\nwhatever 3\nend\n",
    };
    for (const char* text : broken) EXPECT_FALSE(plugwell::ParseScanReport(text, &back)) << text;
}

TEST(ChildProcess, EndsAreTold) {
    struct Case {
        std::vector<std::string> args;
        win::ChildResult::End end;
        int code;
        std::string output;
    } cases[] = {
        {{"-c", "echo hallo"}, win::ChildResult::End::Exited, 0, "hallo\n"},
        {{"-c", "exit 3"}, win::ChildResult::End::Exited, 3, ""},
        {{"-c", "kill -SEGV $$"}, win::ChildResult::End::Signalled, -1, ""},
        // The limit kills the whole group, grandchildren too.
        {{"-c", "sleep 30 & sleep 30"}, win::ChildResult::End::TimedOut, -1, ""},
        // A child that closes its output early is still waited for.
        {{"-c", "exec >&-; sleep 0.2; exit 4"}, win::ChildResult::End::Exited, 4, ""},
    };
    for (const Case& c : cases) {
        auto start = std::chrono::steady_clock::now();
        // Generous for the ones that end by themselves, on any machine.
        const auto limit = c.end == win::ChildResult::End::TimedOut ? 1000ms : 10000ms;
        win::ChildResult r = win::RunWithTimeLimit("/bin/sh", c.args, limit);
        EXPECT_EQ(r.end, c.end) << c.args.back();
        if (c.end == win::ChildResult::End::Exited) EXPECT_EQ(r.exitCode, c.code) << c.args.back();
        EXPECT_EQ(r.output, c.output) << c.args.back();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << c.args.back();
    }
    EXPECT_EQ(win::RunWithTimeLimit("/nonexistent/program", {}, 1s).end, win::ChildResult::End::NotStarted);
    // Output beyond the cap is dropped without blocking the child.
    win::ChildResult big = win::RunWithTimeLimit("/bin/sh", {"-c", "head -c 1000000 /dev/zero"}, 10s, 1000);
    EXPECT_TRUE(big.Succeeded());
    EXPECT_EQ(big.output.size(), 1000u);
    // A cancel (the user stopped the scan) ends a hanging child long before its limit.
    int asked = 0;
    win::ChildResult cancelled =
        win::RunWithTimeLimit("/bin/sh", {"-c", "sleep 3600"}, std::chrono::hours(2), 1000, [&] { return ++asked > 2; });
    EXPECT_EQ(cancelled.end, win::ChildResult::End::Cancelled);
    EXPECT_FALSE(cancelled.Succeeded());
}

}  // namespace
