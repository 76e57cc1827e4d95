// The VST folder dialog on the headless host: the machine's list while the user has
// none, and OK rewriting the user's list from Folder1 without the numbers left over; the
// machine's list as the installer step writes it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/Registry.h"
#include "common/engine/ProductKey.h"
#include "shell/VSTDirectoriesDlg.h"
#include "tests/shell/ShellTestUtil.h"

namespace vstdirectoriestest {
namespace {

using shelltest::DialogTest;

const std::string kKey = std::string(kProductKey) + "\\VST Directories";

void Put(HKEY root, const std::vector<std::pair<std::string, std::string>>& values) {
    CRegistry key;
    ASSERT_EQ(key.Open(root, kKey, false), 0);
    for (const auto& [name, folder] : values) key.SetString(name, folder);
}

std::vector<std::pair<std::string, std::string>> UserList() {
    CRegistry key;
    std::vector<std::string> data, names;
    if (key.Open(HKEY_CURRENT_USER, kKey, true) == 0) key.EnumStringValues(data, names);
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < names.size(); ++i) out.emplace_back(names[i], data[i]);
    std::sort(out.begin(), out.end());
    return out;
}

class VstFolders : public DialogTest {};

TEST_F(VstFolders, TheMachineListUntilTheUserHasOneAndOkRenumbers) {
    Put(HKEY_LOCAL_MACHINE, {{"Folder1", "/opt/vst"}});
    std::vector<std::string> shown;
    AsUser([&](CDialog& d) {
        auto& dialog = static_cast<CVSTDirectoriesDlg&>(d);
        for (int i = 0; i < dialog.List().GetCount(); ++i) shown.push_back(dialog.List().GetItemText(i));
        Press(d, IDCANCEL);
    });
    CVSTDirectoriesDlg first;
    EXPECT_EQ(first.DoModal(), IDCANCEL);
    EXPECT_EQ(shown, std::vector<std::string>{"/opt/vst"});
    EXPECT_TRUE(UserList().empty()) << "Cancel stores nothing";

    Put(HKEY_CURRENT_USER, {{"Folder1", "/a"}, {"Folder2", "/b"}, {"Folder3", "/c"}});
    AsUser([](CDialog& d) {
        auto& dialog = static_cast<CVSTDirectoriesDlg&>(d);
        dialog.List().RemoveItem(0);
        Press(d, IDOK);
    });
    CVSTDirectoriesDlg second;
    EXPECT_EQ(second.DoModal(), IDOK);
    EXPECT_EQ(UserList(), (std::vector<std::pair<std::string, std::string>>{{"Folder1", "/b"}, {"Folder2", "/c"}}));
    EXPECT_EQ(CVSTDirectoriesDlg::ReadFolders(), (std::vector<std::string>{"/b", "/c"}));
}

// A fresh profile has no folder list: the installer step gives the machine the system's
// VST folders, as the dialog and the plug-in scan read them, and keeps a list already there.
TEST_F(VstFolders, TheInstallerStepGivesTheMachineTheSystemsVstFoldersAndKeepsAList) {
    const std::string script = std::string(SONAVELLE_SCRIPTS) + "/machine-values.sh";
    const std::string install = "'" + script + "' '" + RegHivePath(Hive::LocalMachine) + "' /opt/sonavelle";
    ASSERT_EQ(std::system(install.c_str()), 0);
    RegResetForTesting();
    EXPECT_EQ(CVSTDirectoriesDlg::ReadFolders(), (std::vector<std::string>{"/usr/lib/vst", "/usr/local/lib/vst"}));
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kProductKey, "InstallDirectory"), "/opt/sonavelle");

    SHDeleteKey(HKEY_LOCAL_MACHINE, kKey);
    Put(HKEY_LOCAL_MACHINE, {{"Folder1", "/opt/vst"}});
    ASSERT_EQ(std::system(install.c_str()), 0);
    RegResetForTesting();
    EXPECT_EQ(CVSTDirectoriesDlg::ReadFolders(), std::vector<std::string>{"/opt/vst"});
}

}  // namespace
}  // namespace vstdirectoriestest
