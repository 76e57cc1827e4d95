// Registry behaviour across processes: restarts, crashes, concurrent writers, rights.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "Child.h"
#include "RegFixture.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Files.h"
#include "tests/common/HiveWrites.h"

namespace wintest {
namespace {

using RegistryProcesses = RegistryFixture;

// Covers values whose data is malformed on purpose: missing or odd terminators, a short DWORD, and
// a lone surrogate.
TEST_F(RegistryProcesses, ValuesOfEveryTypeSurviveARestart) {
    std::vector<BYTE> binary(300);
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = BYTE(i * 7);
    std::u16string lone = u"x";
    // 0xD800 is a high surrogate with no low one after it.
    lone += char16_t(0xD800);
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    const Case cases[] = {
        {"", REG_SZ, Sz(u"default value")},
        {"plain", REG_SZ, Sz(u"Größe \"quoted\" C:\\path\\")},
        {"empty", REG_SZ, Sz(u"")},
        {"@", REG_SZ, Sz(u"not the default")},
        {"lines", REG_SZ, Sz(u"line 1\nline 2\ttab")},
        {"no terminator", REG_SZ, {'a', 0, 'b', 0}},
        {"odd size", REG_SZ, {'a', 0, 'b'}},
        {"lone surrogate", REG_SZ, Sz(lone)},
        {"Ünïcödé \xF0\x9F\x8E\xB5", REG_SZ, Sz(u"\U0001F3B5 note")},
        {"name with \"quote\" and \\", REG_DWORD, {1, 2, 3, 4}},
        {"expand", REG_EXPAND_SZ, Sz(u"%HOME%/x")},
        {"multi", REG_MULTI_SZ, Sz(std::u16string(u"a\0b\0", 4))},
        {"dword", REG_DWORD, {10, 0, 0, 0}},
        {"short dword", REG_DWORD, {1, 2, 3}},
        {"qword", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"binary", REG_BINARY, binary},
        {"empty binary", REG_BINARY, {}},
        {"none", REG_NONE, {}},
    };
    HKEY k = Key(HKEY_CURRENT_USER, "Software\\Sonavelle Test\\Types");
    for (const Case& c : cases)
        ASSERT_EQ(RegSetValueEx(k, c.name, 0, c.type, c.data.data(), DWORD(c.data.size())), ERROR_SUCCESS) << c.name;
    Key(HKEY_CURRENT_USER, "Software\\Sonavelle Test\\Empty Key");
    Key(HKEY_CURRENT_USER, "Software\\Sonavelle Test\\Odd [name]] \xC3\xA4\\Leaf");

    // A fresh process reads exactly what this one sees.
    std::string here = DumpTree(HKEY_CURRENT_USER);
    // The child starts with no state of its own, so its dump reflects only what it loads.
    Child dump = StartChild("dump");
    std::string there = ReadRest(dump);
    EXPECT_EQ(Wait(dump), 0);
    EXPECT_EQ(there, here + "ERROR:\n");

    // Values are read back after the reset and compared by type and exact bytes. The 1024-byte
    // buffer fits the largest case, the 300-byte binary.
    RegResetForTesting();
    for (const Case& c : cases) {
        DWORD type = 0, size = 1024;
        std::vector<BYTE> data(size);
        ASSERT_EQ(RegQueryValueEx(k, c.name, nullptr, &type, data.data(), &size), ERROR_SUCCESS) << c.name;
        data.resize(size);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(data, c.data) << c.name;
    }

    // The file stays the readable export format.
    std::string file = testcommon::ReadWholeFile(UserHive());
    // Only fragments are searched for. "lines" holds control characters and appears as hex(1).
    // "expand" starts 25,00,48,00, the UTF-16LE bytes of "%H". "binary" starts 00,07,0e from i *
    // 7.
    for (const char* line : {"Windows Registry Editor Version 5.00\n",
                             "\n[HKEY_CURRENT_USER\\Software\\Sonavelle Test\\Types]\n",
                             "\n@=\"default value\"\n",
                             "\n\"plain\"=\"Größe \\\"quoted\\\" C:\\\\path\\\\\"\n",
                             "\n\"dword\"=dword:0000000a\n",
                             "\n\"lines\"=hex(1):",
                             "\n\"expand\"=hex(2):25,00,48,00,",
                             "\n\"binary\"=hex:00,07,0e,",
                             "\n[HKEY_CURRENT_USER\\Software\\Sonavelle Test\\Empty Key]\n"})
        EXPECT_NE(file.find(line), std::string::npos) << line;
}

TEST_F(RegistryProcesses, WriterKilledInTheMiddleOfSavingLosesNothingEarlier) {
    // Values written one by one, and in batches: what the writer confirmed is there
    // after a kill -9, and of what it did not confirm whole batches in order, at most as
    // many as it may have ended unconfirmed (the ones ended in the background are
    // confirmed three at a time, once written).
    const struct {
        const char* what;
        int batch;
        bool background;
        int unconfirmed;
    } rows[] = {{"each value by itself", 0, false, 1},
                {"batches of 25 values", 25, false, 1},
                {"batches of 25 values ended in the background", 25, true, 3}};
    // A fixed seed makes the targets and kill delays the same on every run.
    std::mt19937 rng(20240611);
    // The Loop key persists across rounds and rows, so each writer continues numbering where
    // everything found so far ends.
    int next = 0;
    for (const auto& row : rows) {
        const int step = std::max(row.batch, 1);
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(std::string(row.what) + ", round " + std::to_string(round));
            std::vector<std::string> args{std::to_string(next), std::to_string(row.batch)};
            if (row.background) args.push_back("background");
            Child c = StartChild("save-loop", args);
            // The kill point lies 10 to 29 steps past next. For example, next 0, batch 25 and
            // rng() % 20 == 5 give target 375.
            int target = next + step * (10 + int(rng() % 20));
            int last = next - 1;
            // A batch is killed when half of it is set, a value by itself while it is saved.
            for (bool halfway = row.batch == 0; last < target || !halfway;) {
                std::string line = ReadLine(c);
                // An empty line means the pipe closed, so the child ended on its own.
                ASSERT_FALSE(line.empty() || line.starts_with("fail")) << "the writer stopped: " << line;
                if (line == "+")
                    halfway = last >= target;
                else
                    last = std::stoi(line);
            }
            // A random delay of up to 3 ms varies where in the save the kill lands.
            usleep(rng() % 3000);
            kill(c.pid, SIGKILL);
            // Whatever it confirmed before it died must be there too.
            std::string rest = ReadRest(c);
            EXPECT_EQ(Wait(c), 128 + SIGKILL);
            for (std::size_t pos = 0; pos < rest.size();) {
                std::size_t nl = rest.find('\n', pos);
                if (nl == std::string::npos) break;
                if (rest[pos] != '+') last = std::stoi(rest.substr(pos, nl - pos));
                pos = nl + 1;
            }

            RegResetForTesting();
            HKEY k = Key(HKEY_CURRENT_USER, "Loop", KEY_READ);
            // Every confirmed value must be present with exactly the bytes the writer produced.
            for (int i = 0; i <= last; ++i) {
                std::vector<BYTE> data(1024);
                DWORD size = DWORD(data.size());
                ASSERT_EQ(RegQueryValueEx(k, "v" + std::to_string(i), nullptr, nullptr, data.data(), &size),
                          ERROR_SUCCESS)
                    << i;
                data.resize(size);
                ASSERT_EQ(data, LoopData(i)) << i;
            }
            // Written but not yet confirmed: the steps in flight whole, or nothing of them.
            int beyond = 0;
            while (RegQueryValueEx(k, "v" + std::to_string(last + 1 + beyond), nullptr, nullptr, nullptr, nullptr) ==
                   ERROR_SUCCESS)
                ++beyond;
            // beyond must be whole steps. Batch 25 in the background allows 0, 25, 50 or 75; in
            // the foreground 0 or 25; single values 0 or 1.
            EXPECT_TRUE(beyond % step == 0 && beyond <= row.unconfirmed * step)
                << beyond << " values past the last confirmed one";
            DWORD values = 0;
            ASSERT_EQ(RegQueryInfoKey(k, nullptr, &values), ERROR_SUCCESS);
            // No values exist outside 0 … last + beyond, so nothing partial lies past the run.
            EXPECT_EQ(values, DWORD(last + 1 + beyond));
            EXPECT_EQ(RegLastHiveError(), "");
            next = last + 1 + beyond;
        }
    }
}

// A program that ends right after a batch ended in the background leaves the batch in the file.
TEST_F(RegistryProcesses, TheProgramsEndWritesWhatWaitsInTheBackground) {
    Child c = StartChild("background-exit", {"200"});
    // The child prints nothing; status 0 tells that it reached std::exit.
    EXPECT_EQ(ReadRest(c), "");
    EXPECT_EQ(Wait(c), 0);
    RegResetForTesting();
    HKEY k = Key(HKEY_CURRENT_USER, "Exit", KEY_READ);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKey(k, nullptr, &values), ERROR_SUCCESS);
    EXPECT_EQ(values, 200u);
    EXPECT_EQ(RegLastHiveError(), "");
}

// Other processes see a batch whole when it ends, and what they wrote meanwhile stays.
TEST_F(RegistryProcesses, ABatchReachesTheFileOnceWholeBesideOtherProcessesWrites) {
    HKEY k = Key(HKEY_CURRENT_USER, "Batch");
    ASSERT_EQ(RegSetDwordValue(k, "before", 1), ERROR_SUCCESS);
    // A snapshot of the file's text, to prove that the open batch leaves the file byte for byte
    // unchanged.
    const std::string fileBefore = testcommon::ReadWholeFile(UserHive());
    testcommon::HiveWrites watch(UserHive());
    ASSERT_TRUE(watch.Watching());
    {
        // A batch opened with the default commit mode; the inner batch below opens inside it.
        RegWriteBatch batch;
        for (int i = 0; i < 40; ++i) ASSERT_EQ(RegSetDwordValue(k, "B-" + std::to_string(i), DWORD(i)), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteValue(k, "before"), ERROR_SUCCESS);
        HKEY sub = Key(k, "Sub");
        {
            RegWriteBatch inner;
            ASSERT_EQ(RegSetStringValue(sub, "inner", "innen"), ERROR_SUCCESS);
            // The inner batch commits inside the outer one, yet the checks below find the file
            // unchanged, so its writes wait for the outer commit.
            EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
        }
        // This process sees the batch at once; the file and other processes do not yet.
        DWORD v = 0;
        EXPECT_EQ(RegGetDwordValue(k, "B-39", &v), ERROR_SUCCESS);
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Batch\\Sub", "inner"), "innen");
        EXPECT_EQ(RegGetDwordValue(k, "before", &v), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(watch.Since(), 0);
        EXPECT_EQ(testcommon::ReadWholeFile(UserHive()), fileBefore);
        // A separate process still sees "before" and none of the batch's values.
        Child dump = StartChild("dump");
        std::string there = ReadRest(dump);
        EXPECT_EQ(Wait(dump), 0);
        EXPECT_NE(there.find("\"before\""), std::string::npos) << there;
        EXPECT_EQ(there.find("B-0"), std::string::npos) << there;

        // Another process writes meanwhile, and this one reads its values while the batch is open.
        Child writer = StartChild("writer", {"A", "30"});
        ASSERT_EQ(Wait(writer), 0);
        // Another process's committed values are readable while this process's batch is still
        // open.
        EXPECT_EQ(RegGetDwordValue(Key(HKEY_CURRENT_USER, "Shared"), "A-29", &v), ERROR_SUCCESS);
        EXPECT_EQ(RegGetDwordValue(k, "B-39", &v), ERROR_SUCCESS);
        // The result is discarded so that the following check covers only the commit, which is
        // expected to write the file exactly once.
        watch.Since();
        EXPECT_EQ(batch.Commit(), ERROR_SUCCESS);
        EXPECT_EQ(watch.Since(), 1);
    }
    Child dump = StartChild("dump");
    std::string there = ReadRest(dump);
    EXPECT_EQ(Wait(dump), 0);
    // After the commit a fresh process reads the same tree as this one, including the writer's
    // subkey A-key-20 made at i = 20.
    EXPECT_EQ(there, DumpTree(HKEY_CURRENT_USER) + "ERROR:\n");
    for (const char* name : {"\"A-29\"", "\"B-39\"", "\"inner\"", "[\\Shared\\A-key-20]"})
        EXPECT_NE(there.find(name), std::string::npos) << name;
    EXPECT_EQ(there.find("\"before\""), std::string::npos);
}

TEST_F(RegistryProcesses, ProcessesWritingAtOnceKeepEachOthersValues) {
    constexpr int kEach = 120;
    HKEY shared = Key(HKEY_CURRENT_USER, "Shared");
    ASSERT_EQ(RegSetDwordValue(shared, "before", 1), ERROR_SUCCESS);

    Child a = StartChild("writer", {"A", std::to_string(kEach)});
    Child b = StartChild("writer", {"B", std::to_string(kEach)});
    // This process writes its P- values while both children write theirs to the same key.
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(RegSetDwordValue(shared, "P-" + std::to_string(i), DWORD(i)), ERROR_SUCCESS);
    EXPECT_EQ(Wait(a), 0);
    EXPECT_EQ(Wait(b), 0);

    // No restart: reads notice the other processes' writes on their own.
    DWORD values = 0, subkeys = 0;
    ASSERT_EQ(RegQueryInfoKey(shared, &subkeys, &values), ERROR_SUCCESS);
    // 1 "before" + 3 × 120 = 361 values. Only the children create subkeys, 12 each, giving 2 × 120
    // / 10 = 24.
    EXPECT_EQ(values, DWORD(1 + 3 * kEach));
    EXPECT_EQ(subkeys, DWORD(2 * kEach / 10));
    for (const char* tag : {"A", "B", "P"}) {
        for (int i = 0; i < kEach; ++i) {
            // Preset to 9999 so a read that leaves v untouched fails the comparison.
            DWORD v = 9999;
            EXPECT_EQ(RegGetDwordValue(shared, std::string(tag) + "-" + std::to_string(i), &v), ERROR_SUCCESS);
            EXPECT_EQ(v, DWORD(i));
        }
    }
    DWORD before = 0;
    EXPECT_EQ(RegGetDwordValue(shared, "before", &before), ERROR_SUCCESS);
}

// Failures are collected as text rather than gtest assertions because this also runs in a forked
// child that reports back through a pipe.
std::string MachineHiveChecksOnce(const std::string& dir) {
    std::string failures;
    auto expect = [&](const char* what, LONG got, LONG want) {
        if (got != want)
            failures += std::string(what) + ": " + std::to_string(got) + " instead of " + std::to_string(want) + "\n";
    };
    std::string before = testcommon::ReadWholeFile(dir + "/HKLM.reg");
    HKEY k = nullptr;
    expect("create with all access",
           RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Codecs", 0, "", 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
           ERROR_ACCESS_DENIED);
    expect("create with write access",
           RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Codecs", 0, "", 0, KEY_WRITE, nullptr, &k, nullptr),
           ERROR_ACCESS_DENIED);
    expect("open with all access", RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Codecs", 0, KEY_ALL_ACCESS, &k),
           ERROR_ACCESS_DENIED);
    // Checks that the denied calls left the handle null.
    expect("handle given", k == nullptr ? ERROR_SUCCESS : 1, ERROR_SUCCESS);
    // Even a read-only create is refused when the key does not exist, since it would have to be
    // written.
    expect("create of a missing key for reading",
           RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\New", 0, "", 0, KEY_READ, nullptr, &k, nullptr),
           ERROR_ACCESS_DENIED);
    expect("set through the root", RegSetDwordValue(HKEY_LOCAL_MACHINE, "x", 1), ERROR_ACCESS_DENIED);
    expect("delete a key", SHDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Codecs"), ERROR_ACCESS_DENIED);
    expect("classes hive that does not exist yet",
           RegCreateKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, "", 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
           ERROR_ACCESS_DENIED);
    // On an existing key a create asking only for KEY_READ just opens it.
    expect("open for reading", RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Codecs", 0, "", 0, KEY_READ, nullptr, &k,
                                              nullptr),
           ERROR_SUCCESS);
    std::string text;
    expect("read a value", RegGetStringValue(k, "msacm.l3acm", &text), ERROR_SUCCESS);
    if (text != "l3codec.acm") failures += "read '" + text + "'\n";
    if (testcommon::ReadWholeFile(dir + "/HKLM.reg") != before) failures += "the hive file changed\n";
    if (std::filesystem::exists(dir + "/HKCR.reg")) failures += "a classes hive appeared\n";
    return failures;
}

// What a process without rights to the machine hive gets, writing value by value and
// in a batch; "" when all is as expected.
std::string MachineHiveChecks(const std::string& dir) {
    std::string failures;
    for (bool batched : {false, true}) {
        std::optional<RegWriteBatch> batch;
        if (batched) batch.emplace();
        std::string what = MachineHiveChecksOnce(dir);
        if (batch && batch->Commit() != ERROR_SUCCESS) what += "the batch's end failed\n";
        if (!what.empty()) failures += (batched ? "in a batch:\n" : "value by value:\n") + what;
    }
    return failures;
}

// Also where the hive has a damaged line: the file cannot be set aside, and the rest of
// it is still read.
TEST_F(RegistryProcesses, MachineHiveWithoutRightsToItsFileRefusesWrites) {
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "a damaged hive" : "a whole hive");
        std::string dir = dir_ + (damaged ? "/damaged" : "/whole");
        if (geteuid() == 0) {
            // The sandbox may sit below folders "nobody" cannot enter: use one it can.
            char tmpl[] = "/tmp/sonavelle-machine-XXXXXX";
            // mkdtemp creates the folder with mode 0700; the chmod opens it for the unprivileged
            // user.
            ASSERT_NE(mkdtemp(tmpl), nullptr);
            dir = tmpl;
            chmod(dir.c_str(), 0755);
        }
        std::filesystem::create_directories(dir);
        setenv("SONAVELLE_REGISTRY_DIR", dir.c_str(), 1);
        RegResetForTesting();
        // The value is written first by the current user, so the hive file exists with known
        // content.
        ASSERT_EQ(RegSetStringValue(Key(HKEY_LOCAL_MACHINE, "Software\\Codecs"), "msacm.l3acm", "l3codec.acm"),
                  ERROR_SUCCESS);
        // Appends a line whose dword data is not hex.
        if (damaged) std::ofstream(dir + "/HKLM.reg", std::ios::app) << "\"msacm.broken\"=dword:zz\n";

        std::string failures;
        if (geteuid() == 0) {
            int readEnd = -1;
            const pid_t pid = testcommon::ForkWithPipe(
                [&](int report) {
                    // setgid comes before setuid because once the user id is dropped the group can
                    // no longer be changed. The reset makes the child load the hive under its new
                    // ids.
                    std::string result = (setgid(65534) == 0 && setuid(65534) == 0)
                                             ? (RegResetForTesting(), MachineHiveChecks(dir))
                                             : "cannot become nobody\n";
                    ssize_t ignored = write(report, result.data(), result.size());
                    (void)ignored;
                    _exit(0);
                },
                &readEnd);
            ASSERT_GT(pid, 0);
            const std::optional<std::string> report = testcommon::ReadUntilClosed(readEnd);
            close(readEnd);
            EXPECT_TRUE(testcommon::WaitChild(pid)) << "the process as nobody did not end";
            // Without a complete report from the child, the test records a failure of its own.
            failures = report.value_or("the process as nobody did not end its report\n");
            std::filesystem::remove_all(dir);
        } else {
            // With no root rights, a read-only file in a folder without write permission means
            // nothing can be created, renamed or set aside there.
            chmod((dir + "/HKLM.reg").c_str(), 0444);
            chmod(dir.c_str(), 0555);
            RegResetForTesting();
            failures = MachineHiveChecks(dir);
            // Restores write permission so the folder can be removed when SetUp wipes it on a
            // later run.
            chmod(dir.c_str(), 0755);
        }
        EXPECT_EQ(failures, "");
    }
}

}  // namespace
}  // namespace wintest
