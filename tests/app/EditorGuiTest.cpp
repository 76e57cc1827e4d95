// The editor program itself on a display: it starts with its main window and an empty
// recording, opens the file named on its command line, and a second instance started
// while the first runs asks nothing while a later first instance offers the recovery.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "KilledRecording.h"

namespace apptest {
namespace {

std::string BuildPath(const std::string& relative) { return std::string(SONAVELLE_BUILD_DIR) + "/" + relative; }

// The names of the display's windows, as xwininfo lists them.
std::vector<std::string> WindowNames() {
    std::vector<std::string> names;
    FILE* pipe = popen("xwininfo -root -tree 2>/dev/null", "r");
    if (!pipe) return names;
    char line[1024];
    while (fgets(line, sizeof line, pipe)) {
        std::string l = line;
        std::size_t open = l.find(" \"");
        std::size_t close = open == std::string::npos ? open : l.find("\":", open + 2);
        if (close != std::string::npos) names.push_back(l.substr(open + 2, close - open - 2));
    }
    pclose(pipe);
    return names;
}

int CountWindows(const std::string& name) {
    std::vector<std::string> names = WindowNames();
    return int(std::count(names.begin(), names.end(), name));
}

// Waits until `count` windows of that name exist; false after `seconds`.
bool WaitForWindows(const std::string& name, int count, int seconds = 30) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(100)))
        if (CountWindows(name) >= count) return true;
    return false;
}

class Editor {
public:
    explicit Editor(std::vector<std::string> args = {}) {
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            DieWithParent(parent);
            std::string program = BuildPath("bin/sonavelle");
            std::vector<char*> argv{program.data()};
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Editor() { Kill(); }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

class EditorGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
        unsetenv("XDG_RUNTIME_DIR");
        RegResetForTesting();
        // The sandbox's machine hive as the setup leaves it: the engine's classes, the
        // DirectX version.
        win::SpawnOptions wait;
        wait.wait = true;
        ASSERT_EQ(win::Spawn(BuildPath("bin/sonavelle-regsvr"), {"-s", BuildPath("lib/libsonorith.so")}, wait), 0);
        SetMachineString("SOFTWARE\\Microsoft\\DirectX", "Version", "4.09.00.0904");
        RegResetForTesting();
        CComPtr<IUnknown> driver;
        if (driver.CoCreateInstance(CLSID_NullOutputDriver) == REGDB_E_CLASSNOTREG)
            GTEST_SKIP() << "the engine registers no playback driver, and the editor never runs without one";
        SetProfileInt("General", "EnableStartupDialog", 0);
        static bool registered = [] {
            SonorithRegisterStaticClasses();
            return true;
        }();
        (void)registered;
    }
};

const std::string kTitle = "Sonavelle Ferrow Edition";

TEST_F(EditorGuiTest, StartsWithItsMainWindowAndAnEmptyRecording) {
    Editor editor;
    EXPECT_TRUE(WaitForWindows(kTitle + " - Aufnahme1", 1)) << "windows: " << ::testing::PrintToString(WindowNames());
    EXPECT_TRUE(editor.Running());
}

// A short mono tone as a WAV file.
void WriteTone(const std::string& path, int frames) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(88200);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(frames * 2);
    for (int i = 0; i < frames; ++i) u16(static_cast<uint16_t>(int16_t((i % 100) * 300 - 15000)));
}

TEST_F(EditorGuiTest, OpensTheFileNamedOnItsCommandLine) {
    const std::string file = std::string(getenv("TMPDIR")) + "/tone.wav";
    WriteTone(file, 22050);
    Editor editor({file});
    EXPECT_TRUE(WaitForWindows(kTitle + " - tone.wav", 1)) << "windows: " << ::testing::PrintToString(WindowNames());
    EXPECT_EQ(CountWindows(kTitle + " - Aufnahme1"), 0);
}

TEST_F(EditorGuiTest, OnlyTheFirstInstanceOffersRecovery) {
    Editor first;
    ASSERT_TRUE(WaitForWindows(kTitle + " - Aufnahme1", 1)) << ::testing::PrintToString(WindowNames());
    Leftover left = RecordAndKill(4410);
    ASSERT_FALSE(left.audio.empty());

    Editor second;
    EXPECT_TRUE(WaitForWindows(kTitle + " - Aufnahme1", 2)) << ::testing::PrintToString(WindowNames());
    EXPECT_EQ(CountWindows(kTitle), 0) << "a second instance shows no question";
    second.Kill();
    first.Kill();
    EXPECT_TRUE(std::filesystem::exists(left.audio));

    // With nobody else running, the next start asks: beside its main window a message
    // box, which carries the program's name as its title too; nothing opens before
    // the answer.
    Editor next;
    EXPECT_TRUE(WaitForWindows(kTitle, 2)) << ::testing::PrintToString(WindowNames());
    EXPECT_EQ(CountWindows(kTitle + " - Aufnahme1"), 0);
}

}  // namespace
}  // namespace apptest
