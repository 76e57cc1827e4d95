// The editor program as its tests run it: the machine hive and the profile as the
// setup and the user leave them, the program as a child process that never outlives
// the test, and the fixture of the tests that drive it on a display.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/engine/Devices.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "shell/SonavelleApp.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Shell.h"

namespace testcommon {

inline void SetMachineString(const std::string& key, const std::string& name, const std::string& value) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key, 0, "", 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetStringValue(h, name, value), ERROR_SUCCESS);
    RegCloseKey(h);
}

// A value of the editor's profile, as the user's settings hold it.
inline void SetProfileInt(const std::string& section, const std::string& entry, DWORD value) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::string(kProductKey) + "\\" + section, 0, "", 0, KEY_ALL_ACCESS,
                             nullptr, &h, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetDwordValue(h, entry, value), ERROR_SUCCESS);
    RegCloseKey(h);
}

// The machine hive as the setup leaves it: the engine's classes, registered by the
// build's registration program, and the DirectX version. Call through
// ASSERT_NO_FATAL_FAILURE.
inline void SetUpMachineHive() {
    win::SpawnOptions wait;
    wait.wait = true;
    ASSERT_EQ(win::Spawn(BuildPath("bin/sonavelle-regsvr"), {"-s", BuildPath("lib/libsonorith.so")}, wait), 0);
    // What the registration program wrote is read again.
    RegResetForTesting();
    SetMachineString("SOFTWARE\\Microsoft\\DirectX", "Version", "4.09.00.0904");
}

// The editor (bin/sonavelle) as a child process, started with `args`.
class EditorProcess : public ChildProgram {
public:
    explicit EditorProcess(std::vector<std::string> args = {}) : ChildProgram(WithProgram(std::move(args))) {}

private:
    static std::vector<std::string> WithProgram(std::vector<std::string> args) {
        args.insert(args.begin(), BuildPath("bin/sonavelle"));
        return args;
    }
};

// A test that runs the editor program on its display: the machine hive as the setup
// leaves it, no start dialog, and a folder of its own (TMPDIR/`folderName`) removed
// afterwards. Skipped without a display or without one of the `tools` it drives the
// program with.
class EditorProgramTest : public ::testing::Test {
protected:
    explicit EditorProgramTest(std::string folderName = "program", std::vector<std::string> tools = {})
        : folderName_(std::move(folderName)), tools_(std::move(tools)) {}
    void SetUp() override {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
        for (const std::string& tool : tools_)
            if (RunCommand("command -v " + tool) != 0) GTEST_SKIP() << tool << " is not installed";
        unsetenv("XDG_RUNTIME_DIR");
        RegResetForTesting();
        ASSERT_NO_FATAL_FAILURE(SetUpMachineHive());
        // The editor never runs without a playback driver, made through the registry.
        CComPtr<IUnknown> driver;
        ASSERT_NE(driver.CoCreateInstance(CLSID_NullOutputDriver), REGDB_E_CLASSNOTREG);
        SetProfileInt("General", "EnableStartupDialog", 0);
        folder = std::string(getenv("TMPDIR")) + "/" + folderName_;
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;

private:
    std::string folderName_;
    std::vector<std::string> tools_;
};

}  // namespace testcommon
