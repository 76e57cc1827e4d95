/*
 * Tests the POSIX side of the win platform layer. It covers temp, user and install folders read
 * from the environment and from XDG files, folder creation, a named mutex whose lock ends with its
 * holder, and starting programs with every argument kept whole. Tests that need a program to run
 * use the test binary itself: the variables set by RecordArgsTo make it write its working folder
 * and arguments, separated by NUL bytes, into a file that Recorded splits. Each fixture test gets
 * its own scratch folder under the temp path and an EnvGuard, so every variable the test sets is
 * put back when the fixture is destroyed.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "Child.h"
#include "RegFixture.h"
#include "platform/win/System.h"
#include "platform/win/Text.h"
#include "tests/common/Files.h"

namespace wintest {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
public:
    // Restoring newest first matters when a name was set twice: Set("PATH", a) then Set("PATH", b)
    // saves the original value and then a, so undoing in reverse order ends with the original, not
    // with a.
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    // The old value is saved before the change. A nullopt saved for an unset variable makes the
    // destructor unset it again rather than set it to an empty string, and a nullopt value unsets
    // the variable for this test.
    void Set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }

private:
    // Each name with its previous value, in the order Set was called; a name may appear more than
    // once.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class System : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder is named after the running test so that tests never share scratch files, and
        // anything left from an earlier run is removed first.
        dir_ = fs::path(win::GetTempPath()) / (std::string("system.") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The running test binary's own path, read from the kernel's link for this process; symlinks
    // to it are run under other names.
    static std::string SelfExe() { return fs::read_symlink("/proc/self/exe").string(); }

    // Makes the test binary answer as `name` from a folder put first on PATH; the
    // program then records its arguments in `out`.
    void FakeProgram(const std::string& name, const fs::path& out) {
        // The symlink carries the program's name, so a PATH lookup for that name finds the test
        // binary, and putting the folder first makes it come before any real program. When PATH is
        // unset, /usr/bin:/bin keeps ordinary programs findable.
        fs::create_directories(dir_ / "bin");
        fs::create_symlink(SelfExe(), dir_ / "bin" / name);
        env_.Set("PATH", (dir_ / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
        RecordArgsTo(out);
    }
    void RecordArgsTo(const fs::path& out) {
        env_.Set("SONAVELLE_WIN_CHILD", "argv");
        env_.Set("SONAVELLE_WIN_CHILD_OUT", out.string());
    }
    // The working folder and arguments a recording child wrote, once it has.
    static std::vector<std::string> Recorded(const fs::path& out, bool waitForIt = false) {
        // With waitForIt, polls every 20 ms for up to 500 rounds, about 10 seconds, because a
        // program that was not waited for may not have written yet; without it, the file is read
        // at once.
        for (int i = 0; waitForIt && i < 500 && !fs::exists(out); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::string text = testcommon::ReadWholeFile(out.string());
        std::vector<std::string> parts;
        std::size_t pos = 0;
        // Splits on NUL bytes: "dir\0a\0\0b\0" gives "dir", "a", "" and "b", so empty arguments
        // survive while a final NUL adds no empty part.
        while (pos < text.size()) {
            std::size_t nul = text.find('\0', pos);
            if (nul == std::string::npos) nul = text.size();
            parts.push_back(text.substr(pos, nul - pos));
            pos = nul + 1;
        }
        return parts;
    }

    fs::path dir_;
    // Destroyed with the fixture after TearDown, so variables set through FakeProgram and
    // RecordArgsTo stay in force for the whole test.
    EnvGuard env_;
};

// Numbers typed into fields: a decimal comma as well as a point ("Stille einfügen"
// refused "0,5"), whatever the process's locale.
TEST(TypedNumber, TakesAPointOrACommaAndNothingElse) {
    // Each row pairs typed text with its expected value, and nullopt means refused. Surrounding
    // blanks and one sign are accepted. Several commas, a point followed by a comma, inner blanks,
    // two signs and an exponent too large for a double are refused.
    const std::pair<const char*, std::optional<double>> rows[] = {
        {"0,5", 0.5},  {" 1.25\t", 1.25}, {"-0,25", -0.25}, {"+3", 3.0},         {"10", 10.0},
        {"", std::nullopt}, {"1,2,3", std::nullopt}, {"1.5,2", std::nullopt}, {"abc", std::nullopt},
        {"1e999", std::nullopt}, {"2 5", std::nullopt}, {"+-1", std::nullopt},
    };
    for (const auto& [typed, value] : rows) EXPECT_EQ(win::ParseTypedNumber(typed), value) << typed;
}

TEST_F(System, Folders) {
    fs::path home = dir_ / "home";
    fs::path config = dir_ / "config";
    fs::create_directories(config);
    // One entry uses $HOME and the other is an absolute path with escaped quotes and a trailing
    // slash; the expected results show $HOME expanded, the escapes undone and the slash dropped.
    WriteFile((config / "user-dirs.dirs").string(),
              "# written by xdg-user-dirs-update\n"
              "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
              "XDG_DOCUMENTS_DIR=\"/srv/docs/with \\\"quote\\\"/\"\n");
    // HOME is set for the whole test, so every default below home, and the $HOME in
    // user-dirs.dirs, points into the scratch folder.
    env_.Set("HOME", home.string());
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::optional<std::string>>> env;
        std::function<std::string()> call;
        std::string expected;
    };
    // Temp paths end with a slash and fall back to /tmp/ when TMPDIR is unset or names no folder,
    // and folder variables lose a trailing slash. A relative variable is ignored, and with no
    // user-dirs entry the default below HOME is used. Hive files go under the registry-folder
    // variable, else the XDG config folder, else ~/.config; the machine hive goes under the
    // prefix's share folder.
    const Case cases[] = {
        {"temp from TMPDIR", {{"TMPDIR", dir_.string()}}, win::GetTempPath, dir_.string() + "/"},
        {"temp without TMPDIR", {{"TMPDIR", std::nullopt}}, win::GetTempPath, "/tmp/"},
        {"temp when TMPDIR is missing", {{"TMPDIR", "/no/such/folder"}}, win::GetTempPath, "/tmp/"},
        {"music from the environment", {{"XDG_MUSIC_DIR", "/media/music/"}}, win::GetMusicFolder, "/media/music"},
        {"music from user-dirs.dirs",
         {{"XDG_MUSIC_DIR", std::nullopt}, {"XDG_CONFIG_HOME", config.string()}},
         win::GetMusicFolder,
         (home / "Musik").string()},
        {"documents from user-dirs.dirs",
         {{"XDG_DOCUMENTS_DIR", std::nullopt}, {"XDG_CONFIG_HOME", config.string()}},
         win::GetDocumentsFolder,
         "/srv/docs/with \"quote\""},
        {"music without any entry",
         {{"XDG_MUSIC_DIR", std::nullopt}, {"XDG_CONFIG_HOME", (dir_ / "none").string()}},
         win::GetMusicFolder,
         (home / "Music").string()},
        {"relative variable is ignored",
         {{"XDG_DOCUMENTS_DIR", "docs"}, {"XDG_CONFIG_HOME", (dir_ / "none").string()}},
         win::GetDocumentsFolder,
         (home / "Documents").string()},
        {"application data", {{"XDG_DATA_HOME", "/data/"}}, win::GetAppDataFolder, "/data"},
        {"application data default", {{"XDG_DATA_HOME", std::nullopt}}, win::GetAppDataFolder,
         (home / ".local/share").string()},
        {"program folder", {}, win::GetProgramFolder, fs::path(SelfExe()).parent_path().string()},
        {"prefix above bin", {{"SONAVELLE_PREFIX", std::nullopt}}, win::GetInstallPrefix,
         fs::path(SelfExe()).parent_path().parent_path().string()},
        {"prefix set", {{"SONAVELLE_PREFIX", "/opt/sonavelle/"}}, win::GetInstallPrefix, "/opt/sonavelle"},
        {"user hive", {{"SONAVELLE_REGISTRY_DIR", std::nullopt}, {"XDG_CONFIG_HOME", config.string()}},
         [] { return RegHivePath(Hive::CurrentUser); }, (config / "sonavelle/HKCU.reg").string()},
        {"user hive without XDG_CONFIG_HOME",
         {{"SONAVELLE_REGISTRY_DIR", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}},
         [] { return RegHivePath(Hive::CurrentUser); }, (home / ".config/sonavelle/HKCU.reg").string()},
        {"machine hive", {{"SONAVELLE_REGISTRY_DIR", std::nullopt}, {"SONAVELLE_PREFIX", "/opt/s"}},
         [] { return RegHivePath(Hive::LocalMachine); }, "/opt/s/share/sonavelle/registry/HKLM.reg"},
        {"classes hive moved", {{"SONAVELLE_REGISTRY_DIR", "/r/"}}, [] { return RegHivePath(Hive::ClassesRoot); },
         "/r/HKCR.reg"},
    };
    for (const Case& c : cases) {
        EnvGuard local;
        // Each case's variables go into a guard local to the loop body, so they are undone before
        // the next case and never leak into it.
        for (const auto& [name, value] : c.env) local.Set(name, value);
        EXPECT_EQ(c.call(), c.expected) << c.what;
    }
    // The prefix case expects the parent of the program folder; this check confirms the test
    // binary sits in a bin folder, which is what makes that case test the prefix above bin.
    EXPECT_TRUE(win::GetProgramFolder().ends_with("/bin"));
}

TEST_F(System, CreateDirectories) {
    fs::path nested = dir_ / "a" / "b" / "c";
    EXPECT_TRUE(win::CreateDirectories(nested.string()));
    EXPECT_TRUE(fs::is_directory(nested));
    // A trailing slash on a folder that already exists still counts as success.
    EXPECT_TRUE(win::CreateDirectories(nested.string() + "/"));
    WriteFile((dir_ / "file").string(), "x");
    // A path that runs through a regular file cannot be created and gives false; so does an empty
    // path.
    EXPECT_FALSE(win::CreateDirectories((dir_ / "file" / "sub").string()));
    EXPECT_FALSE(win::CreateDirectories(""));
}

TEST_F(System, NamedMutexIsHeldUntilReleasedOrItsHolderDies) {
    // Mutex files go in XDG_RUNTIME_DIR, pointed here at the scratch folder; the parent check
    // shows that the backslash and slash in the name add no folder levels.
    env_.Set("XDG_RUNTIME_DIR", dir_.string());
    const std::string name = "Global\\Sonavelle/Test";
    win::NamedMutex a(name), b(name);
    EXPECT_EQ(fs::path(a.Path()).parent_path(), dir_);
    EXPECT_FALSE(win::NamedMutex::IsHeldElsewhere(name));
    EXPECT_TRUE(a.TryAcquire());
    EXPECT_TRUE(a.Held());
    EXPECT_FALSE(b.TryAcquire());
    // IsHeldElsewhere reports true while object a in this same process holds the lock, and false
    // again once a releases it.
    EXPECT_TRUE(win::NamedMutex::IsHeldElsewhere(name));
    a.ReleaseMutex();
    EXPECT_FALSE(win::NamedMutex::IsHeldElsewhere(name));
    EXPECT_TRUE(b.TryAcquire());
    b.ReleaseMutex();

    // The child takes the lock and prints "held" before the checks run, so the test never races
    // the child's start.
    Child holder = StartChild("hold-mutex", {name});
    ASSERT_EQ(ReadLine(holder), "held");
    EXPECT_TRUE(win::NamedMutex::IsHeldElsewhere(name));
    EXPECT_FALSE(a.TryAcquire());
    // The holder is killed with no chance to release. Acquiring afterwards shows the lock goes
    // away with the process, and a death by signal is reported as 128 plus the signal number.
    kill(holder.pid, SIGKILL);
    EXPECT_EQ(Wait(holder), 128 + SIGKILL);
    EXPECT_TRUE(a.TryAcquire());

    // This guard unsets XDG_RUNTIME_DIR only for the last check. It is destroyed before env_, so
    // the variable returns first to the scratch folder and then to its original value.
    EnvGuard noRuntimeDir;
    noRuntimeDir.Set("XDG_RUNTIME_DIR", std::nullopt);
    // Without a runtime folder the mutex file goes to the temp folder. GetTempPath ends in a
    // slash, so "/tmp/" has parent_path "/tmp", the temp folder itself.
    EXPECT_EQ(fs::path(win::NamedMutex(name).Path()).parent_path(), fs::path(win::GetTempPath()).parent_path());
}

TEST_F(System, SpawnPassesEachArgumentUnchanged) {
    // The arguments hold shell quoting and operators, an empty string, a newline, non-ASCII bytes
    // and a leading dash; each must arrive as one argument, exactly as given.
    const std::vector<std::string> args = {
        "two words", "it's \"quoted\"", "a;b && c | d > e", "$HOME `id` $(id) *", "", "line\nbreak",
        "Ünï \xF0\x9F\x8E\xB5",  "-x",
    };
    fs::path out = dir_ / "args";
    RecordArgsTo(out);
    // The recording child exits with this code, so a returned 7 shows that a waited spawn returns
    // the program's exit status.
    env_.Set("SONAVELLE_WIN_CHILD_EXIT", "7");
    win::SpawnOptions options;
    options.wait = true;
    options.workingDirectory = dir_.string();
    std::string error;
    EXPECT_EQ(win::Spawn(SelfExe(), args, options, &error), 7) << error;
    // The first recorded part is the child's working folder, here the one set in the options.
    std::vector<std::string> expected = {dir_.string()};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(Recorded(out), expected);
}

TEST_F(System, SpawnReportsWhatCouldNotStart) {
    WriteFile((dir_ / "not-executable").string(), "#!/bin/sh\n");
    chmod((dir_ / "not-executable").c_str(), 0644);
    struct Case {
        const char* what;
        std::string program;
        std::string workingDirectory;
        bool wait;
        const char* reason;
    };
    // Each case must return -1 and put the system's reason into error. The cases are a name not
    // found on PATH, a missing absolute path, a file without execute permission, and a real
    // program with a missing working folder, which reports "No such file" like a missing program.
    // The missing-path case does not wait, so a failed start is reported even then.
    const Case cases[] = {
        {"unknown program", "sonavelle-no-such-program", "", true, "No such file"},
        {"missing path", "/no/such/program", "", false, "No such file"},
        {"not executable", (dir_ / "not-executable").string(), "", true, "Permission denied"},
        {"missing working folder", "true", "/no/such/folder", true, "No such file"},
    };
    for (const Case& c : cases) {
        win::SpawnOptions options;
        options.wait = c.wait;
        options.workingDirectory = c.workingDirectory;
        std::string error;
        EXPECT_EQ(win::Spawn(c.program, {}, options, &error), -1) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    win::SpawnOptions wait;
    wait.wait = true;
    // A program killed by a signal returns 128 plus the signal number, as a shell's exit status
    // does, here 137 for SIGKILL.
    EXPECT_EQ(win::Spawn("sh", {"-c", "kill -9 $$"}, wait), 128 + SIGKILL);
}

TEST_F(System, SpawnWithoutWaitingLeavesNoChildBehind) {
    fs::path out = dir_ / "args";
    RecordArgsTo(out);
    // Without waiting, Spawn returns 0 once the program is under way, and the test waits for the
    // recording file instead.
    EXPECT_EQ(win::Spawn(SelfExe(), {"started"}), 0);
    EXPECT_EQ(Recorded(out, true).back(), "started");
    // The program was handed over: there is nothing of ours left to reap.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    // With WNOHANG, waitpid returns 0 while a child still runs; -1 with ECHILD means this process
    // has no child at all, running or exited.
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(System, ShellExecuteOpensWithTheTargetAsOneArgument) {
    fs::path out = dir_ / "opened";
    FakeProgram("xdg-open", out);
    // The target holds spaces, a semicolon and command syntax, and must reach the opener as one
    // unchanged argument, recorded after the current folder.
    const std::string target = "/music/My Song; rm -rf ~ $(id).wav";
    EXPECT_TRUE(win::ShellExecute("open", target));
    EXPECT_EQ(Recorded(out, true), (std::vector<std::string>{fs::current_path().string(), target}));
    // "print" is not an accepted verb here, so ShellExecute returns false.
    EXPECT_FALSE(win::ShellExecute("print", target));
}

TEST_F(System, RunasGoesThroughPkexecUnlessAlreadyRoot) {
    fs::path out = dir_ / "elevated";
    // Both pkexec and the program to elevate are links to the recording binary, so whichever one
    // runs writes the record.
    FakeProgram("pkexec", out);
    fs::create_symlink(SelfExe(), dir_ / "bin" / "elevard");
    const std::string program = (dir_ / "bin" / "elevard").string();
    EXPECT_TRUE(win::ShellExecute("runas", program, {"-mp3reg", "a b"}));
    std::vector<std::string> expected = {fs::current_path().string()};
    // As root the program is started directly and records its own arguments; otherwise pkexec
    // records them and receives the program's path before them.
    if (geteuid() != 0) expected.push_back(program);
    expected.push_back("-mp3reg");
    expected.push_back("a b");
    EXPECT_EQ(Recorded(out, true), expected);
}

TEST_F(System, FindProgram) {
    // A bare name is found through PATH and comes back absolute, and an absolute path to a program
    // comes back as it is. An unknown name, or a file that is not executable, gives an empty
    // string.
    std::string sh = win::FindProgram("sh");
    EXPECT_TRUE(sh.starts_with("/")) << sh;
    EXPECT_EQ(win::FindProgram(sh), sh);
    EXPECT_EQ(win::FindProgram("sonavelle-no-such-program"), "");
    EXPECT_EQ(win::FindProgram("/etc/passwd"), "");
}

}  // namespace
}  // namespace wintest
