// Profile settings in the registry under Software\<key>\<profile>\<section>.
#include "platform/ui/App.h"
#include "tests/common/HeadlessUiTest.h"

namespace {

// Fixture whose application object gets its registry key and profile name before each test body,
// so every profile call in these tests reads and writes under one fixed key path.
class ProfileTest : public HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        app.SetRegistryKey("Brimwick");
        // The profile name is set after SetRegistryKey, and the key path checked below ends with
        // this name rather than the one given to the constructor.
        app.m_pszProfileName = "Sonavelle Ferrow Edition 6";
    }
    CWinApp app{"Sonavelle Ferrow Edition"};
};

TEST_F(ProfileTest, ValuesRoundTripUnderTheProfileKey) {
    EXPECT_EQ(app.GetProfileKeyPath(), "Software\\Brimwick\\Sonavelle Ferrow Edition 6");
    EXPECT_TRUE(app.WriteProfileInt("General", "LevelMeterMode", 3));
    EXPECT_TRUE(app.WriteProfileInt("General", "Negative", -5));
    EXPECT_TRUE(app.WriteProfileString("General", "LastAudioDir", "/home/anna/Musik/Übungen"));
    // Sixteen distinct byte values, so a read that came back truncated or reordered would fail the
    // comparison.
    const BYTE clsid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_TRUE(app.WriteProfileBinary("Playback Device", "DriverCLSID", clsid, sizeof clsid));

    RegResetForTesting();  // read back from the hive file, not from memory
    EXPECT_EQ(app.GetProfileInt("General", "LevelMeterMode", 2), 3u);
    // GetProfileInt returns an unsigned value, so -5 comes back as the same bit pattern and the
    // cast to int recovers it.
    EXPECT_EQ(static_cast<int>(app.GetProfileInt("General", "Negative", 0)), -5);
    EXPECT_EQ(app.GetProfileString("General", "LastAudioDir"), "/home/anna/Musik/Übungen");
    std::vector<BYTE> read;
    ASSERT_TRUE(app.GetProfileBinary("Playback Device", "DriverCLSID", &read));
    EXPECT_EQ(read, std::vector<BYTE>(clsid, clsid + 16));

    // The section key is opened straight through the registry functions, which shows the int is
    // stored as a DWORD value under Software, key, profile and section, not merely that the
    // profile reader agrees with its writer.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Brimwick\\Sonavelle Ferrow Edition 6\\General", 0, KEY_READ,
                           &key),
              ERROR_SUCCESS);
    DWORD value = 0;
    EXPECT_EQ(RegGetDwordValue(key, "LevelMeterMode", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 3u);
    RegCloseKey(key);
}

TEST_F(ProfileTest, MissingOrMistypedValuesGiveTheDefault) {
    EXPECT_EQ(app.GetProfileInt("General", "EnableStartupDialog", 1), 1u);
    EXPECT_EQ(app.GetProfileString("General", "Nothing", "vorgabe"), "vorgabe");
    app.WriteProfileString("General", "Mode", "3");
    // The value exists, but as a string, so the int reader gives the caller's default instead of
    // converting "3".
    EXPECT_EQ(app.GetProfileInt("General", "Mode", 7), 7u);  // a text is not a number
    app.WriteProfileInt("General", "Text", 12);
    // The reverse mismatch: a DWORD value is not turned into text.
    EXPECT_EQ(app.GetProfileString("General", "Text", "d"), "d");
    // The vector starts with one element so the test can show that a failed binary read empties it
    // instead of leaving it as it was.
    std::vector<BYTE> read{1};
    EXPECT_FALSE(app.GetProfileBinary("General", "Text", &read));
    EXPECT_TRUE(read.empty());
}

TEST_F(ProfileTest, EntriesAndSectionsCanBeDeleted) {
    app.WriteProfileInt("Warnings", "A", 1);
    app.WriteProfileInt("Warnings", "B", 1);
    const std::string a = "A";
    // With an entry name, only that entry goes and its neighbour B stays.
    EXPECT_TRUE(app.DeleteProfileValue("Warnings", &a));
    EXPECT_EQ(app.GetProfileInt("Warnings", "A", 0), 0u);
    EXPECT_EQ(app.GetProfileInt("Warnings", "B", 0), 1u);
    // A null name removes the whole section, so B reads back as the default 0.
    EXPECT_TRUE(app.DeleteProfileValue("Warnings", nullptr));
    EXPECT_EQ(app.GetProfileInt("Warnings", "B", 0), 0u);
    // Deleting a section that was never written still reports success.
    EXPECT_TRUE(app.DeleteProfileValue("Nowhere", nullptr));
}

TEST_F(ProfileTest, RecentFileListIsKeptInItsSection) {
    // The newest addition goes first, so a.wav, added last, becomes File1.
    app.LoadStdProfileSettings(8);
    app.AddToRecentFileList("/music/b.wav");
    app.AddToRecentFileList("/music/a.wav");
    // ExitInstance writes the list to the profile; the reads below depend on it having run.
    app.ExitInstance();
    EXPECT_EQ(app.GetProfileString("Recent File List", "File1"), "/music/a.wav");
    EXPECT_EQ(app.GetProfileString("Recent File List", "File2"), "/music/b.wav");

    CWinApp again("Sonavelle Ferrow Edition");
    again.SetRegistryKey("Brimwick");
    again.m_pszProfileName = "Sonavelle Ferrow Edition 6";
    again.LoadStdProfileSettings(8);
    EXPECT_EQ(again.GetRecentFileList()->Entries(), (std::vector<std::string>{"/music/a.wav", "/music/b.wav"}));
    // A shorter list leaves no stale entries behind.
    again.GetRecentFileList()->Remove(0);
    // Saving the one remaining entry must remove File2, so the read falls back to "none".
    again.ExitInstance();
    EXPECT_EQ(again.GetProfileString("Recent File List", "File2", "none"), "none");
}

}  // namespace
