// The shell browser without a display: item-ID lists to the byte, the folder combo's
// entries, and the file list of a fixture folder with its notifications and drag data.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/ui/App.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "shell/BrowserPane.h"
#include "services/ShellBrowser.h"

namespace shellbrowsertest {
namespace {

namespace fs = std::filesystem;
using namespace win;

// Owns one item-ID list built from the names and frees it with ILFree when the holder leaves
// scope, so each list lives exactly as long as its block.
struct ListHolder {
    explicit ListHolder(std::vector<std::string> names) : list(ILFromNames(names)) {}
    ~ListHolder() { ILFree(list); }
    LPITEMIDLIST list;
};

TEST(ItemIdLists, BytesSizesAndComparisons) {
    ListHolder ab({"a", "bc"});
    // Each item: a 16-bit count including itself, then its bytes; a zero count ends.
    const std::uint8_t expected[] = {3, 0, 'a', 4, 0, 'b', 'c', 0, 0};
    // Worked: "a" is 1 byte plus its 2-byte count, so 3. "bc" is 2 + 2 = 4. The terminating zero
    // count adds 2, for 9 bytes in all. This is an ASSERT so that memcmp never reads past a
    // shorter list.
    ASSERT_EQ(ILGetSize(ab.list), sizeof expected);
    EXPECT_EQ(std::memcmp(ab.list, expected, sizeof expected), 0);
    // A null list has size 0, unlike an empty list, which still carries its 2-byte terminator
    // (checked at the end of this test).
    EXPECT_EQ(CNameSpaceItem::GetSize(nullptr), 0u);
    EXPECT_EQ(CNameSpaceItem::CountItems(ab.list), 2);

    ListHolder a({"a"}), abSame({"a", "bc"}), abOther({"a", "bd"}), empty({});
    struct Case {
        LPCITEMIDLIST x, y;
        bool equal;
    };
    // Two nulls compare equal, but null does not equal an empty list. A prefix ("a") is unequal to
    // the longer list in either order, and one differing byte ("bc" against "bd") is enough to
    // make lists unequal.
    const Case cases[] = {
        {nullptr, nullptr, true}, {nullptr, empty.list, false}, {ab.list, abSame.list, true},
        {a.list, ab.list, false},  {ab.list, a.list, false},     {ab.list, abOther.list, false},
        {empty.list, empty.list, true},
    };
    for (const Case& c : cases) EXPECT_EQ(CNameSpaceItem::IsEqual(c.x, c.y), c.equal);

    CNameSpaceItem item(a.list);
    ListHolder bc({"bc"});
    // Appending the one-item list "bc" to "a" must give the same bytes that ILFromNames built for
    // {"a", "bc"}.
    item.Append(bc.list);
    EXPECT_TRUE(CNameSpaceItem::IsEqual(item.Get(), ab.list));
    item.RemoveLastItem();
    EXPECT_TRUE(CNameSpaceItem::IsEqual(item.Get(), a.list));
    item.RemoveLastItem();
    // The second removal acts on an already empty list and must leave it empty.
    item.RemoveLastItem();
    EXPECT_TRUE(item.IsEmpty());
    // Even the emptied item keeps its 2-byte terminator, and stepping past it yields null because
    // no item follows.
    EXPECT_EQ(CNameSpaceItem::GetSize(item.Get()), 2u);
    EXPECT_EQ(CNameSpaceItem::GetNextItem(item.Get()), nullptr);
}

// Installs the headless UI host so that windows can be created without a display, and makes a
// fresh temporary folder per test, which TearDown removes.
class ShellFolders : public ::testing::Test {
protected:
    void SetUp() override {
        SetUiHost(&host);
        const char* tmp = std::getenv("TMPDIR");
        // TMPDIR is used when it is set and non-empty, otherwise /tmp. mkdtemp replaces the XXXXXX
        // in place, which is why the string's own buffer is passed.
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/shellbrowser-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        // The canonical form, with links resolved, is what every path expectation below is
        // compared against.
        root = fs::canonical(tmpl).string();
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(root, ec);
        SetUiHost(nullptr);
    }
    // Writes one byte, so the file exists and is not empty.
    static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

    HeadlessUiHost host;
    std::string root;
};

TEST_F(ShellFolders, PathsRoundTripAndCount) {
    fs::create_directories(root + "/eins/zwei");
    CNameSpaceItem item;
    // The trailing slash is accepted and is not kept: the path read back ends in "zwei".
    ASSERT_TRUE(CNameSpaceItem::FromPath(root + "/eins/zwei/", item));
    EXPECT_EQ(SHGetPathFromIDList(item.Get()), root + "/eins/zwei");
    EXPECT_EQ(SHGetDisplayName(item.Get()), "zwei");
    const std::vector<std::string> names = ILNames(item.Get());
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], kComputerItem);
    // Below the mount point: 2 items for the mount point, one more per folder.
    ListHolder mountList({kComputerItem, names[1]});
    // For the two-item mount-point list, both the display name and the path are the mount point's
    // own item name.
    EXPECT_EQ(SHGetDisplayName(mountList.list), names[1]);
    EXPECT_EQ(SHGetPathFromIDList(mountList.list), names[1]);
    ListHolder computer({kComputerItem});
    EXPECT_EQ(SHGetDisplayName(computer.list), "Computer");
    // The Computer item alone has a display name but no file path, so the path comes back empty.
    EXPECT_EQ(SHGetPathFromIDList(computer.list), "");
    EXPECT_EQ(CNameSpaceItem::CountItems(computer.list), 1);
    EXPECT_EQ(CNameSpaceItem::CountItems(mountList.list), 2);
    // A missing folder and a relative path both make FromPath fail.
    EXPECT_FALSE(CNameSpaceItem::FromPath(root + "/fehlt", item));
    EXPECT_FALSE(CNameSpaceItem::FromPath("relativ", item));
}

TEST_F(ShellFolders, ComboListsTheChainBelowItsMountPoint) {
    fs::create_directories(root + "/a/b/c");
    CNameSpaceItem target;
    ASSERT_TRUE(CNameSpaceItem::FromPath(root + "/a/b/c", target));
    const std::vector<std::string> names = ILNames(target.Get());
    ListHolder mountList({kComputerItem, names[1]});
    // Checks the combo's layout for one folder: the desktop entry first, the mount point somewhere
    // after it, then one entry per deeper level, with the folder itself selected.
    auto check = [&](const CNameSpaceItem& folder) {
        int selected = -1;
        const std::vector<CNameSpaceItem> entries = FolderComboEntries(folder, &selected);
        ASSERT_FALSE(entries.empty());
        EXPECT_TRUE(entries[0].IsEmpty());  // the desktop first
        std::size_t mount = 0;
        while (mount < entries.size() && !CNameSpaceItem::IsEqual(entries[mount].Get(), mountList.list)) ++mount;
        ASSERT_LT(mount, entries.size());
        // The folders down to the target, right after the mount point, each one deeper.
        const int depth = CNameSpaceItem::CountItems(folder.Get());
        // Worked: with the mount point at index m (a 2-item list), the 3-item folder is at m + 1
        // and the 4-item folder at m + 2, so level L sits at m + L - 2.
        for (int level = 3; level <= depth; ++level) {
            const std::size_t at = mount + std::size_t(level - 2);
            ASSERT_LT(at, entries.size());
            EXPECT_EQ(CNameSpaceItem::CountItems(entries[at].Get()), level);
        }
        // The selected entry is the deepest one. For a depth of d it is at m + d - 2, and it must
        // equal the folder passed in.
        EXPECT_EQ(selected, int(mount) + depth - 2);
        EXPECT_EQ(entries[std::size_t(selected)], folder);
    };
    check(target);
    // A folder that went away is still shown with its chain.
    fs::remove_all(root + "/a");
    check(target);
}

TEST_F(ShellFolders, FileListShowsFoldersThenAudioFiles) {
    fs::create_directories(root + "/sub");
    // A folder named like an audio file, to show that folders are listed as folders whatever their
    // extension.
    fs::create_directories(root + "/x.wav");
    for (const char* name : {"B.WAV", "a.flac", "c.wav", "notes.txt", "noext", "x.wav/inner", ".hidden.wav"})
        Touch(fs::path(root) / name);
    // FileExtension looks only at the last path component and lowercases the result. A dot in a
    // parent folder's name, or a name that is only a leading dot and an extension, gives no
    // extension.
    EXPECT_EQ(FileExtension(root + "/x.wav/inner"), "");
    EXPECT_EQ(FileExtension("/my.dir/file"), "");
    EXPECT_EQ(FileExtension("/a/.wav"), "");
    EXPECT_EQ(FileExtension("/a/B.WAV"), "wav");

    // A parent window that records the WPARAM of each WM_NOTIFY it gets, so the test can read
    // which notification the list sent last.
    struct Sink : CWnd {
        Sink() {
            ON_MESSAGE(WM_NOTIFY, OnNotify);
        }
        LRESULT OnNotify(WPARAM code, LPARAM) {
            codes.push_back(code);
            return 0;
        }
        std::vector<WPARAM> codes;
    } sink;
    ASSERT_TRUE(sink.Create("", WS_CHILD, RECT{0, 0, 300, 200}, nullptr, 1));
    CFileListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_LIST, RECT{0, 0, 300, 200}, &sink, 1139));
    // The extensions are given in mixed case and still match files in either case: "WAV" takes
    // both "B.WAV" and "c.wav".
    list.SetExtensions({"WAV", "flac"});
    CNameSpaceItem folder;
    ASSERT_TRUE(CNameSpaceItem::FromPath(root, folder));
    ASSERT_TRUE(list.SetFolder(folder.Get()));
    std::vector<std::string> shown;
    for (int i = 0; i < list.GetItemCount(); ++i) shown.push_back(list.GetItemText(i, 0));
    // Folders come first, then files in an order that ignores case (a.flac, B.WAV, c.wav). The
    // text file, the file without an extension and the dot-file are all left out.
    EXPECT_EQ(shown, (std::vector<std::string>{"sub", "x.wav", "a.flac", "B.WAV", "c.wav"}));
    EXPECT_EQ(list.GetItemIcon(0), ListIcon::Folder);
    EXPECT_EQ(list.GetItemIcon(2), ListIcon::File);

    // A click on a folder: 1001 with no path.
    list.UserClick(0);
    EXPECT_EQ(sink.codes.back(), kShellNotifyClicked);
    EXPECT_EQ(list.m_strSelectedPath, "");
    // Dragging three files: their paths in list order.
    list.UserSelect({2, 3, 4});
    // The drag starts at one row but carries all three selected files.
    list.PeerBeginDrag(2);
    EXPECT_EQ(list.LastDraggedFiles(),
              (std::vector<std::string>{root + "/a.flac", root + "/B.WAV", root + "/c.wav"}));
    // Enter on a file opens it; on the folder it enters it.
    list.UserClick(3);
    // The return value says that the list handled the key.
    EXPECT_TRUE(list.PeerKeyDown(VK_RETURN));
    EXPECT_EQ(sink.codes.back(), kShellNotifyChosen);
    EXPECT_EQ(list.m_strSelectedPath, root + "/B.WAV");
    // Row 1 is the folder "x.wav", so Enter moves the list into it and reports a folder change
    // rather than a choice.
    list.UserClick(1);
    list.PeerKeyDown(VK_RETURN);
    EXPECT_EQ(sink.codes.back(), kShellNotifyFolder);
    EXPECT_EQ(list.GetFolderPath(), root + "/x.wav");
    EXPECT_EQ(list.GetItemCount(), 0);  // "inner" has no extension

    // A folder that cannot be read shows nothing.
    fs::remove_all(root + "/x.wav");
    // The current folder's list is copied before SetFolder is asked to show it again.
    CNameSpaceItem gone(list.GetFolder());
    // SetFolder fails for the removed folder and leaves the list empty.
    EXPECT_FALSE(list.SetFolder(gone.Get()));
    EXPECT_EQ(list.GetItemCount(), 0);

    // Up from the desktop stays at the desktop.
    list.SetFolder(nullptr);
    // Null selects the desktop, which has no file path.
    EXPECT_EQ(list.GetFolderPath(), "");
    EXPECT_GE(list.GetItemCount(), 1);  // the home folder and "Computer"
    // GoUp on the desktop keeps the empty list, yet it still sends a folder notification.
    list.GoUp();
    EXPECT_TRUE(list.GetFolder().IsEmpty());
    EXPECT_EQ(sink.codes.back(), kShellNotifyFolder);
}

}  // namespace
}  // namespace shellbrowsertest

namespace shellbrowsertest {
namespace {

// Adds an application with a reset registry, a main frame and an existing music folder, so that a
// CBrowserPane can be made and the folder it stores can be read back.
class BrowserPaneTest : public ShellFolders {
protected:
    void SetUp() override {
        ShellFolders::SetUp();
        // Clearing the registry before the app is made means each test starts with no stored
        // BrowserFolder.
        RegResetForTesting();
        app = std::make_unique<CWinApp>("Sonavelle");
        app->m_pszProfileName = "Sonavelle Ferrow Edition 6";
        app->SetRegistryKey("Brimwick");
        main = new CMDIFrameWnd;
        ASSERT_TRUE(main->LoadFrame(128));
        app->m_pMainWnd = main;
        // The folder that a first start shows; it is created so that the pane can open it.
        music = win::GetMusicFolder();
        fs::create_directories(music);
    }
    void TearDown() override {
        // TearDown undoes SetUp in reverse order: the main window, then the app, then the base
        // fixture's folder and UI host.
        if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
        app.reset();
        ShellFolders::TearDown();
    }
    // A pane made and closed again; the path it showed.
    std::string Shown(const std::function<void(CBrowserPane&)>& act = {}) {
        CBrowserPane pane;
        // Returns a marker instead of asserting, so that the caller's EXPECT_EQ reports a readable
        // value.
        if (!pane.Create("Datei-Browser", main, SIZE{0, 0}, 59433, CBrowserPane::IDD)) return "(nicht erstellt)";
        // Read before act runs, so the return value is the folder the pane opened with. What act
        // changes shows up in the stored profile value once the pane is destroyed.
        const std::string shown = pane.GetFileList().GetFolderPath();
        if (act) act(pane);
        pane.DestroyWindow();
        return shown;
    }

    std::unique_ptr<CWinApp> app;
    CMDIFrameWnd* main = nullptr;
    std::string music;
};

TEST_F(BrowserPaneTest, StartsWhereItWasLeft) {
    fs::create_directories(root + "/Alben");
    // First start: the music folder; the combo follows the list.
    EXPECT_EQ(Shown([&](CBrowserPane& pane) {
                  CNameSpaceItem albums;
                  ASSERT_TRUE(CNameSpaceItem::FromPath(root + "/Alben", albums));
                  pane.GetFolderCombo().SetFolder(albums.Get());
                  // The list is expected to follow once PeerSelChanged reports the combo's current
                  // selection.
                  pane.GetFolderCombo().PeerSelChanged(pane.GetFolderCombo().GetCurSel());
                  EXPECT_EQ(pane.GetFileList().GetFolderPath(), root + "/Alben");
              }),
              fs::canonical(music).string());
    EXPECT_EQ(app->GetProfileString("General", "BrowserFolder"), root + "/Alben");
    // The next start shows it; closed on "Computer", nothing is stored.
    EXPECT_EQ(Shown([](CBrowserPane& pane) {
                  // Steps up until the list's folder is a one-item list, which is the Computer
                  // item.
                  pane.GetFileList().GoUp();
                  while (CNameSpaceItem::CountItems(pane.GetFileList().GetFolder().Get()) > 1) pane.GetFileList().GoUp();
                  EXPECT_EQ(pane.GetFolderCombo().GetItem(pane.GetFolderCombo().GetCurSel()).text, "Computer");
              }),
              root + "/Alben");
    // Closing on Computer replaces the stored folder with an empty string.
    EXPECT_EQ(app->GetProfileString("General", "BrowserFolder"), "");
    // A stored folder that is gone: the desktop.
    app->WriteProfileString("General", "BrowserFolder", root + "/fehlt");
    // A stored path that no longer exists makes the pane open at the desktop, whose path is empty.
    EXPECT_EQ(Shown(), "");
}

}  // namespace
}  // namespace shellbrowsertest
