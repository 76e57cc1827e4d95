// The name and place a downloaded file gets.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/net/DownloadFile.h"

namespace {

// Expected: the last path component with query and fragment dropped. Backslashes, percent signs
// and control characters become "_", and percent escapes are not decoded. Leading dots are
// removed, so ..\..\b gives _.._b, and an empty or ".." component becomes "Update".
TEST(DownloadFile, TheNameIsOneSafeComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://h.example/pub/sonavelle-6.1+b2.deb", "sonavelle-6.1+b2.deb"},
        {"https://h.example/a/../../x.sh", "x.sh"},
        {"https://h.example/a/..", "Update"},
        {"https://h.example/a/%2e%2e", "_2e_2e"},
        {"https://h.example/a/", "Update"},
        {"https://h.example", "Update"},
        {"https://h.example/u.deb?x=1/../y", "u.deb"},
        {"https://h.example/u.deb#/frag", "u.deb"},
        {"https://h.example/a\\..\\b.exe", "a_.._b.exe"},
        {"https://h.example/..\\..\\b", "_.._b"},
        {"https://h.example/.hidden", "hidden"},
        {"https://h.example/x\ny\x01z", "x_y_z"},
        {"https://h.example/Datei%20mit%20Leer.zip", "Datei_20mit_20Leer.zip"},
    };
    for (const auto& [url, name] : cases) EXPECT_EQ(net::LocalFileName(url), name) << url;
}

// Each call makes a folder of its own under the parent and puts the file inside it at mode 0600.
// RemovePrivateFile takes the folder away, and a missing parent gives no file and leaves nothing
// behind.
TEST(DownloadFile, TheFileLivesAloneInAFolderOfItsOwn) {
    char scratch[] = "/tmp/net-file-test-XXXXXX";
    ASSERT_TRUE(::mkdtemp(scratch));
    auto first = net::CreatePrivateFile(scratch, "Update");
    auto second = net::CreatePrivateFile(scratch, "Update");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->folder, second->folder);
    EXPECT_EQ(std::filesystem::path(first->path).parent_path(), first->folder);
    EXPECT_EQ(std::filesystem::path(first->folder).parent_path(), scratch);
    struct stat info {};
    ASSERT_EQ(::stat(first->path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    net::RemovePrivateFile(*first);
    net::RemovePrivateFile(*second);
    EXPECT_FALSE(std::filesystem::exists(first->folder));
    EXPECT_FALSE(net::CreatePrivateFile(std::string(scratch) + "/missing", "Update")) << "no parent";
    EXPECT_TRUE(std::filesystem::is_empty(scratch)) << "nothing left behind";
    std::filesystem::remove_all(scratch);
}

}  // namespace
