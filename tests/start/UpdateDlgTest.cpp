// The update download against loopback servers: what ends with OK and what with
// Cancel, the bar's share, one message for a failure and none for a missing length or
// the user's cancel, nothing left behind but a complete file, the file's own private
// folder and safe name, https only by default, and the ignored build.
#include "StartTestSupport.h"

#include <sys/stat.h>

#include "shell/UpdateDlg.h"
#include "tests/common/Files.h"

namespace starttest {
namespace updatedlgtest {
namespace {

using testcommon::LoopbackServer;

// True when the folder has no entries; failing cases must leave the test's temp folder like this.
bool EmptyFolder(const std::string& folder) { return std::filesystem::is_empty(folder); }

class UpdateDlg : public StartTest {
protected:
    // The -1 values mean not set: `bar` stays -1 when the progress control no longer exists after
    // the run.
    struct Outcome {
        int result = -1;
        int bar = -1;
        std::string path, folder;
    };
    // The user presses "Herunterladen" (then does `meanwhile`); the timer ticks until
    // the dialog has ended.
    Outcome Download(const std::string& url, const std::function<void(CUpdateDlg&)>& meanwhile = {}) {
        // 4711 is the build the dialog offers, written as the ignored build when its box is
        // ticked.
        CUpdateDlg dlg(url, 4711);
        dlg.SetProtocols(net::Protocols::HttpAndHttps);
        dlg.SetTempRoot(dir);
        Outcome out;
        out.result = dlg.RunModalWindowAs([&](CDialog&) {
            dlg.SendMessage(WM_COMMAND, IDOK, 0);
            if (meanwhile) meanwhile(dlg);
            EXPECT_TRUE(WaitUntil([&] { return !dlg.IsRunning(); }, [&] { host.AdvanceTime(CUpdateDlg::kTimerMs); }));
            // Read inside the modal run, before the dialog and its controls go away.
            if (CWnd* bar = dlg.GetDlgItem(1047)) out.bar = bar->GetPos();
        });
        // Read after the run, so both reflect the dialog's final state.
        out.path = dlg.GetLocalPath();
        out.folder = dlg.GetLocalFolder();
        return out;
    }
};

TEST_F(UpdateDlg, EndsWithOkOnlyForTheWholeAnnouncedFile) {
    const std::string small = Bytes(10000), large = Bytes(3 << 20);
    struct Case {
        const char* what;
        std::string head, body;
        int result;
        int bar;
        std::vector<UINT> messages;
    };
    // A bar of -2 skips the bar check, and the messages list each prompt the failure shows: none
    // for a missing length, one for a cut-short body, an oversized length or a 404.
    const Case cases[] = {
        // Measured against 65536: the bar ends near 15 % and it is still done.
        {"10 000 bytes", Reply(small), small, IDOK, 15, {}},
        {"3 MiB", Reply(large), large, IDOK, 100, {}},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 20000\r\nConnection: close\r\n\r\n", small, IDCANCEL, -2,
         {IDS_UPDATE_FAILED}},
        {"no length", Reply(small, false), small, IDCANCEL, -2, {}},
        {"above 1 GiB", "HTTP/1.1 200 OK\r\nContent-Length: 1073741825\r\nConnection: close\r\n\r\n", small, IDCANCEL,
         0, {IDS_UPDATE_TOO_LARGE}},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\nConnection: close\r\n\r\n", "no", IDCANCEL, 0,
         {IDS_UPDATE_FAILED}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompt.Clear();
        LoopbackServer server(c.head, c.body);
        const Outcome out = Download(server.Url("/pool/sonavelle_6.1.deb"));
        EXPECT_EQ(out.result, c.result);
        if (c.bar >= 0) {
            EXPECT_EQ(out.bar, c.bar);
        }
        EXPECT_EQ(prompt.MessageIds(), c.messages);
        if (c.result == IDOK) {
            EXPECT_EQ(testcommon::ReadWholeFile(out.path), c.body);
            EXPECT_EQ(std::filesystem::path(out.path).filename(), "sonavelle_6.1.deb");
            // The file's folder sits directly under the test's temp root.
            EXPECT_EQ(std::filesystem::path(out.folder).parent_path(), std::filesystem::path(dir));
            struct stat st{};
            ASSERT_EQ(::stat(out.path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << "ours alone, and never executable";
            // Removed so the next failing case can find the temp root empty.
            std::filesystem::remove_all(out.folder);
        } else {
            EXPECT_TRUE(EmptyFolder(dir)) << "nothing is left behind";
        }
    }
}

TEST_F(UpdateDlg, EveryAddressGivesOneSafeNameInAFolderOfItsOwn) {
    LoopbackServer server(Reply("x"), "x");
    // Each path tries to steer the name: dot segments, escapes, a query and fragment, backslashes,
    // a leading dot and encoded line breaks.
    for (const char* path : {"/a/../../x.sh", "/..", "/%2e%2e", "/", "/u.deb?x=1#y", "/a\\..\\b", "/.hidden",
                             "/a%0a%0db"}) {
        SCOPED_TRACE(path);
        const Outcome out = Download(server.Url(path));
        ASSERT_EQ(out.result, IDOK);
        const std::filesystem::path file(out.path);
        EXPECT_EQ(file.parent_path(), std::filesystem::path(out.folder));
        EXPECT_EQ(file.parent_path().parent_path(), std::filesystem::path(dir));
        const std::string name = file.filename().string();
        // The saved name keeps only letters, digits and `._-+`, and never starts with a dot,
        // whatever the address held.
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-+"),
                  std::string::npos) << name;
        EXPECT_NE(name.front(), '.') << name;
        // Each address gets a folder of its own, removed here before the next one.
        std::filesystem::remove_all(out.folder);
    }
}

TEST_F(UpdateDlg, CancellingAStalledDownloadEndsAtTheNextTick) {
    // The header announces 100000 bytes but only 1000 follow, so the download stalls partway.
    LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n", Bytes(1000), true);
    const Outcome out = Download(server.Url("/big.bin"), [&](CUpdateDlg& dlg) {
        // Ticks until the progress control exists and the server has been reached, so the cancel
        // hits a running download.
        ASSERT_TRUE(WaitUntil([&] { return dlg.GetDlgItem(1047) && server.Connections() > 0; },
                              [&] { host.AdvanceTime(CUpdateDlg::kTimerMs); }));
        // "Ignorieren" while it runs only asks the worker to stop; the tick ends it.
        dlg.SendMessage(WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(dlg.IsRunning());
        host.AdvanceTime(CUpdateDlg::kTimerMs);
        EXPECT_FALSE(dlg.IsRunning());
    });
    EXPECT_EQ(out.result, IDCANCEL);
    // The user's own cancel brings no message, and the partly written file is removed.
    EXPECT_TRUE(prompt.MessageIds().empty());
    EXPECT_TRUE(EmptyFolder(dir));
}

// Without SetProtocols the dialog keeps the default, under which this http address is refused at
// once.
TEST_F(UpdateDlg, OnlyHttpsIsDownloadedByDefault) {
    LoopbackServer server(Reply("x"), "x");
    CUpdateDlg dlg(server.Url("/u.deb"), 4711);
    dlg.SetTempRoot(dir);
    const int result = dlg.RunModalWindowAs([&](CDialog&) {
        dlg.SendMessage(WM_COMMAND, IDOK, 0);
        // The refusal comes before any worker starts, so nothing is running right after OK.
        EXPECT_FALSE(dlg.IsRunning());
        dlg.SendMessage(WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_UPDATE_HTTPS_ONLY});
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_TRUE(EmptyFolder(dir));
}

TEST_F(UpdateDlg, AFolderThatCannotBeMadeIsReportedAndCancels) {
    CUpdateDlg dlg("https://example.org/u.deb", 4711);
    // The temp root does not exist, so no folder for the file can be made and the dialog cancels
    // with one message.
    dlg.SetTempRoot(dir + "/missing");
    const int result = dlg.RunModalWindowAs([&](CDialog&) { dlg.SendMessage(WM_COMMAND, IDOK, 0); });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_UPDATE_NO_FILE});
}

TEST_F(UpdateDlg, TheOfferedBuildIsIgnoredOnlyWhenTheBoxWasTicked) {
    for (bool ticked : {false, true}) {
        SCOPED_TRACE(ticked);
        {
            CUpdateDlg dlg("https://example.org/u.deb", 4711);
            EXPECT_EQ(dlg.RunModalWindowAs([&](CDialog&) {
                if (ticked) {
                    // Checking the box and sending its command stands for a user's click.
                    dlg.CheckDlgButton(1298, BST_CHECKED);
                    dlg.SendMessage(WM_COMMAND, 1298, 0);
                }
                dlg.SendMessage(WM_COMMAND, IDCANCEL, 0);
            }), IDCANCEL);
            EXPECT_EQ(int(app.GetProfileInt("Updates", "IgnoreBuilds", -1)), -1) << "written when the dialog goes";
        }
        // The dialog was destroyed at the end of the block above, which is when the ignored build
        // is written.
        EXPECT_EQ(int(app.GetProfileInt("Updates", "IgnoreBuilds", -1)), ticked ? 4711 : -1);
    }
}

// The percentage is received × 100 / max(total, 65536), computed in 64 bits.
TEST(UpdateProgress, IsComputedIn64BitsAgainstAtLeast65536) {
    // 10000 × 100 / 65536 = 15.26, truncated to 15.
    EXPECT_EQ(UpdateProgress(10000, 10000), 15);
    // An unknown total of -1 falls back to 65536 and gives the same 15.
    EXPECT_EQ(UpdateProgress(10000, -1), 15);
    EXPECT_EQ(UpdateProgress(65536, 65536), 100);
    // 50 000 000 × 100 = 5 × 10⁹, beyond 32 bits; in 64 bits it gives 5 × 10⁹ / 10⁸ = 50.
    EXPECT_EQ(UpdateProgress(50'000'000, 100'000'000), 50) << "the 32-bit product overflowed here";
    EXPECT_EQ(UpdateProgress(1'073'741'824, 1'073'741'824), 100);
    EXPECT_EQ(UpdateProgress(0, 3'000'000), 0);
}

}  // namespace
}  // namespace updatedlgtest
}  // namespace starttest
