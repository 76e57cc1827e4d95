// Every registry test case gets a hive folder of its own, also when the whole binary
// runs in one process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win/Registry.h"
#include "platform/win/System.h"

namespace wintest {

// Little-endian UTF-16 code units plus a two-byte NUL: u"ab" becomes 61 00 62 00 00 00.
inline std::vector<BYTE> Sz(const std::u16string& s) {
    std::vector<BYTE> out;
    for (char16_t c : s) {
        out.push_back(BYTE(c & 0xFF));
        out.push_back(BYTE(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

inline void WriteFile(const std::string& path, const std::string& text) {
    // Truncates any existing file.
    std::ofstream(path, std::ios::binary) << text;
}

class RegistryFixture : public ::testing::Test {
protected:
    // Remembers the caller's SONAVELLE_REGISTRY_DIR and wipes and recreates a "<suite>.<test>"
    // folder below it or below the temp path. It then points the variable there and resets the
    // registry layer so it uses that folder.
    void SetUp() override {
        const char* base = std::getenv("SONAVELLE_REGISTRY_DIR");
        saved_ = base ? base : "";
        std::string root = base ? base : win::GetTempPath() + "sonavelle-win-tests";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = root + "/" + info->test_suite_name() + "." + info->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        setenv("SONAVELLE_REGISTRY_DIR", dir_.c_str(), 1);
        RegResetForTesting();
        RegClearLastHiveError();
    }
    // Closes the keys made through Key, restores the variable (an empty saved value means it was
    // unset), and resets again.
    void TearDown() override {
        for (HKEY k : open_) RegCloseKey(k);
        if (saved_.empty())
            unsetenv("SONAVELLE_REGISTRY_DIR");
        else
            setenv("SONAVELLE_REGISTRY_DIR", saved_.c_str(), 1);
        RegResetForTesting();
    }
    // Creates (or opens) a key that is closed at the end of the test.
    HKEY Key(HKEY root, const std::string& path, REGSAM access = KEY_ALL_ACCESS) {
        HKEY k = nullptr;
        LONG rc = RegCreateKeyEx(root, path, 0, "", REG_OPTION_NON_VOLATILE, access, nullptr, &k, nullptr);
        // A failure is reported without stopping the test, and a null handle is not kept for
        // closing.
        EXPECT_EQ(rc, ERROR_SUCCESS) << path;
        if (k) open_.push_back(k);
        return k;
    }
    std::string UserHive() const { return dir_ + "/HKCU.reg"; }

    std::string dir_;
    std::string saved_;
    std::vector<HKEY> open_;
};

}  // namespace wintest
