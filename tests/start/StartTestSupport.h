// What the start dialog's tests share: a headless host, a scripted prompt and an
// application object for the profile; the program's resources with the news address
// pointed at a test server; a feed and a download served on the loopback address; and
// a desktop opener that records what it was given.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/controls/ControlBase.h"
#include "platform/ui/App.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UserPrompt.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "shell/SonavelleApp.h"
#include "tests/common/LoopbackServer.h"
#include "tests/common/NewsFeedSample.h"

namespace starttest {

inline std::string Reply(const std::string& body, bool withLength = true) {
    return std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n") +
           (withLength ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : std::string()) + "\r\n";
}

inline std::string Bytes(std::size_t n) {
    std::string body(n, '\0');
    for (std::size_t i = 0; i < n; ++i) body[i] = char(i * 13 + 5);
    return body;
}

// Runs `step` until `done` holds or 30 s have passed (false then); for work that a
// worker thread finishes in real time.
inline bool WaitUntil(const std::function<bool()>& done, const std::function<void()>& step) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class StartTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegResetForTesting();
        SetUiHost(&host);
        SetUserPrompt(&prompt);
        RegisterStandardControls();
        app.SetRegistryKey(kRegistryKey);
        app.m_pszProfileName = kProfileName;
        dir = win::GetTempPath() + "starttest-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        if (!resourceCopy.empty()) {
            std::string error;
            LoadAppResources(FindResourceRoot(), &error);
        }
        SetUserPrompt(nullptr);
        SetUiHost(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // The program's resources with string 290 (the news feed) set to `feed`.
    void PointNewsAt(const std::string& feed) {
        const std::string root = FindResourceRoot();
        resourceCopy = dir + "/resources";
        std::filesystem::create_directories(resourceCopy + "/strings");
        for (const char* sub : {"dialogs", "bitmaps", "menus", "toolbars"})
            std::filesystem::create_directory_symlink(root + "/" + sub, resourceCopy + "/" + sub);
        for (const auto& e : std::filesystem::directory_iterator(root + "/strings")) {
            std::ifstream in(e.path());
            std::ofstream out(resourceCopy + "/strings/" + e.path().filename().string());
            for (std::string line; std::getline(in, line);)
                out << (line.rfind("290\t", 0) == 0 ? "290\t" + feed : line) << "\n";
        }
        std::string error;
        ASSERT_TRUE(LoadAppResources(resourceCopy, &error)) << error;
    }
    void SetProfile(const std::string& section, const std::string& entry, int value) {
        ASSERT_TRUE(app.WriteProfileInt(section, entry, value));
    }

    HeadlessUiHost host;
    ScriptedPrompt prompt;
    CWinApp app{kAppName};
    std::string dir;
    std::string resourceCopy;
};

using testcommon::TwoChannelFeed;

}  // namespace starttest

namespace starttest {

// A program at `path` that writes its arguments (their count first, one a line) to
// `record` once per run, the last run's arguments kept.
inline void WriteRecordingProgram(const std::string& path, const std::string& record) {
    {
        std::ofstream out(path);
        out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record << ".part' && /bin/mv '" << record << ".part' '"
            << record << "'\n";
    }
    ::chmod(path.c_str(), 0755);
}

// The arguments a recording program got (after waiting for its run); empty when it
// never ran within the deadline.
inline std::vector<std::string> RecordedArguments(const std::string& record) {
    std::vector<std::string> args;
    if (!WaitUntil([&] { return std::filesystem::exists(record); }, [] {})) return args;
    std::ifstream in(record);
    std::string line;
    std::getline(in, line);
    for (int n = std::atoi(line.c_str()); n > 0 && std::getline(in, line); --n) args.push_back(line);
    return args;
}

// The desktop's opener for the length of a test: a recording "xdg-open" first on PATH.
class RecordingOpener {
public:
    explicit RecordingOpener(const std::string& folder, bool present = true) : record(folder + "/opened") {
        const char* path = std::getenv("PATH");
        saved_ = path ? path : "";
        std::filesystem::create_directories(folder + "/bin");
        if (present) WriteRecordingProgram(folder + "/bin/xdg-open", record);
        // Without the opener nothing else of the system's PATH may stand in for it.
        setenv("PATH", present ? (folder + "/bin:" + saved_).c_str() : (folder + "/bin").c_str(), 1);
    }
    ~RecordingOpener() { setenv("PATH", saved_.c_str(), 1); }
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;
    std::vector<std::string> Arguments() const { return RecordedArguments(record); }
    bool Ran() const { return std::filesystem::exists(record); }
    std::string record;

private:
    std::string saved_;
};

}  // namespace starttest
